// Fixed-width output fields: Iw, Fw.d, Ew.d, Gw.d and nX.
//
// Every real is rounded as its exact decimal expansion would be (glibc prints
// correctly rounded digits, and the exact digits of a double when asked for
// enough of them), so the rounding is to nearest with an exact tie going away
// from zero, independent of the C library's own tie rule.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"

namespace doril {
namespace {

// A double has at most 767 significant decimal digits; asking for more
// digits than that gives its exact expansion followed by zeros.
constexpr int kExactDigits = 780;
// Digits printed first; the exact expansion is needed only when these leave
// the rounding undecided.
constexpr int kShortDigits = 40;

// The exact decimal expansion of a non-negative finite value:
// value = digits[0].digits[1]digits[2]... x 10^exponent, digits[0] non-zero
// unless the value is zero.
struct DecimalExpansion {
  std::string digits;
  int exponent = 0;
};

// The value correctly rounded to `significant` digits (exact when that is
// at least kExactDigits).
DecimalExpansion Expansion(double magnitude, int significant) {
  char buffer[kExactDigits + 16];
  std::snprintf(buffer, sizeof buffer, "%.*e", significant - 1, magnitude);
  DecimalExpansion expansion;
  const char* p = buffer;
  expansion.digits.reserve(static_cast<std::size_t>(significant));
  for (; *p != 'e'; ++p) {
    if (*p != '.')
      expansion.digits.push_back(*p);
  }
  expansion.exponent = std::atoi(p + 1);
  return expansion;
}

// Whether rounding the correctly rounded short expansion after its first
// `kept` digits gives the same result as rounding the exact value: it does
// unless the dropped digits read exactly 5000... (the exact value may lie just
// below, on, or just above the tie) or the short expansion has too few digits.
bool DecidesRounding(const DecimalExpansion& expansion, long kept) {
  if (kept < 0)
    return true;
  const auto position = static_cast<std::size_t>(kept);
  if (position + 1 >= expansion.digits.size())
    return false;
  if (expansion.digits[position] != '5')
    return true;
  return expansion.digits.find_first_not_of('0', position + 1) != std::string::npos;
}

// The expansion to round after `kept(exponent)` digits: the short one when it
// decides the rounding, otherwise the exact one.
template <typename KeptDigits>
DecimalExpansion ExpansionToRound(double magnitude, KeptDigits kept) {
  DecimalExpansion expansion = Expansion(magnitude, kShortDigits);
  if (!DecidesRounding(expansion, kept(expansion.exponent))) {
    expansion = Expansion(magnitude, kExactDigits);
  }
  return expansion;
}

// Adds one unit in the last place of a digit string; returns true when the
// carry runs out of the front (the string then reads 1 followed by zeros and
// has one more digit).
bool IncrementDigits(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return false;
    }
    *it = '0';
  }
  digits.insert(digits.begin(), '1');
  return true;
}

bool IsZeroDigits(const std::string& digits) {
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0'; });
}

// The magnitude rounded to a whole number of units of 10^-decimals, as a
// digit string (no leading zeros except for "0").
std::string RoundToDecimals(const DecimalExpansion& expansion, int decimals) {
  // Digits with a place value of at least 10^-decimals are kept.
  const long kept = static_cast<long>(expansion.exponent) + decimals + 1;
  if (kept < 0)
    return "0";
  const long available = static_cast<long>(expansion.digits.size());
  std::string units =
      expansion.digits.substr(0, static_cast<std::size_t>(std::min(kept, available)));
  if (kept > available)
    units.append(static_cast<std::size_t>(kept - available), '0');
  if (kept < available && expansion.digits[static_cast<std::size_t>(kept)] >= '5') {
    if (units.empty())
      units.assign(1, '0');
    IncrementDigits(units);
  }
  if (units.empty())
    units.assign(1, '0');
  const auto first = units.find_first_not_of('0');
  return first == std::string::npos ? "0" : units.substr(first);
}

