// Coefficient tables of the line-beam response function, read from the text
// files LOWGAM.DAT (energies below 15 MeV) and HIGHGAM.DAT (15 MeV and above).
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// The two files of a response set, and the first title line of each as read.
struct LbrfFiles {
  std::string lowEnergyPath;
  std::string highEnergyPath;
  std::string lowEnergyTitle;  // filled by LoadLbrfTables
  std::string highEnergyTitle;
};

// Reads LOWGAM.DAT and HIGHGAM.DAT afresh. Each file is taken from the current
// directory when it is there, otherwise from the first of
// LbrfDataDirectories() that holds it. A missing file, a file with
// too few numbers, or a field that is not a finite number throws FatalError
// naming the file, the block (by its energy) and the line; so does a
// coefficient a whose exp(a) is not a finite number.
void LoadLbrfTables(LbrfTables& tables);

// The same from the two given paths, without any search.
void LoadLbrfTables(LbrfTables& tables, const std::string& lowEnergyPath,
                    const std::string& highEnergyPath);

// The same from the files named in `files`, recording their title lines.
void LoadLbrfTables(LbrfTables& tables, LbrfFiles& files);
// The same from the texts of the two files, read as the files named in `files`.
void LoadLbrfTexts(LbrfTables& tables, LbrfFiles& files, std::string_view lowText,
                   std::string_view highText);

// Where LoadLbrfTables finds `fileName`: the bare name when it exists in the
// current directory, else the first data directory holding it. Throws
// FatalError listing the places searched when none holds it.
std::string FindLbrfFile(const std::string& fileName);

// Whether the program at `executable` is one of this build tree's programs:
// the program at its top, or a test, benchmark or tool program in its
// tests/, bench/ or tools/ folder. A copy elsewhere (an installed one) is not.
bool RunsFromBuildTree(const std::filesystem::path& executable);

// The data directories the program at `executable` searches after the
// current directory, in order: the build tree's data directory (only for a
// program that runs from the build tree), share/doril beside the directory
// that holds the program (its installation, wherever the prefix was moved),
// and the configured installation's data directory. Without an argument:
// those of the running program.
std::vector<std::string> LbrfDataDirectories(const std::filesystem::path& executable);
std::vector<std::string> LbrfDataDirectories();

// LOWGAM.DAT and HIGHGAM.DAT of the folder. Throws FatalError naming the
// folder when it is not a folder or lacks either file.
LbrfFiles LbrfFilesInFolder(const std::string& folder);

// The response set `setName`: the folder of that name in the first of
// `directories` that has it (by default LbrfDataDirectories()), which must
// hold both files. Throws FatalError "no response set '<setName>' (looked in
// ...)" naming every folder looked for when none has it.
LbrfFiles FindLbrfSet(const std::string& setName);
LbrfFiles FindLbrfSet(const std::string& setName, const std::vector<std::string>& directories);

}  // namespace doril
