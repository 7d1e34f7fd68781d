#include "command/run_outputs.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

namespace doril {
namespace {

namespace fs = std::filesystem;

// The file an output replaces: its folder with the links resolved, and its
// name there.
std::string EntryKey(const std::string& name) {
  const std::string base = BaseOf(name);
  std::error_code error;
  if (base.empty() || base == "." || base == "..") {
    return fs::weakly_canonical(fs::absolute(name, error), error).string();
  }
  const std::string folder = FolderOf(name);
  if (char* resolved = ::realpath(folder.c_str(), nullptr)) {
    std::string key = resolved;
    ::free(resolved);
    return (key == "/" ? "" : key) + "/" + base;
  }
  return (fs::absolute(folder, error).lexically_normal() / base).string();
}

// An exclusive advisory lock on a folder, held while the outputs replace
// their targets. A folder that cannot be opened or locked (a file system
// without locks) is passed over: the renames then go ahead unlocked.
struct FolderLock {
  int descriptor = -1;
  dev_t device = 0;
  ino_t inode = 0;
};

std::vector<FolderLock> LockFolders(const RunOutputs& outputs) {
  std::vector<FolderLock> locks;
  for (const auto& output : outputs.files) {
    if (output->file.inPlace) {
      continue;
    }
    FolderLock lock;
    lock.descriptor =
        ::open(FolderOf(output->file.name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat folder;
    if (lock.descriptor < 0) {
      continue;
    }
    if (::fstat(lock.descriptor, &folder) != 0) {
      ::close(lock.descriptor);
      continue;
    }
    lock.device = folder.st_dev;
    lock.inode = folder.st_ino;
    locks.push_back(lock);
  }
  // One lock per folder, taken in one order by every call, so that two
  // calls writing to the same folders never wait for each other in a circle.
  const auto order = [](const FolderLock& a, const FolderLock& b) {
    return std::pair(a.device, a.inode) < std::pair(b.device, b.inode);
  };
  std::sort(locks.begin(), locks.end(), order);
  std::vector<FolderLock> distinct;
  for (const FolderLock& lock : locks) {
    if (!distinct.empty() && distinct.back().device == lock.device &&
        distinct.back().inode == lock.inode) {
      ::close(lock.descriptor);
      continue;
    }
    distinct.push_back(lock);
  }
  for (const FolderLock& lock : distinct) {
    while (::flock(lock.descriptor, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  return distinct;
}

void Unlock(std::vector<FolderLock>& locks) {
  for (const FolderLock& lock : locks) {
    ::close(lock.descriptor);  // releases the lock
  }
  locks.clear();
}

// True for the null device, under any name: outputs thrown away there do not
// overwrite each other.
bool IsNullDevice(const std::string& name) {
  struct stat target {};
  struct stat null {};
  return ::stat(name.c_str(), &target) == 0 && S_ISCHR(target.st_mode) &&
         ::stat("/dev/null", &null) == 0 && target.st_rdev == null.st_rdev;
}

}  // namespace

std::vector<RunOutputName> RunOutputNames(const RunOptions& options) {
  std::vector<RunOutputName> names;
  for (const RunOutputName& output : {
           RunOutputName{"--csv", options.csvFile},
           RunOutputName{"--plot", options.plotFile},
           RunOutputName{"--html", options.htmlFile},
       }) {
    if (!output.name.empty()) {
      names.push_back(output);
    }
  }
  return names;
}

std::string SameOutputRefusal(const std::vector<RunOutputName>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = i + 1; j < names.size(); ++j) {
      if (EntryKey(names[i].name) == EntryKey(names[j].name) && !IsNullDevice(names[i].name)) {
        return names[i].option + " " + Quoted(names[i].name) + " and " + names[j].option + " " +
               Quoted(names[j].name) + " name the same file";
      }
    }
  }
  return {};
}

void OpenRunOutputs(RunOutputs& outputs, const std::vector<RunOutputName>& names,
                    const std::vector<std::string>& inputs) {
  std::error_code error;
  for (const RunOutputName& output : names) {
    for (const std::string& input : inputs) {
      if (fs::exists(output.name, error) && fs::exists(input, error) &&
          fs::equivalent(output.name, input, error)) {
        throw FatalError(output.option + " " + Quoted(output.name) + " is the input file " +
                         Quoted(input) + ", which it would replace");
      }
    }
  }
  for (const RunOutputName& output : names) {
    outputs.files.push_back(std::make_unique<RunOutput>());
    outputs.files.back()->option = output.option;
    try {
      OpenOutputFile(outputs.files.back()->file, output.name);
    } catch (const FatalError& refusal) {
      throw FatalError(output.option + ": " + refusal.what());
    }
  }
}

RunOutput* FindRunOutput(RunOutputs& outputs, std::string_view option) {
  for (const auto& output : outputs.files) {
    if (output->option == option) {
      return output.get();
    }
  }
  return nullptr;
}

void WriteRunOutput(RunOutput& output, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    WriteRecord(output.file, line);
  }
}

void CommitRunOutputs(RunOutputs& outputs) {
  for (const auto& output : outputs.files) {
    FinishOutputFile(output->file);
  }
  std::vector<FolderLock> locks = LockFolders(outputs);
  try {
    for (const auto& output : outputs.files) {
      CommitOutputFile(output->file);
    }
  } catch (...) {
    Unlock(locks);
    throw;
  }
  Unlock(locks);
}

}  // namespace doril
