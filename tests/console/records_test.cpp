#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "console/console.h"

namespace doril {
namespace {

// A console on string streams, with the replies given in advance.
struct ConsoleFixture : ::testing::Test {
  std::istringstream in;
  std::ostringstream out;
  Console console;

  void SetReplies(const std::string& replies) {
    in.str(replies);
    in.clear();
  }
  void SetUp() override {
    console.input = &in;
    console.output = &out;
  }
};

TEST_F(ConsoleFixture, RecordsDelayTheirLineEnd) {
  WriteRecord(console, " first");
  EXPECT_EQ(out.str(), "first");
  WriteTextLine(console, "second");
  WriteRecord(console, "");
  WriteTextLine(console, " ");
  WriteRecord(console, "xnot shown");
  EXPECT_EQ(out.str(), "first\nsecond\n\n \nnot shown");
  FlushConsole(console);
  EXPECT_EQ(out.str(), "first\nsecond\n\n \nnot shown\n");
  // Nothing pending after a flush: the next record starts at once.
  WriteTextLine(console, "next");
  EXPECT_EQ(out.str(), "first\nsecond\n\n \nnot shown\nnext");
}

TEST_F(ConsoleFixture, PlusRecordOverwritesTheCurrentLine) {
  WriteTextLine(console, "TRACKING");
  WriteRecord(console, " batch 1");
  WriteRecord(console, "+batch 2");
  WriteRecord(console, "+batch 3");
  WriteTextLine(console, "done");
  EXPECT_EQ(out.str(), "TRACKING\nbatch 1\rbatch 2\rbatch 3\ndone");
}

// Counts the flushes of what is written to it.
class FlushCounter : public std::stringbuf {
 public:
  int flushes = 0;

 protected:
  int sync() override {
    ++flushes;
    return std::stringbuf::sync();
  }
};

std::chrono::steady_clock::time_point fakeNow{};
std::chrono::steady_clock::time_point FakeClock() {
  return fakeNow;
}

// A line overwriting itself is flushed at once, then not again before the
// interval has passed; what is held back is written all the same.
TEST(OverwriteFlush, AtMostOncePerInterval) {
  FlushCounter buffer;
  std::ostream out(&buffer);
  Console console{nullptr, &out};
  console.clock = &FakeClock;
  fakeNow = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  WriteTextLine(console, " ");
  WriteRecord(console, "+1");
  EXPECT_EQ(buffer.flushes, 1);
  for (int i = 2; i <= 1000; ++i) {
    fakeNow += std::chrono::microseconds(100);
    std::string record(1, '+');
    record += std::to_string(i);
    WriteRecord(console, record);
  }
  // 99.9 ms of "+" records after the first: none flushed, all written.
  EXPECT_EQ(buffer.flushes, 1);
  EXPECT_TRUE(buffer.str().ends_with("\r999\r1000"));
  fakeNow += std::chrono::microseconds(100);
  WriteRecord(console, "+1001");
  EXPECT_EQ(buffer.flushes, 2);
  fakeNow += kOverwriteFlushInterval;
  WriteRecord(console, "+1002");
  EXPECT_EQ(buffer.flushes, 3);
  // Other records are never flushed by themselves.
  WriteTextLine(console, "done");
  EXPECT_EQ(buffer.flushes, 3);
  FlushConsole(console);
  EXPECT_TRUE(buffer.str().ends_with("\r1000\r1001\r1002\ndone\n")) << buffer.str();
}

TEST_F(ConsoleFixture, ZeroAndOneControlCharacters) {
  WriteTextLine(console, "a");
  WriteRecord(console, "0b");
  WriteRecord(console, "1c");
  EXPECT_EQ(out.str(), "a\n\nb\n\fc");
}

TEST_F(ConsoleFixture, PromptLeavesTheReplyOnItsLine) {
  SetReplies("doril.inp\nsecond\n");
  WriteTextLine(console, "title");
  WritePrompt(console, "Enter file name ==> ");
  EXPECT_EQ(out.str(), "title\nEnter file name ==> ");
  EXPECT_EQ(ReadLine(console), "doril.inp");
  // The reply's Enter moved the cursor: the next record writes no line end first.
  WriteTextLine(console, "after");
  EXPECT_EQ(out.str(), "title\nEnter file name ==> after");
  // A read after a record writes the record's pending line end first.
  EXPECT_EQ(ReadLine(console), "second");
  WriteTextLine(console, "last");
  EXPECT_EQ(out.str(), "title\nEnter file name ==> after\nlast");
}

TEST_F(ConsoleFixture, PromptAfterPromptAndRecordAfterRead) {
  SetReplies("1\n2\n");
  WritePrompt(console, "A? ");
  ReadLine(console);
  WritePrompt(console, "B? ");
  ReadLine(console);
  WriteTextLine(console, "x");
  FlushConsole(console);
  EXPECT_EQ(out.str(), "A? B? x\n");
}

TEST_F(ConsoleFixture, WaitForEnterWritesItsLineAndDiscardsTheReply) {
  SetReplies("ignored text\nnext\n");
  WriteTextLine(console, "shown");
  WaitForEnter(console, "---> Press ENTER to return to Menu");
  WriteTextLine(console, "after");
  EXPECT_EQ(out.str(), "shown\n---> Press ENTER to return to Menu\nafter");
  EXPECT_EQ(ReadLine(console), "next");
}

TEST_F(ConsoleFixture, ReadLineStripsCarriageReturnAndKeepsALastLineWithoutEnd) {
  SetReplies("a\r\n\r\nlast");
  EXPECT_EQ(ReadLine(console), "a");
  EXPECT_EQ(ReadLine(console), "");
  EXPECT_EQ(ReadLine(console), "last");
  EXPECT_THROW(ReadLine(console), FatalError);
}

TEST_F(ConsoleFixture, EndOfInputAndOverlongLinesAreFatal) {
  SetReplies("");
  try {
    WaitForEnter(console, "---> Press ENTER");
    FAIL() << "no error";
  } catch (const FatalError& error) {
    EXPECT_NE(std::string(error.what()).find("end of console input"), std::string::npos);
  }
  SetReplies(std::string(kMaxLineLength, 'x') + "\r\n" + std::string(kMaxLineLength + 1, 'y') +
             "\n");
  EXPECT_EQ(ReadLine(console).size(), kMaxLineLength);
  try {
    ReadLine(console);
    FAIL() << "no error";
  } catch (const FatalError& error) {
    EXPECT_NE(std::string(error.what()).find("console"), std::string::npos);
  }
}

TEST(FileRecords, AreWrittenWholeWithCarriageReturnLineFeed) {
  const std::string name = ::testing::TempDir() + "doril_records_test.txt";
  OutputTextFile file;
  OpenOutputFile(file, name);
  WriteRecord(file, "+progress");
  WriteTextLine(file, "text");
  WriteTextLine(file, " ");
  WriteRecord(file, "");
  CloseOutputFile(file);
  std::ifstream in(name, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "+progress\r\n text\r\n  \r\n\r\n");
  std::remove(name.c_str());
}

// An endless line of NUL bytes, as /dev/zero gives; it counts what is read
// and ends after a million bytes so that a reader without a bound still stops.
class EndlessZeros : public std::streambuf {
 public:
  std::size_t delivered = 0;

