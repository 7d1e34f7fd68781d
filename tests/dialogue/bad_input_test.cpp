// The built program fed hostile input and a hostile folder: every bad file or
// value ends it with a non-zero status and a message naming the file or the
// value, never with a crash or a hang; a mistyped reply or file name is asked
// again; a failed, redirected or simultaneous save leaves no file half
// written and never writes through a link; and the end of console input at
// any point of a session ends the program cleanly.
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
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "skyshine/lbrf_tables.h"
#include "tests/console/special_files.h"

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

  // A started run of the program, to be finished with Finish.
  struct Running {
    pid_t pid = 0;
    fs::path control;  // holds its standard input, output and error
  };

  // Starts the program in this directory with `input` as its standard input
  // (or the file `stdinPath`, when given). `tag` names the run's control
  // folder, so that runs side by side keep apart. With `fileSizeLimit` set,
  // every file the program writes fails beyond that many bytes (standard
  // output and error included), as on a full disk.
  Running Start(const std::vector<std::string>& arguments, const std::string& input,
                const std::string& tag = "run", const std::string& stdinPath = "",
                rlim_t fileSizeLimit = 0) const {
    Running running;
    running.control = path_ / ("." + tag);
    fs::create_directory(running.control);
    WriteFile(running.control / "stdin", input);
    const std::string inputPath =
        stdinPath.empty() ? (running.control / "stdin").string() : stdinPath;
    const std::string stdoutPath = (running.control / "stdout").string();
    const std::string stderrPath = (running.control / "stderr").string();
    const std::string directory = path_.string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> words = {program_};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    int spawned = 0;
    {
      std::optional<testing_support::FileSizeLimit> limit;
      if (fileSizeLimit > 0) {
        limit.emplace(fileSizeLimit);
        EXPECT_TRUE(limit->active());
      }
      spawned =
          posix_spawn(&running.pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << program_;
      running.pid = 0;
    }
    return running;
  }

  // Waits for a started run (killing it after the time limit) and collects its outcome.
  Outcome Finish(const Running& running) const {
    Outcome outcome;
    if (running.pid == 0) {
      return outcome;
    }
    const auto deadline = std::chrono::steady_clock::now() + kRunTimeLimit;
    int status = 0;
    for (;;) {
      const pid_t done = waitpid(running.pid, &status, WNOHANG);
      if (done == running.pid) {
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        kill(running.pid, SIGKILL);
        waitpid(running.pid, &status, 0);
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
    outcome.out = ReadFile(running.control / "stdout");
    outcome.err = ReadFile(running.control / "stderr");
    fs::remove_all(running.control);
    return outcome;
  }

  // Runs the program in this directory with `input` as its standard input.
  Outcome Run(const std::vector<std::string>& arguments, const std::string& input) const {
    return Finish(Start(arguments, input));
  }

  // The program the runs start: the built one unless set.
  void SetProgram(const std::string& program) { program_ = program; }

 private:
  fs::path path_;
  std::string program_ = DORIL_EXECUTABLE;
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
// As the start of the text of a file: make it a symbolic link to the rest.
const std::string kLinkTo = "\x01 link ";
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
  const std::string keyboardPolygon = Lines(
      {"", "1", "100", "1.25", "5", "0", "0", "0.0012", "2", "1", "300", "2", "2", "nopoly.txt"});
  const std::string crLfSquare = "4\r\n10 10\r\n-10 10\r\n-10 -10\r\n10 -10\r\n";
  const std::string manyVertices =
      "150\n" + RegularPolygonVertices(100) + Lines(std::vector<std::string>(50, "not read"));
  // clang-format off
  return {
      // Files that are not there, or not files.
      // A file that cannot be opened is asked again; here the input then ends.
      {"missing problem file", {}, ReadAndRun("nofile.inp"), {"end of console input"}},
      {"missing batch input", {}, kBatch, {"doril.inp"}},
      {"directory as problem file", {{"adir", kDirectory}}, ReadAndRun("adir"), {"end of console input"}},
      {"missing vertex file", {{"doril.inp", Lines(WithLine(PolygonLines(), 10, "nopoly.txt"))}}, kBatch, {"nopoly.txt"}},
      {"directory as vertex file", {{"doril.inp", polygon}, {"poly.txt", kDirectory}}, kBatch, {"poly.txt", "directory"}},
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
      // Keyboard replies that are not numbers of the asked kind are asked
      // again (here the input then ends).
      {"letters for the history count", {}, Lines({"", "1", "many"}), {"end of console input"}},
      {"nan for the source energy", {}, Lines({"", "1", "100", "nan"}), {"end of console input"}},
      {"keyboard count beyond 32 bits", {}, Lines({"", "1", "4294967296"}), {"end of console input"}},
      // Asked again (the answers before it stay); here the input then ends.
      {"keyboard vertex file missing", {}, keyboardPolygon, {"end of console input"}},
      // Endless lines.
      {"problem file that is /dev/zero", {{"doril.inp", kLinkTo + "/dev/zero"}}, kBatch, {"doril.inp", "line 1", "longer than 65536"}},
      {"vertex file that is /dev/zero", {{"doril.inp", polygon}, {"poly.txt", kLinkTo + "/dev/zero"}}, kBatch, {"poly.txt", "longer than 65536"}},
      // Polygons as users write them: repeated vertices are dropped.
      {"closed square", {{"doril.inp", polygon}, {"poly.txt", "5\n10 10\n-10 10\n-10 -10\n10 -10\n10 10\n"}}, kBatch, {}},
      {"square with a vertex twice", {{"doril.inp", polygon}, {"poly.txt", "5\n10 10\n-10 10\n-10 10\n-10 -10\n10 -10\n"}}, kBatch, {}},
      {"one-vertex polygon", {{"doril.inp", polygon}, {"poly.txt", "1\n10 10\n"}}, kBatch, {"poly.txt", "1 distinct vertex"}},
      {"two-vertex polygon, closed", {{"doril.inp", polygon}, {"poly.txt", "3\n10 10\n-10 10\n10 10\n"}}, kBatch, {"poly.txt", "2 distinct vertices"}},
      {"collinear polygon", {{"doril.inp", polygon}, {"poly.txt", "3\n-10 -10\n0 0\n10 10\n"}}, kBatch, {"poly.txt", "one line"}},
      {"concave polygon", {{"doril.inp", polygon}, {"poly.txt", "4\n10 10\n0 0\n-10 10\n0 -10\n"}}, kBatch, {"poly.txt", "not convex"}},
      {"star polygon", {{"doril.inp", polygon}, {"poly.txt", "5\n0 10\n5.878 -8.09\n-9.511 3.09\n9.511 3.09\n-5.878 -8.09\n"}}, kBatch, {"poly.txt", "more than once"}},
      {"keyboard polygon not convex", {{"poly.txt", "4\n10 10\n-10 -10\n-10 10\n10 -10\n"}}, Lines({"", "1", "100", "1.25", "5", "0", "0", "0.0012", "2", "1", "300", "2", "2", "poly.txt"}), {"poly.txt", "not convex"}},
      // A vertex file name holding a control byte.
      {"control byte in the vertex file name", {{"doril.inp", Lines(WithLine(PolygonLines(), 10, "poly.txt\x1b[2J"))}}, kBatch, {"doril.inp", "line 11", "control character"}},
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
      } else if (text.starts_with(kLinkTo)) {
        fs::remove(directory.path() / name);
        fs::create_symlink(text.substr(kLinkTo.size()), directory.path() / name);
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

// Values of a problem data file that the keyboard never gives (a half-angle
// not above 0 or above 180, a shield below the source) or that give no finite
// dose (an air density too thin to scale the distances) refuse the run as
// other refused runs are: the message, the menu again, the problem still
// held; --batch ends with an error. The keyboard's -30 degrees still runs.
TEST(BadInput, ProblemFileValuesWithoutAFiniteDoseRefuseTheRun) {
  struct Case {
    std::size_t line;  // 0-based
    const char* value;
    const char* message;
  };
  for (const Case& c : {
           Case{10, "     -30.0", "the silo half-angle of the problem file (-30 degrees)"},
           Case{10, "    360.00", "the silo half-angle of the problem file (360 degrees)"},
           Case{10, "1e308", "the silo half-angle of the problem file (1e+308 degrees)"},
           Case{6, "     -2.00       1.00", "the shield elevation of the problem file (-2 m)"},
           Case{5, "4.9e-324", "the response function gives no finite dose at detector"},
       }) {
    SCOPED_TRACE(c.message);
    CaseDirectory directory;
    directory.WriteResponseFiles();
    if (c.line == 5) {
      // The program's own response set, whose terms X^b exp(a - cX) overflow
      // where the distances scale to almost 0.
      fs::remove(directory.path() / "LOWGAM.DAT");
      fs::remove(directory.path() / "HIGHGAM.DAT");
    }
    directory.Write("p.inp", Lines(WithLine(SiloLines(), c.line, c.value)));
    const Outcome menu = directory.Run({}, Lines({"", "2", "p.inp", "5", "", "4", "", "9", "y"}));
    ExpectCleanEnd(menu, 0, {});
    EXPECT_THAT(menu.out, HasSubstr("\nRun refused: "));
    EXPECT_THAT(menu.out, HasSubstr(c.message));
    EXPECT_THAT(menu.out, Not(HasSubstr("TRACKING PARTICLES")));
    directory.Write("doril.inp", Lines(WithLine(SiloLines(), c.line, c.value)));
    const Outcome batch = directory.Run({"--batch"}, "");
    ExpectCleanEnd(batch, 1, {"the problem in file 'doril.inp' cannot be run"});
    EXPECT_THAT(batch.out, HasSubstr(c.message));
  }
  CaseDirectory directory;
  directory.WriteResponseFiles();
  std::vector<std::string> keyboard = Concat({""}, kKeyboardSilo);
  keyboard.back() = "-30";
  const Outcome typed = directory.Run({}, Lines(Concat(keyboard, {"5", "", "9", "n", "y"})));
  ExpectCleanEnd(typed, 0, {});
  EXPECT_THAT(typed.out, HasSubstr("TRACKING PARTICLES"));
  EXPECT_THAT(typed.out, Not(HasSubstr("Run refused")));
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
  for (const char* missing : {"LOWGAM.DAT", "HIGHGAM.DAT"}) {
    SCOPED_TRACE(missing);
    CaseDirectory directory;
    // A copy of the program outside the build tree does not look in the
    // build tree's data, and beside it there is none.
    fs::create_directory(directory.path() / "bin");
    const fs::path program = directory.path() / "bin" / "doril";
    fs::copy_file(DORIL_EXECUTABLE, program);
    for (const std::string& folder : LbrfDataDirectories(program)) {
      if (fs::exists(fs::path(folder) / missing)) {
        GTEST_SKIP() << missing << " is installed in " << folder;
      }
    }
    directory.SetProgram(program.string());
    directory.WriteResponseFiles();
    fs::remove(directory.path() / missing);
    directory.Write("doril.inp", Lines(SiloLines()));
    ExpectCleanEnd(directory.Run({"--batch"}, ""), 1, {missing});
  }
}

// --- Saving ------------------------------------------------------------------

// Sessions that save to `target`: the problem file, the results file (option
// 7 and the save offer) and the batch results file.
struct SaveCase {
  const char* name;
  std::string target;
  bool batch;
  std::string input;
};

std::vector<SaveCase> SaveCases() {
  const std::vector<std::string> session = Concat({""}, kKeyboardSilo);
  return {
      {"problem file", "p.inp", false, Lines(Concat(session, {"3", "p.inp", "9", "y"}))},
      {"results file", "r.txt", false, Lines(Concat(session, {"5", "7", "r.txt", "9", "y"}))},
      {"results file of the save offer", "r.txt", false,
       Lines(Concat(session, {"5", "9", "y", "r.txt", "y"}))},
      {"batch results file", "doril.out", true, ""},
  };
}

// No temporary file of a save is left in the directory.
bool NoTemporaryLeft(const fs::path& directory) {
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (entry.path().filename().string().find(".doril-") != std::string::npos &&
        fs::is_regular_file(fs::symlink_status(entry.path()))) {
      return false;
    }
  }
  return true;
}

TEST(FailedSave, LeavesTheOldFileIntactAndSaysSo) {
  // Every file the program writes fails beyond 128 bytes, as on a full disk:
  // the saved files are longer, the error message is shorter.
  const std::string old = "old contents\r\nkept\r\n";
  for (const SaveCase& c : SaveCases()) {
    SCOPED_TRACE(c.name);
    CaseDirectory directory;
    directory.WriteResponseFiles();
    directory.Write("doril.inp", Lines(SiloLines()));
    directory.Write(c.target, old);
    const Outcome outcome = directory.Finish(
        directory.Start(c.batch ? std::vector<std::string>{"--batch"} : std::vector<std::string>{},
                        c.input, "run", "", 128));
    if (c.batch) {
      ExpectCleanEnd(outcome, 1, {"'" + c.target + "'", "the existing file is unchanged"});
    } else {
      // At a prompt the name is asked again (the replies after it fail too:
      // the limit holds for every file), until the input ends.
      ExpectCleanEnd(outcome, 1, {"end of console input"});
    }
    EXPECT_EQ(directory.Read(c.target), old);
    EXPECT_TRUE(NoTemporaryLeft(directory.path()));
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
  EXPECT_TRUE(NoTemporaryLeft(directory.path()));
}

// What someone else left in a shared folder never redirects a save: a link
// planted where the temporary file used to be, a FIFO there, or a target that
// is itself a link. The link's target is untouched; the target becomes a
// regular file holding the saved contents.
TEST(Save, PlantedLinksAndFifosAreNeitherFollowedNorWaitedFor) {
  const std::string victimText = "not yours\n";
  enum class Plant { kLinkAtOldTemporary, kFifoAtOldTemporary, kTargetIsLink };
  for (const SaveCase& c : SaveCases()) {
    for (Plant plant :
         {Plant::kLinkAtOldTemporary, Plant::kFifoAtOldTemporary, Plant::kTargetIsLink}) {
      SCOPED_TRACE(std::string(c.name) + ", plant " + std::to_string(static_cast<int>(plant)));
      CaseDirectory directory;
      directory.WriteResponseFiles();
      directory.Write("doril.inp", Lines(SiloLines()));
      directory.Write("victim.txt", victimText);
      const fs::path target = directory.path() / c.target;
      const fs::path oldTemporary = directory.path() / (c.target + ".doril-tmp");
      if (plant == Plant::kLinkAtOldTemporary) {
        fs::create_symlink(directory.path() / "victim.txt", oldTemporary);
      } else if (plant == Plant::kFifoAtOldTemporary) {
        ASSERT_EQ(mkfifo(oldTemporary.c_str(), 0600), 0);
      } else {
        fs::create_symlink(directory.path() / "victim.txt", target);
      }
      const Outcome outcome = directory.Run(
          c.batch ? std::vector<std::string>{"--batch"} : std::vector<std::string>{}, c.input);
      ExpectCleanEnd(outcome, 0, {});
      EXPECT_EQ(directory.Read("victim.txt"), victimText);
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
      EXPECT_THAT(directory.Read(c.target), HasSubstr(c.target == "p.inp" ? "100" : "DORIL"));
      if (plant != Plant::kTargetIsLink) {
        EXPECT_TRUE(fs::exists(fs::symlink_status(oldTemporary)));  // left as it was
      }
      EXPECT_TRUE(NoTemporaryLeft(directory.path()));
    }
  }
}

// A device or FIFO named as the results file is written in place and stays
// what it is; a FIFO that no program reads is refused at once.
TEST(Save, DevicesAndFifosStayWhatTheyAre) {
  const std::string results =
      Lines(Concat(Concat({""}, kKeyboardSilo), {"5", "7", "out", "9", "y"}));
  // A FIFO with a reader gets the report.
  {
    CaseDirectory directory;
    directory.WriteResponseFiles();
    const fs::path fifo = directory.path() / "out";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const Outcome outcome = directory.Run({}, results);
    ExpectCleanEnd(outcome, 0, {});
    std::string received(65536, '\0');
    const ssize_t size = read(reader, received.data(), received.size());
    close(reader);
    ASSERT_GT(size, 0);
    received.resize(static_cast<std::size_t>(size));
    EXPECT_THAT(received, HasSubstr("DORIL RESULTS"));
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
  // The batch results file as a FIFO that nobody reads.
  {
    CaseDirectory directory;
    directory.WriteResponseFiles();
    directory.Write("doril.inp", Lines(SiloLines()));
    ASSERT_EQ(mkfifo((directory.path() / "doril.out").c_str(), 0600), 0);
    const Outcome outcome = directory.Run({"--batch"}, "");
    ExpectCleanEnd(outcome, 1, {"'doril.out'", "no program is reading it"});
    EXPECT_TRUE(fs::is_fifo(directory.path() / "doril.out"));
  }
  // A private character device.
  CaseDirectory directory;
  directory.WriteResponseFiles();
  const fs::path device = directory.path() / "out";
  if (!testing_support::MakeNullDevice(device)) {
    GTEST_SKIP() << "cannot make a device node here";
  }
  const Outcome outcome = directory.Run({}, results);
  ExpectCleanEnd(outcome, 0, {});
  EXPECT_TRUE(fs::is_character_file(device));
}

// Four programs saving their results to one name at once, over and over:
// every save succeeds, and the file left is one of the four reports, whole.
TEST(Save, ConcurrentSavesOfOneNameAllSucceed) {
  constexpr int kPrograms = 4;
  constexpr int kSaves = 20;  // by each program
  CaseDirectory directory;
  directory.WriteResponseFiles();
  std::vector<CaseDirectory::Running> running;
  for (int i = 0; i < kPrograms; ++i) {
    // Each program runs a problem of its own (its own detector distance, so
    // the runs take the same time), saves its report under its own name, then
    // under the shared one again and again.
    std::vector<std::string> replies = Concat({""}, kKeyboardSilo);
    replies[10] = std::to_string(300 + i);
    replies = Concat(replies, {"5", "7", "own" + std::to_string(i) + ".txt"});
    for (int save = 0; save < kSaves; ++save) {
      replies = Concat(replies, {"7", "shared.txt"});
    }
    running.push_back(
        directory.Start({}, Lines(Concat(replies, {"9", "y"})), "run" + std::to_string(i)));
  }
  std::vector<std::string> reports;
  for (int i = 0; i < kPrograms; ++i) {
    SCOPED_TRACE("program " + std::to_string(i));
    ExpectCleanEnd(directory.Finish(running[static_cast<std::size_t>(i)]), 0, {});
    reports.push_back(directory.Read("own" + std::to_string(i) + ".txt"));
    EXPECT_THAT(reports.back(), HasSubstr("DORIL RESULTS"));
  }
  const std::string shared = directory.Read("shared.txt");
  EXPECT_NE(std::find(reports.begin(), reports.end(), shared), reports.end())
      << "the file left is none of the reports:\n"
      << shared;
  EXPECT_TRUE(NoTemporaryLeft(directory.path()));
}

TEST(Save, FileNameWithAControlByteIsAskedAgain) {
  // With a NUL in it, the name would reach the system as "r.txt" and the old
  // file would be truncated; the name is refused and asked again.
  CaseDirectory directory;
  directory.WriteResponseFiles();
  const std::string old = "old contents\r\n";
  directory.Write("r.txt", old);
  const Outcome outcome = directory.Run(
      {}, Lines(Concat(Concat({""}, kKeyboardSilo),
                       {"5", "7", std::string("r.txt\0x", 7), "other.txt", "9", "y"})));
  ExpectCleanEnd(outcome, 0, {});
  EXPECT_THAT(outcome.out, HasSubstr("The file name 'r.txt\\x00x' holds a control character; "
                                     "please type it again\n"
                                     "Enter file name to save results to ==> "));
  EXPECT_EQ(directory.Read("r.txt"), old);
  EXPECT_THAT(directory.Read("other.txt"), HasSubstr("DORIL RESULTS"));
}

TEST(Save, ProblemThatAFileCannotHoldIsRefusedAndStaysHeld) {
  // A lower shield of 10^7 cm of concrete: the problem cannot be saved in a
  // problem data file (the field holds at most 9999999.99), but it can still
  // be run.
  CaseDirectory directory;
  directory.WriteResponseFiles();
  std::vector<std::string> replies = Concat({""}, kKeyboardSilo);
  replies[5] = "2";
  replies.insert(replies.begin() + 6, "1e7");
  const Outcome outcome = directory.Run({}, Lines(Concat(replies, {"3", "", "5", "9", "n", "y"})));
  ExpectCleanEnd(outcome, 0, {});
  EXPECT_THAT(outcome.out, HasSubstr("The problem cannot be saved: the lower shield thickness "
                                     "1e+07 does not fit its field of 10 characters."));
  EXPECT_THAT(outcome.out, HasSubstr("TRACKING PARTICLES"));
  EXPECT_EQ(std::distance(fs::directory_iterator(directory.path()), fs::directory_iterator()), 2)
      << "only the response-function files";
}

// --- Typing ------------------------------------------------------------------

TEST(Typing, ATypoIsAskedAgainAndTheSessionGoesOnToARun) {
  CaseDirectory directory;
  directory.WriteResponseFiles();
  std::vector<std::string> replies = Concat({""}, kKeyboardSilo);
  replies.insert(replies.end() - 1, "7S");  // the half-angle mistyped, then typed again
  const Outcome outcome = directory.Run({}, Lines(Concat(replies, {"5", "7", "r.txt", "9", "y"})));
  ExpectCleanEnd(outcome, 0, {});
  EXPECT_THAT(outcome.out,
              HasSubstr("Enter the half-angle of collimation in degrees (0<angle<90) ==> "
                        "collimation half-angle: '7S' is not a number; please answer again\n"
                        "Enter the half-angle of collimation in degrees (0<angle<90) ==> "));
  EXPECT_THAT(directory.Read("r.txt"), HasSubstr("30.00"));
}

TEST(Typing, EndlessConsoleInputIsRefused) {
  if (!fs::exists("/dev/zero")) {
    GTEST_SKIP() << "no /dev/zero";
  }
  CaseDirectory directory;
  const Outcome outcome = directory.Finish(directory.Start({}, "", "run", "/dev/zero"));
  ExpectCleanEnd(outcome, 1, {"a console reply is longer than 65536 characters"});
}

// --- Polygons ------------------------------------------------------------------

// A square closed by repeating its first vertex, or with a vertex given
// twice, gives exactly the report of the open square (real response files).
TEST(Polygon, ClosedSquareGivesTheDosesOfTheOpenOne) {
  const std::string squares[] = {
      kSquare,
      "5\n10 10\n-10 10\n-10 -10\n10 -10\n10 10\n",
      "6\n10 10\n-10 10\n-10 -10\n-10 -10\n10 -10\n10 10\n",
  };
  std::vector<std::string> reports;
  for (const std::string& square : squares) {
    SCOPED_TRACE(square);
    CaseDirectory directory;
    for (const char* name : {"LOWGAM.DAT", "HIGHGAM.DAT"}) {
      fs::copy_file(fs::path(DORIL_SOURCE_DIR) / "data" / name, directory.path() / name);
    }
    directory.Write("doril.inp", Lines(PolygonLines()));
    directory.Write("poly.txt", square);
    ExpectCleanEnd(directory.Run({"--batch"}, ""), 0, {});
    reports.push_back(directory.Read("doril.out"));
    EXPECT_THAT(reports.back(), HasSubstr("E-"));  // a dose, not a table of zeros
  }
  EXPECT_EQ(reports[1], reports[0]);
  EXPECT_EQ(reports[2], reports[0]);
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
