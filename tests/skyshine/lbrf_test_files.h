// Test helpers: coefficient files for the line-beam response function written
// into a scratch directory, in several layouts.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "skyshine/lbrf_evaluation.h"
#include "skyshine/lbrf_tables.h"

namespace doril::testing {

// A scratch directory removed with everything in it at the end of the test.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& tag) {
    static int serial = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("doril_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Runs the rest of a scope in another working directory.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& path)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingDirectory() { std::filesystem::current_path(previous_); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

inline void WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream stream(path, std::ios::binary);
  stream << text;
}

// Coefficients that vary smoothly and differently with energy and angle, with
// positive responses at every grid point.
inline void FillSmoothSet(LbrfCoefficientSet& set, int energyCount, int angleCount) {
  for (int i = 0; i < energyCount; ++i) {
    for (int j = 0; j < angleCount; ++j) {
      set.a[i][j] = -0.75 - 0.03 * j + 0.11 * i;
      set.b[i][j] = 0.4 + 0.02 * i + 0.01 * j;
      set.c[i][j] = 0.0015 + 0.0001 * j - 0.00005 * i;
    }
  }
}

inline LbrfTables SmoothTables() {
  LbrfTables tables;
  FillSmoothSet(tables.lowEnergySet, kLbrfLowEnergyCount, kLbrfLowAngleCount);
  FillSmoothSet(tables.highEnergySet, kLbrfHighEnergyCount, kLbrfHighAngleCount);
  return tables;
}

struct FileLayout {
  int groupsPerLine = 1;        // groups of four numbers on one line
  bool numberPerLine = false;   // every number on a line of its own
  const char* separator = " ";  // between the numbers of a line
  const char* lineEnd = "\n";
  const char* afterBlock = "";  // text after the block's last number, same line
  double phiOffset = 0.0;       // added to the phi column, which is not used
};

inline std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The text of a coefficient file holding `set` for the given grids.
inline std::string CoefficientFileText(const LbrfCoefficientSet& set, const double* energies,
                                       int energyCount, const double* angles, int angleCount,
                                       const FileLayout& layout = {}) {
  std::string text;
  for (int i = 0; i < energyCount; ++i) {
    text += "  E = " + Number(energies[i]) + " MeV, phi  a  b  c" + layout.lineEnd;
    for (int j = 0; j < angleCount; ++j) {
      const double numbers[4] = {angles[j] + layout.phiOffset, set.a[i][j], set.b[i][j],
                                 set.c[i][j]};
      for (int n = 0; n < 4; ++n) {
        text += Number(numbers[n]);
        const bool lastOfBlock = j == angleCount - 1 && n == 3;
        const bool endOfGroup = n == 3;
        if (lastOfBlock) {
          text += layout.afterBlock;
          text += layout.lineEnd;
        } else if (layout.numberPerLine || (endOfGroup && (j + 1) % layout.groupsPerLine == 0)) {
          text += layout.lineEnd;
        } else {
          text += layout.separator;
        }
      }
    }
  }
  return text;
}

inline std::string LowFileText(const LbrfTables& tables, const FileLayout& layout = {}) {
  return CoefficientFileText(tables.lowEnergySet, lbrfLowEnergies.data(), kLbrfLowEnergyCount,
                             lbrfLowAngles.data(), kLbrfLowAngleCount, layout);
}

inline std::string HighFileText(const LbrfTables& tables, const FileLayout& layout = {}) {
  return CoefficientFileText(tables.highEnergySet, lbrfHighEnergies.data(), kLbrfHighEnergyCount,
                             lbrfHighAngles.data(), kLbrfHighAngleCount, layout);
}

// Writes LOWGAM.DAT and HIGHGAM.DAT for `tables` into `directory`.
inline void WriteCoefficientFiles(const ScratchDirectory& directory, const LbrfTables& tables,
                                  const FileLayout& layout = {}) {
  WriteTextFile(directory.File(kLowEnergyFileName), LowFileText(tables, layout));
  WriteTextFile(directory.File(kHighEnergyFileName), HighFileText(tables, layout));
}

}  // namespace doril::testing
