// Running a built program in the working directory, with its standard
// streams to and from files, for tests of whole sessions and commands.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/scratch_files.h"

extern char** environ;

namespace doril::testing_support {

struct Outcome {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs `executable` (by default the program) with `arguments`, `input` as its
// standard input; its outputs go through stdout.txt and stderr.txt.
inline Outcome RunProgram(const std::vector<std::string>& arguments, const std::string& input = "",
                          const std::string& executable = DORIL_EXECUTABLE) {
  WriteFile("stdin.txt", input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "stdin.txt", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words = {executable};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  Outcome outcome;
  if (posix_spawnp(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  outcome.out = ReadFile("stdout.txt");
  outcome.err = ReadFile("stderr.txt");
  return outcome;
}

}  // namespace doril::testing_support
