/*
 * Turns computed runs and the program's response into text: tab-separated tables of coefficients
 * and curves, and a Markdown account of accuracy. The comparisons share one path, in which
 * AddDeviations collects relative deviations and counts values left out, and ShareRow condenses
 * them into table cells. The precision table works from the fit points alone, without the
 * program's response. For the open silo, the Monte Carlo values are interpolated so that the same
 * cone integral can be taken over them and over the program. Nothing is written to disk here; the
 * callers receive strings.
 */
#include "tools/lbrf/pipeline/set_report.h"

#include <cstdio>
#include <utility>

#include "model/response_grids.h"
#include "tools/lbrf/pipeline/set_plan.h"

namespace doril::lbrf {

namespace {

// Takes a copy because it sorts. An even count averages the middle two, so 1, 2, 4, 9 gives 3; an
// empty list gives 0, which lets a table row without values be printed.
double Median(std::vector<double> v) {
  if (v.empty()) {
    return 0.0;
  }
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Exact comparison suffices because grid runs take their energies from these same two lists.
bool OnGrid(double e) {
  const std::vector<double>& low = LowGridEnergies();
  const std::vector<double>& high = HighGridEnergies();
  return std::count(low.begin(), low.end(), e) + std::count(high.begin(), high.end(), e) > 0;
}

// Runs from 10 MeV on hold the angles of both grids, yet the high set counts from 15 MeV. At 12
// MeV, for example, an angle found only in the high grid is therefore rejected.
bool OnItsSet(double energy, double angle) {
  if (energy >= 15.0) {
    return std::count(lbrfHighAngles.begin(), lbrfHighAngles.end(), angle) > 0;
  }
  return std::count(lbrfLowAngles.begin(), lbrfLowAngles.end(), angle) > 0;
}

// The check runs by energy over 50-2500 m.
std::string CheckRunsTable(const ComputedRuns& checked, const ProgramResponse& program) {
  std::string md;
  md +=
      "Program (EvaluateLbrf on the written files) against the check Monte Carlo, by energy, "
      "over 50-2500 m and the grid angles of the set the program uses (values with sigma <= 5 %; "
      "the last column counts the values left out):\n\n";
  md +=
      "| E (MeV) | values | within 5 % | within 10 % | within 20 % | median | largest | left out "
      "|\n";
  md += "|---|---|---|---|---|---|---|---|\n";
  DeviationShares allCheck;
  for (std::size_t p = 0; p < checked.problems.size(); ++p) {
    const BeamProblem& problem = checked.problems[p];
    DeviationShares s;
    AddDeviations(s, problem, checked.responses[p], program, 2500.0);
    // Pools the single deviations rather than the rows, so that the median and shares of the last
    // row are those of all values together and not averages of averages.
    allCheck.deviations.insert(allCheck.deviations.end(), s.deviations.begin(), s.deviations.end());
    allCheck.unconverged += s.unconverged;
    md += "| " + FormatNumber(problem.energy) + " | " + ShareRow(s) + " |\n";
  }
  md += "| all | " + ShareRow(allCheck) + " |\n";
  return md;
}

// Every computed value over 50-2000 m and 0.1-10 MeV (fit and check runs).
std::string AllValuesTable(const ComputedRuns& fitted, const ComputedRuns& checked,
                           const ProgramResponse& program) {
  std::string md;
  DeviationShares grid, offGrid, lessConverged;
  for (const ComputedRuns* c : {&fitted, &checked}) {
    for (std::size_t p = 0; p < c->problems.size(); ++p) {
      const BeamProblem& problem = c->problems[p];
      if (problem.energy < 0.1 || problem.energy > 10.0) {
        continue;
      }
      // The energy decides between the two rows, so a value enters one of them and not both.
      AddDeviations(OnGrid(problem.energy) ? grid : offGrid, problem, c->responses[p], program,
                    2000.0);
      // Same values, but now those with sigma above kConvergedSigma and up to 20 %. In this row
      // the left-out count therefore includes the well converged values as well as the very noisy
      // ones.
      AddDeviations(lessConverged, problem, c->responses[p], program, 2000.0, kConvergedSigma, 0.2);
    }
  }
  md +=
      "\nOver 50-2000 m and 0.1-10 MeV, all computed values (fit and check runs) with sigma <= 5 "
      "%:\n\n";
  md +=
      "| energies | values | within 5 % | within 10 % | within 20 % | median | largest | left "
      "out "
      "|\n";
  md += "|---|---|---|---|---|---|---|---|\n";
  md +=
      "| grid | " + ShareRow(grid) + " |\n| between grid energies | " + ShareRow(offGrid) + " |\n";
  md += "| all, the values with sigma 5-20 % | " + ShareRow(lessConverged) + " |\n";
  return md;
}

// The share of the points `chosen` with sigma <= 3 % and <= 10 %, as a table cell.
template <typename Chosen>
std::string SigmaShareCell(const std::vector<FitPoint>& points, Chosen chosen) {
  int n = 0, good3 = 0, good10 = 0;
  for (const FitPoint& p : points) {
    if (!chosen(p)) {
      continue;
    }
    ++n;
    // Each comparison adds 0 or 1. The counts are cumulative: a sigma of 2 % raises both.
    good3 += p.relativeSigma <= 0.03;
    good10 += p.relativeSigma <= 0.10;
  }
  char cell[80];
  // Avoids dividing by zero where no point falls in the band. With 40 points, 30 within 3 % and 38
  // within 10 %, the other branch prints 75 % / 95 %.
  if (n == 0) {
    std::snprintf(cell, sizeof cell, " (not computed) |");
  } else {
    std::snprintf(cell, sizeof cell, " %.0f %% / %.0f %% |", 100.0 * good3 / n, 100.0 * good10 / n);
  }
  return cell;
}

// Statistical precision of the fit values, by distance, and far out by angle.
std::string PrecisionTable(const std::vector<FitPoint>& points) {
  using Band = std::pair<double, double>;
  std::string md;
  md +=
      "\nStatistical uncertainty of the values computed for the fit (all grid angles of the "
      "sets used at each energy): share with sigma <= 3 % and <= 10 %, by distance:\n\n";
  md +=
      "| energies | 20-300 m | 400-1000 m | 1250-2000 m | 2500-3000 m "
      "|\n|---|---|---|---|---|\n";
  // The upper energy limit is exclusive, so 15 MeV belongs to the last band, and 101 lets 100 MeV
  // in; the label is cut back to 100.
  for (const auto& [from, to] : std::vector<Band>{{0.0, 0.2}, {0.2, 15.0}, {15.0, 101.0}}) {
    md += "| " + FormatNumber(from) + "-" + FormatNumber(std::min(to, 100.0)) + " MeV |";
    // Both ends are included here. The gaps between the bands, such as 300 to 400 m, contain none
    // of the computed distances, so a new distance in a gap would be missing from this table.
    for (const auto& [lo, hi] :
         std::vector<Band>{{20, 300}, {400, 1000}, {1250, 2000}, {2500, 3000}}) {
      md += SigmaShareCell(points, [&](const FitPoint& p) {
        return p.energy >= from && p.energy < to && p.distanceM >= lo && p.distanceM <= hi;
      });
    }
    md += "\n";
  }
  md +=
      "\nAt 1250-3000 m by angle, the same shares:\n\n"
      "| energies | 0-30 deg | 30-90 deg | 90-180 deg |\n|---|---|---|---|\n";
  // Starts at 0.2 MeV, because below that DistancesFor may end the list before 1250 m.
  for (const auto& [from, to] : std::vector<Band>{{0.2, 15.0}, {15.0, 101.0}}) {
    md += "| " + FormatNumber(from) + "-" + FormatNumber(std::min(to, 100.0)) + " MeV |";
    // The upper angle is exclusive, so a point at 30 deg is counted once, in the second band.
    for (const auto& [lo, hi] : std::vector<Band>{{0, 30}, {30, 90}, {90, 180}}) {
      md += SigmaShareCell(points, [&](const FitPoint& p) {
        return p.energy >= from && p.energy < to && p.distanceM >= 1250.0 && p.angleDeg >= lo &&
               p.angleDeg < hi;
      });
    }
    md += "\n";
  }
  return md;
}

// Continuity at 15 MeV, as the program evaluates it.
std::string ContinuityLine(const ProgramResponse& program) {
  std::string md;
  std::vector<double> fine;
  for (int k = 0; k <= 360; ++k) {
    // Multiples of 0.5 are exact in binary, which the equality test against the grid angles below
    // relies on. A grid angle that is no multiple of 0.5 would not enter worstGrid.
    fine.push_back(0.5 * k);
  }
  double worstGrid = 0.0, worstAny = 0.0;
  for (double x : {100.0, 150.0, 200.0, 300.0, 400.0, 500.0, 600.0, 700.0, 850.0, 1000.0}) {
    for (double angle : fine) {
      // The two energies lie just either side of the change of set, so the ratio shows the step
      // between the sets and hardly any real change with energy. A ratio of 1.02 or 0.98 both
      // count as 2 %.
      const double jump = std::abs(program(14.9999, angle, x) / program(15.0, angle, x) - 1.0);
      worstAny = std::max(worstAny, jump);
      if (std::count(lbrfLowAngles.begin(), lbrfLowAngles.end(), angle) > 0) {
        worstGrid = std::max(worstGrid, jump);
      }
    }
  }
  char text[300];
  std::snprintf(text, sizeof text,
                "\nContinuity at 15 MeV, 100-1000 m: largest |R(14.9999 MeV) / R(15 MeV) - 1| "
                "%.2f %% at the program's angles (the low-set grid angles), %.2f %% at every "
                "0.5 degree from 0 to 180.\n",
                100 * worstGrid, 100 * worstAny);
  md += text;
  return md;
}

}  // namespace

std::string FitTable(const CoefficientSets& sets) {
  std::string fitTable = "set\tenergy_MeV\tangle_deg\ta\tb\tc\n";
  for (int s = 0; s < 2; ++s) {
    const CoefficientSet& set = s == 0 ? sets.low : sets.high;
    const std::vector<double>& grid = s == 0 ? LowGridEnergies() : HighGridEnergies();
    for (std::size_t i = 0; i < grid.size(); ++i) {
      for (std::size_t j = 0; j < set.anglesDeg.size(); ++j) {
        const FormCoefficients& f = set.coefficients[i][j];
        char line[200];
        // Nine significant digits of each coefficient, in the order of the grids: the low set
        // first, and within an energy by angle.
        std::snprintf(line, sizeof line, "%s\t%g\t%g\t%.8e\t%.8e\t%.8e\n", s == 0 ? "low" : "high",
                      grid[i], set.anglesDeg[j], f.a, f.b, f.c);
        fitTable += line;
      }
    }
  }
  return fitTable;
}

std::string CurvesTable(const ProgramResponse& program, const std::string& unit) {
  std::string curves = "energy_MeV\tangle_deg\tdistance_m\tprogram_" + unit + "\n";
  for (double e : {1.25, 6.13}) {
    for (double angle : {4.0, 25.0, 65.0, 95.0, 150.0}) {
      // An integer counter gives exact steps of 10 m with 3000 included: 300 rows per curve, 3000
      // rows for the two energies and five angles.
      for (int x = 10; x <= 3000; x += 10) {
        char line[120];
        std::snprintf(line, sizeof line, "%g\t%g\t%d\t%.6e\n", e, angle, x, program(e, angle, x));
        curves += line;
      }
    }
  }
  return curves;
}

void AddDeviations(DeviationShares& shares, const BeamProblem& problem, const BeamResponse& r,
                   const ProgramResponse& program, double xMaxM, double sigmaFrom, double sigmaTo) {
  const std::size_t nd = problem.distancesM.size();
  for (std::size_t i = 0; i < r.dose.size(); ++i) {
    // The responses lie angle by angle, with distance running fastest. With 23 distances, i = 52
    // is angle 52 / 23 = 2 and distance 52 % 23 = 6, which is 70 m in the full list.
    const double angle = problem.anglesDeg[i / nd], x = problem.distancesM[i % nd];
    // Values outside the range or at angles of the other set are passed over without being counted
    // as left out.
    if (x < 50.0 || x > xMaxM || !OnItsSet(problem.energy, angle)) {
      continue;
    }
    // Written as a negated comparison so that NaN is left out along with zero and negative
    // responses. Sigma is compared with a multiple of the response, which needs no division; the
    // lower limit is exclusive and the upper one inclusive.
    if (!(r.dose[i] > 0.0) || r.doseSigma[i] > sigmaTo * r.dose[i] ||
        r.doseSigma[i] <= sigmaFrom * r.dose[i]) {
      ++shares.unconverged;
      continue;
    }
    shares.deviations.push_back(std::abs(program(problem.energy, angle, x) / r.dose[i] - 1.0));
  }
}

std::string ShareRow(const DeviationShares& shares) {
  int within[3] = {0, 0, 0};
  for (double d : shares.deviations) {
    // The three shares are cumulative. Deviations of 0.04, 0.08, 0.15 and 0.30 give 25 %, 50 % and
    // 75 %, with a median of 11.5 % and a largest of 30 %.
    within[0] += d <= 0.05;
    within[1] += d <= 0.10;
    within[2] += d <= 0.20;
  }
  // At least 1, so that a row without values shows 0 % instead of dividing by zero.
  const double n = std::max<std::size_t>(1, shares.deviations.size());
  char text[200];
  // Seven cells in the order of the table headings after the first column; the caller adds that
  // column and the outer bars.
  std::snprintf(text, sizeof text, "%zu | %.0f %% | %.0f %% | %.0f %% | %.1f %% | %.0f %% | %d",
                shares.deviations.size(), 100 * within[0] / n, 100 * within[1] / n,
                100 * within[2] / n, 100 * Median(shares.deviations),
                shares.deviations.empty()
                    ? 0.0
                    : 100 * *std::max_element(shares.deviations.begin(), shares.deviations.end()),
                shares.unconverged);
  return text;
}

std::string AccuracyReport(const ComputedRuns& fitted, const ComputedRuns& checked,
                           const std::vector<FitPoint>& points, const ProgramResponse& program) {
  return CheckRunsTable(checked, program) + AllValuesTable(fitted, checked, program) +
         PrecisionTable(points) + ContinuityLine(program);
}

// Linear in the logarithm of the response, first along distance at the two neighbouring angles,
// then between these. Halfway between responses 8 and 2 this gives 4, not 5. The responses used
// have to be positive for the logarithm, and both grids need at least two ascending values.
double InterpolatedResponse(const BeamProblem& problem, const BeamResponse& r, double angle,
                            double distance) {
  auto bracket = [](const std::vector<double>& grid, double v, std::size_t& i, double& t) {
    // Outside the grid the edge value is used, without extrapolation. At the upper end the index
    // stays one below the last and t is 1, so that i + 1 remains a valid index.
    if (v <= grid.front()) {
      i = 0;
      t = 0.0;
    } else if (v >= grid.back()) {
      i = grid.size() - 2;
      t = 1.0;
    } else {
      // upper_bound finds the first grid value above v, and the one before it starts the interval.
      // For v = 120 between 100 and 150, t = 20 / 50 = 0.4.
      i = std::upper_bound(grid.begin(), grid.end(), v) - grid.begin() - 1;
      t = (v - grid[i]) / (grid[i + 1] - grid[i]);
    }
  };
  std::size_t ia, id;
  double ta, td;
  bracket(problem.anglesDeg, angle, ia, ta);
  bracket(problem.distancesM, distance, id, td);
  const std::size_t nd = problem.distancesM.size();
  auto ln = [&](std::size_t a, std::size_t d) { return std::log(r.dose[a * nd + d]); };
  const double v0 = ln(ia, id) + td * (ln(ia, id + 1) - ln(ia, id));
  const double v1 = ln(ia + 1, id) + td * (ln(ia + 1, id + 1) - ln(ia + 1, id));
  return std::exp(v0 + ta * (v1 - v0));
}

SiloTables OpenSiloTables(const ComputedRuns& checked, const ProgramResponse& program,
                          double heightM, const std::string& unit, bool quick) {
  SiloTables tables;
  char heightText[80];
  // The sign of the height becomes a word: -2 reads "detectors 2 m below the source". The integral
  // below receives the signed value.
  std::snprintf(heightText, sizeof heightText, "detectors %g m %s the source", std::abs(heightM),
                heightM >= 0.0 ? "above" : "below");
  tables.markdown +=
      "\nOpen 75-degree silo without shield, " + std::string(heightText) +
      ": the cone "
      "integral of the check Monte Carlo response (ln-linear between its grid angles and "
      "distances) and of the program's response, " +
      unit + " per source photon:\n\n";
  tables.markdown +=
      "| E (MeV) | x (m) | Monte Carlo | EvaluateLbrf | ratio |\n|---|---|---|---|---|\n";
  tables.table =
      "energy_MeV\tdistance_m\tcone_integral_mc_" + unit + "\tcone_integral_program_" + unit + "\n";
  for (std::size_t p = 0; p < checked.problems.size(); ++p) {
    const BeamProblem& problem = checked.problems[p];
    // Exact matches with entries of the check energies. A quick run checks 1.25 and 15 MeV, so its
    // table holds 1.25 MeV alone.
    if (problem.energy != 0.662 && problem.energy != 1.25 && problem.energy != 6.0) {
      continue;
    }
    for (double x : {100.0, 200.0, 300.0, 400.0, 500.0, 600.0, 700.0}) {
      const int steps = quick ? 30 : 600;
      // Both integrals use the same geometry and number of steps, so their ratio compares the two
      // responses and not two ways of integrating.
      const double mc = ConeIntegral(75.0, x, heightM, steps, [&](double angle, double slant) {
        return InterpolatedResponse(problem, checked.responses[p], angle, slant);
      });
      const double ev = ConeIntegral(75.0, x, heightM, steps, [&](double angle, double slant) {
        return program(problem.energy, angle, slant);
      });
      char line[200];
      std::snprintf(line, sizeof line, "%g\t%g\t%.5e\t%.5e\n", problem.energy, x, mc, ev);
      tables.table += line;
      std::snprintf(line, sizeof line, "| %g | %g | %.4e | %.4e | %.3f |\n", problem.energy, x, mc,
                    ev, ev / mc);
      tables.markdown += line;
    }
  }
  return tables;
}

}  // namespace doril::lbrf
