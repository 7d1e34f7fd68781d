// Spectrum files of doril run, read from memory: any bytes either give at least one line of an
// energy above 0 and at most 100 MeV with a finite, non-negative yield, or stop
// with FatalError.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "command/sources.h"
#include "console/console.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<doril::SourceLine> lines;
  try {
    lines = doril::ReadSpectrumText("spectrum.txt",
                                    std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const doril::FatalError&) {
    return 0;
  }
  if (lines.empty()) {
    std::abort();
  }
  for (const doril::SourceLine& line : lines) {
    if (!(line.energy > 0.0 && line.energy <= 100.0) || !std::isfinite(line.yield) ||
        line.yield < 0.0) {
      std::abort();
    }
  }
  const doril::LinePlan plan = doril::PlanLines(lines);
  if (plan.used.size() + plan.skipped.size() != lines.size()) {
    std::abort();
  }
  return 0;
}
