// The built program fed hostile input: every bad file, value or reply ends it
// with a non-zero status and a message naming the file or the value, never
// with a crash or a hang; a failed save leaves the old file as it was; and the
// end of console input at any point of a session ends the program cleanly.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace doril {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// A run slower than this is taken for a hang and killed.
constexpr auto kRunTimeLimit = std::chrono::seconds(20);

struct Outcome {
  bool exited = false;  // ended by exit, not by a signal or the time limit
  int status = -1;      // exit status when exited
  int signal = 0;       // the signal that ended it, if any
  bool timedOut = false;
  std::string out;
  std::string err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string Lines(const std::vector<std::string>& lines, const char* end = "\n") {
  std::string text;
  for (const std::string& line : lines) {
    text += line + end;
  }
  return text;
}

// A response-function file with every coefficient 0 (a valid file).
std::string ZeroCoefficientFile(int blocks, int angles) {
  std::string text;
  for (int i = 1; i <= blocks; ++i) {
    text += " block " + std::to_string(i) + "\n";
    for (int j = 1; j <= angles; ++j) {
      text += std::to_string(j) + ". 0. 0. 0.\n";
    }
  }
  return text;
}

// A fresh working directory for one run, removed afterwards.
class CaseDirectory {
 public:
  CaseDirectory() {
    std::string pattern = (fs::temp_directory_path() / "doril-bad-input-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
    }
    path_ = pattern;
  }
  ~CaseDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  CaseDirectory(const CaseDirectory&) = delete;
  CaseDirectory& operator=(const CaseDirectory&) = delete;

  const fs::path& path() const { return path_; }
  void Write(const std::string& name, const std::string& text) const {
    WriteFile(path_ / name, text);
  }
  std::string Read(const std::string& name) const { return ReadFile(path_ / name); }
  // The two response-function files of a run.
  void WriteResponseFiles() const {
    Write("LOWGAM.DAT", ZeroCoefficientFile(15, 20));
    Write("HIGHGAM.DAT", ZeroCoefficientFile(5, 17));
  }

  // Runs the program in this directory with `input` as its standard input.
  Outcome Run(const std::vector<std::string>& arguments, const std::string& input) const {
    const fs::path control = path_ / ".run";
    fs::create_directory(control);
    WriteFile(control / "stdin", input);
    const std::string stdinPath = (control / "stdin").string();
    const std::string stdoutPath = (control / "stdout").string();
    const std::string stderrPath = (control / "stderr").string();
    const std::string directory = path_.string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> words = {DORIL_EXECUTABLE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    Outcome outcome;
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, DORIL_EXECUTABLE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << DORIL_EXECUTABLE;
      return outcome;
    }
    const auto deadline = std::chrono::steady_clock::now() + kRunTimeLimit;
    int status = 0;
    for (;;) {
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        outcome.timedOut = true;
        break;
      }
      const timespec pause = {0, 5'000'000};
      nanosleep(&pause, nullptr);
    }
    if (!outcome.timedOut && WIFEXITED(status)) {
      outcome.exited = true;
      outcome.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      outcome.signal = WTERMSIG(status);
    }
    outcome.out = ReadFile(stdoutPath);
    outcome.err = ReadFile(stderrPath);
    fs::remove_all(control);
    return outcome;
  }

 private:
  fs::path path_;
};

// --- Fixtures --------------------------------------------------------------

// The lines of a problem data file: a silo problem of 100 histories.
std::vector<std::string> SiloLines() {
  return {"            100",
          "              5",
          "     1.250",
          " 2         4",
          "     20.00      -1.00",
          "   1.200E-03",
          "      2.00       1.00",
          "    300.00",
          "  2",
          " 1",
          "     30.00"};
}

// The same problem collimated by the polygon in "poly.txt".
std::vector<std::string> PolygonLines() {
  std::vector<std::string> lines = SiloLines();
  lines[9] = " 2";
  lines[10] = "poly.txt";
  return lines;
}

const std::string kSquare = "4\n10 10\n-10 10\n-10 -10\n10 -10\n";

// A regular polygon of `count` vertices about the source axis, one per line.
std::string RegularPolygonVertices(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const double angle = 6.283185307179586 * i / count;
    char line[64];
    std::snprintf(line, sizeof line, "%.6f %.6f\n", 10.0 * std::cos(angle), 10.0 * std::sin(angle));
    text += line;
  }
  return text;
}

