// doril_lbrf: computes the line-beam response of air, fits the coefficients
// of both sets for the program's evaluation rule and writes LOWGAM.DAT,
// HIGHGAM.DAT and the report tables.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/lbrf/cli/options.h"
#include "tools/lbrf/cli/tool_run.h"

int main(int argc, char** argv) {
  try {
    const doril::lbrf::Options options =
        doril::lbrf::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
      std::cout << doril::lbrf::UsageText();
      return 0;
    }
    doril::lbrf::RunTool(options);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "doril_lbrf: %s\n", e.what());
    return 1;
  }
}
