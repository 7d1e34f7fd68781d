// Files that misbehave, for tests: a disk that fills up, and a device node.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

namespace doril::testing_support {

// A failing disk: while a FileSizeLimit lives, a write that would make a
// regular file larger than the limit fails with EFBIG, for root too, as a
// full disk would make it fail. SIGXFSZ is ignored meanwhile, so the write
// returns the error instead of ending the process; programs started
// meanwhile inherit both the limit and the ignored signal.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit limit = saved_;
    limit.rlim_cur = bytes;
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool active() const { return active_; }

 private:
  struct rlimit saved_ = {};
  void (*previousHandler_)(int) = SIG_DFL;
  bool active_ = false;
};

// Makes a private character device at `path` with the numbers of the null
// device. False when that is not possible here: only root may make one, and
// not on a file system mounted without devices.
inline bool MakeNullDevice(const std::filesystem::path& path) {
  if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    return false;
  }
  const int probe = open(path.c_str(), O_WRONLY);
  if (probe < 0) {
    return false;
  }
  close(probe);
  return true;
}

}  // namespace doril::testing_support
