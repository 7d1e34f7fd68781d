// Helpers for the fuzz targets: a private working directory made once per
// process, files written into it, and response-function files that load.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace doril::fuzzing {

// Makes a fresh directory inside the current one the working directory of the
// process (on the first call only), and removes it when the process exits
// normally. libFuzzer often ends with _Exit, so the runner starts each target
// in a scratch directory of its own that it removes afterwards.
inline const std::filesystem::path& PrivateDirectory() {
  // Never destroyed: the exit handler below still needs it.
  static const std::filesystem::path* const directory = [] {
    std::string pattern = (std::filesystem::current_path() / "doril-fuzz-XXXXXX").string();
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

// Removes everything in the private directory, so that no input sees the
// files an earlier input left behind.
inline void ClearPrivateDirectory() {
  for (const auto& entry : std::filesystem::directory_iterator(PrivateDirectory())) {
    std::filesystem::remove_all(entry.path());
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
// energy and density factors) as LOWGAM.DAT and HIGHGAM.DAT, and a square
// vertex file poly.txt, in the current directory.
inline void WriteZeroResponsesAndSquare() {
  static const std::string low = ZeroCoefficientFile(15, 20);
  static const std::string high = ZeroCoefficientFile(5, 17);
  WriteFile("LOWGAM.DAT", low);
  WriteFile("HIGHGAM.DAT", high);
  // The exact response table doril run reads beside them: two energies,
  // angles and distances spanning the program's range.
  WriteFile("lbrf-table.tsv",
            "# fuzz table\ninterpolation_rel_error 0.01 0.01\n"
            "energy_MeV angle_deg distance_m response rel_uncertainty\n"
            "0.02 0.5 10 1e-18 0.01\n0.02 0.5 3000 1e-30 0.5\n"
            "0.02 170 10 1e-19 0.02\n0.02 170 3000 1e-32 0.5\n"
            "100 0.5 10 1e-17 0.01\n100 0.5 3000 1e-24 0.2\n"
            "100 170 10 1e-18 0.02\n100 170 3000 1e-26 0.3\n");
}

}  // namespace doril::fuzzing
