#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "console/console.h"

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

  // Nothing but old.txt (and what the test made itself) is left behind.
  bool NoTemporaryLeft() {
    for (const auto& entry : fs::directory_iterator(directory)) {
      if (entry.path().string().find(".doril-tmp") != std::string::npos &&
          !fs::is_symlink(entry.path()) && !fs::is_directory(entry.path())) {
        return false;
      }
    }
    return true;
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
}

TEST_F(DirectoryFixture, AbandonLeavesTheTargetAndRemovesTheTemporary) {
  OutputTextFile file;
  OpenOutputFile(file, old.string());
  WriteTextLine(file, "half");
  AbandonOutputFile(file);
  EXPECT_EQ(Content(old), "previous contents\r\n");
  EXPECT_TRUE(NoTemporaryLeft());
}

TEST_F(DirectoryFixture, FailedWriteKeepsTheOldFile) {
  // A stream error while writing (as a full disk would give).
  {
    OutputTextFile file;
    OpenOutputFile(file, old.string());
    WriteTextLine(file, "lost");
    file.stream.setstate(std::ios::badbit);
    const std::string message = FatalMessage([&] { CloseOutputFile(file); });
    EXPECT_NE(message.find(old.string()), std::string::npos) << message;
    EXPECT_NE(message.find("the existing file is unchanged"), std::string::npos) << message;
  }
  EXPECT_EQ(Content(old), "previous contents\r\n");
  EXPECT_TRUE(NoTemporaryLeft());

  // A real device that refuses the data: the temporary file is made a link to
  // /dev/full, so the buffered records fail when they are flushed.
  if (fs::exists("/dev/full")) {
    fs::create_symlink("/dev/full", old.string() + ".doril-tmp");
    OutputTextFile file;
    OpenOutputFile(file, old.string());
    WriteTextLine(file, "lost");
    const std::string message = FatalMessage([&] { CloseOutputFile(file); });
    EXPECT_NE(message.find(old.string()), std::string::npos) << message;
    EXPECT_NE(message.find("the existing file is unchanged"), std::string::npos) << message;
    EXPECT_EQ(Content(old), "previous contents\r\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(old.string() + ".doril-tmp")));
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
}

TEST_F(DirectoryFixture, RefusedTargets) {
  OutputTextFile file;
  const std::string missingDirectory = (directory / "no such dir" / "out.txt").string();
  std::string message = FatalMessage([&] { OpenOutputFile(file, missingDirectory); });
  EXPECT_NE(message.find(missingDirectory), std::string::npos) << message;

  message = FatalMessage([&] { OpenOutputFile(file, directory.string()); });
  EXPECT_NE(message.find(directory.string()), std::string::npos) << message;
  EXPECT_NE(message.find("directory"), std::string::npos) << message;

  message = FatalMessage([&] { OpenOutputFile(file, "   "); });
  EXPECT_NE(message.find("blank"), std::string::npos) << message;

  // The temporary name is taken by a directory: the old file stays.
  fs::create_directory(old.string() + ".doril-tmp");
  message = FatalMessage([&] { OpenOutputFile(file, old.string()); });
  EXPECT_NE(message.find(old.string()), std::string::npos) << message;
  EXPECT_NE(message.find("the existing file is unchanged"), std::string::npos) << message;
  EXPECT_EQ(Content(old), "previous contents\r\n");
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
  };
  for (const auto& c : cases) {
    const std::string message = FatalMessage([&] { OpenInputFile(file, c.name); });
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    if (!c.name.empty() && c.name.front() != ' ') {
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
