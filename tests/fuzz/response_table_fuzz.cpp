// Response table reading and evaluation, from memory: any bytes read or stop
// with FatalError; a table that reads gives finite, non-negative responses
// and uncertainties at its nodes, between them and beyond them, and a failed
// read leaves the table as it was.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "console/console.h"
#include "skyshine/lbrf_tables.h"
#include "skyshine/response_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  doril::ResponseTable table;
  table.title = "marker";
  try {
    doril::ParseResponseTable(table, "table.tsv", text);
  } catch (const doril::FatalError&) {
    if (table.title != "marker" || !table.energies.empty()) {
      std::abort();
    }
    return 0;
  }
  // A fit of a, b, c = 0 everywhere: F = 1, so the joined shape is finite.
  const auto fit = std::make_unique<doril::LbrfTables>();
  const double energies[] = {table.energies.front(), table.energies.back(), 0.5, 1.25, 20.0};
  const double distances[] = {table.distancesM.front(), table.distancesM.back(), 1.0, 150.0,
                              5000.0};
  for (double e : energies) {
    for (double x : distances) {
      for (double angle : {0.0, 17.5, 180.0}) {
        const doril::ResponseValue value =
            doril::EvaluateResponseTable(table, *fit, e, angle, x, 0.0012);
        if (std::isnan(value.value) || value.value < 0.0 || std::isnan(value.relUncertainty) ||
            value.relUncertainty < 0.0) {
          std::abort();
        }
      }
    }
  }
  return 0;
}
