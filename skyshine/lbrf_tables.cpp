#include "skyshine/lbrf_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "console/console.h"
#include "model/response_grids.h"

namespace doril {
namespace {

constexpr int kNumbersPerGroup = 4;  // phi, a, b, c

std::string EnergyText(double energy) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", energy);
  return text;
}

// Position in a coefficient file while its blocks are read. Numbers run
// freely across lines; each block starts on a title line of its own, and
// whatever follows a block's last number on its line is skipped.
struct BlockCursor {
  // The file and its name are held by reference, so both must outlive the cursor.
  InputTextFile& file;
  const std::string& fileName;
  std::string line;
  // It points into `line`, so it must be set again whenever `line` changes; NextLine does both
  // together.
  std::string_view rest;  // the unread part of the line
  // Counts from the start of the file and is not reset between blocks.
  int lineNumber = 0;
  int block = 0;  // 1-based
  double blockEnergy = 0.0;
  int numbersRead = 0;
  int numbersWanted = 0;
};

// The message is built from the cursor, so block, blockEnergy and the counts must be set before
// the first read of a block.
[[noreturn]] void Fail(const BlockCursor& cursor, const std::string& what) {
  throw FatalError("response-function file " + cursor.fileName + ", block " +
                   std::to_string(cursor.block) + " (" + EnergyText(cursor.blockEnergy) +
                   " MeV), line " + std::to_string(cursor.lineNumber) + ": " + what);
}

// At the end of the file the line number stays at the last line read, which is the one the error
// then names. Both callers throw on false and do not use `rest` again.
bool NextLine(BlockCursor& cursor) {
  if (!ReadLine(cursor.file, cursor.line)) {
    return false;
  }
  ++cursor.lineNumber;
  cursor.rest = cursor.line;
  return true;
}

// Takes the next field and moves on to further lines while the current one has none left, so blank
// lines inside a block are skipped.
double NextNumber(BlockCursor& cursor) {
  std::string_view field = NextField(cursor.rest);
  while (field.empty()) {
    if (!NextLine(cursor)) {
      Fail(cursor, "ends after " + std::to_string(cursor.numbersRead) + " of the " +
                       std::to_string(cursor.numbersWanted) + " numbers of the block");
    }
    field = NextField(cursor.rest);
  }
  double value = 0.0;
  // The parser may accept a text that stands for infinity or NaN, which would spread into the
  // responses interpolated from it, so finiteness is tested separately.
  if (!ParseRealField(field, value) || !std::isfinite(value)) {
    Fail(cursor, Quoted(field, kMaxQuotedField) + " is not a finite number");
  }
  // Counted only after the checks, so the message about a short block gives the number of accepted
  // values.
  ++cursor.numbersRead;
  return value;
}

// Reads energyCount blocks of angleCount groups (phi, a, b, c) into `set`,
// and the title line of the first block into `title`.
void ReadCoefficientSet(InputTextFile& file, const std::string& fileName, LbrfCoefficientSet& set,
                        const double* energies, int energyCount, int angleCount,
                        std::string& title) {
  BlockCursor cursor{file, fileName, {}, {}};
  for (int i = 0; i < energyCount; ++i) {
    cursor.block = i + 1;
    cursor.blockEnergy = energies[i];
    cursor.numbersRead = 0;
    cursor.numbersWanted = angleCount * kNumbersPerGroup;
    if (!NextLine(cursor)) {
      Fail(cursor, "ends before the title line");
    }
    if (i == 0) {
      title = cursor.line;
    }
    cursor.rest = {};  // the title holds no numbers
    for (int j = 0; j < angleCount; ++j) {
      const double phi = NextNumber(cursor);  // the angle grid is built in
      set.a[i][j] = NextNumber(cursor);
      set.b[i][j] = NextNumber(cursor);
      set.c[i][j] = NextNumber(cursor);
      // exp(a) is the response at 1 m before its energy and density factors;
      // the committed sets have |a| below 21. One beyond the range of doubles
      // would give infinite or undefined doses.
      if (!std::isfinite(std::exp(set.a[i][j]))) {
        Fail(cursor,
             "the group at " + EnergyText(phi) + " degrees has a = " + EnergyText(set.a[i][j]) +
                 ", whose exp(a) is beyond the range of numbers; no response is that large");
      }
    }
  }
}

// With the error_code overload a path that cannot be examined counts as no file instead of
// throwing. Symbolic links are followed.
bool IsFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

bool IsFolder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

}  // namespace

bool RunsFromBuildTree(const std::filesystem::path& executable) {
#ifdef DORIL_BUILD_TREE_DIR
  std::error_code error;
  const std::filesystem::path buildTree =
      std::filesystem::weakly_canonical(DORIL_BUILD_TREE_DIR, error);
  if (error || executable.empty()) {
    return false;
  }
  const std::filesystem::path folder =
      std::filesystem::weakly_canonical(executable, error).parent_path();
  if (error) {
    return false;
  }
  // The program itself sits at the top of the build tree; the test, benchmark
  // and tool programs one folder below it.
  return folder == buildTree || (folder.parent_path() == buildTree &&
                                 (folder.filename() == "tests" || folder.filename() == "bench" ||
                                  folder.filename() == "tools"));
#else
  (void)executable;
  return false;
#endif
}

std::vector<std::string> LbrfDataDirectories(const std::filesystem::path& executable) {
  std::vector<std::string> directories;
  const auto add = [&](const std::string& directory) {
    if (std::find(directories.begin(), directories.end(), directory) == directories.end()) {
      directories.push_back(directory);
    }
  };
#ifdef DORIL_BUILD_DATA_DIR
  if (RunsFromBuildTree(executable)) {
    add(DORIL_BUILD_DATA_DIR);
  }
#endif
  // The program's own installation, wherever its prefix was moved: share/doril
  // beside its bin/; then the folder it was configured to be installed in.
  if (!executable.empty()) {
    add((executable.parent_path().parent_path() / "share" / "doril").string());
  }
#ifdef DORIL_INSTALL_DATA_DIR
  add(DORIL_INSTALL_DATA_DIR);
#endif
  return directories;
}

