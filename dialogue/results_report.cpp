/*
 * Prints the problem and its dose table through one small sink, so that screen and file share the
 * same formatting code. A null file pointer selects the screen, and that choice also turns on the
 * leading empty lines and the pause before the table. The problem echo comes first, then one table
 * row for each detector distance, with the statistics computed from the run results as the row is
 * written. Neither the problem nor the results are changed, and the file is left open for the
 * caller.
 */
#include "dialogue/results_report.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "model/materials.h"

namespace doril {
namespace {

// Writes records either to the screen or into the file.
struct ReportSink {
  // The sink owns neither target: both must outlive it. The console is set even when the report
  // goes to a file, and is then unused by the sink.
  Console& console;
  OutputTextFile* file;

  void Record(std::string_view record) const {
    if (file != nullptr) {
      WriteRecord(*file, record);
    } else {
      WriteRecord(console, record);
    }
  }
  // Record and Text stay separate because the console and the file each have two writing
  // functions, WriteRecord and WriteTextLine. Each line of the report has to keep to its own one
  // on both targets.
  void Text(std::string_view text) const {
    if (file != nullptr) {
      WriteTextLine(*file, text);
    } else {
      WriteTextLine(console, text);
    }
  }
  void Empty(int count = 1) const {
    for (int i = 0; i < count; ++i) {
      Record("");
    }
  }
};

// The thickness in the unit in which it was entered: negative means mean free paths.
void WriteThickness(const ReportSink& sink, double entered) {
  // An entered value of -1.5 is printed as 1.50 mfp. The empty record after it belongs to the
  // thickness, so an absent shield, which skips this function, leaves no gap.
  if (entered < 0.0) {
    sink.Record(" Shield thickness (mfp) = " + FormatFixed(-entered, 8, 2));
  } else {
    sink.Record(" Shield thickness (cm) = " + FormatFixed(entered, 8, 2));
  }
  sink.Empty();
}

std::string Rule() {
  return " " + std::string(63, '-');
}

}  // namespace

void WriteResultsReport(Console& console, OutputTextFile* file, const ProblemDescription& problem,
                        const RunResults& results) {
  const ReportSink sink{console, file};
  const bool screen = file == nullptr;
  if (screen) {
    sink.Empty(21);
  }

  sink.Empty(3);
  sink.Record(std::string(20, '*') + " DORIL RESULTS " + std::string(20, '*'));
  sink.Record(" Number of histories                      = " +
              FormatInteger(problem.historyCount, 8));
  sink.Record(" Source photon energy (MeV)               = " +
              FormatFixed(problem.sourceEnergy, 8, 3));
  sink.Record(" Lower shield elevation above source (m)  = " +
              FormatFixed(problem.shieldElevationM, 8, 2));
  sink.Record(" Detector elevation above source (m)      = " +
              FormatFixed(problem.detectorHeightM, 8, 2));
  sink.Record(" Maximum source to detector distance (m)  = " +
              FormatFixed(problem.detectorDistanceM, 8, 2));
  sink.Empty();

  if (problem.shieldMaterial[0] == Material::None) {
    sink.Text("No lower (1st) shield.");
  } else {
    sink.Text(std::string("Lower (1st) Shield material = ") +
              MaterialDisplayName(problem.shieldMaterial[0]));
    WriteThickness(sink, problem.shieldThicknessEntered[0]);
  }
  if (problem.shieldMaterial[1] == Material::None) {
    sink.Text("No upper (2nd) shield.");
  } else {
    sink.Text(std::string("Upper (2nd) Shield material = ") +
              MaterialDisplayName(problem.shieldMaterial[1]));
    WriteThickness(sink, problem.shieldThicknessEntered[1]);
    sink.Text(" ");
  }

  switch (problem.collimationType) {
    case CollimationKind::Silo:
      sink.Text("Source geometry =  SILO COLLIMATION");
      sink.Record(" Collimation conical half-angle (degrees)  = " +
                  FormatFixed(problem.collimationHalfAngle, 8, 2));
      break;
    case CollimationKind::Polygon: {
      sink.Text("Source geometry = CONVEX POLYGON COLLIMATION");
      std::string countRecord = " ";
      countRecord += FormatInteger(problem.polygonVertexCount, 2);
      countRecord += " vertices: x-y coordinates are:";
      sink.Record(countRecord);
      // The record holds at most kMaxPolygonVertices vertices.
      const int vertexCount = std::min(problem.polygonVertexCount, kMaxPolygonVertices);
      // The numbers shown start at 1 and the arrays at 0, hence i - 1. The closing copy of the
      // first vertex, stored just after the last one, is not listed.
      for (int i = 1; i <= vertexCount; ++i) {
        sink.Record(Blanks(5) + "X(" + FormatInteger(i, 2) +
                    ") = " + FormatFixed(problem.polygonXM[i - 1], 8, 2) + "    Y(" +
                    FormatInteger(i, 2) + ") = " + FormatFixed(problem.polygonYM[i - 1], 8, 2));
      }
      break;
    }
  }

  // The pause lets the user read the problem echo before the table scrolls it away. A report to a
  // file must not wait for a key.
  if (screen) {
    sink.Text(" ");
    sink.Text(" ");
    WaitForEnter(console, "---> Press ENTER to see skyshine doses");
  }

  sink.Empty(2);
  sink.Record(Blanks(24) + " SKYSHINE DOSES ");
  sink.Record(Rule());
  // The first two headings end in columns 10 and 22, exactly where the numbers of the rows below
  // end; a change of a field width there needs a change here.
  sink.Record(Blanks(6) + "X(m)" + Blanks(6) + "g/cm^2" + Blanks(6) + "rad/photon" + Blanks(4) +
              "R/photon" + Blanks(8) + "+-%");
  sink.Record(Rule());
  // ComputeDoseStatistics counts distances from 1, while detectorDistancesM starts at 0. The upper
  // bound keeps k - 1 inside the array whatever DistanceCount returns.
  for (int k = 1; k <= std::min(DistanceCount(problem), kMaxDistances); ++k) {
    const DoseStatistics statistics = ComputeDoseStatistics(problem, results, k);
    // A distance that no photon reached has no relative uncertainty.
    const std::string uncertainty = statistics.meanDose == 0.0
                                        ? Blanks(7) + "n/a"
                                        : FormatFixed(statistics.relativeUncertainty, 10, 2);
    sink.Record(FormatFixed(problem.detectorDistancesM[k - 1], 10, 2) + Blanks(2) +
                FormatFixed(statistics.airMassThickness, 10, 2) + Blanks(2) +
                FormatExponent(statistics.meanDose, 13, 2) +
                FormatExponent(statistics.exposure, 13, 2) + Blanks(2) + uncertainty);
  }
  sink.Record(Rule());
  sink.Empty();
}

}  // namespace doril