// The magnitude rounded to `significant` digits: the digit string (exactly
// `significant` long) and the exponent of its first digit.
DecimalExpansion RoundToSignificant(const DecimalExpansion& expansion, int significant) {
  DecimalExpansion rounded;
  rounded.exponent = expansion.exponent;
  rounded.digits = expansion.digits.substr(0, static_cast<std::size_t>(significant));
  // Beyond the exact expansion every digit is zero.
  if (rounded.digits.size() < static_cast<std::size_t>(significant)) {
    rounded.digits.resize(static_cast<std::size_t>(significant), '0');
  } else if (static_cast<std::size_t>(significant) < expansion.digits.size() &&
             expansion.digits[static_cast<std::size_t>(significant)] >= '5') {
    if (IncrementDigits(rounded.digits)) {
      rounded.digits.pop_back();
      ++rounded.exponent;
    }
  }
  if (IsZeroDigits(rounded.digits))
    rounded.exponent = 0;
  return rounded;
}

std::string Asterisks(int width) {
  return std::string(static_cast<std::size_t>(std::max(width, 0)), '*');
}

std::string RightJustify(const std::string& text, int width) {
  if (width < 0)
    return std::string();
  if (text.size() > static_cast<std::size_t>(width))
    return Asterisks(width);
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

// Places the decimal point into a units string holding `decimals` decimals;
// no zero is written before the point when the integer part is zero (except
// with no decimals, where "0." is written rather than a lone point).
std::string FixedText(bool negative, std::string units, int decimals) {
  const auto length = static_cast<std::size_t>(decimals);
  if (units.size() < length + 1)
    units.insert(0, length + 1 - units.size(), '0');
  std::string integerPart = units.substr(0, units.size() - length);
  const std::string fraction = units.substr(units.size() - length);
  if (integerPart == "0" && decimals > 0)
    integerPart.clear();
  const bool zero = IsZeroDigits(units);
  return std::string(negative && !zero ? "-" : "") + integerPart + "." + fraction;
}

// d.ddd followed by E, the exponent's sign and at least two exponent digits.
std::string ExponentText(bool negative, const DecimalExpansion& rounded) {
  std::string text = negative && !IsZeroDigits(rounded.digits) ? "-" : "";
  text += rounded.digits[0];
  text += '.';
  text.append(rounded.digits, 1, std::string::npos);
  text += rounded.exponent < 0 ? "E-" : "E+";
  const int exponent = std::abs(rounded.exponent);
  if (exponent < 10)
    text += '0';
  text += std::to_string(exponent);
  return text;
}

}  // namespace

std::string FormatInteger(std::int64_t value, int width) {
  return RightJustify(std::to_string(value), width);
}

std::string FormatFixed(double value, int width, int decimals) {
  if (!std::isfinite(value) || decimals < 0)
    return Asterisks(width);
  const DecimalExpansion expansion = ExpansionToRound(
      std::fabs(value), [decimals](int exponent) { return long{exponent} + decimals + 1; });
  return RightJustify(
      FixedText(std::signbit(value), RoundToDecimals(expansion, decimals), decimals), width);
}

std::string FormatExponent(double value, int width, int decimals) {
  if (!std::isfinite(value) || decimals < 0)
    return Asterisks(width);
  const DecimalExpansion rounded = RoundToSignificant(
      ExpansionToRound(std::fabs(value), [decimals](int) { return long{decimals} + 1; }),
      decimals + 1);
  return RightJustify(ExponentText(std::signbit(value), rounded), width);
}

std::string FormatGeneral(double value, int width, int significant) {
  if (!std::isfinite(value))
    return Asterisks(width);
  significant = std::max(significant, 1);
  const DecimalExpansion rounded = RoundToSignificant(
      ExpansionToRound(std::fabs(value), [significant](int) { return long{significant}; }),
      significant);
  const bool negative = std::signbit(value);
  const bool zero = IsZeroDigits(rounded.digits);
  // Fixed notation for a rounded magnitude in [0.1, 10^significant).
  if (!zero && rounded.exponent >= -1 && rounded.exponent < significant) {
    const int decimals = significant - 1 - rounded.exponent;
    const std::string fixed = FixedText(negative, rounded.digits, decimals);
    if (width < 4)
      return Asterisks(width);
    const std::string field = RightJustify(fixed, width - 4);
    if (field.find('*') != std::string::npos)
      return Asterisks(width);
    return field + "    ";
  }
  return RightJustify(ExponentText(negative, rounded), width);
}

std::string Blanks(int count) {
  return std::string(static_cast<std::size_t>(std::max(count, 0)), ' ');
}

}  // namespace doril