std::vector<std::string> WithLine(std::vector<std::string> lines, std::size_t index,
                                  std::string line) {
  lines[index] = std::move(line);
  return lines;
}

std::vector<std::string> Head(std::vector<std::string> lines, std::size_t count) {
  lines.resize(count);
  return lines;
}

std::string BinaryJunk() {
  std::string junk =
      "\x7f"
      "ELF\x02\x01\x01";
  for (int i = 0; i < 600; ++i) {
    junk += static_cast<char>((i * 37 + 11) % 256);
  }
  return junk;
}

// Keyboard entry of the silo problem, from the menu option on.
const std::vector<std::string> kKeyboardSilo = {"1", "100", "1.25", "5", "0", "0", "0.0012",
                                                "2", "1",   "300",  "2", "1", "30"};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// --- Bad inputs ------------------------------------------------------------

using Files = std::vector<std::pair<std::string, std::string>>;
// As the text of a file: make a directory of that name instead.
const std::string kDirectory = "\x01 directory";
// As the console input of a case: run with --batch (doril.inp in, doril.out out).
const std::string kBatch = "\x01 batch";

struct BadInputCase {
  const char* name;
  Files files;                            // written into the case directory
  std::string input;                      // the console replies, or kBatch
  std::vector<std::string> messageParts;  // each must appear on stderr; none: read fine
};

// Menu replies reading the problem data file `name` and running it, then exiting.
std::string ReadAndRun(const std::string& name) {
  return Lines({"", "2", name, "5", "9", "n", "y"});
}

