#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include "console/console.h"
#include "tests/console/special_files.h"

namespace doril {
namespace {

namespace fs = std::filesystem;

std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// A fresh directory holding a file "old.txt" that a write must not destroy.
struct DirectoryFixture : ::testing::Test {
  fs::path directory;
  fs::path old;

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    directory = fs::path(::testing::TempDir()) / (std::string("doril_files_") + info->name());
    fs::remove_all(directory);
    fs::create_directories(directory);
    old = directory / "old.txt";
    std::ofstream(old, std::ios::binary) << "previous contents\r\n";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(directory, ignored);
  }

  std::string FatalMessage(const std::function<void()>& action) {
    try {
      action();
    } catch (const FatalError& error) {
      return error.what();
    }
    return "no error";
  }

  // No temporary file of a save is left behind.
  bool NoTemporaryLeft() {
    for (const auto& entry : fs::directory_iterator(directory)) {
      if (entry.path().filename().string().find(".doril-") != std::string::npos &&
          fs::is_regular_file(fs::symlink_status(entry.path()))) {
        return false;
      }
    }
    return true;
  }

  // Saves `text` as one record to `name` and returns the FatalError message,
  // or "" when the save succeeds.
  std::string Save(const fs::path& name, const std::string& text) {
    const std::string message = FatalMessage([&] {
      OutputTextFile file;
      OpenOutputFile(file, name.string());
      WriteRecord(file, text);
      CloseOutputFile(file);
    });
    return message == "no error" ? "" : message;
  }
};

TEST_F(DirectoryFixture, CloseReplacesTheTargetOnlyWhenComplete) {
  OutputTextFile file;
  OpenOutputFile(file, old.string());
  WriteTextLine(file, "new");
  // Until the close the target keeps its old contents.
  EXPECT_EQ(Content(old), "previous contents\r\n");
  CloseOutputFile(file);
  EXPECT_EQ(Content(old), " new\r\n");
  EXPECT_TRUE(NoTemporaryLeft());

  // A report larger than one write: every record arrives, in order.
  std::string records;
  OpenOutputFile(file, old.string());
  for (int i = 0; i < 20000; ++i) {
    WriteRecord(file, std::to_string(i));
    records += std::to_string(i) + "\r\n";
  }
  CloseOutputFile(file);
  EXPECT_EQ(Content(old), records);
}

TEST_F(DirectoryFixture, AbandonLeavesTheTargetAndRemovesTheTemporary) {
  {
    OutputTextFile file;
    OpenOutputFile(file, old.string());
    WriteTextLine(file, "half");
    AbandonOutputFile(file);
    EXPECT_EQ(Content(old), "previous contents\r\n");
    EXPECT_TRUE(NoTemporaryLeft());
    // A file left open when it goes out of scope is abandoned as well.
    OpenOutputFile(file, old.string());
    WriteTextLine(file, "half");
    EXPECT_FALSE(NoTemporaryLeft());
  }
  EXPECT_EQ(Content(old), "previous contents\r\n");
  EXPECT_TRUE(NoTemporaryLeft());
}

TEST_F(DirectoryFixture, FailedWriteKeepsTheOldFile) {
  // A write that fails as on a full disk.
  {
    std::string message;
    {
      testing_support::FileSizeLimit limit(1024);
      ASSERT_TRUE(limit.active());
      message = Save(old, std::string(4096, 'x'));
    }
    EXPECT_NE(message.find(Quoted(old.string())), std::string::npos) << message;
    EXPECT_NE(message.find("the existing file is unchanged"), std::string::npos) << message;
    EXPECT_EQ(Content(old), "previous contents\r\n");
    EXPECT_TRUE(NoTemporaryLeft());
  }

  // The rename fails when the target has become a directory meanwhile.
  {
    const fs::path target = directory / "target";
    OutputTextFile file;
    OpenOutputFile(file, target.string());
    WriteTextLine(file, "lost");
    fs::create_directory(target);
    fs::create_directory(target / "inside");
    const std::string message = FatalMessage([&] { CloseOutputFile(file); });
    EXPECT_NE(message.find(target.string()), std::string::npos) << message;
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_TRUE(NoTemporaryLeft());
  }

  // A device that refuses the data is written in place: the failure names it
  // and the device stays a device.
  if (fs::exists("/dev/full")) {
    const std::string message = Save("/dev/full", "lost");
    EXPECT_NE(message.find("'/dev/full'"), std::string::npos) << message;
    EXPECT_EQ(message.find("unchanged"), std::string::npos) << message;
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
}

TEST_F(DirectoryFixture, RefusedTargets) {
  const std::string missingDirectory = (directory / "no such dir" / "out.txt").string();
  std::string message = Save(missingDirectory, "x");
  EXPECT_NE(message.find(missingDirectory), std::string::npos) << message;
  EXPECT_NE(message.find("does not exist"), std::string::npos) << message;

  message = Save(directory, "x");
  EXPECT_NE(message.find(directory.string()), std::string::npos) << message;
  EXPECT_NE(message.find("directory"), std::string::npos) << message;

  EXPECT_NE(Save("   ", "x").find("blank"), std::string::npos);

  // A name holding a control byte is refused before anything is opened: with
  // a NUL the system would see only "old.txt".
  for (const std::string& suffix : {std::string(1, '\0'), std::string("\n"), std::string("\x7f")}) {
    message = Save(old.string() + suffix + "x", "new");
    EXPECT_NE(message.find("control character"), std::string::npos) << message;
    EXPECT_NE(message.find(old.string()), std::string::npos) << message;
  }
  EXPECT_EQ(Content(old), "previous contents\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);

  // A FIFO that no program reads is refused at once instead of waiting forever.
  const fs::path fifo = directory / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  message = Save(fifo, "x");
  EXPECT_NE(message.find("no program is reading it"), std::string::npos) << message;
  EXPECT_TRUE(fs::is_fifo(fifo));

  // A block device (a disk) is never written; only root can make one here.
  const fs::path disk = directory / "disk";
  if (mknod(disk.c_str(), S_IFBLK | 0600, makedev(7, 200)) == 0) {
    message = Save(disk, "x");
    EXPECT_NE(message.find("block device"), std::string::npos) << message;
    EXPECT_TRUE(fs::is_block_file(disk));
  }
}

TEST_F(DirectoryFixture, LinksAreReplacedNeverFollowed) {
  const fs::path victim = directory / "victim.txt";
  std::ofstream(victim, std::ios::binary) << "not yours\n";
  // The target is a link: the link is replaced by the saved file.
  const fs::path link = directory / "link.txt";
  fs::create_symlink(victim, link);
  EXPECT_EQ(Save(link, "saved"), "");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
  EXPECT_EQ(Content(link), "saved\r\n");
  EXPECT_EQ(Content(victim), "not yours\n");
  // Links, a FIFO and a directory planted where a predictable temporary file
  // would be are neither followed nor in the way.
  const std::string planted = old.string() + ".doril-tmp";
  fs::create_symlink(victim, planted);
  fs::create_symlink(victim, old.string() + ".doril-XXXXXX");
  fs::create_directory(old.string() + ".doril-new");
  EXPECT_EQ(Save(old, "saved"), "");
  EXPECT_EQ(Content(old), "saved\r\n");
  EXPECT_EQ(Content(victim), "not yours\n");
  EXPECT_TRUE(fs::is_symlink(planted));
  fs::remove(planted);
  ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0);
  EXPECT_EQ(Save(old, "again"), "");
  EXPECT_EQ(Content(old), "again\r\n");
  EXPECT_TRUE(fs::is_fifo(planted));
  EXPECT_TRUE(NoTemporaryLeft());
}

// A link is replaced only when it leads to a regular file (or nowhere). A
// link to a device, a FIFO or one of the program's descriptors (as
// /dev/stdout is) is written through, in place, and stays a link; a link
// into /proc that is not such a descriptor is refused, never replaced.
TEST_F(DirectoryFixture, LinksToDevicesPipesAndDescriptorsAreWrittenInPlace) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const std::string pipeLink = "/proc/self/fd/" + std::to_string(pipeEnds[1]);
  const fs::path fifo = directory / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int fifoReader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifoReader, 0);
  // A file the caller opened for writing, with something in it already: the
  // record goes on at the descriptor's position.
  const fs::path opened = directory / "opened.txt";
  const int openedFile = open(opened.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(openedFile, 0);
  ASSERT_EQ(write(openedFile, "head\r\n", 6), 6);
  const std::string fileLink = "/proc/self/fd/" + std::to_string(openedFile);

  const auto drain = [](int descriptor) {
    char received[256] = {};
    const ssize_t count = read(descriptor, received, sizeof received - 1);
    return count > 0 ? std::string(received, static_cast<std::size_t>(count)) : std::string();
  };
  const struct {
    const char* label;
    std::string linkTo;  // the link made in the folder; empty: save to `name` itself
    std::string name;
    std::function<std::string()> received;
  } cases[] = {
      {"a link to the null device", "/dev/null", "", [] { return std::string("x\r\n"); }},
      {"a link to a FIFO", fifo.string(), "", [&] { return drain(fifoReader); }},
      {"a link to a descriptor on a pipe", pipeLink, "", [&] { return drain(pipeEnds[0]); }},
      {"a descriptor on a pipe", "", pipeLink, [&] { return drain(pipeEnds[0]); }},
      {"a link to a link to a descriptor on a file", (directory / "file-link").string(), "",
       [&] { return Content(opened).substr(6); }},
  };
  fs::create_symlink(fileLink, directory / "file-link");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path link = directory / "link";
    fs::remove(link);
    if (!c.linkTo.empty()) {
      fs::create_symlink(c.linkTo, link);
    }
    EXPECT_EQ(Save(c.linkTo.empty() ? fs::path(c.name) : link, "x"), "");
    EXPECT_EQ(c.received(), "x\r\n");
    if (!c.linkTo.empty()) {
      EXPECT_TRUE(fs::is_symlink(link));
      EXPECT_EQ(fs::read_symlink(link), c.linkTo);
    }
  }
  EXPECT_EQ(Content(opened), "head\r\nx\r\n");
  EXPECT_TRUE(NoTemporaryLeft());