 protected:
  int_type underflow() override {
    if (delivered >= 1000000) {
      return traits_type::eof();
    }
    delivered += sizeof zeros_;
    setg(zeros_, zeros_, zeros_ + sizeof zeros_);
    return 0;
  }

 private:
  char zeros_[4096] = {};
};

TEST(ReadLine, RefusesAnEndlessLineWithoutReadingItAll) {
  EndlessZeros zeros;
  std::istream in(&zeros);
  std::ostringstream out;
  Console console{&in, &out};
  EXPECT_THROW(ReadLine(console), FatalError);
  EXPECT_LE(zeros.delivered, kMaxLineLength + 4096 + 4096);

  // The same device as a text file.
  if (std::ifstream("/dev/zero").good()) {
    InputTextFile file;
    OpenInputFile(file, "/dev/zero");
    std::string line;
    EXPECT_THROW(ReadLine(file, line), FatalError);
  }
}

TEST(CutText, CutsAndDropsTrailingBlanks) {
  EXPECT_EQ(CutText("name.dat   ", 32), "name.dat");
  EXPECT_EQ(CutText("abcdefgh", 4), "abcd");
  EXPECT_EQ(CutText("ab  cdef", 4), "ab");
  EXPECT_EQ(CutText("   ", 32), "");
  EXPECT_EQ(CutText(" lead", 32), " lead");
}

TEST(CutText, NeverSplitsAUtf8Character) {
  // "é" is two bytes, "€" three, "𝄞" four; a cut inside one drops it whole.
  EXPECT_EQ(CutText("abé", 3), "ab");
  EXPECT_EQ(CutText("abé", 4), "abé");
  EXPECT_EQ(CutText("a€b", 2), "a");
  EXPECT_EQ(CutText("a€b", 3), "a");
  EXPECT_EQ(CutText("a€b", 4), "a€");
  EXPECT_EQ(CutText("a𝄞", 4), "a");
  EXPECT_EQ(CutText(std::string(31, 'x') + "é.dat", 32), std::string(31, 'x'));
  // Bytes that are not UTF-8 are cut where the length says.
  EXPECT_EQ(CutText("a\x80\x80\x80\x80\x80", 4), "a\x80\x80\x80");
}

TEST(HasControlByte, FindsNulAndOtherControlBytes) {
  EXPECT_FALSE(HasControlByte("results é.txt"));
  EXPECT_TRUE(HasControlByte(std::string("r\0x", 3)));
  EXPECT_TRUE(HasControlByte("tab\there"));
  EXPECT_TRUE(HasControlByte("del\x7f"));
}

}  // namespace
}  // namespace doril
