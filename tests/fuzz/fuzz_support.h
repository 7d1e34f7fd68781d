// Helpers for the fuzz targets: a private working directory made once per
// process, the files each input starts with, and response-function files
// that load.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace doril::fuzzing {

// The folder that holds the private directory: the current directory when it
// lies in memory (tmpfs), otherwise /dev/shm when there is one. The targets
// write and read files for every input; on a disk file system the creations,
// removals and syncs cost more than the code under test.
inline std::filesystem::path ScratchParent() {
  const std::filesystem::path current = std::filesystem::current_path();
  struct statfs where {};
  if (statfs(current.c_str(), &where) == 0 && where.f_type == TMPFS_MAGIC) {
    return current;
  }
  const std::filesystem::path shm = "/dev/shm";
  if (statfs(shm.c_str(), &where) == 0 && where.f_type == TMPFS_MAGIC &&
      access(shm.c_str(), W_OK | X_OK) == 0) {
    return shm;
  }
  return current;
}

// Makes a fresh directory inside ScratchParent() the working directory of the
// process (on the first call only), and removes it when the process exits
// normally. libFuzzer ends with _Exit after a crash or a timeout, which
// leaves the directory behind: the runner starts each target in a scratch
// directory in memory of its own that it removes afterwards.
inline const std::filesystem::path& PrivateDirectory() {
  // Never destroyed: the exit handler below still needs it.
  static const std::filesystem::path* const directory = [] {
    std::string pattern = (ScratchParent() / "doril-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::filesystem::current_path(pattern);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::current_path(PrivateDirectory().parent_path(), ignored);
      std::filesystem::remove_all(PrivateDirectory(), ignored);
    });
    return new std::filesystem::path(pattern);
  }();
  return *directory;
}

inline void WriteFile(const std::string& name, std::string_view text) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) {
    std::perror(name.c_str());
    std::abort();
  }
}

// The names in the private directory, and whether each is a directory.
// Cheaper than std::filesystem's iterator, which the targets would otherwise
// run twice for every input.
inline std::vector<std::pair<std::string, bool>> PrivateDirectoryEntries() {
  std::vector<std::pair<std::string, bool>> entries;
  DIR* const directory = opendir(PrivateDirectory().c_str());
  if (directory == nullptr) {
    std::perror("opendir");
    std::abort();
  }
  while (const dirent* entry = readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      entries.emplace_back(name, entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN);
    }
  }
  closedir(directory);
  return entries;
}

// Removes everything in the private directory, so that no input sees the
// files an earlier input left behind.
inline void ClearPrivateDirectory() {
  for (const auto& [name, folder] : PrivateDirectoryEntries()) {
    const std::filesystem::path path = PrivateDirectory() / name;
    if (folder) {
      std::filesystem::remove_all(path);
    } else if (unlink(path.c_str()) != 0) {
      std::perror(path.c_str());
      std::abort();
    }
  }
}

// What tells a file apart from one written later in its place: the program
// replaces a file by renaming a new one over it (a new inode), and any write
// changes the times.
struct FileIdentity {
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
};

inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.inode == b.inode && a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
         a.modified.tv_nsec == b.modified.tv_nsec && a.changed.tv_sec == b.changed.tv_sec &&
         a.changed.tv_nsec == b.changed.tv_nsec;
}

