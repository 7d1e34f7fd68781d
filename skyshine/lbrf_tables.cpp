#include "skyshine/lbrf_tables.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "console/console.h"
#include "skyshine/lbrf_evaluation.h"

namespace doril {
namespace {

constexpr int kNumbersPerGroup = 4;  // phi, a, b, c

std::string EnergyText(double energy) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", energy);
  return text;
}

// Reads the numbers of one coefficient file block after block. Numbers run
// freely across lines; each block starts on a title line of its own, and
// whatever follows a block's last number on its line is skipped.
class BlockReader {
 public:
  BlockReader(InputTextFile& file, const std::string& fileName)
      : file_(file), fileName_(fileName) {}

  void ReadSet(LbrfCoefficientSet& set, const double* energies, int energyCount, int angleCount) {
    for (int i = 0; i < energyCount; ++i) {
      block_ = i + 1;
      blockEnergy_ = energies[i];
      numbersRead_ = 0;
      numbersWanted_ = angleCount * kNumbersPerGroup;
      if (!NextLine()) {
        Fail("ends before the title line");
      }
      rest_ = {};  // the title is not read for numbers
      for (int j = 0; j < angleCount; ++j) {
        NextNumber();  // phi: the angle grid is built in
        set.a[i][j] = NextNumber();
        set.b[i][j] = NextNumber();
        set.c[i][j] = NextNumber();
      }
    }
  }

 private:
  bool NextLine() {
    if (!ReadLine(file_, line_)) {
      return false;
    }
    ++lineNumber_;
    rest_ = line_;
    return true;
  }

  double NextNumber() {
    std::string_view field = NextField(rest_);
    while (field.empty()) {
      if (!NextLine()) {
        Fail("ends after " + std::to_string(numbersRead_) + " of the " +
             std::to_string(numbersWanted_) + " numbers of the block");
      }
      field = NextField(rest_);
    }
    double value = 0.0;
    if (!ParseRealField(field, value) || !std::isfinite(value)) {
      Fail("\"" + std::string(field) + "\" is not a finite number");
    }
    ++numbersRead_;
    return value;
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw FatalError("response-function file " + fileName_ + ", block " + std::to_string(block_) +
                     " (" + EnergyText(blockEnergy_) + " MeV), line " +
                     std::to_string(lineNumber_) + ": " + what);
  }

  InputTextFile& file_;
  const std::string& fileName_;
  std::string line_;
  std::string_view rest_;
  int lineNumber_ = 0;
  int block_ = 0;
  double blockEnergy_ = 0.0;
  int numbersRead_ = 0;
  int numbersWanted_ = 0;
};

bool IsFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::string FindLbrfFile(const std::string& fileName) {
  if (IsFile(fileName)) {
    return fileName;
  }
  std::vector<std::string> directories;
#ifdef DORIL_BUILD_DATA_DIR
  directories.push_back(DORIL_BUILD_DATA_DIR);
#endif
#ifdef DORIL_INSTALL_DATA_DIR
  directories.push_back(DORIL_INSTALL_DATA_DIR);
#endif
  std::string searched = "the current directory";
  for (const std::string& directory : directories) {
    const std::filesystem::path candidate = std::filesystem::path(directory) / fileName;
    if (IsFile(candidate)) {
      return candidate.string();
    }
    searched += ", " + directory;
  }
  throw FatalError("response-function file " + fileName + " not found (searched " + searched + ")");
}

void LoadLbrfTables(LbrfTables& tables, const std::string& lowEnergyPath,
                    const std::string& highEnergyPath) {
  InputTextFile lowFile;
  InputTextFile highFile;
  OpenInputFile(lowFile, lowEnergyPath);
  OpenInputFile(highFile, highEnergyPath);

  // Filled aside so that a failed load leaves the previous tables as they were.
  LbrfTables loaded;
  BlockReader(lowFile, lowEnergyPath)
      .ReadSet(loaded.lowEnergySet, lbrfLowEnergies.data(), kLbrfLowEnergyCount,
               kLbrfLowAngleCount);
  BlockReader(highFile, highEnergyPath)
      .ReadSet(loaded.highEnergySet, lbrfHighEnergies.data(), kLbrfHighEnergyCount,
               kLbrfHighAngleCount);
  tables = loaded;
}

void LoadLbrfTables(LbrfTables& tables) {
  const std::string lowEnergyPath = FindLbrfFile(kLowEnergyFileName);
  const std::string highEnergyPath = FindLbrfFile(kHighEnergyFileName);
  LoadLbrfTables(tables, lowEnergyPath, highEnergyPath);
}

}  // namespace doril
