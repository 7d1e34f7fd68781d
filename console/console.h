// Console and text-file layer: records with a leading control character,
// prompts, line input, free-form number reading and fixed-width fields.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace doril {

// The one error that stops the program. Thrown where the failure is found,
// caught in main, which prints the message and exits with a non-zero status.
struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr int kFileNameLength = 32;
// Longest line accepted from a text file or the console; a longer line is an error.
inline constexpr std::size_t kMaxLineLength = 65536;

// A line that overwrites itself (a "+" record: the progress line) is flushed
// at most once in this interval; the next output that waits for a reply, or
// a later "+" record, shows what was held back.
inline constexpr std::chrono::milliseconds kOverwriteFlushInterval{100};

// The console: where records and prompts go and where replies come from.
struct Console {
  std::istream* input = nullptr;
  std::ostream* output = nullptr;
  bool lineEndPending = false;  // the last record's line end is not written yet
  bool afterPrompt = false;     // the last thing written was a prompt
  // When a "+" record was last flushed (the clock's epoch: never), and the
  // clock it is read from.
  std::chrono::steady_clock::time_point lastOverwriteFlush{};
  std::chrono::steady_clock::time_point (*clock)() = &std::chrono::steady_clock::now;
};

// A text file opened for writing. A new or regular file is replaced whole:
// the records go to a temporary file of a unique name beside the target,
// created afresh (never through an existing name or link), and
// CloseOutputFile renames it over the target once it is written and on disk,
// so a failed save never destroys a file the user already had and
// simultaneous saves of one name each leave a whole file. A target that is a
// link to a regular file (or to nothing) is replaced: the link, never the
// file it points to. A character device or a FIFO, or a link to one, is
// written in place instead, and so is one of the program's own descriptors
// (/dev/stdout, /dev/fd/N); any other link into /proc is refused. While a
// temporary file exists, a signal that ends the program removes it first.
struct OutputTextFile {
  std::string name;           // the name the user gave
  std::string temporaryName;  // empty when writing in place, or once closed
  int temporarySlot = -1;     // where the signal handler finds it, or -1
  int descriptor = -1;        // the open temporary file or device, or -1
  bool inPlace = false;       // a device, FIFO or descriptor, written directly
  std::string pending;        // records not yet handed to the system
  int writeError = 0;         // errno of the first failed write, or 0

  OutputTextFile() = default;
  OutputTextFile(const OutputTextFile&) = delete;
  OutputTextFile& operator=(const OutputTextFile&) = delete;
  // A file still open is abandoned: the temporary file is removed.
  ~OutputTextFile();
};

// A text file opened for reading, with the number of the last line read.
// OpenInputText makes it read a text held in memory instead, under a name.
struct InputTextFile {
  std::string name;
  std::ifstream stream;
  std::istringstream memory;  // the lines when read from memory
  bool inMemory = false;
  int lineNumber = 0;
};

// --- Records -------------------------------------------------------------
// The first character of a console record is a control character: "+" returns
// to the start of the current line (and the output is flushed, so that a line
// overwriting itself shows at once; at most once every
// kOverwriteFlushInterval, so that a progress line rewritten thousands of
// times a second costs no system time), "0" leaves one empty line first, "1"
// starts a new page, any other character starts a new line. An empty record is
// an empty line. The record's own line end stays pending until the next output.
void WriteRecord(Console& console, std::string_view record);
// In a file the record is written whole, first character included, ended by CR LF.
void WriteRecord(OutputTextFile& file, std::string_view record);
// A record made of one blank followed by the text.
void WriteTextLine(Console& console, std::string_view text);
void WriteTextLine(OutputTextFile& file, std::string_view text);
// The text without a line end; the reply is typed behind it. No line end is
// pending afterwards: the reply's Enter moves the cursor to a new line.
void WritePrompt(Console& console, std::string_view text);
// Writes any pending line end and flushes the console output.
void FlushConsole(Console& console);
// Writes any pending line end, the text as a line of its own, then reads one
// console line and discards it.
void WaitForEnter(Console& console, std::string_view text);

// The text in single quotes for an error message, with bytes outside
// printable ASCII shown as \xNN, so junk from a file or the console stays
// readable and whole. A text longer than `maxShown` characters is cut and
// ended with "..." (file names are shown whole; fields are cut at 40).
std::string Quoted(std::string_view text, std::size_t maxShown = std::string_view::npos);
inline constexpr std::size_t kMaxQuotedField = 40;

// --- Line input ----------------------------------------------------------
// The next console line without its line end (LF or CR LF). A pending line
// end is written first unless the last thing written was a prompt. End of
// console input, and a line longer than kMaxLineLength, throw FatalError.
std::string ReadLine(Console& console);
// The next line of a file; false at the end of the file. A line longer than
// kMaxLineLength throws FatalError naming the file and the line.
bool ReadLine(InputTextFile& file, std::string& line);
// The line cut to `length` bytes, trailing blanks removed. A cut that would
// split a UTF-8 character drops the whole character.
std::string CutText(std::string_view line, std::size_t length);
// True when the text holds a control byte (below 0x20, or 0x7F), NUL included.
bool HasControlByte(std::string_view text);

