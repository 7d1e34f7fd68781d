/*
 * Formats coefficient blocks as fixed-width text and replaces files by renaming, so a failed write
 * leaves the previous target in place.
 */
#include "tools/lbrf/pipeline/coefficient_files.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace doril::lbrf {

std::string FormatCoefficientFile(const std::vector<CoefficientBlock>& blocks) {
  std::string text;
  char line[160];
  for (const CoefficientBlock& block : blocks) {
    text += block.title;
    text += '\n';
    for (std::size_t j = 0; j < block.anglesDeg.size(); ++j) {
      // The loop runs over the angles, so coefficients must have an entry for each of them.
      const FormCoefficients& f = block.coefficients[j];
      std::snprintf(line, sizeof line, "%6.1f %16.8E %16.8E %16.8E\n", block.anglesDeg[j], f.a, f.b,
                    f.c);
      text += line;
    }
  }
  return text;
}

void WriteFileAtomically(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      throw std::runtime_error("cannot create " + temporary);
    }
    out << text;
    // Flushing brings buffered write errors out before the check; the destructor would swallow
    // them. The enclosing scope then closes the stream before the rename.
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      throw std::runtime_error("cannot write " + temporary);
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw std::runtime_error("cannot replace " + path);
  }
}

}  // namespace doril::lbrf