std::vector<BadInputCase> BadInputCases() {
  const std::string silo = Lines(SiloLines());
  const std::string polygon = Lines(PolygonLines());
  const std::string longLine(70000, '7');
  const auto siloWith = [](std::size_t index, std::string line) {
    return Lines(WithLine(SiloLines(), index, std::move(line)));
  };
  const std::string saveTo = Lines(Concat(Concat({""}, kKeyboardSilo), {"3", "adir", "9", "y"}));
  const std::string keyboardPolygon = Lines(
      {"", "1", "100", "1.25", "5", "0", "0", "0.0012", "2", "1", "300", "2", "2", "nopoly.txt"});
  const std::string crLfSquare = "4\r\n10 10\r\n-10 10\r\n-10 -10\r\n10 -10\r\n";
  const std::string manyVertices =
      "150\n" + RegularPolygonVertices(100) + Lines(std::vector<std::string>(50, "not read"));
  // clang-format off
  return {
      // Files that are not there, or not files.
      {"missing problem file", {}, ReadAndRun("nofile.inp"), {"nofile.inp"}},
      {"missing batch input", {}, kBatch, {"doril.inp"}},
      {"directory as problem file", {{"adir", kDirectory}}, ReadAndRun("adir"), {"adir", "directory"}},
      {"missing vertex file", {{"doril.inp", Lines(WithLine(PolygonLines(), 10, "nopoly.txt"))}}, kBatch, {"nopoly.txt"}},
      {"directory as vertex file", {{"doril.inp", polygon}, {"poly.txt", kDirectory}}, kBatch, {"poly.txt", "directory"}},
      {"directory as file to save in", {{"adir", kDirectory}}, saveTo, {"adir", "directory"}},
      // Files that end early.
      {"problem file ends early", {{"doril.inp", Lines(Head(SiloLines(), 6))}}, kBatch, {"doril.inp", "line 7"}},
      {"empty problem file", {{"doril.inp", ""}}, kBatch, {"doril.inp", "line 1"}},
      {"no polygon file name", {{"doril.inp", Lines(Head(PolygonLines(), 10))}}, kBatch, {"doril.inp", "line 11"}},
      {"vertex file ends early", {{"doril.inp", polygon}, {"poly.txt", "4\n10 10\n-10 10\n"}}, kBatch, {"poly.txt", "line 4"}},
      // Fields that are not numbers of the asked kind.
      {"non-numeric history count", {{"doril.inp", siloWith(0, "abc")}}, kBatch, {"doril.inp", "abc"}},
      {"real for an integer", {{"doril.inp", siloWith(1, "2.5")}}, kBatch, {"doril.inp", "2.5"}},
      {"nan source energy", {{"doril.inp", siloWith(2, "nan")}}, kBatch, {"doril.inp", "nan"}},
      {"inf air density", {{"doril.inp", siloWith(5, "inf")}}, kBatch, {"doril.inp", "inf"}},
      {"overflowing real", {{"doril.inp", siloWith(7, "1e999")}}, kBatch, {"doril.inp", "1e999"}},
      {"integer beyond 32 bits", {{"doril.inp", siloWith(0, "99999999999")}}, kBatch, {"doril.inp", "99999999999"}},
      {"garbled vertex", {{"doril.inp", polygon}, {"poly.txt", "3\n1 1\n2,x\n3 3\n"}}, kBatch, {"poly.txt", "x"}},
      {"non-numeric vertex count", {{"doril.inp", polygon}, {"poly.txt", "four\n"}}, kBatch, {"poly.txt", "four"}},
      // Lines and bytes no text file should hold.
      {"overlong line", {{"doril.inp", longLine + "\n" + silo}}, kBatch, {"doril.inp", "longer"}},
      {"overlong line without an end", {{"doril.inp", longLine}}, kBatch, {"doril.inp", "longer"}},
      {"binary junk as problem file", {{"doril.inp", BinaryJunk()}}, kBatch, {"doril.inp"}},
      {"binary junk as vertex file", {{"doril.inp", polygon}, {"poly.txt", BinaryJunk()}}, kBatch, {"poly.txt"}},
      {"NUL byte in a number", {{"doril.inp", siloWith(0, std::string("10\0" "0", 4))}}, kBatch, {"doril.inp"}},
      // CR LF files read like LF files.
      {"CR LF problem file", {{"doril.inp", Lines(SiloLines(), "\r\n")}}, kBatch, {}},
      {"CR LF vertex file", {{"doril.inp", Lines(PolygonLines(), "\r\n")}, {"poly.txt", crLfSquare}}, kBatch, {}},
      // Values the problem record cannot hold.
      {"source energy 150 MeV", {{"doril.inp", siloWith(2, "   150.000")}}, kBatch, {"doril.inp", "150"}},
      {"source energy 0.01 MeV", {{"doril.inp", siloWith(2, "      .010")}}, kBatch, {"doril.inp", "0.01"}},
      {"bin count 51", {{"doril.inp", siloWith(1, "51")}}, kBatch, {"doril.inp", "51"}},
      {"material 5", {{"doril.inp", siloWith(3, " 5         4")}}, kBatch, {"doril.inp", "5"}},
      {"material -1", {{"doril.inp", siloWith(3, " 2        -1")}}, kBatch, {"doril.inp", "-1"}},
      {"vertex count 0", {{"doril.inp", polygon}, {"poly.txt", "0\n10 10\n"}}, kBatch, {"poly.txt", "0"}},
      {"vertex count -3", {{"doril.inp", polygon}, {"poly.txt", "-3\n10 10\n"}}, kBatch, {"poly.txt", "-3"}},
      {"vertex count 150 bounded to 100", {{"doril.inp", polygon}, {"poly.txt", manyVertices}}, kBatch, {}},
      {"negative distance count", {{"doril.inp", siloWith(8, " -1")}}, kBatch, {"doril.inp", "-1"}},
      {"negative thickness, absent slab", {{"doril.inp", Lines(WithLine(WithLine(SiloLines(), 3, " 0         4"), 4, "     -1.50      -1.00"))}}, kBatch, {"doril.inp", "-1.5"}},
      {"blank polygon file name", {{"doril.inp", Lines(WithLine(PolygonLines(), 10, "      "))}}, kBatch, {"doril.inp", "blank"}},
      // Keyboard replies that are not numbers of the asked kind.
      {"letters for the history count", {}, Lines({"", "1", "many"}), {"many"}},
      {"nan for the source energy", {}, Lines({"", "1", "100", "nan"}), {"nan"}},
      {"keyboard count beyond 32 bits", {}, Lines({"", "1", "4294967296"}), {"4294967296"}},
      {"keyboard vertex file missing", {}, keyboardPolygon, {"nopoly.txt"}},
      // A blank file name is asked again; here the input then ends.
      {"blank file name at the keyboard", {}, Lines({"", "2", "", "   "}), {"end of console input"}},
      // The response-function files.
      {"short LOWGAM.DAT", {{"doril.inp", silo}, {"LOWGAM.DAT", ZeroCoefficientFile(3, 20)}}, kBatch, {"LOWGAM.DAT"}},
      {"garbled LOWGAM.DAT", {{"doril.inp", silo}, {"LOWGAM.DAT", " title\n1. 0. 0. zero\n"}}, kBatch, {"LOWGAM.DAT", "zero"}},
      {"binary junk as HIGHGAM.DAT", {{"doril.inp", silo}, {"HIGHGAM.DAT", BinaryJunk()}}, kBatch, {"HIGHGAM.DAT"}},
  };
  // clang-format on
}

