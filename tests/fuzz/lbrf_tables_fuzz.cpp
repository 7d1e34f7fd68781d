// Response-function file loading, from memory: the input is LOWGAM.DAT up to
// its first NUL byte and HIGHGAM.DAT after it. Any bytes load or stop with FatalError, and
// a failed load leaves the tables as they were.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "console/console.h"
#include "skyshine/lbrf_tables.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool AllFinite(const doril::LbrfCoefficientSet& set) {
  for (const auto* table : {&set.a, &set.b, &set.c}) {
    for (const auto& row : *table) {
      for (double value : row) {
        if (!std::isfinite(value) || (table == &set.a && !std::isfinite(std::exp(value)))) {
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view lowText;
  std::string_view highText;
  doril::fuzzing::SplitAtNul(std::string_view(reinterpret_cast<const char*>(data), size), lowText,
                             highText);

  // Tables filled with a marker value: a failed load must not touch them.
  auto tables = std::make_unique<doril::LbrfTables>();
  for (auto* set : {&tables->lowEnergySet, &tables->highEnergySet}) {
    for (auto* table : {&set->a, &set->b, &set->c}) {
      for (auto& row : *table) {
        row.fill(7.0);
      }
    }
  }
  const auto before = std::make_unique<doril::LbrfTables>(*tables);
  try {
    doril::LbrfFiles files{"low.dat", "high.dat", {}, {}};
    doril::LoadLbrfTexts(*tables, files, lowText, highText);
  } catch (const doril::FatalError&) {
    if (std::memcmp(tables.get(), before.get(), sizeof(doril::LbrfTables)) != 0) {
      std::abort();
    }
    return 0;
  }
  if (!AllFinite(tables->lowEnergySet) || !AllFinite(tables->highEnergySet)) {
    std::abort();
  }
  return 0;
}
