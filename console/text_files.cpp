// Text files: opening for reading, and saving so that a failed, raced or
// redirected save never destroys a file the user already had.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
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

// --- Temporary files removed on a signal ------------------------------------
// A run can last hours; a temporary file must not outlive an interrupt, a
// hang-up or a CPU-time limit. The handler can only reach process-wide
// state, so the live temporary names are kept here, in fixed slots it can
// read without allocating. A slot is free, being filled, or live.
constexpr int kTemporarySlots = 16;
enum : int { kSlotFree, kSlotFilling, kSlotLive };
struct TemporarySlot {
  std::atomic<int> state{kSlotFree};
  char name[PATH_MAX];
};
TemporarySlot gTemporaries[kTemporarySlots];
std::atomic<bool> gHandlersInstalled{false};

// The signals that end the program by default and that a handler can catch.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXCPU};

extern "C" void RemoveTemporariesAndEnd(int signal) {
  const int savedErrno = errno;
  for (TemporarySlot& slot : gTemporaries) {
    if (slot.state.load() == kSlotLive) {
      ::unlink(slot.name);
    }
  }
  errno = savedErrno;
  // The handler was reset to the default one on entry: the signal now ends
  // the program as it would have without the handler.
  ::raise(signal);
}

// Installs the handler for every ending signal whose action is the default
// one; a signal the caller ignores (nohup) or handles is left alone.
void InstallHandlersOnce() {
  if (gHandlersInstalled.exchange(true)) {
    return;
  }
  for (const int signal : kEndingSignals) {
    struct sigaction current = {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
        (current.sa_flags & SA_SIGINFO) != 0) {
      continue;
    }
    struct sigaction action = {};
    action.sa_handler = RemoveTemporariesAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(signal, &action, nullptr);
  }
}

// Records a temporary file for the handler; -1 when no slot is free or the
// name is too long (the file is then only removed on the ordinary paths).
int RegisterTemporary(const std::string& name) {
  InstallHandlersOnce();
  if (name.size() >= PATH_MAX) {
    return -1;
  }
  for (int i = 0; i < kTemporarySlots; ++i) {
    int expected = kSlotFree;
    if (gTemporaries[i].state.compare_exchange_strong(expected, kSlotFilling)) {
      std::memcpy(gTemporaries[i].name, name.c_str(), name.size() + 1);
      gTemporaries[i].state.store(kSlotLive);
      return i;
    }
  }
  return -1;
}

void ForgetTemporary(int& slot) {
  if (slot >= 0) {
    gTemporaries[slot].state.store(kSlotFree);
    slot = -1;
  }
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
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A descriptor the caller set non-blocking: wait until it takes more.
        pollfd ready = {descriptor, POLLOUT, 0};
        if (::poll(&ready, 1, -1) >= 0 || errno == EINTR)
          continue;
      }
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
  ForgetTemporary(file.temporarySlot);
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

[[noreturn]] void Refuse(const std::string& name, const std::string& reason) {
  throw FatalError("cannot write file " + Quoted(name) + ": " + reason);
}

// Refuses the kinds of file that are never written: a directory, a block
// device and a socket.
void RefuseKind(const std::string& name, mode_t type) {
  if (S_ISDIR(type)) {
    Refuse(name, "it is a directory");
  }
  if (S_ISBLK(type)) {
    Refuse(name, "it is a block device (a disk); results are not written onto a disk");
  }
  if (S_ISSOCK(type)) {
    Refuse(name, "it is a socket");
  }
}