std::vector<std::string> LbrfDataDirectories() {
  std::error_code noExecutable;
  const std::filesystem::path executable =
      std::filesystem::read_symlink("/proc/self/exe", noExecutable);
  return LbrfDataDirectories(noExecutable ? std::filesystem::path() : executable);
}

std::string FindLbrfFile(const std::string& fileName) {
  if (IsFile(fileName)) {
    return fileName;
  }
  // Something else of that name here (a directory, say) is a mistake to report,
  // not a reason to take the built-in file silently.
  std::error_code error;
  // symlink_status looks at the link itself, so a dangling link counts as present and is reported
  // instead of being passed over.
  if (std::filesystem::exists(std::filesystem::symlink_status(fileName, error))) {
    throw FatalError("response-function file " + fileName +
                     " in the current directory is not a readable regular file");
  }
  std::string searched = "the current directory";
  for (const std::string& directory : LbrfDataDirectories()) {
    const std::filesystem::path candidate = std::filesystem::path(directory) / fileName;
    if (IsFile(candidate)) {
      return candidate.string();
    }
    searched += ", " + directory;
  }
  throw FatalError("response-function file " + fileName + " not found (searched " + searched + ")");
}

LbrfFiles LbrfFilesInFolder(const std::string& folder) {
  if (!IsFolder(folder)) {
    std::error_code error;
    // Serves only to choose the wording of the error; a dangling link is thus reported as not a
    // folder.
    const bool exists = std::filesystem::exists(std::filesystem::symlink_status(folder, error));
    throw FatalError("response folder " + Quoted(folder) +
                     (exists ? " is not a folder" : " does not exist"));
  }
  LbrfFiles files;
  files.lowEnergyPath = (std::filesystem::path(folder) / kLowEnergyFileName).string();
  files.highEnergyPath = (std::filesystem::path(folder) / kHighEnergyFileName).string();
  // The low-energy file is tested first, so a folder lacking both is reported for that one.
  for (const std::string* path : {&files.lowEnergyPath, &files.highEnergyPath}) {
    if (!IsFile(*path)) {
      throw FatalError("response folder " + Quoted(folder) + " holds no readable file " +
                       std::filesystem::path(*path).filename().string());
    }
  }
  return files;
}

// The first folder of the set's name settles the search. If it lacks a file, LbrfFilesInFolder
// throws and the later directories are not tried.
LbrfFiles FindLbrfSet(const std::string& setName, const std::vector<std::string>& directories) {
  std::string searched;
  for (const std::string& directory : directories) {
    const std::filesystem::path folder = std::filesystem::path(directory) / setName;
    if (IsFolder(folder)) {
      return LbrfFilesInFolder(folder.string());
    }
    searched += (searched.empty() ? "" : ", ") + folder.string();
  }
  throw FatalError("no response set " + Quoted(setName) + " (looked in " +
                   (searched.empty() ? std::string("no data directory") : searched) + ")");
}

LbrfFiles FindLbrfSet(const std::string& setName) {
  return FindLbrfSet(setName, LbrfDataDirectories());
}

namespace {

void ReadTables(LbrfTables& tables, LbrfFiles& files, InputTextFile& lowFile,
                InputTextFile& highFile) {
  // Filled aside so that a failed load leaves the previous tables as they were.
  LbrfTables loaded;
  ReadCoefficientSet(lowFile, files.lowEnergyPath, loaded.lowEnergySet, lbrfLowEnergies.data(),
                     kLbrfLowEnergyCount, kLbrfLowAngleCount, files.lowEnergyTitle);
  ReadCoefficientSet(highFile, files.highEnergyPath, loaded.highEnergySet, lbrfHighEnergies.data(),
                     kLbrfHighEnergyCount, kLbrfHighAngleCount, files.highEnergyTitle);
  tables = loaded;
}

}  // namespace

void LoadLbrfTables(LbrfTables& tables, LbrfFiles& files) {
  InputTextFile lowFile;
  InputTextFile highFile;
  OpenInputFile(lowFile, files.lowEnergyPath);
  OpenInputFile(highFile, files.highEnergyPath);
  ReadTables(tables, files, lowFile, highFile);
}

void LoadLbrfTexts(LbrfTables& tables, LbrfFiles& files, std::string_view lowText,
                   std::string_view highText) {
  InputTextFile lowFile;
  InputTextFile highFile;
  OpenInputText(lowFile, files.lowEnergyPath, lowText);
  OpenInputText(highFile, files.highEnergyPath, highText);
  ReadTables(tables, files, lowFile, highFile);
}

// The title lines go into a local record and are dropped on return.
void LoadLbrfTables(LbrfTables& tables, const std::string& lowEnergyPath,
                    const std::string& highEnergyPath) {
  LbrfFiles files{lowEnergyPath, highEnergyPath, {}, {}};
  LoadLbrfTables(tables, files);
}

void LoadLbrfTables(LbrfTables& tables) {
  // The files are looked for separately, so one may come from the current directory and the other
  // from a data directory.
  const std::string lowEnergyPath = FindLbrfFile(kLowEnergyFileName);
  const std::string highEnergyPath = FindLbrfFile(kHighEnergyFileName);
  LoadLbrfTables(tables, lowEnergyPath, highEnergyPath);
}

}  // namespace doril