// Ends the program with the expected status, a message naming the file or the
// value, and no crash signal or hang.
void ExpectCleanEnd(const Outcome& outcome, int expectedStatus,
                    const std::vector<std::string>& messageParts) {
  ASSERT_FALSE(outcome.timedOut) << "killed after the time limit";
  ASSERT_EQ(outcome.signal, 0) << "ended by signal " << outcome.signal << "\n" << outcome.err;
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, expectedStatus) << outcome.err;
  if (expectedStatus == 0) {
    EXPECT_EQ(outcome.err, "");
    EXPECT_THAT(outcome.out, HasSubstr("Program DORIL terminate"));
  } else {
    EXPECT_THAT(outcome.err, HasSubstr("DORIL: "));
    EXPECT_THAT(outcome.out, Not(HasSubstr("Program DORIL terminate")));
  }
  for (const std::string& part : messageParts) {
    EXPECT_THAT(outcome.err, HasSubstr(part));
  }
  // Sanitizer reports go to stderr as well.
  EXPECT_THAT(outcome.err, Not(HasSubstr("Sanitizer")));
  EXPECT_THAT(outcome.err, Not(HasSubstr("runtime error")));
}

TEST(BadInput, EndsWithAMessageNamingTheFileOrValue) {
  for (const BadInputCase& c : BadInputCases()) {
    SCOPED_TRACE(c.name);
    CaseDirectory directory;
    directory.WriteResponseFiles();
    directory.Write("poly.txt", kSquare);
    for (const auto& [name, text] : c.files) {
      if (text == kDirectory) {
        fs::remove(directory.path() / name);
        fs::create_directory(directory.path() / name);
      } else {
        directory.Write(name, text);
      }
    }
    const bool batch = c.input == kBatch;
    const Outcome outcome =
        directory.Run(batch ? std::vector<std::string>{"--batch"} : std::vector<std::string>{},
                      batch ? std::string() : c.input);
    const int expectedStatus = c.messageParts.empty() ? 0 : 1;
    ExpectCleanEnd(outcome, expectedStatus, c.messageParts);
    if (std::getenv("DORIL_SHOW_MESSAGES") != nullptr) {
      std::printf("%-36s %s", c.name, outcome.err.c_str());
    }
    // A batch that fails writes no results file.
    EXPECT_EQ(fs::exists(directory.path() / "doril.out"), batch && expectedStatus == 0);
  }
}

// A message quoting a field of binary junk shows it in printable form, short
// and whole: today a NUL byte in the field cuts the message off before its
// reason, and control bytes reach the terminal. Disabled until quoted fields
// are escaped and cut.
TEST(BadInput, MessagesQuoteJunkInPrintableForm) {
  struct JunkCase {
    std::string file;
    std::string text;
    std::string reason;
  };
  const std::string junkLine = std::string("12\0", 3) + "\x1b[2J\xff\xfe" + std::string(300, 'z');
  const JunkCase cases[] = {
      {"doril.inp", Lines(WithLine(SiloLines(), 0, junkLine)), "is not an integer"},
      {"doril.inp", BinaryJunk(), "is not an integer"},
      {"HIGHGAM.DAT", BinaryJunk(), "is not a finite number"},
  };
  for (const JunkCase& c : cases) {
    SCOPED_TRACE(c.file);
    CaseDirectory directory;
    directory.WriteResponseFiles();
    directory.Write("doril.inp", Lines(SiloLines()));
    directory.Write(c.file, c.text);
    const Outcome outcome = directory.Run({"--batch"}, "");
    ExpectCleanEnd(outcome, 1, {c.file, c.reason});
    EXPECT_LT(outcome.err.size(), 200u);
    const auto unprintable = std::find_if(outcome.err.begin(), outcome.err.end(),
                                          [](char c) { return c != '\n' && (c < ' ' || c > '~'); });
    EXPECT_TRUE(unprintable == outcome.err.end())
        << "unprintable byte at offset " << (unprintable - outcome.err.begin());
  }
}

