#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "console/console.h"

namespace doril {
namespace {

struct RealCase {
  double value;
  int width;
  int decimals;
  const char* expected;
};

TEST(FormatInteger, RightJustifiesOrFillsWithAsterisks) {
  EXPECT_EQ(FormatInteger(10000, 10), "     10000");
  EXPECT_EQ(FormatInteger(-42, 4), " -42");
  EXPECT_EQ(FormatInteger(-42, 3), "-42");
  EXPECT_EQ(FormatInteger(-42, 2), "**");
  EXPECT_EQ(FormatInteger(123456, 3), "***");
  EXPECT_EQ(FormatInteger(100, 2), "**");
  EXPECT_EQ(FormatInteger(0, 1), "0");
  EXPECT_EQ(FormatInteger(-2147483648LL, 11), "-2147483648");
}

TEST(FormatFixed, Table) {
  const RealCase cases[] = {
      {0.662, 10, 3, "      .662"},
      {30.0, 10, 2, "     30.00"},
      {0.5, 8, 2, "     .50"},
      {0.0, 8, 2, "     .00"},
      {-0.25, 8, 2, "    -.25"},
      {0.0012, 10, 6, "   .001200"},
      // Exact binary ties round away from zero.
      {0.125, 5, 2, "  .13"},
      {-0.125, 5, 2, " -.13"},
      {2.5, 3, 0, " 3."},
      {-2.5, 4, 0, " -3."},
      {0.375, 6, 2, "   .38"},
      // Not ties: the binary value decides (0.145 is just below, 2.675 just below).
      {0.145, 6, 2, "   .14"},
      {2.675, 6, 2, "  2.67"},
      {1.005, 6, 2, "  1.00"},
      // Carry into a new integer digit.
      {9.995, 6, 2, "  9.99"},
      {9.9951, 6, 2, " 10.00"},
      {0.996, 5, 2, " 1.00"},
      // Negative values that round to zero lose their sign; negative zero too.
      {-0.004, 6, 2, "   .00"},
      {-0.0, 6, 2, "   .00"},
      {-0.005, 6, 2, "  -.01"},
      // Too wide: asterisks.
      {12345.0, 7, 2, "*******"},
      {-1234.5, 7, 2, "*******"},
      {1234.5, 7, 2, "1234.50"},
      {1.0e300, 10, 2, "**********"},
      {99.999, 5, 2, "*****"},
      // No decimals: the point stays, a zero integer part is written.
      {0.3, 4, 0, "  0."},
      {1.0e-300, 6, 2, "   .00"},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(FormatFixed(c.value, c.width, c.decimals), c.expected)
        << c.value << " as F" << c.width << "." << c.decimals;
  }
}

TEST(FormatExponent, Table) {
  const RealCase cases[] = {
      {2.0e-17, 13, 2, "     2.00E-17"},
      {2.29e-17, 13, 2, "     2.29E-17"},
      {-2.29e-17, 13, 2, "    -2.29E-17"},
      {0.0, 13, 2, "     0.00E+00"},
      {-0.0, 13, 2, "     0.00E+00"},
      {1.0, 9, 2, " 1.00E+00"},
      {123456.0, 10, 3, " 1.235E+05"},
      // A tie rounds away from zero; carry moves the exponent.
      {0.125, 9, 1, "  1.3E-01"},
      {999500.0, 10, 2, "  1.00E+06"},
      {999490.0, 10, 2, "  9.99E+05"},
      {-9.9999, 9, 2, "-1.00E+01"},
      // Three exponent digits when they fit, else asterisks.
      {1.0e-100, 9, 2, "1.00E-100"},
      {1.0e-100, 8, 2, "********"},
      {-1.0e200, 13, 2, "   -1.00E+200"},
      {5.0e-324, 13, 2, "    4.94E-324"},
      {1.7976931348623157e308, 10, 3, "1.798E+308"},
      {1.0, 7, 2, "*******"},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(FormatExponent(c.value, c.width, c.decimals), c.expected)
        << c.value << " as E" << c.width << "." << c.decimals;
  }
}

TEST(FormatGeneral, SwitchesOnTheRoundedMagnitude) {
  const RealCase cases[] = {
      {1.2, 12, 4, "   1.200    "},
      {0.0012, 12, 4, "   1.200E-03"},
      {0.5, 12, 4, "   .5000    "},
      {0.1, 12, 4, "   .1000    "},
      {-0.25, 12, 4, "  -.2500    "},
      {1234.4, 12, 4, "   1234.    "},
      {12345.0, 12, 4, "   1.235E+04"},
      {0.0, 12, 4, "   0.000E+00"},
      // 0.099996 rounds to 0.1000 with four digits: fixed.
      {0.099996, 12, 4, "   .1000    "},
      // 0.09999 stays below 0.1: exponent form.
      {0.09999, 12, 4, "   9.999E-02"},
      // 9999.6 rounds to 1.000E+04: exponent form.
      {9999.6, 12, 4, "   1.000E+04"},
      {9.9996, 12, 4, "   10.00    "},
      {1.0e-30, 12, 4, "   1.000E-30"},
      // Too narrow for the fixed part or the exponent form.
      {-1234.0, 8, 4, "********"},
      {0.0012, 8, 4, "********"},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(FormatGeneral(c.value, c.width, c.decimals), c.expected)
        << c.value << " as G" << c.width << "." << c.decimals;
  }
}

TEST(FormatReals, NonFiniteValuesGiveAsterisks) {
  const double values[] = {std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  for (double v : values) {
    EXPECT_EQ(FormatFixed(v, 8, 2), "********");
    EXPECT_EQ(FormatExponent(v, 9, 2), "*********");
    EXPECT_EQ(FormatGeneral(v, 12, 4), "************");
  }
}

TEST(FormatFixed, AgreesWithCorrectlyRoundedDigitsAwayFromTies) {
  // Away from exact ties the result must equal the C library's correctly
  // rounded digits, with the leading zero removed.
  for (int i = -2000; i <= 2000; ++i) {
    const double v = i * 0.0137;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.40f", v);
    const std::string exact = buffer;
    const std::string beyond = exact.substr(exact.find('.') + 4);
    if (beyond.find_first_not_of('0', 1) == std::string::npos && beyond[0] == '5')
      continue;
    std::snprintf(buffer, sizeof buffer, "%.3f", v);
    std::string expected = buffer;
    if (expected.rfind("0.", 0) == 0)
      expected.erase(0, 1);
    if (expected.rfind("-0.", 0) == 0)
      expected.erase(1, 1);
    if (expected == "-.000")
      expected = ".000";
    while (expected.size() < 9)
      expected.insert(0, 1, ' ');
    ASSERT_EQ(FormatFixed(v, 9, 3), expected) << v;
  }
}

TEST(FormatExponent, AgreesWithCorrectlyRoundedDigitsAwayFromTies) {
  // Across the whole exponent range, including three-digit exponents.
  for (int power = -320; power <= 300; power += 7) {
    for (int i = 1; i <= 60; ++i) {
      const double v = (i * 0.7371 - 20.0) * std::pow(10.0, power);
      char buffer[1024];
      std::snprintf(buffer, sizeof buffer, "%.780e", std::fabs(v));
      const std::string exact = buffer;
      const std::string beyond = exact.substr(5, exact.find('e') - 5);
      if (beyond[0] == '5' && beyond.find_first_not_of('0', 1) == std::string::npos)
        continue;
      std::snprintf(buffer, sizeof buffer, "%12.3E", v);
      ASSERT_EQ(FormatExponent(v, 12, 3), buffer) << v;
    }
  }
}

TEST(Blanks, GivesTheCount) {
  EXPECT_EQ(Blanks(3), "   ");
  EXPECT_EQ(Blanks(0), "");
  EXPECT_EQ(Blanks(-1), "");
}

}  // namespace
}  // namespace doril
