// Problem data file and polygon vertex file.
#include "dialogue/problem_files.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "console/console.h"

namespace doril {

namespace {

// Without a precision argument, to_chars gives the shortest text that reads back as the same
// double, so a refusal quotes 0.015 as "0.015" and not as a rounded figure. Such text takes at
// most 24 characters, so the buffer suffices. No terminating null is written, hence the string is
// built up to result.ptr.
std::string RealText(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Stops the program over a value the problem record cannot hold.
[[noreturn]] void Refuse(const InputTextFile& file, std::string_view what, const std::string& value,
                         std::string_view reason) {
  throw FatalError("file " + Quoted(file.name) + ", line " + std::to_string(file.lineNumber) +
                   ": " + std::string(what) + " " + value + " " + std::string(reason));
}

// The format "i" asks for one integer, so the array for reals may be null. ReadReal is the mirror
// image, with "r" and no integer array.
std::int32_t ReadInteger(InputTextFile& file, std::string_view what) {
  std::int32_t value = 0;
  ReadNumbers(file, what, &value, nullptr, "i");
  return value;
}

double ReadReal(InputTextFile& file, std::string_view what) {
  double value = 0.0;
  ReadNumbers(file, what, nullptr, &value, "r");
  return value;
}

}  // namespace

// Takes the file name from the record and fills in its vertices and half-angle in place. An error
// halfway leaves the record partly changed, which does no harm to ReadProblemFile because it
// passes a local copy.
void ReadPolygonVertexFile(ProblemDescription& problem) {
  InputTextFile file;
  OpenInputFile(file, problem.polygonFileName);
  int vertexCount = ReadInteger(file, "number of polygon vertices");
  // At least one vertex must exist, since the first one is copied to the end below. A count that
  // is too large is not refused but cut to the limit, and the vertices beyond it are left unread.
  if (vertexCount < 1) {
    Refuse(file, "number of polygon vertices", std::to_string(vertexCount), "is below 1");
  }
  if (vertexCount > kMaxPolygonVertices) {
    vertexCount = kMaxPolygonVertices;
  }
  problem.polygonVertexCount = vertexCount;
  for (int i = 0; i < vertexCount; ++i) {
    double xy[2] = {0.0, 0.0};
    ReadNumbers(file, "polygon vertex x y", nullptr, xy, "rr");
    problem.polygonXM[i] = xy[0];
    problem.polygonYM[i] = xy[1];
  }
  file.stream.close();
  // The first vertex is repeated after the last, so that side i runs from vertex i to i + 1 even
  // for the last side. With 4 vertices, index 4 equals index 0. The arrays therefore need one
  // element more than kMaxPolygonVertices.
  problem.polygonXM[vertexCount] = problem.polygonXM[0];
  problem.polygonYM[vertexCount] = problem.polygonYM[0];
  problem.collimationHalfAngle = PolygonHalfAngle(problem);
}

// Everything is read into a local record that is copied to the caller's only at the very end. When
// any check or read throws, the caller's problem keeps its former contents.
void ReadProblemFile(ProblemDescription& problem, std::string_view fileName) {
  ProblemDescription read;
  InputTextFile file;
  OpenInputFile(file, fileName);

  read.historyCount = ReadInteger(file, "number of histories");

  read.energyBinCount = ReadInteger(file, "number of energy bins");
  // Too many bins stop the program, while zero or a negative number is raised to 1. The 50 in the
  // message is written out by hand and has to follow kMaxEnergyBins if that changes.
  if (read.energyBinCount > kMaxEnergyBins) {
    Refuse(file, "number of energy bins", std::to_string(read.energyBinCount), "is above 50");
  }
  if (read.energyBinCount < 1) {
    read.energyBinCount = 1;
  }

  read.sourceEnergy = ReadReal(file, "source energy");
  // Both limits are accepted. The condition is stated as a negated range so that a NaN, for which
  // every comparison is false, is refused as well.
  if (!(read.sourceEnergy >= kMinBinEnergy && read.sourceEnergy <= kMaxSourceEnergy)) {
    Refuse(file, "source energy", RealText(read.sourceEnergy), "is outside 0.02 to 100 MeV");
  }

  std::int32_t materials[2] = {0, 0};
  ReadNumbers(file, "shield materials", materials, nullptr, "ii");
  for (int slab = 0; slab < 2; ++slab) {
    const std::optional<Material> material = MaterialFromCode(materials[slab]);
    if (!material) {
      Refuse(file, slab == 0 ? "lower shield material" : "upper shield material",
             std::to_string(materials[slab]), "is outside 0 to " + std::to_string(kMaterialCount));
    }
    read.shieldMaterial[slab] = *material;
  }

  double thicknesses[2] = {0.0, 0.0};
  ReadNumbers(file, "shield thicknesses", nullptr, thicknesses, "rr");
  for (int slab = 0; slab < 2; ++slab) {
    // This check relies on the materials having been converted above. With lower material 0 and
    // lower thickness 5 the file is refused, since the thickness would otherwise be silently
    // ignored. A negative thickness is accepted as mean free paths and stored with its sign.
    if (read.shieldMaterial[slab] == Material::None && thicknesses[slab] != 0.0) {
      Refuse(file, slab == 0 ? "lower shield thickness" : "upper shield thickness",
             RealText(thicknesses[slab]), "is given for an absent shield (material 0)");
    }
    read.shieldThicknessEntered[slab] = thicknesses[slab];
  }

  read.airDensity = ReadReal(file, "air density");

  double elevationsM[2] = {0.0, 0.0};
  ReadNumbers(file, "shield elevation and detector height", nullptr, elevationsM, "rr");
  read.shieldElevationM = elevationsM[0];
  read.detectorHeightM = elevationsM[1];

  read.detectorDistanceM = ReadReal(file, "detector distance");

  read.intermediateDistanceCount = ReadInteger(file, "number of intermediate distances");
  // A negative count is refused, but one above the limit is quietly reduced to it; zero is valid.
  if (read.intermediateDistanceCount < 0) {
    Refuse(file, "number of intermediate distances", std::to_string(read.intermediateDistanceCount),
           "is negative");
  }
  if (read.intermediateDistanceCount > kMaxIntermediateDistances) {
    read.intermediateDistanceCount = kMaxIntermediateDistances;
  }

  read.collimationType = CollimationFromCode(ReadInteger(file, "collimation type"));

  // The last record depends on the collimation type: a half-angle for a silo, or the name of the
  // vertex file for a polygon, whose half-angle is then computed from the vertices.
  switch (read.collimationType) {
    case CollimationKind::Silo:
      read.collimationHalfAngle = ReadReal(file, "collimation half-angle");
      file.stream.close();
      break;
    case CollimationKind::Polygon: {
      std::string line;
      // The number of the missing line is one past the last line read, hence the + 1.
      if (!ReadLine(file, line)) {
        throw FatalError("file " + Quoted(file.name) + " ends before line " +
                         std::to_string(file.lineNumber + 1) + " (polygon vertex file name)");
      }
      read.polygonFileName = CutText(line, kFileNameLength);
      // An empty line and a line of blanks both end up here, before an attempt to open a file
      // without a name.
      if (read.polygonFileName.find_first_not_of(' ') == std::string::npos) {
        throw FatalError("file " + Quoted(file.name) + ", line " + std::to_string(file.lineNumber) +
                         ": the polygon vertex file name is blank");
      }
      file.stream.close();
      ReadPolygonVertexFile(read);
      break;
    }
  }

  // The derived quantities are worked out once all entered values are in place, so the caller
  // receives a complete record.
  DeriveProblemQuantities(read);
  problem = read;
}

// The records must keep the order and number of values that ReadProblemFile expects. Fixed
// decimals round what is saved: a source energy of 0.6617 becomes 0.662. For a polygon only the
// file name is stored, so the vertex file must still exist when the problem is read again.
void WriteProblemFile(const ProblemDescription& problem, std::string_view fileName) {
  OutputTextFile file;
  OpenOutputFile(file, fileName);
  try {
    WriteRecord(file, FormatInteger(problem.historyCount, 15));
    WriteRecord(file, FormatInteger(problem.energyBinCount, 15));
    WriteRecord(file, FormatFixed(problem.sourceEnergy, 10, 3));
    WriteRecord(file, FormatInteger(MaterialCode(problem.shieldMaterial[0]), 2) + Blanks(8) +
                          FormatInteger(MaterialCode(problem.shieldMaterial[1]), 2));
    // The separate blank keeps the two numbers apart even when the second fills its field, as
    // 1234567.89 does with its 10 characters.
    WriteRecord(file, FormatFixed(problem.shieldThicknessEntered[0], 10, 2) + Blanks(1) +
                          FormatFixed(problem.shieldThicknessEntered[1], 10, 2));
    WriteRecord(file, FormatGeneral(problem.airDensity, 12, 4));
    WriteRecord(file, FormatFixed(problem.shieldElevationM, 10, 2) + Blanks(1) +
                          FormatFixed(problem.detectorHeightM, 10, 2));
    WriteRecord(file, FormatFixed(problem.detectorDistanceM, 10, 2));
    WriteRecord(file, FormatInteger(problem.intermediateDistanceCount, 3));
    WriteRecord(file, FormatInteger(CollimationCode(problem.collimationType), 2));
    switch (problem.collimationType) {
      case CollimationKind::Silo:
        WriteRecord(file, FormatFixed(problem.collimationHalfAngle, 10, 2));
        break;
      case CollimationKind::Polygon: {
        std::string name = CutText(problem.polygonFileName, kFileNameLength);
        name.resize(kFileNameLength, ' ');
        WriteRecord(file, name);
        break;
      }
    }
  } catch (...) {
    // An error while writing gives up the file and then goes on to the caller unchanged.
    // CloseOutputFile is reached only after all records were written, and a failed open has
    // nothing to abandon.
    AbandonOutputFile(file);
    throw;
  }
  CloseOutputFile(file);
}

}  // namespace doril
