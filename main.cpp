// DORIL: gamma-ray skyshine dose from a collimated, shielded point source.
// `doril run ...` is the non-interactive command; everything else is the
// menu dialogue's command line.
#include <csignal>
#include <string_view>

#include "command/run_command.h"
#include "dialogue/main_program.h"

int main(int argc, char** argv) {
  // Under a file-size limit (ulimit -f, as batch systems set) a write past
  // the limit then fails with an error the save reports, naming the file and
  // removing its temporary file, instead of the signal ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc >= 2 && std::string_view(argv[1]) == "run") {
    return doril::RunCommandFromMain(argc - 1, argv + 1);
  }
  return doril::RunFromCommandLine(argc, argv);
}
