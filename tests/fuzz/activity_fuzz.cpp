// Activities and dose units of doril run: any text either gives an activity
// above zero whose rates stay finite and a unit of the quantity, or stops
// with FatalError.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "command/units.h"
#include "console/console.h"
#include "run/dose_statistics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const doril::Activity activity = doril::ParseActivity(text);
    // Above zero, and a rate from it stays finite in any unit: 1 rad per
    // photon, in nGy, as exposure, per hour.
    if (!(activity.becquerels > 0.0) ||
        !std::isfinite(activity.becquerels * 3600.0 * 1e7 * doril::kRoentgenPerRad)) {
      std::abort();
    }
  } catch (const doril::FatalError&) {
  }
  for (const doril::Quantity quantity :
       {doril::Quantity::AirDose, doril::Quantity::Exposure, doril::Quantity::AmbientDose}) {
    try {
      const doril::DoseUnit unit =
          doril::ChooseDoseUnit(quantity, text, !text.empty() && text.back() == 'h');
      if (!(unit.perBaseUnit > 0.0) || unit.perHour != unit.name.ends_with("/h")) {
        std::abort();
      }
    } catch (const doril::FatalError&) {
    }
  }
  return 0;
}
