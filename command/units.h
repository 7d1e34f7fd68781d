// What `doril run` reports and in which unit: the quantity, the dose units
// with their factors, and the activity of the source.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace doril {

enum class Quantity {
  AirDose,      // absorbed dose in air; the air-dose response sets give rad per photon
  Exposure,     // exposure, 1.145 roentgen per rad of air dose
  AmbientDose,  // ambient dose equivalent H*(10); its response sets give rem per photon
};

// The name of the quantity on the command line and in the CSV header
// ("air-dose", "exposure", "ambient-dose"), and the words of the report.
std::string_view QuantityName(Quantity quantity);
std::string_view QuantityTitle(Quantity quantity);
// The quantity of a command-line name; FatalError naming it when there is none.
Quantity QuantityFromName(std::string_view name);

// A unit of a quantity: per decay (or per source photon) without an
// activity, per hour with one.
struct DoseUnit {
  std::string name;          // as the report writes it: "uGy/h", "Gy"
  double perBaseUnit = 1.0;  // units in one rad (air dose), roentgen or rem (ambient)
  bool perHour = false;
};

// The unit `name` (for example "mrem/h", "Gy"; a micro sign may stand for
// "u") of the quantity, or the default one when `name` is empty: Gy, R or Sv
// per decay, uGy/h, mR/h or uSv/h with an activity. Throws FatalError naming
// the unit and listing the units allowed when it is not one of them, or is
// a rate without an activity, or not a rate with one.
DoseUnit ChooseDoseUnit(Quantity quantity, std::string_view name, bool withActivity);

// The activity of the source: a number and a unit (Bq, kBq, MBq, GBq, TBq,
// PBq, kCi, Ci, mCi, uCi), blanks allowed between them.
struct Activity {
  std::string text;         // as given
  double becquerels = 0.0;  // decays per second
};
// Throws FatalError naming the text when it is not a number above 0 followed
// by one of the units, or is so large that a rate computed from it could pass
// the largest double (above 2.18E+297 Bq).
Activity ParseActivity(std::string_view text);
// True for the name of an activity unit ("Ci", "MBq", a micro sign allowed).
bool IsActivityUnit(std::string_view text);

// The factor from the response's rad (or rem) per photon of a line to the
// reported value: the quantity's conversion (1.145 R per rad for exposure),
// then the unit's, then with an activity the decays per hour. Applied in this
// order, each as one multiplication, so that rad, R and rem per photon are
// the dialogue's numbers exactly and a rate is the value per decay times the
// decays per hour.
double ToReportedValue(double responseValue, Quantity quantity, const DoseUnit& unit,
                       const std::optional<Activity>& activity);

}  // namespace doril
