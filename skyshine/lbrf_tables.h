// Coefficient tables of the line-beam response function, read from the text
// files LOWGAM.DAT (energies below 15 MeV) and HIGHGAM.DAT (15 MeV and above).
#pragma once

#include <array>
#include <string>

#include "model/response_grids.h"

namespace doril {

inline constexpr const char* kLowEnergyFileName = "LOWGAM.DAT";
inline constexpr const char* kHighEnergyFileName = "HIGHGAM.DAT";

// One coefficient set: a, b and c indexed [energy i - 1][angle j - 1]. The high
// set uses energies 1..5 and angles 1..17 of the same shape.
struct LbrfCoefficientSet {
  using Table = std::array<std::array<double, kLbrfLowAngleCount>, kLbrfLowEnergyCount>;
  Table a{};
  Table b{};
  Table c{};
};

struct LbrfTables {
  LbrfCoefficientSet lowEnergySet;   // from LOWGAM.DAT
  LbrfCoefficientSet highEnergySet;  // from HIGHGAM.DAT
};

// Reads LOWGAM.DAT and HIGHGAM.DAT afresh. Each file is taken from the current
// directory when it is there, otherwise from the build tree's data directory,
// otherwise from the installed data directory. A missing file, a file with
// too few numbers, or a field that is not a finite number throws FatalError
// naming the file, the block (by its energy) and the line.
void LoadLbrfTables(LbrfTables& tables);

// The same from the two given paths, without any search.
void LoadLbrfTables(LbrfTables& tables, const std::string& lowEnergyPath,
                    const std::string& highEnergyPath);

// Where LoadLbrfTables finds `fileName`: the bare name when it exists in the
// current directory, else the first data directory holding it. Throws
// FatalError listing the places searched when none holds it.
std::string FindLbrfFile(const std::string& fileName);

}  // namespace doril
