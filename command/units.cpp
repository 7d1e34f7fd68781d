/*
 * Turns the texts given for a quantity, a dose unit and a source activity into checked values, and
 * scales a computed response with them. ChooseDoseUnit and ParseActivity look names up in two
 * constant tables and throw FatalError when a text does not fit, so ToReportedValue only
 * multiplies and checks nothing. The unit has to be chosen for the same quantity, and with the
 * same answer to whether there is an activity, as the later scaling uses. The tables also supply
 * the unit lists in the error messages, and no state changes between calls.
 */
#include "command/units.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "console/console.h"
#include "run/dose_statistics.h"

namespace doril {
namespace {

constexpr double kSecondsPerHour = 3600.0;
constexpr double kBecquerelsPerCurie = 3.7e10;
// The largest activity: a response of 1 rad (or rem) per photon, in the
// largest unit factor (nGy, 1e7 per rad) and as exposure (1.145 R per rad),
// times the decays per hour, stays a finite double. Real responses are far
// below 1 rad per photon.
constexpr double kMaxBecquerels =
    std::numeric_limits<double>::max() / (kSecondsPerHour * 1e7 * kRoentgenPerRad) / 2.0;

// A unit name appears in one row only, across all quantities, and ChooseDoseUnit relies on that:
// the first row with the name settles which quantity it belongs to.
struct UnitRow {
  Quantity quantity;
  std::string_view name;
  double perBaseUnit;  // units in one rad, roentgen or rem
};

// Every unit of each quantity; the first of each is its default per decay.
constexpr auto kUnits = std::to_array<UnitRow>({
    {Quantity::AirDose, "Gy", 1e-2},
    {Quantity::AirDose, "mGy", 10.0},
    {Quantity::AirDose, "uGy", 1e4},
    {Quantity::AirDose, "nGy", 1e7},
    {Quantity::AirDose, "rad", 1.0},
    {Quantity::AirDose, "mrad", 1e3},
    {Quantity::Exposure, "R", 1.0},
    {Quantity::Exposure, "mR", 1e3},
    {Quantity::Exposure, "uR", 1e6},
    {Quantity::AmbientDose, "Sv", 1e-2},
    {Quantity::AmbientDose, "mSv", 10.0},
    {Quantity::AmbientDose, "uSv", 1e4},
    {Quantity::AmbientDose, "nSv", 1e7},
    {Quantity::AmbientDose, "rem", 1.0},
    {Quantity::AmbientDose, "mrem", 1e3},
});

// The default rate with an activity.
std::string_view DefaultRateUnit(Quantity quantity) {
  // Each name returned here must also be a row of kUnits for the same quantity, without "/h",
  // because ChooseDoseUnit looks the default up like a typed unit.
  switch (quantity) {
    case Quantity::AirDose:
      return "uGy";
    case Quantity::Exposure:
      return "mR";
    case Quantity::AmbientDose:
      return "uSv";
  }
  return "";
}

struct ActivityUnit {
  std::string_view name;
  double becquerels;  // exact in binary, so that 1 Ci and 37 GBq are the same number
};

constexpr auto kActivityUnits = std::to_array<ActivityUnit>({
    {"Bq", 1.0},
    {"kBq", 1e3},
    {"MBq", 1e6},
    {"GBq", 1e9},
    {"TBq", 1e12},
    {"PBq", 1e15},
    {"kCi", 3.7e13},
    {"Ci", kBecquerelsPerCurie},
    {"mCi", 3.7e7},
    {"uCi", 3.7e4},
});

std::string UnitList(Quantity quantity, bool perHour) {
  std::string list;
  for (const UnitRow& row : kUnits) {
    if (row.quantity == quantity) {
      // With perHour the names carry "/h", the form ChooseDoseUnit accepts when there is an
      // activity.
      list += (list.empty() ? "" : ", ") + std::string(row.name) + (perHour ? "/h" : "");
    }
  }
  return list;
}

std::string ActivityUnitList() {
  std::string list;
  for (const ActivityUnit& unit : kActivityUnits) {
    list += (list.empty() ? "" : ", ") + std::string(unit.name);
  }
  return list;
}

// "µ" (the micro sign) and "μ" (the Greek letter) written as "u".
std::string WithPlainMicro(std::string_view text) {
  std::string plain(text);
  for (std::string_view micro : {"\xC2\xB5", "\xCE\xBC"}) {
    // Each pass replaces two bytes by one "u", which cannot match again, so searching from the
    // start ends once no micro is left.
    for (std::size_t at = plain.find(micro); at != std::string::npos; at = plain.find(micro)) {
      plain.replace(at, micro.size(), 1, 'u');
    }
  }
  return plain;
}

}  // namespace

std::string_view QuantityName(Quantity quantity) {
  switch (quantity) {
    case Quantity::AirDose:
      return "air-dose";
    case Quantity::Exposure:
      return "exposure";
    case Quantity::AmbientDose:
      return "ambient-dose";
  }
  return "";
}

std::string_view QuantityTitle(Quantity quantity) {
  switch (quantity) {
    case Quantity::AirDose:
      return "absorbed dose in air";
    case Quantity::Exposure:
      return "exposure";
    case Quantity::AmbientDose:
      return "ambient dose equivalent H*(10)";
  }
  return "";
}

Quantity QuantityFromName(std::string_view name) {
  // A new quantity has to be added to this list and to the message below, or its name is refused.
  for (Quantity quantity : {Quantity::AirDose, Quantity::Exposure, Quantity::AmbientDose}) {
    if (name == QuantityName(quantity)) {
      return quantity;
    }
  }
  throw FatalError("unknown quantity " + Quoted(name) +
                   "; the quantities are air-dose, exposure and ambient-dose");
}

DoseUnit ChooseDoseUnit(Quantity quantity, std::string_view name, bool withActivity) {
  std::string wanted = WithPlainMicro(name);
  if (wanted.empty()) {
    for (const UnitRow& row : kUnits) {
      if (row.quantity == quantity) {
        // The default passes through the same lookup as a typed unit. Exposure gives "R" from its
        // first row, or with an activity "mR/h", which is then split into "mR" and a factor of
        // 1e3.
        wanted = std::string(withActivity ? DefaultRateUnit(quantity) : row.name);
        if (withActivity) {
          wanted += "/h";
        }
        break;
      }
    }
  }
  // The table holds no rates, so "mrem/h" is looked up as "mrem" with rate true. A bare "/h"
  // leaves an empty base, which matches no row and ends in the last throw.
  const bool rate = wanted.ends_with("/h");
  const std::string base = rate ? wanted.substr(0, wanted.size() - 2) : wanted;
  for (const UnitRow& row : kUnits) {
    if (row.name != base) {
      continue;
    }
    // Tested before the rate, so "mrem" asked for air dose is answered with the --quantity that
    // would accept it, whether or not "/h" is right.
    if (row.quantity != quantity) {
      throw FatalError("unit " + Quoted(name) + " is not a unit of " +
                       std::string(QuantityTitle(quantity)) + "; the units are " +
                       UnitList(quantity, withActivity) + "; " + base + " is a unit of " +
                       std::string(QuantityTitle(row.quantity)) + ": add --quantity " +
                       std::string(QuantityName(row.quantity)));
    }
    if (rate != withActivity) {
      throw FatalError("unit " + Quoted(name) +
                       (withActivity ? " is not a rate: with --activity the units are "
                                     : " is a rate, which needs --activity; the units are ") +
                       UnitList(quantity, withActivity));
    }
    // The name kept is the plain spelling, so a unit typed with a micro sign is reported with "u".
    return DoseUnit{wanted, row.perBaseUnit, rate};
  }
  throw FatalError("unit " + Quoted(name) + " is not a unit of " +
                   std::string(QuantityTitle(quantity)) + "; the units are " +
                   UnitList(quantity, withActivity));
}

bool IsActivityUnit(std::string_view text) {
  const std::string plain = WithPlainMicro(text);
  for (const ActivityUnit& unit : kActivityUnits) {
    if (plain == unit.name) {
      return true;
    }
  }
  return false;
}

Activity ParseActivity(std::string_view text) {
  std::string_view rest = text;
  // std::from_chars skips no leading blanks itself.
  while (!rest.empty() && rest.front() == ' ') {
    rest.remove_prefix(1);
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  // from_chars also reads "inf" and "nan" as numbers, which the finite test refuses; a number
  // beyond a double, such as 1e999, comes back as an error.
  if (error != std::errc() || !std::isfinite(value)) {
    throw FatalError("activity " + Quoted(text) +
                     " is not a number with a unit, such as 500Ci or 3.7e10Bq");
  }
  // The unit is whatever follows the number: in "500Ci" reading stops at "C", leaving "Ci".
  std::string_view unit(end, static_cast<std::size_t>(rest.data() + rest.size() - end));
  while (!unit.empty() && unit.front() == ' ') {
    unit.remove_prefix(1);
  }
  while (!unit.empty() && unit.back() == ' ') {
    unit.remove_suffix(1);
  }
  if (value < 0.0) {
    throw FatalError("activity " + Quoted(text) + " is negative");
  }
  // Also catches "-0", which is not below zero and so passes the test above.
  if (value == 0.0) {
    throw FatalError("activity " + Quoted(text) +
                     " is zero: a source without activity gives no dose rate");
  }
  const std::string plainUnit = WithPlainMicro(unit);
  for (const ActivityUnit& known : kActivityUnits) {
    if (plainUnit == known.name) {
      const double becquerels = value * known.becquerels;
      // The product can overflow although the value is finite: 1e300 GBq becomes infinity, which
      // fails this comparison too.
      if (!(becquerels <= kMaxBecquerels)) {
        char largest[32];
        std::snprintf(largest, sizeof largest, "%.2E", kMaxBecquerels);
        throw FatalError("activity " + Quoted(text) + " is too large: the rates it gives pass " +
                         "the largest number a result can hold; the largest activity is " +
                         largest + " Bq");
      }
      return Activity{std::string(text), becquerels};
    }
  }
  throw FatalError("activity " + Quoted(text) +
                   (unit.empty() ? " has no unit" : ": unknown unit " + Quoted(unit)) +
                   "; the units are " + ActivityUnitList());
}

double ToReportedValue(double responseValue, Quantity quantity, const DoseUnit& unit,
                       const std::optional<Activity>& activity) {
  double value = responseValue;
  // Only exposure needs a conversion, since it is derived from the air-dose response in rad; the
  // other two start in their own base unit.
  if (quantity == Quantity::Exposure) {
    value = value * kRoentgenPerRad;
  }
  value = value * unit.perBaseUnit;
  if (activity) {
    // The decays per hour are formed first, so the value per decay is multiplied once. For 1 Ci
    // they are 3.7e10 * 3600 = 1.332e14, so 1e-15 rad per photon, or 1e-11 uGy, becomes about 1332
    // uGy/h. The activity alone decides this step; unit.perHour is not consulted.
    value = value * (activity->becquerels * kSecondsPerHour);
  }
  return value;
}

}  // namespace doril
