// Quantities, dose units and activities of `doril run`.
#include "command/units.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "run/dose_statistics.h"
#include "tests/scratch_files.h"

namespace doril {
namespace {

using ::testing::HasSubstr;
using testing_support::ErrorOf;

// An empty name asks for the default, which depends on both the quantity and the activity flag:
// air dose gives Gy without an activity and uGy/h with one.
TEST(DoseUnits, DefaultsAndChoicesOfEachQuantity) {
  struct Case {
    Quantity quantity;
    const char* name;
    bool withActivity;
    const char* expected;
    // How many of the chosen unit make one base unit: rad for air dose, rem for ambient dose, R
    // for exposure. So 1 rad = 0.01 Gy gives 1e-2 for Gy, 1e4 for uGy/h and 1e7 for nGy/h; the
    // "/h" does not change the factor.
    double perBaseUnit;
  };
  for (const Case& c : {
           Case{Quantity::AirDose, "", false, "Gy", 1e-2},
           Case{Quantity::Exposure, "", false, "R", 1.0},
           Case{Quantity::AmbientDose, "", false, "Sv", 1e-2},
           Case{Quantity::AirDose, "", true, "uGy/h", 1e4},
           Case{Quantity::Exposure, "", true, "mR/h", 1e3},
           Case{Quantity::AmbientDose, "", true, "uSv/h", 1e4},
           Case{Quantity::AirDose, "mrad", false, "mrad", 1e3},
           Case{Quantity::AirDose, "nGy/h", true, "nGy/h", 1e7},
           Case{Quantity::AmbientDose, "mrem/h", true, "mrem/h", 1e3},
           Case{Quantity::AmbientDose, "\xC2\xB5Sv/h", true, "uSv/h", 1e4},  // micro sign
           Case{Quantity::Exposure, "uR", false, "uR", 1e6},
       }) {
    SCOPED_TRACE(c.name);
    const DoseUnit unit = ChooseDoseUnit(c.quantity, c.name, c.withActivity);
    // The name is the unit's plain spelling, not the text typed: the micro sign comes back as "u".
    EXPECT_EQ(unit.name, c.expected);
    EXPECT_EQ(unit.perBaseUnit, c.perBaseUnit);
    EXPECT_EQ(unit.perHour, c.withActivity);
  }
}

TEST(DoseUnits, UnitsThatDoNotFitAreRefusedWithTheListOfThoseThatDo) {
  struct Case {
    Quantity quantity;
    const char* name;
    bool withActivity;
    // Only a fragment of the error text, so a case pins the part that tells the user what to do
    // and leaves the rest free.
    const char* message;
  };
  for (const Case& c : {
           Case{Quantity::AirDose, "mSv", false,
                "unit 'mSv' is not a unit of absorbed dose in air; the units are Gy, mGy, uGy, "
                "nGy, rad, mrad"},
           Case{Quantity::Exposure, "Gy/h", true, "the units are R/h, mR/h, uR/h"},
           // A unit of another quantity says which one to ask for.
           Case{Quantity::AirDose, "uSv/h", true,
                "uSv is a unit of ambient dose equivalent H*(10): add --quantity ambient-dose"},
           Case{Quantity::AirDose, "uGy/h", false,
                "unit 'uGy/h' is a rate, which needs --activity"},
           Case{Quantity::AmbientDose, "mrem", true,
                "unit 'mrem' is not a rate: with --activity the units are Sv/h"},
           Case{Quantity::AirDose, "furlongs", false, "unit 'furlongs' is not a unit"},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(ErrorOf([&] { ChooseDoseUnit(c.quantity, c.name, c.withActivity); }),
                HasSubstr(c.message));
  }
  // "dose" is the tail of "ambient-dose", yet a partial name is refused; only the full name
  // selects a quantity.
  EXPECT_THAT(ErrorOf([] { QuantityFromName("dose"); }), HasSubstr("unknown quantity 'dose'"));
  EXPECT_EQ(QuantityFromName("ambient-dose"), Quantity::AmbientDose);
}

TEST(Activity, NumberAndUnit) {
  struct Case {
    const char* text;
    double becquerels;
  };
  // The Greek mu is written as two literals because a hex escape takes in each hex digit that
  // follows it, and the C of "Ci" is one.
  for (const Case& c : {
           Case{"500Ci", 500 * 3.7e10},
           Case{"18.5TBq", 1.85e13},
           Case{"3.7e10Bq", 3.7e10},
           Case{"2 mCi", 7.4e7},
           Case{"1uCi", 3.7e4},
           Case{"1\xCE\xBC"
                "Ci",
                3.7e4},
           Case{"4kBq", 4e3},
           Case{"0.25 MBq ", 2.5e5},
           Case{"7GBq", 7e9},
           Case{"2kCi", 7.4e13},
           Case{"1.5 PBq", 1.5e15},
           Case{"2e297Bq", 2e297},
       }) {
    SCOPED_TRACE(c.text);
    // Compared without a tolerance, so a prefix or curie factor that leaves an error in the last
    // bit fails here: "2 mCi" must be exactly 7.4e7.
    EXPECT_EQ(ParseActivity(c.text).becquerels, c.becquerels);
  }
  // 1 Ci and 37 GBq are the same number, so their results agree bit for bit.
  EXPECT_EQ(ParseActivity("1Ci").becquerels, ParseActivity("37GBq").becquerels);
  // Both overflow paths are covered: 1e308 Ci would be 3.7e318 Bq, beyond a double, while 1e305 Bq
  // is finite but times 3600 gives 3.6e308. The 2e297 Bq accepted above lies just under the stated
  // limit. Case matters too: "mCi" is a unit, "MCi" is not.
  for (const auto& [text, message] : {
           // std::pair deduces const char* for both members, so texts of different lengths share
           // one type, as the braced list requires.
           std::pair{"-5Ci", "activity '-5Ci' is negative"},
           std::pair{"5 Cu",
                     "activity '5 Cu': unknown unit 'Cu'; the units are Bq, kBq, MBq, "
                     "GBq, TBq, PBq, kCi, Ci, mCi, uCi"},
           std::pair{"0Ci", "activity '0Ci' is zero"},
           std::pair{"-0Ci", "activity '-0Ci' is zero"},
           // Finite as becquerels, or until times 3600 decays per hour and the unit.
           std::pair{"1e308Ci", "activity '1e308Ci' is too large"},
           std::pair{"1e305Bq", "the largest activity is 2.18E+297 Bq"},
           std::pair{"5MCi", "unknown unit 'MCi'"},
           std::pair{"500", "activity '500' has no unit"},
           std::pair{"lots", "activity 'lots' is not a number with a unit"},
           std::pair{"nanCi", "is not a number with a unit"},
           std::pair{"infBq", "is not a number with a unit"},
       }) {
    SCOPED_TRACE(text);
    EXPECT_THAT(ErrorOf([&] { ParseActivity(text); }), HasSubstr(message));
  }
}

TEST(ReportedValue, DialogueNumbersExactlyAndRatesAsValuePerDecayTimesDecaysPerHour) {
  // Dose per decay in rad, with enough digits that any rounding on the way would show.
  const double rad = 2.0123456789e-17;
  EXPECT_EQ(ToReportedValue(rad, Quantity::AirDose, ChooseDoseUnit(Quantity::AirDose, "rad", false),
                            std::nullopt),
            rad);
  // The input is in rad for exposure as well; the conversion to roentgen happens inside the call,
  // and the factor of R is 1.
  EXPECT_EQ(ToReportedValue(rad, Quantity::Exposure, ChooseDoseUnit(Quantity::Exposure, "R", false),
                            std::nullopt),
            rad * kRoentgenPerRad);
  // The empty braces mean no activity, like std::nullopt above.
  const double perDecay =
      ToReportedValue(rad, Quantity::AirDose, ChooseDoseUnit(Quantity::AirDose, "Gy", false), {});
  EXPECT_EQ(perDecay, rad * 0.01);
  const Activity activity = ParseActivity("500Ci");
  // The brackets matter: floating-point products depend on their grouping, and the comparison is
  // exact. Decays per hour come first, 1.85e13 * 3600 = 6.66e16, then the value per decay, giving
  // about 0.0134 Gy/h.
  EXPECT_EQ(ToReportedValue(rad, Quantity::AirDose, ChooseDoseUnit(Quantity::AirDose, "Gy/h", true),
                            activity),
            perDecay * (1.85e13 * 3600.0));
}

}  // namespace
}  // namespace doril