  // Refused, and the link left as it is.
  const int readOnly = open(old.c_str(), O_RDONLY);
  ASSERT_GE(readOnly, 0);
  const struct {
    std::string linkTo;
    const char* reason;
  } refused[] = {
      {"/proc/self/fd/" + std::to_string(readOnly), "is open only for reading"},
      {"/proc/self/fd/999", "descriptor 999 is not open"},
      {"/proc/version", "not one of this program's descriptors"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.linkTo);
    const fs::path link = directory / "link";
    fs::remove(link);
    fs::create_symlink(c.linkTo, link);
    const std::string message = Save(link, "x");
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(fs::read_symlink(link), c.linkTo);
  }
  EXPECT_EQ(Content(old), "previous contents\r\n");
  EXPECT_TRUE(NoTemporaryLeft());
  for (const int descriptor : {pipeEnds[0], pipeEnds[1], fifoReader, openedFile, readOnly}) {
    close(descriptor);
  }
}

// A name as long as the folder allows is saved: the temporary file's name,
// 13 bytes longer, is cut to fit; a longer name is refused at once.
TEST_F(DirectoryFixture, NamesUpToTheFoldersLimitAreSaved) {
  const long limit = pathconf(directory.c_str(), _PC_NAME_MAX);
  ASSERT_GT(limit, 13);
  for (const std::size_t length : {std::size_t{250}, static_cast<std::size_t>(limit)}) {
    const fs::path name = directory / std::string(length, 'n');
    EXPECT_EQ(Save(name, "long"), "") << length;
    EXPECT_EQ(Content(name), "long\r\n");
    // And the failure path removes the cut temporary file too.
    {
      OutputTextFile file;
      OpenOutputFile(file, name.string());
      EXPECT_FALSE(NoTemporaryLeft());
    }
    EXPECT_TRUE(NoTemporaryLeft());
  }
  // One byte more is refused when the file is opened, not when it is renamed
  // into place after the work.
  const std::string tooLong =
      (directory / std::string(static_cast<std::size_t>(limit) + 1, 'n')).string();
  OutputTextFile file;
  const std::string message = FatalMessage([&] { OpenOutputFile(file, tooLong); });
  EXPECT_NE(message.find("more than the " + std::to_string(limit)), std::string::npos) << message;
  EXPECT_TRUE(NoTemporaryLeft());
}

