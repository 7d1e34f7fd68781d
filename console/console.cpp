// Console records and prompts, and line input from the console and text files.
#include "console/console.h"

#include <algorithm>
#include <istream>
#include <ostream>

namespace doril {
namespace {

// Reads one line, without its LF or CR LF. Stops reading as soon as the line
// is longer than kMaxLineLength and sets `tooLong`, so an endless line (a
// device such as /dev/zero) is refused at once. Returns false when the
// stream is at its end before any character.
bool ReadRawLine(std::istream& stream, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  std::streambuf* buffer = stream.rdbuf();
  if (buffer == nullptr) {
    stream.setstate(std::ios::badbit);
    return false;
  }
  bool any = false;
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      stream.setstate(std::ios::eofbit);
      break;
    }
    any = true;
    if (c == '\n')
      break;
    line.push_back(static_cast<char>(c));
    // One character more than the limit is allowed for a CR before the LF.
    if (line.size() > kMaxLineLength + 1) {
      tooLong = true;
      return true;
    }
  }
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  if (line.size() > kMaxLineLength)
    tooLong = true;
  if (!any)
    stream.setstate(std::ios::failbit);
  return any;
}

void WritePendingLineEnd(Console& console) {
  if (console.lineEndPending) {
    *console.output << '\n';
    console.lineEndPending = false;
  }
}

}  // namespace

std::string Quoted(std::string_view text, std::size_t maxShown) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t width = byte >= 0x20 && byte < 0x7F ? 1 : 4;
    if (shown.size() + width > maxShown) {
      break;
    }
    if (width == 1) {
      shown += static_cast<char>(byte);
    } else {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    }
  }
  return "'" + shown + (i < text.size() ? "...'" : "'");
}

// --- Records -----------------------------------------------------------------

void WriteRecord(Console& console, std::string_view record) {
  std::ostream& out = *console.output;
  const char control = record.empty() ? ' ' : record.front();
  if (control == '+') {
    out << '\r';
    console.lineEndPending = false;
  } else {
    WritePendingLineEnd(console);
    if (control == '0') {
      out << '\n';
    } else if (control == '1') {
      out << '\f';
    }
  }
  if (!record.empty())
    out << record.substr(1);
  console.lineEndPending = true;
  console.afterPrompt = false;
  // A line that overwrites itself is shown at once, at most ten times a second.
  if (control == '+') {
    const auto now = console.clock();
    if (now - console.lastOverwriteFlush >= kOverwriteFlushInterval) {
      out.flush();
      console.lastOverwriteFlush = now;
    }
  }
}

void WriteTextLine(Console& console, std::string_view text) {
  std::string record = " ";
  record.append(text);
  WriteRecord(console, record);
}

void WritePrompt(Console& console, std::string_view text) {
  WritePendingLineEnd(console);
  *console.output << text;
  console.output->flush();
  console.lineEndPending = false;
  console.afterPrompt = true;
}

void FlushConsole(Console& console) {
  WritePendingLineEnd(console);
  console.output->flush();
}

void WaitForEnter(Console& console, std::string_view text) {
  WritePendingLineEnd(console);
  *console.output << text << '\n';
  console.afterPrompt = false;
  ReadLine(console);
}

// --- Line input --------------------------------------------------------------

std::string ReadLine(Console& console) {
  if (!console.afterPrompt)
    WritePendingLineEnd(console);
  console.output->flush();
  std::string line;
  bool tooLong = false;
  if (console.input == nullptr || !ReadRawLine(*console.input, line, tooLong)) {
    throw FatalError("end of console input while waiting for a reply");
  }
  // The reply's own Enter has moved the cursor to a new line.
  console.lineEndPending = false;
  console.afterPrompt = false;
  if (tooLong) {
    throw FatalError("a console reply is longer than " + std::to_string(kMaxLineLength) +
                     " characters");
  }
  return line;
}

bool ReadLine(InputTextFile& file, std::string& line) {
  bool tooLong = false;
  const bool open = file.inMemory || file.stream.is_open();
  if (!open || !ReadRawLine(file.inMemory ? static_cast<std::istream&>(file.memory) : file.stream,
                            line, tooLong)) {
    line.clear();
    return false;
  }
  ++file.lineNumber;
  if (tooLong) {
    throw FatalError("file " + Quoted(file.name) + ", line " + std::to_string(file.lineNumber) +
                     ": the line is longer than " + std::to_string(kMaxLineLength) + " characters");
  }
  return true;
}

std::string CutText(std::string_view line, std::size_t length) {
  std::size_t end = std::min(length, line.size());
  if (end < line.size()) {
    // Back to the first byte of a UTF-8 character cut in two (at most three
    // continuation bytes; anything longer is not UTF-8 and is cut as it is).
    const auto continues = [&](std::size_t at) {
      return (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80;
    };
    std::size_t start = end;
    while (start > 0 && end - start < 3 && continues(start))
      --start;
    if (!continues(start))
      end = start;
  }
  const std::string_view cut = line.substr(0, end);
  const auto last = cut.find_last_not_of(' ');
  return std::string(last == std::string_view::npos ? std::string_view() : cut.substr(0, last + 1));
}

bool HasControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

}  // namespace doril