// --- Files -----------------------------------------------------------------
// Opens `file` to read `text` as the lines of a file called `name` (the
// readers' tests and fuzz targets read from memory this way).
void OpenInputText(InputTextFile& file, std::string_view name, std::string_view text);
// The folder that holds a file name ("." for a name without a slash), and
// the name within it (after the last slash).
std::string FolderOf(const std::string& name);
std::string BaseOf(const std::string& name);
// Opens for reading; throws FatalError naming the file when it cannot be opened
// (missing, a directory, no permission) or the name is blank or holds a
// control byte.
void OpenInputFile(InputTextFile& file, std::string_view name);
// Opens `name` for writing: creates the temporary file beside it, with the
// permission bits of the file it replaces (or the default ones for a new
// file; a name too long for the suffix is cut for the temporary name), or
// opens a character device or FIFO in place (a FIFO only when a program is
// reading it), or a copy of the program's descriptor it names. Refuses a
// blank name, a name holding a control byte, a folder that does not exist or
// takes no new file, a directory, a block device, a socket, a descriptor not
// open for writing and any other link into /proc. Throws FatalError naming
// the file.
void OpenOutputFile(OutputTextFile& file, std::string_view name);
// Writes out the records and closes the file. A temporary file is synced to
// disk and renamed over the target, and the folder is synced. On any failure
// the temporary file is removed, the old target is left as it was, and
// FatalError names the file.
void CloseOutputFile(OutputTextFile& file);
// CloseOutputFile in two steps, for several files that are to replace their
// targets together: FinishOutputFile writes out the records, syncs and closes
// the temporary file (a device or FIFO is done with), and CommitOutputFile
// then renames it over the target and syncs the folder. A failure in either
// is handled as in CloseOutputFile.
void FinishOutputFile(OutputTextFile& file);
void CommitOutputFile(OutputTextFile& file);
// Closes the file and removes the temporary file without touching the target
// (used when an error is thrown while the file is open).
void AbandonOutputFile(OutputTextFile& file);

// --- Free-form numbers -----------------------------------------------------
// Values are separated by blanks, tabs or commas (a run of separators counts as
// one); what follows the last value needed is ignored. An integer field is an
// optional sign and digits that fit 32 bits; a real field is an optional sign,
// digits with an optional decimal point (at least one digit), and an optional
// exponent (e, E, d or D, optional sign, digits), of a finite value:
// "1", "1.", ".5", "-2.5e3", "1D2".
enum class ParseStatus { kOk, kNotANumber, kMissing };
struct ParseResult {
  ParseStatus status = ParseStatus::kOk;
  int fieldIndex = 0;  // 0-based index of the failing or missing value
  std::string field;   // the text that failed to convert
};
ParseResult ParseNumbers(std::string_view line, std::int32_t* integers, double* reals,
                         std::string_view kinds);
// `kinds` holds one letter per value: 'i' for an integer, 'r' for a real.
// Integers and reals are stored in order into the two arrays.

// One field, already split off: the whole field must convert.
bool ParseIntegerField(std::string_view field, std::int32_t& value);
bool ParseRealField(std::string_view field, double& value);
// Splits the next field off `rest` (blanks, tabs and commas separate fields);
// returns an empty view when no field is left.
std::string_view NextField(std::string_view& rest);

// The first field of `line` that looks like a number written with a decimal
// comma ("1,25": digits, a comma, digits, no blank, no decimal point), when
// the line holds more fields than the `valueCount` values read from it, so
// that the comma cannot be a separator of those values; "" otherwise.
std::string DecimalCommaField(std::string_view line, std::size_t valueCount);
// "'1,25' has a decimal comma, ...; write it with a decimal point ('1.25')".
std::string DecimalCommaMessage(std::string_view field);

// Reads the next line of the file and parses it. On failure throws FatalError
// naming the file, the line number and `what` (for example "source energy");
// so does a real value written with a decimal comma (DecimalCommaField).
void ReadNumbers(InputTextFile& file, std::string_view what, std::int32_t* integers, double* reals,
                 std::string_view kinds);
// Writes the prompt and reads console lines until one holds a field (an empty
// reply is passed over while a value is awaited) and parses it. A reply that
// cannot be read as the asked values is answered with a one-line message
// naming `what` and the reply, and the prompt is written again.
void AskNumbers(Console& console, std::string_view prompt, std::string_view what,
                std::int32_t* integers, double* reals, std::string_view kinds);

// --- Fixed-width fields ----------------------------------------------------
// Each returns exactly `width` characters; a value that does not fit, or that
// is not finite, gives `width` asterisks. Rounding is to nearest on the exact
// binary value, a tie rounding away from zero; a value that rounds to zero is
// written without a minus sign. Fw.d writes no zero before the decimal point
// when the integer part is 0 (".50"; with d = 0, "0."). Ew.d writes one digit
// before the point and an exponent of two digits, or three when it needs them
// ("1.00E-100"). Gw.d rounds to d significant digits first: a magnitude in
// [0.1, 10^d) is written as fixed notation in w - 4 columns plus four blanks,
// anything else (zero included) in the exponent form of Ew.(d-1).
std::string FormatInteger(std::int64_t value, int width);             // Iw
std::string FormatFixed(double value, int width, int decimals);       // Fw.d
std::string FormatExponent(double value, int width, int decimals);    // Ew.d
std::string FormatGeneral(double value, int width, int significant);  // Gw.d
std::string Blanks(int count);                                        // nX

}  // namespace doril