// A signal that would end the program removes the temporary files first and
// then ends it as it would have; a signal the caller ignores stays ignored.
TEST_F(DirectoryFixture, EndingSignalRemovesTheTemporaryFile) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(signal);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      OutputTextFile file;
      OpenOutputFile(file, old.string());
      WriteTextLine(file, "half");
      raise(signal);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_TRUE(NoTemporaryLeft());
    EXPECT_EQ(Content(old), "previous contents\r\n");
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGINT, SIG_IGN);
    OutputTextFile file;
    OpenOutputFile(file, old.string());
    raise(SIGINT);
    WriteTextLine(file, "finished");
    CloseOutputFile(file);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Content(old), " finished\r\n");
}

TEST_F(DirectoryFixture, ReplacedFileKeepsItsPermissionBits) {
  fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Save(old, "saved"), "");
  EXPECT_EQ(fs::status(old).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(old, fs::perms::owner_read | fs::perms::group_read);  // read-only
  EXPECT_EQ(Save(old, "again"), "");
  EXPECT_EQ(fs::status(old).permissions(), fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(Content(old), "again\r\n");

  // A new file gets the usual bits: 0666 less the umask.
  const mode_t mask = umask(022);
  const fs::path fresh = directory / "fresh.txt";
  EXPECT_EQ(Save(fresh, "new"), "");
  umask(mask);
  EXPECT_EQ(fs::status(fresh).permissions(), static_cast<fs::perms>(0644));

  // Replacing breaks a hard link: the other name keeps the old contents.
  const fs::path second = directory / "second.txt";
  fs::create_hard_link(fresh, second);
  EXPECT_EQ(Save(fresh, "newer"), "");
  EXPECT_EQ(Content(fresh), "newer\r\n");
  EXPECT_EQ(Content(second), "new\r\n");
}

TEST_F(DirectoryFixture, DevicesAndFifosAreWrittenInPlace) {
  // A FIFO with a reader receives the records and stays a FIFO.
  const fs::path fifo = directory / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(Save(fifo, "through the pipe"), "");
  char received[64] = {};
  EXPECT_EQ(read(reader, received, sizeof received), 18);
  EXPECT_STREQ(received, "through the pipe\r\n");
  close(reader);
  EXPECT_TRUE(fs::is_fifo(fifo));

  // A reader that goes away before the records are written: the save fails
  // with a message instead of the program being ended by SIGPIPE.
  const int leaving = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(leaving, 0);
  OutputTextFile file;
  OpenOutputFile(file, fifo.string());
  close(leaving);
  WriteRecord(file, "nobody reads this");
  const std::string message = FatalMessage([&] { CloseOutputFile(file); });
  EXPECT_NE(message.find(Quoted(fifo.string())), std::string::npos) << message;
  EXPECT_EQ(message.find("unchanged"), std::string::npos) << message;

  // A private character device.
  const fs::path device = directory / "null";
  if (!testing_support::MakeNullDevice(device)) {
    GTEST_SKIP() << "cannot make a device node here";
  }
  EXPECT_EQ(Save(device, "discarded"), "");
  EXPECT_TRUE(fs::is_character_file(device));
}

TEST_F(DirectoryFixture, OpenInputFileRefusals) {
  InputTextFile file;
  const struct {
    std::string name;
    const char* reason;
  } cases[] = {
      {(directory / "missing.dat").string(), "no such file"},
      {directory.string(), "directory"},
      {"", "blank"},
      {"  ", "blank"},
      {(directory / "old.txt").string() + std::string(1, '\0') + "x", "control character"},
  };
  for (const auto& c : cases) {
    const std::string message = FatalMessage([&] { OpenInputFile(file, c.name); });
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    if (!c.name.empty() && c.name.front() != ' ' && !HasControlByte(c.name)) {
      EXPECT_NE(message.find("'" + c.name + "'"), std::string::npos) << message;
    }
  }
  OpenInputFile(file, old.string());
  std::string line;
  EXPECT_TRUE(ReadLine(file, line));
  EXPECT_EQ(line, "previous contents");
  EXPECT_FALSE(ReadLine(file, line));
}

}  // namespace
}  // namespace doril
