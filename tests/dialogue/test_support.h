// Helpers for the dialogue tests: a scratch working directory and small files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"

namespace doril::testing_support {

// Makes a fresh directory the working directory for the test and removes it after.
class ScratchDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "doril-dialogue-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    std::filesystem::current_path(directory_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  std::filesystem::path directory_;

 private:
  std::filesystem::path previous_;
};

inline void WriteFile(const std::string& name, const std::string& text) {
  std::ofstream out(name, std::ios::binary);
  out << text;
}

inline std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lines joined with CR LF, each line ended.
inline std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\r\n";
  }
  return text;
}

// The message of the FatalError that `call` throws, or "" when it throws none.
template <typename Call>
std::string ErrorOf(Call call) {
  try {
    call();
  } catch (const FatalError& error) {
    return error.what();
  }
  return "";
}

// The menu screen exactly as the program shows it, with its 28 empty lines
// before and three after.
inline std::string MenuScreen() {
  std::string screen(28, '\n');
  const std::string indent(17, ' ');
  for (const char* line : {
           "*************** DORIL Menu *****************",
           "",
           "  1 - Enter problem data from the keyboard  ",
           "  2 - Read problem data from a file         ",
           "",
           "  3 - Save problem data to a file           ",
           "  4 - View problem data on the screen       ",
           "",
           "  5 - Run the problem                       ",
           "",
           "  6 - View results on the screen            ",
           "  7 - Save results to a file                ",
           "",
           "  8 - Restart program (i.e. do new case)    ",
           "  9 - Exit program                          ",
           "",
           "********************************************",
           "        ENTER an option number (1-9)        ",
       }) {
    screen += (*line == '\0' ? std::string() : indent + line) + "\n";
  }
  return screen + "\n\n\n";
}

}  // namespace doril::testing_support
