// Writing the coefficient files read by the program (one block per energy:
// a title line, then one "angle a b c" line per angle) and the report tables.
#pragma once

#include <string>
#include <vector>

#include "tools/lbrf/fit/response_fit.h"

namespace doril::lbrf {

struct CoefficientBlock {
  std::string title;
  std::vector<double> anglesDeg;
  std::vector<FormCoefficients> coefficients;  // one per angle
};

// The text of a coefficient file for the given blocks.
std::string FormatCoefficientFile(const std::vector<CoefficientBlock>& blocks);

// Writes `text` to `path` through a temporary file beside it, renamed over
// the target only when complete. Throws std::runtime_error naming the file.
void WriteFileAtomically(const std::string& path, const std::string& text);

}  // namespace doril::lbrf
