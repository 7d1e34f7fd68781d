// Console records and prompts, line input, and text files.
#include "console/console.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <istream>
#include <ostream>
#include <system_error>

namespace doril {
namespace {

namespace fs = std::filesystem;

// Reads one line, without its LF or CR LF, keeping at most kMaxLineLength
// characters; sets `tooLong` when the line had more. Returns false when the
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
    // One character more than the limit is kept so that a CR before the LF
    // can still be dropped.
    if (line.size() <= kMaxLineLength) {
      line.push_back(static_cast<char>(c));
    } else {
      tooLong = true;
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

namespace {

std::string ErrorText(const std::error_code& error) {
  return error.message();
}

// Removes the temporary file of an output file, ignoring failures.
void RemoveTemporary(OutputTextFile& file) {
  if (file.stream.is_open())
    file.stream.close();
  if (!file.temporaryName.empty()) {
    std::error_code ignored;
    fs::remove(file.temporaryName, ignored);
    file.temporaryName.clear();
  }
}

[[noreturn]] void FailOutput(OutputTextFile& file, const std::string& reason) {
  RemoveTemporary(file);
  std::error_code ignored;
  const bool existed = fs::exists(file.name, ignored);
  std::string message = "cannot write file " + Quoted(file.name) + ": " + reason;
  if (existed)
    message += "; the existing file is unchanged";
  throw FatalError(message);
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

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
  // A line that overwrites itself is shown at once.
  if (control == '+')
    out.flush();
}

void WriteRecord(OutputTextFile& file, std::string_view record) {
  file.stream << record << "\r\n";
}

void WriteTextLine(Console& console, std::string_view text) {
  std::string record = " ";
  record.append(text);
  WriteRecord(console, record);
}

void WriteTextLine(OutputTextFile& file, std::string_view text) {
  file.stream << ' ' << text << "\r\n";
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
  if (!file.stream.is_open() || !ReadRawLine(file.stream, line, tooLong)) {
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
  std::string_view cut = line.substr(0, length);
  const auto last = cut.find_last_not_of(' ');
  return std::string(last == std::string_view::npos ? std::string_view() : cut.substr(0, last + 1));
}

// --- Files -------------------------------------------------------------------

void OpenInputFile(InputTextFile& file, std::string_view name) {
  if (file.stream.is_open())
    file.stream.close();
  file.stream.clear();
  file.name = std::string(name);
  file.lineNumber = 0;
  if (IsBlank(name))
    throw FatalError("cannot open a file for reading: the file name is blank");
  std::error_code error;
  const fs::file_status status = fs::status(file.name, error);
  if (fs::is_directory(status)) {
    throw FatalError("cannot open file " + Quoted(name) + " for reading: it is a directory");
  }
  if (!fs::exists(status)) {
    throw FatalError("cannot open file " + Quoted(name) + " for reading: no such file");
  }
  errno = 0;
  file.stream.open(file.name, std::ios::in | std::ios::binary);
  if (!file.stream.is_open()) {
    const int code = errno;
    throw FatalError("cannot open file " + Quoted(name) +
                     " for reading: " + (code != 0 ? std::strerror(code) : "open failed"));
  }
}

void OpenOutputFile(OutputTextFile& file, std::string_view name) {
  if (file.stream.is_open())
    RemoveTemporary(file);
  file.stream.clear();
  file.name = std::string(name);
  file.temporaryName.clear();
  if (IsBlank(name))
    throw FatalError("cannot create a file: the file name is blank");
  std::error_code error;
  if (fs::is_directory(file.name, error)) {
    throw FatalError("cannot write file " + Quoted(name) + ": it is a directory");
  }
  const std::string temporaryName = file.name + ".doril-tmp";
  errno = 0;
  file.stream.open(temporaryName, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file.stream.is_open()) {
    const int code = errno;
    std::string message = "cannot create file " + Quoted(name) + ": " +
                          (code != 0 ? std::strerror(code) : "open failed");
    if (fs::exists(file.name, error))
      message += "; the existing file is unchanged";
    throw FatalError(message);
  }
  file.temporaryName = temporaryName;
}

void CloseOutputFile(OutputTextFile& file) {
  if (!file.stream.is_open() || file.temporaryName.empty()) {
    FailOutput(file, "the file is not open");
  }
  errno = 0;
  file.stream.flush();
  if (!file.stream) {
    const int code = errno;
    FailOutput(file, code != 0 ? std::strerror(code) : "write failed");
  }
  file.stream.close();
  if (!file.stream) {
    const int code = errno;
    FailOutput(file, code != 0 ? std::strerror(code) : "close failed");
  }
  std::error_code error;
  fs::rename(file.temporaryName, file.name, error);
  if (error)
    FailOutput(file, ErrorText(error));
  file.temporaryName.clear();
}

void AbandonOutputFile(OutputTextFile& file) {
  RemoveTemporary(file);
}

}  // namespace doril
