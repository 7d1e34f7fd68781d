// Free-form number reading: any bytes parse or fail cleanly, and a value that
// parses is finite and survives every field formatter.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/console.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  // The first byte picks the kinds asked for; the rest is the line.
  static constexpr std::string_view kKinds[] = {"i", "r", "ii", "rr", "ir", "irri"};
  const std::string_view kinds = kKinds[data[0] % 6];
  const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
  std::int32_t integers[4] = {};
  double reals[4] = {};
  const doril::ParseResult result = doril::ParseNumbers(line, integers, reals, kinds);
  if (result.status == doril::ParseStatus::kOk) {
    for (double value : reals) {
      if (!std::isfinite(value)) {
        std::abort();
      }
      if (doril::FormatFixed(value, 10, 3).size() != 10 ||
          doril::FormatExponent(value, 13, 2).size() != 13 ||
          doril::FormatGeneral(value, 12, 4).size() != 12) {
        std::abort();
      }
    }
    for (std::int32_t value : integers) {
      if (doril::FormatInteger(value, 8).size() != 8) {
        std::abort();
      }
    }
  }
  return 0;
}