// The identity of the regular file `name` (not a link), or none.
inline std::optional<FileIdentity> IdentityOf(const std::string& name) {
  struct stat status {};
  if (lstat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return FileIdentity{status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

// The files an input starts with (names in the private directory and their
// contents), and the identities of the files as last written.
struct StartingFiles {
  std::vector<std::pair<std::string, std::string>> contents;
  std::vector<std::optional<FileIdentity>> written;
  // The number of entries in the private directory, when a target has just
  // listed it after an input: the next StartWith need not list it again.
  std::optional<std::size_t> entriesListed;
};

// The starting file `name`'s text while the file is still the one written
// last; none when an input has changed or replaced it.
inline std::optional<std::string_view> UnchangedText(const StartingFiles& files,
                                                     std::string_view name) {
  for (std::size_t i = 0; i < files.contents.size() && i < files.written.size(); ++i) {
    if (files.contents[i].first == name && files.written[i] &&
        IdentityOf(files.contents[i].first) == files.written[i]) {
      return files.contents[i].second;
    }
  }
  return std::nullopt;
}

// Leaves the private directory holding exactly the starting files, so that no
// input sees what an earlier one left. Most inputs change nothing there: the
// files are removed and written afresh only when the directory holds another
// entry or a file is not the one written last.
inline void StartWith(StartingFiles& files) {
  const std::size_t entries =
      files.entriesListed ? *files.entriesListed : PrivateDirectoryEntries().size();
  files.entriesListed.reset();
  bool same = files.written.size() == files.contents.size() && entries == files.contents.size();
  for (std::size_t i = 0; same && i < files.contents.size(); ++i) {
    same = files.written[i] && IdentityOf(files.contents[i].first) == files.written[i];
  }
  if (same) {
    return;
  }
  ClearPrivateDirectory();
  files.written.clear();
  for (const auto& [name, text] : files.contents) {
    WriteFile(name, text);
    files.written.push_back(IdentityOf(name));
  }
}

// Splits the input at its first NUL byte: the part before it and the part after.
inline void SplitAtNul(std::string_view input, std::string_view& first, std::string_view& second) {
  const std::size_t at = input.find('\0');
  if (at == std::string_view::npos) {
    first = input;
    second = {};
  } else {
    first = input.substr(0, at);
    second = input.substr(at + 1);
  }
}

// Every '/' becomes '_': file names taken from fuzz input then stay plain
// names inside the private directory (no absolute paths, no "../x", no
// devices such as /dev/stdin).
inline std::string WithoutSlashes(std::string_view input) {
  std::string text(input);
  for (char& c : text) {
    if (c == '/') {
      c = '_';
    }
  }
  return text;
}

// A response-function file with every coefficient 0: `blocks` blocks of a
// title line and `angles` groups "phi a b c", one group per line.
inline std::string ZeroCoefficientFile(int blocks, int angles) {
  std::string text;
  for (int i = 1; i <= blocks; ++i) {
    text += "block " + std::to_string(i) + "\n";
    for (int j = 1; j <= angles; ++j) {
      text += std::to_string(j) + ". 0. 0. 0.\n";
    }
  }
  return text;
}

// Response files with every coefficient 0 (each response is then 1 times its
// energy and density factors) as LOWGAM.DAT and HIGHGAM.DAT, a square vertex
// file poly.txt, and the exact response table doril run reads beside them
// (lbrf-table.tsv: two energies, angles and distances spanning the program's
// range).
inline StartingFiles ZeroResponsesAndSquare() {
  StartingFiles files;
  files.contents = {{"LOWGAM.DAT", ZeroCoefficientFile(15, 20)},
                    {"HIGHGAM.DAT", ZeroCoefficientFile(5, 17)},
                    {"poly.txt", "4\n10 10\n-10 10\n-10 -10\n10 -10\n"},
                    {"lbrf-table.tsv",
                     "# fuzz table\ninterpolation_rel_error 0.01 0.01\n"
                     "energy_MeV angle_deg distance_m response rel_uncertainty\n"
                     "0.02 0.5 10 1e-18 0.01\n0.02 0.5 3000 1e-30 0.5\n"
                     "0.02 170 10 1e-19 0.02\n0.02 170 3000 1e-32 0.5\n"
                     "100 0.5 10 1e-17 0.01\n100 0.5 3000 1e-24 0.2\n"
                     "100 170 10 1e-18 0.02\n100 170 3000 1e-26 0.3\n"}};
  return files;
}

}  // namespace doril::fuzzing
