// The whole program driven by arbitrary console input: every session either
// ends with "Program DORIL terminate" or stops with FatalError. Each input
// starts in a directory holding the same files: response-function files with
// every coefficient 0, a square vertex file and a silo and a polygon problem.
// Runs track at most 50 histories; the response files, while an input has not
// replaced them, are parsed once rather than at every run.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "console/console.h"
#include "dialogue/main_program.h"
#include "skyshine/lbrf_tables.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

doril::fuzzing::StartingFiles MakeStartingFiles() {
  doril::fuzzing::StartingFiles files = doril::fuzzing::ZeroResponsesAndSquare();
  const std::string lines =
      "            100\n              5\n     1.250\n 2         4\n     20.00      -1.00\n"
      "   1.200E-03\n      2.00       1.00\n    300.00\n  2\n";
  files.contents.emplace_back("silo.inp", lines + " 1\n     30.00\n");
  files.contents.emplace_back("poly.inp", lines + " 2\npoly.txt\n");
  return files;
}

// A run's response tables: while LOWGAM.DAT and HIGHGAM.DAT are the files
// written, the tables parsed from them once; otherwise read as the program
// reads them.
void LoadResponseTables(const doril::fuzzing::StartingFiles& files, doril::LbrfTables& tables) {
  const auto low = doril::fuzzing::UnchangedText(files, doril::kLowEnergyFileName);
  const auto high = doril::fuzzing::UnchangedText(files, doril::kHighEnergyFileName);
  if (!low || !high) {
    doril::LoadLbrfTables(tables);
    return;
  }
  static const auto parsed = [&] {
    auto loaded = std::make_unique<doril::LbrfTables>();
    doril::LbrfFiles names{doril::kLowEnergyFileName, doril::kHighEnergyFileName, {}, {}};
    doril::LoadLbrfTexts(*loaded, names, *low, *high);
    return loaded;
  }();
  tables = *parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static doril::fuzzing::StartingFiles files = MakeStartingFiles();
  doril::fuzzing::StartWith(files);

  std::istringstream input(
      doril::fuzzing::WithoutSlashes(std::string_view(reinterpret_cast<const char*>(data), size)));
  std::ostringstream output;
  auto program = std::make_unique<doril::Program>();
  program->console.input = &input;
  program->console.output = &output;
  program->runSettings.historyLimit = 50;
  program->runSettings.loadResponseTables = [](doril::LbrfTables& tables) {
    LoadResponseTables(files, tables);
  };
  try {
    if (doril::RunMainProgram(*program) != 0) {
      std::abort();
    }
    // A session that ends normally has said so.
    doril::FlushConsole(program->console);
    if (output.str().find("Program DORIL terminate") == std::string::npos) {
      std::abort();
    }
  } catch (const doril::FatalError&) {
  }
  return 0;
}