TEST(BadInput, BlankFileNameIsAskedAgain) {
  CaseDirectory directory;
  directory.WriteResponseFiles();
  directory.Write("p.inp", Lines(SiloLines()));
  const Outcome outcome = directory.Run({}, Lines({"", "2", "", "  ", "p.inp", "4", "", "9", "y"}));
  ExpectCleanEnd(outcome, 0, {});
  const std::string prompt = "Enter file name containing problem data ==> ";
  std::size_t count = 0;
  for (auto at = outcome.out.find(prompt); at != std::string::npos;
       at = outcome.out.find(prompt, at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 3u);
}

TEST(BadInput, MissingResponseFileNamesIt) {
  // With the files beside the build tree the program finds them there instead.
  const fs::path buildData = fs::path(DORIL_EXECUTABLE).parent_path() / "data";
  if (fs::exists(buildData / "LOWGAM.DAT") || fs::exists(buildData / "HIGHGAM.DAT")) {
    GTEST_SKIP() << "response-function files are installed beside the build";
  }
  for (const char* missing : {"LOWGAM.DAT", "HIGHGAM.DAT"}) {
    SCOPED_TRACE(missing);
    CaseDirectory directory;
    directory.WriteResponseFiles();
    fs::remove(directory.path() / missing);
    directory.Write("doril.inp", Lines(SiloLines()));
    ExpectCleanEnd(directory.Run({"--batch"}, ""), 1, {missing});
  }
}

// --- Saving over an existing file ------------------------------------------

// Makes the temporary file beside `name` unwritable: either a directory of
// that name, or a link to a device that is always full.
enum class FailedWrite { kTemporaryIsDirectory, kDeviceFull };

void BreakTemporary(const CaseDirectory& directory, const std::string& name, FailedWrite how) {
  const fs::path temporary = directory.path() / (name + ".doril-tmp");
  if (how == FailedWrite::kTemporaryIsDirectory) {
    fs::create_directory(temporary);
  } else {
    fs::create_symlink("/dev/full", temporary);
  }
}

TEST(FailedSave, LeavesTheOldFileIntactAndSaysSo) {
  const std::vector<std::string> session = Concat({""}, kKeyboardSilo);
  struct SaveCase {
    const char* name;
    std::string target;
    bool batch;
    std::string input;
  };
  const SaveCase cases[] = {
      {"problem file", "p.inp", false, Lines(Concat(session, {"3", "p.inp", "9", "y"}))},
      {"results file", "r.txt", false, Lines(Concat(session, {"5", "7", "r.txt", "9", "y"}))},
      {"results file of the save offer", "r.txt", false,
       Lines(Concat(session, {"5", "9", "y", "r.txt", "y"}))},
      {"batch results file", "doril.out", true, ""},
  };
  const std::string old = "old contents\r\nkept\r\n";
  for (const SaveCase& c : cases) {
    for (FailedWrite how : {FailedWrite::kTemporaryIsDirectory, FailedWrite::kDeviceFull}) {
      if (how == FailedWrite::kDeviceFull && !fs::exists("/dev/full")) {
        continue;
      }
      SCOPED_TRACE(std::string(c.name) +
                   (how == FailedWrite::kDeviceFull ? " on a full device" : " over a directory"));
      CaseDirectory directory;
      directory.WriteResponseFiles();
      directory.Write("doril.inp", Lines(SiloLines()));
      directory.Write(c.target, old);
      BreakTemporary(directory, c.target, how);
      const Outcome outcome = directory.Run(
          c.batch ? std::vector<std::string>{"--batch"} : std::vector<std::string>{}, c.input);
      ExpectCleanEnd(outcome, 1, {c.target});
      EXPECT_THAT(outcome.err, HasSubstr("unchanged"));
      EXPECT_EQ(directory.Read(c.target), old);
    }
  }
  // The device itself is untouched.
  if (fs::exists("/dev/full")) {
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
}

TEST(FailedSave, SucceedsOverAnExistingFileAndLeavesNoTemporary) {
  CaseDirectory directory;
  directory.WriteResponseFiles();
  directory.Write("r.txt", "old contents\r\n");
  directory.Write("p.inp", "old contents\r\n");
  const Outcome outcome = directory.Run(
      {}, Lines(Concat(Concat({""}, kKeyboardSilo), {"3", "p.inp", "5", "7", "r.txt", "9", "y"})));
  ExpectCleanEnd(outcome, 0, {});
  EXPECT_THAT(directory.Read("r.txt"), HasSubstr("DORIL RESULTS"));
  EXPECT_EQ(directory.Read("p.inp").substr(0, 17), "            100\r\n");
  EXPECT_FALSE(fs::exists(directory.path() / "r.txt.doril-tmp"));
  EXPECT_FALSE(fs::exists(directory.path() / "p.inp.doril-tmp"));
}

// --- End of console input ----------------------------------------------------

// One session that passes every kind of wait for input: the start-up Enter,
// the menu, every keyboard-entry question (both slab thicknesses, the polygon
// file and the silo half-angle), every file-name prompt, every yes/no
// question and every Press ENTER wait.
const std::vector<std::string> kFullSession = {
    "",  // Press ENTER for the Main Menu
    // Keyboard entry of a polygon problem with two slabs.
    "1", "100", "1.25", "5", "2", "20", "4", "-1", "0.0012", "2", "1", "300", "2", "2", "poly.txt",
    "3", "p.inp",            // save the problem
    "4", "",                 // view it, Press ENTER to return
    "5",                     // run it
    "6", "", "",             // results: Press ENTER for the doses, Press ENTER to return
    "9", "n", "n",           // exit: save offer declined, end declined
    "8", "y", "r.txt", "y",  // restart: save offer accepted, restart confirmed
    "2", "p.inp",            // read the saved problem
    "8", "y",                // restart again
    // Keyboard entry of a silo problem without shields.
    "1", "100", "1.25", "5", "0", "0", "0.0012", "2", "1", "300", "2", "1", "30", "5", "7",
    "r2.txt",  // run and save the results
    "9", "y",  // exit confirmed
};

TEST(EndOfInput, AtEveryPointOfASessionEndsWithAMessage) {
  // The whole session runs to its end.
  {
    CaseDirectory directory;
    directory.WriteResponseFiles();
    directory.Write("poly.txt", kSquare);
    const Outcome outcome = directory.Run({}, Lines(kFullSession));
    ExpectCleanEnd(outcome, 0, {});
    EXPECT_TRUE(fs::exists(directory.path() / "r2.txt"));
  }
  // Cut after every line, and once in the middle of a line without its end.
  for (std::size_t kept = 0; kept < kFullSession.size(); ++kept) {
    SCOPED_TRACE("input ends after " + std::to_string(kept) + " lines");
    CaseDirectory directory;
    directory.WriteResponseFiles();
    directory.Write("poly.txt", kSquare);
    const std::vector<std::string> head(kFullSession.begin(), kFullSession.begin() + kept);
    std::string input = Lines(head);
    const Outcome outcome = directory.Run({}, input);
    ExpectCleanEnd(outcome, 1, {"end of console input"});
  }
}

TEST(EndOfInput, InTheMiddleOfAReplyTakesThePartialReply) {
  // The last reply has no line end: it is still read, and the program then
  // meets the end of the input at the next question.
  CaseDirectory directory;
  directory.WriteResponseFiles();
  const Outcome outcome = directory.Run({}, "\n1\n100");
  ExpectCleanEnd(outcome, 1, {"end of console input"});
  EXPECT_THAT(outcome.out, HasSubstr("Enter the source photon energy (MeV) ==> "));
}

TEST(BadInput, ScreenThatCannotBeWrittenIsAFailure) {
  // A session that ends normally but whose screen output was lost (a full disk
  // behind a redirection) must not report success.
  const std::string command =
      "printf '\\n9\\ny\\n' | '" + std::string(DORIL_EXECUTABLE) + "' >/dev/full 2>/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace doril