// Opens a character device or FIFO for writing in place; with `follow` the
// name is a link, opened through to what it points to. Returns false when
// the name turns out to be a regular file after all (it was replaced in the
// meantime), so that the caller replaces it instead.
bool OpenInPlace(OutputTextFile& file, mode_t type, bool follow) {
  const std::string& name = file.name;
  RefuseKind(name, type);
  // Without O_NONBLOCK opening a FIFO that nobody reads would wait forever.
  const int descriptor = ::open(
      name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (descriptor < 0) {
    const int code = errno;
    if (code == ENXIO && S_ISFIFO(type)) {
      Refuse(name, "it is a FIFO and no program is reading it");
    }
    Refuse(name, ErrorText(code));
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
    Refuse(name, ErrorText(code));
  }
  file.descriptor = descriptor;
  file.inPlace = true;
  return true;
}

// Writes to one of the program's own open descriptors (named /dev/stdout,
// /dev/fd/N or /proc/self/fd/N): a copy of it is written in place, at its
// own position, whatever it is open on: a terminal, a pipe (a process
// substitution), or a file the caller opened.
void OpenDescriptor(OutputTextFile& file, int number) {
  const std::string which = "descriptor " + std::to_string(number);
  const int flags = ::fcntl(number, F_GETFL);
  if (flags < 0) {
    Refuse(file.name, which + " is not open");
  }
  if ((flags & O_ACCMODE) == O_RDONLY) {
    Refuse(file.name, which + " is open only for reading");
  }
  struct stat opened;
  if (::fstat(number, &opened) == 0 && (S_ISBLK(opened.st_mode) || S_ISDIR(opened.st_mode))) {
    RefuseKind(file.name, opened.st_mode);
  }
  const int descriptor = ::fcntl(number, F_DUPFD_CLOEXEC, 0);
  if (descriptor < 0) {
    Refuse(file.name, ErrorText(errno));
  }
  file.descriptor = descriptor;
  file.inPlace = true;
}

// Where a chain of links leads through the process file system /proc: to a
// descriptor of this program, or elsewhere there (another program's
// descriptor, a system file), which is never replaced.
struct LinkChain {
  bool throughProc = false;
  int ownDescriptor = -1;  // /proc/<this program>/fd/N: N
  std::string end;         // the last name reached
};

constexpr long kProcFileSystem = 0x9fa0;  // the f_type statfs gives for /proc
constexpr int kMaxLinkHops = 40;          // as the system's own limit

bool IsOnProc(const std::string& folder) {
  struct statfs system;
  return folder.starts_with("/proc/") ||
         (::statfs(folder.c_str(), &system) == 0 && system.f_type == kProcFileSystem);
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.size() < 10 &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// N when the link `base` in the resolved folder `folder` is /proc/<pid>/fd/N
// or /proc/<pid>/task/<tid>/fd/N of this program; -1 otherwise.
int OwnDescriptorNumber(const std::string& folder, const std::string& base) {
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/";
  if (!AllDigits(base) || !folder.starts_with(own)) {
    return -1;
  }
  std::string_view rest = std::string_view(folder).substr(own.size());
  if (rest.starts_with("task/") && rest.ends_with("/fd")) {
    rest.remove_prefix(5);
    rest.remove_suffix(3);
    if (!AllDigits(rest)) {
      return -1;
    }
  } else if (rest != "fd") {
    return -1;
  }
  return std::stoi(base);
}

// Refuses `name` when it lies in this program's folder of descriptors
// (/dev/fd/N, /proc/self/fd/N) for a descriptor that is not open.
void RefuseClosedDescriptor(const std::string& shown, const std::string& name) {
  char* resolved = ::realpath(FolderOf(name).c_str(), nullptr);
  if (resolved == nullptr) {
    return;
  }
  const std::string folder = resolved;
  ::free(resolved);
  const int number = IsOnProc(folder) ? OwnDescriptorNumber(folder, BaseOf(name)) : -1;
  if (number >= 0) {
    Refuse(shown, "descriptor " + std::to_string(number) + " is not open");
  }
}

LinkChain FollowLinks(const std::string& name) {
  LinkChain chain;
  std::string path = name;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat entry;
    if (::lstat(path.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) {
      break;
    }
    const std::string folder = FolderOf(path);
    if (char* resolved = ::realpath(folder.c_str(), nullptr)) {
      const std::string realFolder = resolved;
      ::free(resolved);
      if (IsOnProc(realFolder)) {
        chain.throughProc = true;
        chain.ownDescriptor = OwnDescriptorNumber(realFolder, BaseOf(path));
        if (chain.ownDescriptor >= 0) {
          return chain;
        }
      }
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
      break;
    }
    target.resize(static_cast<std::size_t>(length));
    if (target.starts_with("/proc/")) {
      chain.throughProc = true;
    }
    path = target.front() == '/' ? target : folder + "/" + target;
  }
  chain.end = path;
  return chain;
}

// Creates the temporary file "<name>.doril-XXXXXX" beside the target: a new
// name chosen by mkstemp, created exclusively (an existing file or link of
// that name is never opened), with the given permission bits. A name so long
// that the suffix would pass the folder's limit on names is cut first; a name
// beyond that limit is refused.
void OpenTemporary(OutputTextFile& file, mode_t mode) {
  static constexpr std::string_view kSuffix = ".doril-XXXXXX";
  const std::string folder = FolderOf(file.name);
  const std::size_t slash = file.name.find_last_of('/');
  const std::size_t baseLength =
      slash == std::string::npos ? file.name.size() : file.name.size() - slash - 1;
  long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (nameMax <= 0) {
    nameMax = NAME_MAX;
  }
  std::string pattern = file.name;
  const std::size_t allowed = static_cast<std::size_t>(nameMax);
  if (baseLength > allowed) {
    // The rename after the runs would fail: refuse it now, before any work.
    throw FatalError("cannot create file " + Quoted(file.name) + ": its name is " +
                     std::to_string(baseLength) + " bytes long, more than the " +
                     std::to_string(allowed) + " its folder allows");
  }
  if (baseLength + kSuffix.size() > allowed) {
    pattern.resize(pattern.size() - std::min(baseLength, baseLength + kSuffix.size() - allowed));
  }
  pattern += kSuffix;
  const int descriptor = ::mkstemp(pattern.data());
  if (descriptor < 0) {
    const int code = errno;
    std::string reason = ErrorText(code);
    struct stat folderEntry;
    if (code == ENOENT && ::stat(folder.c_str(), &folderEntry) != 0) {
      reason = "its folder " + Quoted(folder) + " does not exist";
    } else if (code == ENOTDIR) {
      reason = Quoted(folder) + " is not a folder";
    }
    std::string message = "cannot create file " + Quoted(file.name) + ": " + reason;
    struct stat old;
    if (::lstat(file.name.c_str(), &old) == 0) {
      message += "; the existing file is unchanged";
    }
    throw FatalError(message);
  }
  file.descriptor = descriptor;
  file.temporaryName = pattern;
  file.temporarySlot = RegisterTemporary(pattern);
  file.inPlace = false;
  if (::fchmod(descriptor, mode) != 0) {
    FailOutput(file, ErrorText(errno));
  }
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

std::string FolderOf(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : name.substr(0, slash);
}

std::string BaseOf(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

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
  if (IsBlank(name)) {
    throw FatalError("cannot create a file: the file name is blank");
  }
  if (HasControlByte(name)) {
    throw FatalError("cannot create file " + Quoted(name) + ": the name holds a control character");
  }
  struct stat entry;
  if (::lstat(file.name.c_str(), &entry) != 0) {
    RefuseClosedDescriptor(file.name, file.name);
    OpenTemporary(file, DefaultMode());  // a new file
    return;
  }
  if (S_ISREG(entry.st_mode)) {
    OpenTemporary(file, entry.st_mode & 0777);  // a replaced file keeps its bits
    return;
  }
  if (!S_ISLNK(entry.st_mode)) {
    if (!OpenInPlace(file, entry.st_mode, false)) {
      OpenTemporary(file, DefaultMode());
    }
    return;
  }
  // A link: what it leads to decides.
  const LinkChain chain = FollowLinks(file.name);
  if (chain.ownDescriptor >= 0) {
    OpenDescriptor(file, chain.ownDescriptor);
    return;
  }
  struct stat target;
  const bool exists = ::stat(file.name.c_str(), &target) == 0;
  if (chain.throughProc) {
    // Never replaced: /dev/stdout and its kind are the system's.
    if (!exists) {
      const int code = errno;
      RefuseClosedDescriptor(file.name, chain.end);
      Refuse(file.name, ErrorText(code));
    }
    if (S_ISREG(target.st_mode) || !OpenInPlace(file, target.st_mode, true)) {
      Refuse(file.name,
             "it leads through /proc to a file that is not one of this program's descriptors");
    }
    return;
  }
  if (exists && !S_ISREG(target.st_mode) && OpenInPlace(file, target.st_mode, true)) {
    return;
  }
  // A link to a regular file, or to nothing: the link is replaced by a file
  // with the bits of the file it pointed to, never followed.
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
  ForgetTemporary(file.temporarySlot);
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
