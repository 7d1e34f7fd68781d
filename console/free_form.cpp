// Free-form number input: fields separated by blanks, tabs or commas.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "console/console.h"

namespace doril {
namespace {

// Turns one line of text into integers and reals, following a string of kinds that has one letter
// per expected value. NextField cuts fields off the front of a view, the two field parsers check
// and convert them, and ParseNumbers drives both and reports how far it got. Two callers sit on
// top: ReadNumbers takes a line from a file and throws on bad input, while AskNumbers takes lines
// from the console and asks again. Since a comma separates fields, a decimal comma splits a number
// in two, so ReadNumbers also looks for that mistake after a successful parse.
bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == ',';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Length of the run of digits starting at `position`.
std::size_t DigitRun(std::string_view text, std::size_t position) {
  std::size_t end = position;
  while (end < text.size() && IsDigit(text[end]))
    ++end;
  return end - position;
}

std::string KindName(char kind) {
  return kind == 'i' ? "an integer" : "a number";
}

std::string ValueCount(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " value" : " values");
}

// "[sign]digits,digits" and nothing else.
bool LooksLikeDecimalComma(std::string_view word) {
  // The empty test comes first because word[0] may only be read when there is a character; an
  // empty word then fails on its digit count.
  std::size_t position = word.empty() || (word[0] != '+' && word[0] != '-') ? 0 : 1;
  const std::size_t integerDigits = DigitRun(word, position);
  position += integerDigits;
  if (integerDigits == 0 || position >= word.size() || word[position] != ',') {
    return false;
  }
  ++position;
  const std::size_t fractionDigits = DigitRun(word, position);
  // The fraction must reach the end of the word, so "1,5" matches but the list "1,2,3" does not.
  return fractionDigits > 0 && position + fractionDigits == word.size();
}

bool HasField(std::string_view line) {
  std::string_view rest = line;
  return !NextField(rest).empty();
}

}  // namespace

// Skips leading separators, returns the field and moves `rest` past it. A run of separators counts
// as one, so "1,,2" holds two fields and no empty one between them; an empty result therefore
// means that nothing but separators was left. The field is a view into the caller's text and lasts
// only as long as that text.
std::string_view NextField(std::string_view& rest) {
  std::size_t start = 0;
  while (start < rest.size() && IsSeparator(rest[start]))
    ++start;
  std::size_t end = start;
  while (end < rest.size() && !IsSeparator(rest[end]))
    ++end;
  const std::string_view field = rest.substr(start, end - start);
  rest.remove_prefix(end);
  return field;
}

// Accepts an optional sign and digits filling the whole field, so "3.0" is refused. `value` is
// written only on success.
bool ParseIntegerField(std::string_view field, std::int32_t& value) {
  std::size_t position = 0;
  bool negative = false;
  if (position < field.size() && (field[position] == '+' || field[position] == '-')) {
    negative = field[position] == '-';
    ++position;
  }
  const std::size_t digits = DigitRun(field, position);
  if (digits == 0 || position + digits != field.size())
    return false;
  std::int64_t magnitude = 0;
  for (std::size_t i = position; i < field.size(); ++i) {
    magnitude = magnitude * 10 + (field[i] - '0');
    // Checked at each digit, so a long field cannot overflow the 64-bit sum. The limit is one
    // above the largest int32 because the sign is applied later: "-2147483648" passes here and
    // below, while "2147483648" is refused after the loop.
    if (magnitude > 2147483648LL)
      return false;
  }
  if (negative)
    magnitude = -magnitude;
  if (magnitude > 2147483647LL)
    return false;
  value = static_cast<std::int32_t>(magnitude);
  return true;
}

// Checks the syntax by hand and leaves the conversion to strtod, which alone would also take
// "inf", "nan" and hexadecimal. `value` is written only on success.
bool ParseRealField(std::string_view field, double& value) {
  // [sign] (digits [. [digits]] | . digits) [(e|E|d|D) [sign] digits]
  std::size_t position = 0;
  if (position < field.size() && (field[position] == '+' || field[position] == '-'))
    ++position;
  const std::size_t integerDigits = DigitRun(field, position);
  position += integerDigits;
  std::size_t fractionDigits = 0;
  if (position < field.size() && field[position] == '.') {
    ++position;
    fractionDigits = DigitRun(field, position);
    position += fractionDigits;
  }
  // "5." and ".5" pass, but a lone "." or sign has no digit and is refused.
  if (integerDigits == 0 && fractionDigits == 0)
    return false;
  std::string text(field.substr(0, position));
  if (position < field.size()) {
    const char letter = field[position];
    if (letter != 'e' && letter != 'E' && letter != 'd' && letter != 'D')
      return false;
    ++position;
    // strtod does not know the exponent letter d, so every accepted letter becomes e: "1.5D+3" is
    // converted as "1.5e+3", giving 1500.
    text += 'e';
    if (position < field.size() && (field[position] == '+' || field[position] == '-')) {
      text += field[position];
      ++position;
    }
    const std::size_t exponentDigits = DigitRun(field, position);
    if (exponentDigits == 0 || position + exponentDigits != field.size())
      return false;
    text.append(field.substr(position));
  }
  errno = 0;
  char* end = nullptr;
  const double converted = std::strtod(text.c_str(), &end);
  // An overflow such as "1e999" comes back infinite and is refused here.
  if (end != text.c_str() + text.size() || !std::isfinite(converted))
    return false;
  value = converted;  // an underflow gives zero or a subnormal, which is kept
  return true;
}

