// Runs of `doril run` for the tests of the command: a small problem file,
// the command run, and its CSV file read back.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

#include "tests/program_runs.h"
#include "tests/scratch_files.h"

namespace doril::testing_support {

// A silo problem file: 2000 histories, detectors to 600 m.
inline std::string SiloProblem(const std::string& energy = "1.25",
                               const std::string& materials = "2 0",
                               const std::string& thicknesses = "20 0", int histories = 2000) {
  return CrLfLines({std::to_string(histories), "10", energy, materials, thicknesses, "0.00122",
                    "2 1", "600", "5", "1", "75"});
}

inline std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) {
      return parts;
    }
    start = end + 1;
  }
}

// The rows of a CSV file written by the command (CR LF lines), header first.
inline std::vector<std::vector<std::string>> CsvRows(const std::string& fileName) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : Split(ReadFile(fileName), '\n')) {
    if (!line.empty()) {
      EXPECT_TRUE(line.ends_with("\r")) << line;
      rows.push_back(Split(line.substr(0, line.size() - 1), ','));
    }
  }
  return rows;
}

inline double Number(const std::string& field) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  EXPECT_TRUE(error == std::errc() && end == field.data() + field.size()) << field;
  return value;
}

// Column `column` of every row after the header.
inline std::vector<double> Column(const std::vector<std::vector<std::string>>& rows,
                                  std::size_t column) {
  std::vector<double> values;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    values.push_back(Number(rows[r].at(column)));
  }
  return values;
}

inline Outcome RunOk(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {"run"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const Outcome outcome = RunProgram(words);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // Progress goes only to a terminal; the error output holds messages at most.
  for (const std::string& line : Split(outcome.err, '\n')) {
    EXPECT_TRUE(line.empty() || line.starts_with("DORIL: ")) << line;
    EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("\r")));
  }
  return outcome;
}

}  // namespace doril::testing_support
