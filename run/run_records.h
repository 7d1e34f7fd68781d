// What a run of a problem takes and gives, whatever engine computes it: the
// settings, the progress reports, the results record, the reason a problem
// cannot be run, and the values that a run derives once from the problem.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "model/problem_description.h"
#include "skyshine/dose_integration.h"
#include "skyshine/lbrf_tables.h"

namespace doril {

struct RunSettings {
  // A progress report after every history whose running number (counted
  // across the batches) is a multiple of this; 0 or less for none.
  int progressInterval = 100;
  // When positive, a run tracks at most this many histories in all (at least
  // one per batch). Only the fuzz harness sets it, to keep runs short.
  int historyLimit = 0;
  // When set, a run of the dialogue takes its response tables from this
  // instead of reading LOWGAM.DAT and HIGHGAM.DAT with LoadLbrfTables. Only
  // the fuzz harness sets it, to parse the files it wrote once.
  std::function<void(LbrfTables&)> loadResponseTables;
  // The response evaluated: by default the fit tables alone (the dialogue's
  // doses); `doril run` chooses its set's exact table, which also gives the
  // response's uncertainty.
  ResponseChoice response;
};

// How far a run has come.
struct RunProgress {
  int historiesDone = 0;  // histories tracked so far, counted across the batches
  int historyCount = 0;   // the problem's number of histories, as entered
};

// Called with each progress report, from the thread that computes the run.
using RunProgressCallback = std::function<void(const RunProgress&)>;

// Results of a run, index K - 1 for detector distance K; only the distances
// of the problem that was run are non-zero.
struct RunResults {
  std::array<double, kMaxDistances> doseSum{};        // sum of the batch doses, rad per photon
  std::array<double, kMaxDistances> doseSquareSum{};  // sum of their squares
  // The batch doses themselves, [batch - 1][K - 1], rad per photon: runs of
  // one problem at several energies are combined batch by batch, since they
  // share a random sequence and so are not independent.
  std::array<std::array<double, kMaxDistances>, kBatchCount> batchDose{};
  // With a response table: the sum over the batches of each batch dose's
  // response error, every bin's dose times the relative uncertainty of its
  // response added up linearly (the errors of neighbouring bins are
  // correlated), rad per photon; responseErrorSum / doseSum is the relative
  // response uncertainty of the dose.
  std::array<double, kMaxDistances> responseErrorSum{};
  bool responseErrorKnown = false;
};

// Why the problem cannot be computed, as a line for the user, or an empty
// text when it can: fewer histories than batches, an air density that is not
// positive, or a detector at slant distance 0 from the top of the shield.
std::string RunRefusalReason(const ProblemDescription& problem);

// Why a problem read from a problem data file cannot be computed, or "": a
// silo half-angle not above 0 or above 180 degrees, or a negative shield
// elevation. Keyboard entry asks again above 180 and takes the rest as typed.
std::string ProblemFileRunRefusalReason(const ProblemDescription& problem);

// Why the response function cannot give the problem a finite dose, or "":
// a value at some detector distance, energy or angle that is infinite or not
// a number (an air density too thin to scale the distances, a distance
// beyond the range of numbers, coefficients that overflow).
std::string ResponseRefusalReason(const ProblemDescription& problem, const LbrfTables& tables,
                                  const ResponseChoice& choice = {});
// The same for the fit alone, read from a cache BuildResponseCache has filled
// (the run's own, so that it is built once).
std::string ResponseRefusalReason(const ProblemDescription& problem,
                                  const LbrfResponseCache& fitResponses);

// Values a run derives once from the problem.
struct RunPlan {
  double cosHalfAngle = 1.0;  // cosine of the collimation half-angle
  double coneFraction = 0.0;  // share of the isotropic emission inside the cone
  int historiesPerBatch = 0;
};

RunPlan PlanRun(const ProblemDescription& problem, const RunSettings& settings);

}  // namespace doril
