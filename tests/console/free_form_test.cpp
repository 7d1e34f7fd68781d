/*
 * Checks how typed or stored text becomes numbers, from the smallest step to the largest. Quoting,
 * parsing one field and splitting a line are tested on plain strings, then whole lines are read
 * from files and console replies. The later tests rely on state that moves forward: a file object
 * advances its line number with each read, and a console consumes its replies in order, so their
 * calls cannot be reordered. Bad file input must throw a FatalError naming the place, while a bad
 * console reply is asked again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "console/console.h"

namespace doril {
namespace {

// The limit counts the characters shown, not the quotes or dots. With a limit of 5, "ab" takes 2
// and the escape \x01 would take 4 more, making 6, so the text stops after "ab". Exactly 40
// characters under a limit of 40 get no dots.
TEST(Quoted, ShowsJunkAsEscapesAndCutsLongFields) {
  const struct {
    // Held as std::string because one case contains a NUL, which needs an explicit length of 3.
    // Its literal is split after \0 so that the following 2 is not taken as part of an octal
    // escape.
    std::string text;
    std::size_t maxShown;
    std::string quoted;
  } cases[] = {
      {"abc", std::string_view::npos, "'abc'"},
      {std::string("1\0"
                   "2",
                   3),
       std::string_view::npos, "'1\\x002'"},
      {"\x1b[2J\xff", std::string_view::npos, "'\\x1B[2J\\xFF'"},
      {std::string(50, 'z'), 40, "'" + std::string(40, 'z') + "...'"},
      {std::string(40, 'z'), 40, "'" + std::string(40, 'z') + "'"},
      {"ab\x01", 5, "'ab...'"},  // an escape is not split
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Quoted(c.text, c.maxShown), c.quoted);
  }
}

TEST(ParseIntegerField, Table) {
  struct Case {
    const char* field;
    bool ok;
    std::int32_t value;
  };
  // Both ends of the 32-bit range are accepted and the next value beyond each is refused, as is
  // anything with a decimal point, an exponent or trailing letters. Leading zeros stay decimal.
  const Case cases[] = {
      {"0", true, 0},
      {"+17", true, 17},
      {"-17", true, -17},
      {"007", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"2.5", false, 0},
      {"2.", false, 0},
      {"1e3", false, 0},
      {"", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"12a", false, 0},
      {"abc", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    // No row expects 12345, so a parser that reports success without storing a value fails the
    // comparison below.
    std::int32_t value = 12345;
    EXPECT_EQ(ParseIntegerField(c.field, value), c.ok) << c.field;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.field;
    }
  }
}

TEST(ParseRealField, Table) {
  struct Case {
    const char* field;
    bool ok;
    double value;
  };
  // The exponent letter may be D as well as E, so "1D2" is 100. Too small a number becomes 0
  // ("1e-400"), but too large a one is refused ("1e999"), as are nan, inf and hexadecimal forms.
  const Case cases[] = {
      {"1", true, 1.0},          {"1.", true, 1.0},         {".5", true, 0.5},
      {"-2.5e3", true, -2500.0}, {"+2.5E-3", true, 0.0025}, {"1D2", true, 100.0},
      {"1d-2", true, 0.01},      {"-0", true, -0.0},        {"0.0012", true, 0.0012},
      {"1e-400", true, 0.0},     {".", false, 0},           {"-.", false, 0},
      {"e5", false, 0},          {"1e", false, 0},          {"1e+", false, 0},
      {"1e5.0", false, 0},       {"1.2.3", false, 0},       {"nan", false, 0},
      {"inf", false, 0},         {"-infinity", false, 0},   {"1e999", false, 0},
      {"0x1p3", false, 0},       {"1,5", false, 0},         {"", false, 0},
      {"1 ", false, 0},          {"abc", false, 0},         {"1+5", false, 0},
  };
  for (const Case& c : cases) {
    double value = 12345.0;
    EXPECT_EQ(ParseRealField(c.field, value), c.ok) << c.field;
    if (c.ok) {
      // The comparison is exact, so "+2.5E-3" must give the very double that the literal 0.0025
      // gives.
      EXPECT_EQ(value, c.value) << c.field;
    }
  }
}

TEST(NextField, SplitsOnBlanksTabsAndCommas) {
  // Each call removes the field it returns from the front of this view. A run of separators counts
  // as one, so ",, " yields no empty field; an empty result therefore means the line is used up,
  // and further calls keep returning it.
  std::string_view rest = "  12,\t3.5 ,, x  ";
  EXPECT_EQ(NextField(rest), "12");
  EXPECT_EQ(NextField(rest), "3.5");
  EXPECT_EQ(NextField(rest), "x");
  EXPECT_EQ(NextField(rest), "");
  EXPECT_EQ(NextField(rest), "");
}

TEST(ParseNumbers, TakesTheFirstValuesInOrderAndIgnoresTheRest) {
  std::int32_t integers[2] = {};
  double reals[2] = {};
  // Each letter of the kinds takes the next field, but integers and reals fill their own arrays
  // from index 0: 2 and 4 go to the integers, 0.5 and -10 to the reals.
  ParseResult result = ParseNumbers(" 2, 0.5 4 -1e1 trailing text", integers, reals, "irir");
  EXPECT_EQ(result.status, ParseStatus::kOk);
  EXPECT_EQ(integers[0], 2);
  EXPECT_EQ(integers[1], 4);
  EXPECT_EQ(reals[0], 0.5);
  EXPECT_EQ(reals[1], -10.0);

  // A null array is allowed here because the kinds ask for no real. The field index counts from 0,
  // so the refused "4.5" is field 1.
  result = ParseNumbers("3 4.5", integers, nullptr, "ii");
  EXPECT_EQ(result.status, ParseStatus::kNotANumber);
  EXPECT_EQ(result.fieldIndex, 1);
  EXPECT_EQ(result.field, "4.5");

  result = ParseNumbers("7", integers, reals, "ir");
  EXPECT_EQ(result.status, ParseStatus::kMissing);
  EXPECT_EQ(result.fieldIndex, 1);
}

// Writes `content` to a temporary file and opens it for reading.
struct FileFixture : ::testing::Test {
  // One file per test: ctest -j runs the tests of this program side by side.
  std::string name = ::testing::TempDir() + "doril_free_form_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".dat";
  InputTextFile file;

  // The temporary stream is destroyed at the end of its statement, which flushes and closes the
  // file before it is opened for reading. Binary mode keeps the line ends exactly as given.
  void Open(const std::string& content) {
    std::ofstream(name, std::ios::binary) << content;
    OpenInputFile(file, name);
  }
  void TearDown() override { std::remove(name.c_str()); }

  // The message of the FatalError that reading `kinds` throws.
  std::string ErrorReading(std::string_view what, std::string_view kinds) {
    // Room for four values of each type, so `kinds` must not ask for more of either.
    std::int32_t integers[4];
    double reals[4];
    try {
      ReadNumbers(file, what, integers, reals, kinds);
    } catch (const FatalError& error) {
      return error.what();
    }
    // Returned when nothing was thrown; the callers' searches for message parts then fail and
    // print it.
    return "no error";
  }
};

TEST_F(FileFixture, ReadsLinesWithCarriageReturnLineFeed) {
  Open("10000\r\n 2         4\r\n -2.00,3.5\r\n");
  std::int32_t integers[2];
  double reals[2];
  ReadNumbers(file, "history count", integers, reals, "i");
  EXPECT_EQ(integers[0], 10000);
  ReadNumbers(file, "materials", integers, reals, "ii");
  EXPECT_EQ(integers[0], 2);
  EXPECT_EQ(integers[1], 4);
  ReadNumbers(file, "thicknesses", integers, reals, "rr");
  EXPECT_EQ(reals[0], -2.0);
  EXPECT_EQ(reals[1], 3.5);
  // Each read took one line, whatever number of values it asked for.
  EXPECT_EQ(file.lineNumber, 3);
}

TEST_F(FileFixture, ErrorsNameTheFileLineAndValue) {
  Open("5\n7\nabc 1\n2.5\n");
  std::int32_t integer;
  ReadNumbers(file, "first", &integer, nullptr, "i");
  std::string message = ErrorReading("thicknesses", "rr");
  EXPECT_NE(message.find(name), std::string::npos) << message;
  EXPECT_NE(message.find("line 2"), std::string::npos) << message;
  EXPECT_NE(message.find("thicknesses"), std::string::npos) << message;
  EXPECT_NE(message.find("expected 2 values"), std::string::npos) << message;
  EXPECT_NE(message.find("found 1"), std::string::npos) << message;

  message = ErrorReading("source energy", "r");
  EXPECT_NE(message.find("line 3"), std::string::npos) << message;
  EXPECT_NE(message.find("'abc' is not a number"), std::string::npos) << message;

  message = ErrorReading("vertex count", "i");
  EXPECT_NE(message.find("line 4"), std::string::npos) << message;
  EXPECT_NE(message.find("'2.5' is not an integer"), std::string::npos) << message;

  // The line end after "2.5" starts no fifth line, so this read meets the end of the file.
  message = ErrorReading("collimation type", "i");
  EXPECT_NE(message.find(name), std::string::npos) << message;
  EXPECT_NE(message.find("ends before line 5"), std::string::npos) << message;
}

// A number written with a decimal comma, where the comma cannot be a separator
// of the values read (the line holds more fields than those), is refused in
// files; commas between values still read.
TEST(ReadNumbers, DecimalCommasInAFileAreRefusedAndCommaSeparatedValuesRead) {
  struct Case {
    const char* line;
    const char* kinds;
    const char* refused;  // "": read
  };
  for (const Case& c : {
           Case{"1,25", "r", "'1,25'"},
           Case{"  1,25  MeV", "r", "'1,25'"},
           Case{"20,5 30,5", "rr", "'20,5'"},
           Case{"-2,5 1", "rr", "'-2,5'"},
           Case{"1,173228 0,9985", "rr", "'1,173228'"},
           Case{"20,30", "rr", ""},
           Case{"20.00,30.00", "rr", ""},
           Case{"1.25, 2", "r", ""},
           Case{"1, 25", "r", ""},
           Case{"2,4", "ii", ""},
           Case{"100,000", "i", ""},
           Case{"1,2,3", "r", ""},
           Case{"1.25 1,5", "r", "'1,5'"},
       }) {
    SCOPED_TRACE(c.line);
    InputTextFile file;
    // The text is given directly, and "p.inp" serves as the name shown in messages.
    OpenInputText(file, "p.inp", std::string(c.line) + "\n");
    std::int32_t integers[2] = {};
    double reals[2] = {};
    std::string message;
    try {
      ReadNumbers(file, "value", integers, reals, c.kinds);
    } catch (const FatalError& error) {
      message = error.what();
    }
    if (std::string_view(c.refused).empty()) {
      EXPECT_EQ(message, "");
    } else {
      const std::string expected = "file 'p.inp', line 1: value: " + std::string(c.refused) +
                                   " has a decimal comma, which reads as two values; write it "
                                   "with a decimal point";
      // Only the start is compared, so the message may go on after this text.
      EXPECT_EQ(message.substr(0, expected.size()), expected);
    }
  }
}

TEST_F(FileFixture, OverlongLineIsFatal) {
  Open("1\n" + std::string(kMaxLineLength + 1, '1') + "\n");
  std::string line;
  EXPECT_TRUE(ReadLine(file, line));
  try {
    ReadLine(file, line);
    FAIL() << "no error";
  } catch (const FatalError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find(name), std::string::npos) << message;
    EXPECT_NE(message.find("line 2"), std::string::npos) << message;
  }
}

TEST(AskNumbers, PassesOverBlankRepliesAndAsksAgainAfterOneThatIsNotANumber) {
  std::istringstream in("\n   \n , \n12 rest\n\nabc\n2.5\n-3\n");
  std::ostringstream out;
  Console console{&in, &out};
  std::int32_t value = 0;
  AskNumbers(console, "Count ==> ", "number of histories", &value, nullptr, "i");
  EXPECT_EQ(value, 12);
  // The two blank replies and the lone comma were passed over without repeating the prompt.
  EXPECT_EQ(out.str(), "Count ==> ");
  // Two replies that are not integers, each answered with a message and the
  // prompt again, then an integer.
  out.str("");
  AskNumbers(console, "Bins ==> ", "number of energy bins", &value, nullptr, "i");
  EXPECT_EQ(value, -3);
  FlushConsole(console);
  EXPECT_EQ(out.str(),
            "Bins ==> number of energy bins: 'abc' is not an integer; please answer again\n"
            "Bins ==> number of energy bins: '2.5' is not an integer; please answer again\n"
            "Bins ==> ");
  // End of input while waiting is fatal.
  EXPECT_THROW(AskNumbers(console, "Bins ==> ", "energy bins", &value, nullptr, "i"), FatalError);
}

}  // namespace
}  // namespace doril