// Returns the first word that looks like a number with a decimal comma, or an empty string. It
// searches only when the line has more fields than expected: for two values, "1,5 2" has three
// fields and yields "1,5", while "1,5" alone is taken as two values.
std::string DecimalCommaField(std::string_view line, std::size_t valueCount) {
  std::string_view rest = line;
  std::size_t fields = 0;
  while (!NextField(rest).empty()) {
    ++fields;
  }
  if (fields <= valueCount) {
    return {};
  }
  // The words between blanks and tabs; commas stay inside them.
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
      ++at;
    }
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
      ++at;
    }
    const std::string_view word = line.substr(start, at - start);
    if (LooksLikeDecimalComma(word)) {
      return std::string(word);
    }
  }
  return {};
}

// Integers and reals are packed into their own arrays, each with its own count: kinds "iri" fills
// integers[0], reals[0], integers[1]. The caller must provide room for each kind. Fields beyond
// the last kind are ignored, and values converted before a failure stay stored.
ParseResult ParseNumbers(std::string_view line, std::int32_t* integers, double* reals,
                         std::string_view kinds) {
  ParseResult result;
  std::string_view rest = line;
  std::size_t integerCount = 0;
  std::size_t realCount = 0;
  for (std::size_t index = 0; index < kinds.size(); ++index) {
    const std::string_view field = NextField(rest);
    // Set before the field is checked, so on failure it is both the index of the bad field and the
    // number of good ones before it.
    result.fieldIndex = static_cast<int>(index);
    if (field.empty()) {
      result.status = ParseStatus::kMissing;
      return result;
    }
    bool converted = false;
    // Any letter other than 'i' is read as a real.
    if (kinds[index] == 'i') {
      std::int32_t value = 0;
      converted = ParseIntegerField(field, value);
      if (converted)
        integers[integerCount++] = value;
    } else {
      double value = 0.0;
      converted = ParseRealField(field, value);
      if (converted)
        reals[realCount++] = value;
    }
    if (!converted) {
      result.status = ParseStatus::kNotANumber;
      result.field = std::string(field);
      return result;
    }
  }
  result.fieldIndex = static_cast<int>(kinds.size());
  result.status = ParseStatus::kOk;
  return result;
}

void ReadNumbers(InputTextFile& file, std::string_view what, std::int32_t* integers, double* reals,
                 std::string_view kinds) {
  std::string line;
  const std::string place = "file " + Quoted(file.name) + ", line ";
  if (!ReadLine(file, line)) {
    throw FatalError("file " + Quoted(file.name) + " ends before line " +
                     std::to_string(file.lineNumber + 1) + " (" + std::string(what) + ")");
  }
  const ParseResult result = ParseNumbers(line, integers, reals, kinds);
  const std::string where = place + std::to_string(file.lineNumber) + ": " + std::string(what);
  if (result.status == ParseStatus::kMissing) {
    throw FatalError(where + ": expected " + ValueCount(kinds.size()) + ", found " +
                     std::to_string(result.fieldIndex));
  }
  if (result.status == ParseStatus::kNotANumber) {
    throw FatalError(where + ": " + Quoted(result.field, kMaxQuotedField) + " is not " +
                     KindName(kinds[static_cast<std::size_t>(result.fieldIndex)]));
  }
  // With integers only, a comma can only be a separator, so the check is skipped. The values are
  // already stored by the time this throws.
  if (kinds.find('r') != std::string_view::npos) {
    const std::string comma = DecimalCommaField(line, kinds.size());
    if (!comma.empty()) {
      throw FatalError(where + ": " + DecimalCommaMessage(comma));
    }
  }
}

// `field` must contain a comma, since the result of find is used as an index unchecked;
// DecimalCommaField returns only such words.
std::string DecimalCommaMessage(std::string_view field) {
  std::string point(field);
  point[point.find(',')] = '.';
  return Quoted(field, kMaxQuotedField) +
         " has a decimal comma, which reads as two values; write it with a decimal point (" +
         Quoted(point, kMaxQuotedField) + ")";
}

// Returns only once a line supplies every value. A refused answer is discarded as a whole: the
// next one is parsed from the first kind again and overwrites anything already stored.
void AskNumbers(Console& console, std::string_view prompt, std::string_view what,
                std::int32_t* integers, double* reals, std::string_view kinds) {
  for (;;) {
    WritePrompt(console, prompt);
    std::string line;
    do {
      // Lines with no field, including ones holding only commas, are skipped without repeating the
      // prompt.
      line = ReadLine(console);
    } while (!HasField(line));
    const ParseResult result = ParseNumbers(line, integers, reals, kinds);
    if (result.status == ParseStatus::kOk) {
      return;
    }
    std::string message = std::string(what) + ": ";
    if (result.status == ParseStatus::kMissing) {
      message += Quoted(line, kMaxQuotedField) + " holds " + std::to_string(result.fieldIndex) +
                 " of the " + ValueCount(kinds.size()) + " asked for";
    } else {
      message += Quoted(result.field, kMaxQuotedField) + " is not " +
                 KindName(kinds[static_cast<std::size_t>(result.fieldIndex)]);
    }
    WriteTextLine(console, message + "; please answer again");
  }
}

}  // namespace doril
