// A source of several gamma lines: one run of the problem per line, at the
// line's energy, combined with the lines' yields.
#pragma once

#include <vector>

#include "model/problem_description.h"
#include "run/run_records.h"

namespace doril {

// One gamma line of a source.
struct SourceLine {
  double energy = 0.0;  // MeV
  double yield = 0.0;   // photons per decay (per source particle)
};

// The problem with its source at `energy` (MeV): the energy bin edges are
// derived again up to that energy; the slab thicknesses keep their
// centimetres, so a slab entered in mean free paths keeps the thickness those
// paths have at the problem's own energy. At the problem's own energy the
// result equals the problem.
ProblemDescription ProblemAtEnergy(const ProblemDescription& problem, double energy);

// The yield-weighted sum of the runs of one problem at the energies of
// `lines` (runs[i] belongs to lines[i]), rad per decay. The runs share the
// random sequence (each starts it afresh), so they are correlated: the sum is
// formed batch by batch, and doseSum and doseSquareSum are those of the
// weighted batch sums, whose spread gives the uncertainty. One line of yield
// 1 gives its run's results bit for bit.
RunResults CombineLineRuns(const ProblemDescription& problem, const std::vector<SourceLine>& lines,
                           const std::vector<RunResults>& runs);

}  // namespace doril
