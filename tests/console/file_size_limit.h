// A failing disk for tests: while a FileSizeLimit lives, a write that would
// make a regular file larger than the limit fails with EFBIG, for root too,
// as a full disk would make it fail. SIGXFSZ is ignored meanwhile, so the
// write returns the error instead of ending the process; programs started
// meanwhile inherit both the limit and the ignored signal.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace doril::testing_support {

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

}  // namespace doril::testing_support
