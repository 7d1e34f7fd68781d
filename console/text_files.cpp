// Text files: opening for reading, and saving so that a failed, raced or
// redirected save never destroys a file the user already had.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "console/console.h"

namespace doril {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kWriteChunk = 1 << 16;  // records are handed on in pieces of this size

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

std::string ErrorText(int code) {
  return code != 0 ? std::strerror(code) : "unknown error";
}

// Writes all of `data`, resuming after interruptions and short writes;
// returns 0 or the errno of the failure. SIGPIPE is held back meanwhile, so a
// FIFO whose reader has gone gives EPIPE instead of ending the program.
int WriteAll(int descriptor, std::string_view data) {
  sigset_t pipeSignal;
  sigset_t previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  int error = 0;
  while (!data.empty()) {
    const ssize_t written = ::write(descriptor, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      error = errno;
      break;
    }
    if (written == 0) {
      error = EIO;
      break;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  if (error == EPIPE && !sigismember(&previous, SIGPIPE)) {
    const timespec noWait = {0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &noWait) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return error;
}

// Hands the pending records to the system; remembers the first failure.
void WritePending(OutputTextFile& file) {
  if (file.writeError == 0 && file.descriptor >= 0)
    file.writeError = WriteAll(file.descriptor, file.pending);
  file.pending.clear();
}

// Closes the descriptor and removes the temporary file, ignoring failures.
void Discard(OutputTextFile& file) {
  if (file.descriptor >= 0) {
    ::close(file.descriptor);
    file.descriptor = -1;
  }
  if (!file.temporaryName.empty()) {
    ::unlink(file.temporaryName.c_str());
    file.temporaryName.clear();
  }
  file.pending.clear();
  file.writeError = 0;
}

[[noreturn]] void FailOutput(OutputTextFile& file, const std::string& reason) {
  const bool replacing = !file.inPlace;
  Discard(file);
  std::string message = "cannot write file " + Quoted(file.name) + ": " + reason;
  struct stat old;
  if (replacing && ::lstat(file.name.c_str(), &old) == 0)
    message += "; the existing file is unchanged";
  throw FatalError(message);
}

// The permission bits a new file gets: 0666 less the process's umask.
mode_t DefaultMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Opens a character device or FIFO for writing in place. Returns false when
// the name turns out to be a regular file after all (it was replaced in the
// meantime), so that the caller replaces it instead.
bool OpenInPlace(OutputTextFile& file, mode_t type) {
  const std::string& name = file.name;
  if (S_ISBLK(type)) {
    throw FatalError("cannot write file " + Quoted(name) +
                     ": it is a block device (a disk); results are not written onto a disk");
  }
  if (S_ISSOCK(type))
    throw FatalError("cannot write file " + Quoted(name) + ": it is a socket");
  // Without O_NONBLOCK opening a FIFO that nobody reads would wait forever.
  const int descriptor =
      ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    const int code = errno;
    if (code == ENXIO && S_ISFIFO(type)) {
      throw FatalError("cannot write file " + Quoted(name) +
                       ": it is a FIFO and no program is reading it");
    }
    throw FatalError("cannot write file " + Quoted(name) + ": " + ErrorText(code));
  }
  struct stat opened;
  if (::fstat(descriptor, &opened) != 0 || S_ISREG(opened.st_mode)) {
    ::close(descriptor);
    return false;
  }
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    const int code = errno;
    ::close(descriptor);
    throw FatalError("cannot write file " + Quoted(name) + ": " + ErrorText(code));
  }
  file.descriptor = descriptor;
  file.inPlace = true;
  return true;
}

// Creates the temporary file "<name>.doril-XXXXXX" beside the target: a new
// name chosen by mkstemp, created exclusively (an existing file or link of
// that name is never opened), with the given permission bits.
void OpenTemporary(OutputTextFile& file, mode_t mode) {
  std::string pattern = file.name + ".doril-XXXXXX";
  const int descriptor = ::mkstemp(pattern.data());
  if (descriptor < 0) {
    const int code = errno;
    std::string message = "cannot create file " + Quoted(file.name) + ": " + ErrorText(code);
    struct stat old;
    if (::lstat(file.name.c_str(), &old) == 0)
      message += "; the existing file is unchanged";
    throw FatalError(message);
  }
  file.descriptor = descriptor;
  file.temporaryName = pattern;
  file.inPlace = false;
  if (::fchmod(descriptor, mode) != 0)
    FailOutput(file, ErrorText(errno));
}

// The folder that holds `name` (a name without a slash lies in the current one).
std::string FolderOf(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

// Flushes the folder's entry for the renamed file to disk. Returns 0 or the
// errno of the failure; a file system that cannot sync folders is no failure.
int SyncFolder(const std::string& name) {
  const int folder = ::open(FolderOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0)
    return errno;
  int error = 0;
  if (::fsync(folder) != 0 && errno != EINVAL && errno != EROFS)
    error = errno;
  ::close(folder);
  return error;
}

}  // namespace

OutputTextFile::~OutputTextFile() {
  Discard(*this);
}

void WriteRecord(OutputTextFile& file, std::string_view record) {
  file.pending.append(record);
  file.pending.append("\r\n");
  if (file.pending.size() >= kWriteChunk)
    WritePending(file);
}

void WriteTextLine(OutputTextFile& file, std::string_view text) {
  std::string record = " ";
  record.append(text);
  WriteRecord(file, record);
}

void OpenInputText(InputTextFile& file, std::string_view name, std::string_view text) {
  if (file.stream.is_open())
    file.stream.close();
  file.name = std::string(name);
  file.lineNumber = 0;
  file.memory.clear();
  file.memory.str(std::string(text));
  file.inMemory = true;
}

void OpenInputFile(InputTextFile& file, std::string_view name) {
  if (file.stream.is_open())
    file.stream.close();
  file.stream.clear();
  file.inMemory = false;
  file.name = std::string(name);
  file.lineNumber = 0;
  if (IsBlank(name))
    throw FatalError("cannot open a file for reading: the file name is blank");
  if (HasControlByte(name)) {
    throw FatalError("cannot open file " + Quoted(name) +
                     " for reading: the name holds a control character");
  }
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
    throw FatalError("cannot open file " + Quoted(name) +
                     " for reading: " + (errno != 0 ? std::strerror(errno) : "open failed"));
  }
}

void OpenOutputFile(OutputTextFile& file, std::string_view name) {
  Discard(file);
  file.name = std::string(name);
  file.inPlace = false;
  if (IsBlank(name))
    throw FatalError("cannot create a file: the file name is blank");
  if (HasControlByte(name)) {
    throw FatalError("cannot create file " + Quoted(name) + ": the name holds a control character");
  }
  struct stat entry;
  const bool isEntry = ::lstat(file.name.c_str(), &entry) == 0;
  struct stat target;
  const bool exists = ::stat(file.name.c_str(), &target) == 0;  // through a link
  if (exists && S_ISDIR(target.st_mode))
    throw FatalError("cannot write file " + Quoted(name) + ": it is a directory");
  const bool isLink = isEntry && S_ISLNK(entry.st_mode);
  if (isEntry && !isLink && !S_ISREG(entry.st_mode) && OpenInPlace(file, entry.st_mode))
    return;
  // A replaced file keeps its permission bits; a link is replaced by a file
  // with the bits of the file it pointed to.
  OpenTemporary(file, exists && S_ISREG(target.st_mode) ? target.st_mode & 0777 : DefaultMode());
}

void FinishOutputFile(OutputTextFile& file) {
  if (file.descriptor < 0)
    FailOutput(file, "the file is not open");
  WritePending(file);
  if (file.writeError != 0)
    FailOutput(file, ErrorText(file.writeError));
  if (!file.inPlace && ::fsync(file.descriptor) != 0)
    FailOutput(file, ErrorText(errno));
  const int descriptor = file.descriptor;
  file.descriptor = -1;
  if (::close(descriptor) != 0)
    FailOutput(file, ErrorText(errno));
}

void CommitOutputFile(OutputTextFile& file) {
  if (file.inPlace || file.temporaryName.empty())
    return;
  if (::rename(file.temporaryName.c_str(), file.name.c_str()) != 0)
    FailOutput(file, ErrorText(errno));
  file.temporaryName.clear();
  const int syncError = SyncFolder(file.name);
  if (syncError != 0) {
    throw FatalError(
        "file " + Quoted(file.name) +
        " was saved, but its folder could not be flushed to disk: " + ErrorText(syncError));
  }
}

void CloseOutputFile(OutputTextFile& file) {
  FinishOutputFile(file);
  CommitOutputFile(file);
}

void AbandonOutputFile(OutputTextFile& file) {
  Discard(file);
}

}  // namespace doril
