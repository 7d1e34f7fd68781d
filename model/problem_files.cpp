// Problem data file and polygon vertex file.
#include "model/problem_files.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"

namespace doril {

namespace {

// Without a precision argument, std::to_chars gives the shortest decimals that read back as the
// same double, so a message shows 0.1 and not 0.1000000000000000056. The longest such text of a
// double is 24 characters, so the 32 always suffice; no terminating zero is written, hence the end
// pointer.
std::string RealText(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Stops the program over a value the problem record cannot hold.
[[noreturn]] void Refuse(const InputTextFile& file, std::string_view what, const std::string& value,
                         std::string_view reason) {
  // The line named is the last one read, so a value has to be refused before the next one is read.
  throw FatalError("file " + Quoted(file.name) + ", line " + std::to_string(file.lineNumber) +
                   ": " + std::string(what) + " " + value + " " + std::string(reason));
}

// The kinds string "i" asks for one integer; with no "r" in it there is no real to store, so that
// pointer is null. ReadReal is the mirror image.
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

// The number of vertices left once the last ones equal to the first are
// dropped (a polygon closed by repeating its first vertex).
int DropClosingVertices(const ProblemDescription& problem, int count) {
  // The comparison is exact, so a last vertex that differs from the first in its final digit
  // stays. The first vertex itself is never dropped: A B C A gives 3, and a lone A gives 1.
  while (count > 1 && problem.polygonXM[count - 1] == problem.polygonXM[0] &&
         problem.polygonYM[count - 1] == problem.polygonYM[0]) {
    --count;
  }
  return count;
}

std::string VertexText(const ProblemDescription& problem, int i) {
  std::string text = "(";
  text += RealText(problem.polygonXM[i]);
  text += ", ";
  text += RealText(problem.polygonYM[i]);
  text += ")";
  return text;
}

// Why the polygon's distinct vertices do not go once round a convex polygon,
// or "" when they do. A vertex on the straight line between its neighbours
// (within a millionth of a radian) is allowed: it changes nothing.
std::string PolygonFault(const ProblemDescription& problem) {
  // Repeated neighbours and the closing vertex must be gone before this runs: an edge of zero
  // length makes both products 0, which passes for a straight vertex and hides the turn of that
  // corner.
  const int count = problem.polygonVertexCount;
  if (count < 3) {
    return "the polygon has " + std::to_string(count) + " distinct " +
           (count == 1 ? "vertex" : "vertices") + ", fewer than 3";
  }
  constexpr double kStraight = 1e-6;  // sine of the largest turn taken for none
  const auto& x = problem.polygonXM;
  const auto& y = problem.polygonYM;
  int turnSign = 0;
  int turnsBack = -1;    // the first vertex where the edge turns straight back
  int turnsOther = -1;   // the first vertex that turns the other way
  double turning = 0.0;  // radians, summed over the vertices
  for (int i = 0; i < count; ++i) {
    const int before = (i + count - 1) % count;
    const int after = (i + 1) % count;
    const double ax = x[i] - x[before];
    const double ay = y[i] - y[before];
    const double bx = x[after] - x[i];
    const double by = y[after] - y[i];
    const double cross = ax * by - ay * bx;
    const double dot = ax * bx + ay * by;
    // The cross product is the two edge lengths times the sine of the turn, so dividing the
    // lengths out makes the test independent of the polygon's size. A tiny sine also belongs to a
    // turn of 180 degrees; the negative dot product tells that case from going straight on.
    if (std::abs(cross) <= kStraight * std::hypot(ax, ay) * std::hypot(bx, by)) {
      if (dot < 0.0 && turnsBack < 0) {
        turnsBack = i;
      }
      continue;
    }
    // Positive is a left turn, negative a right turn. The first real turn sets the direction, so
    // vertices listed clockwise and counterclockwise are both accepted.
    const int sign = cross > 0.0 ? 1 : -1;
    if (turnSign == 0) {
      turnSign = sign;
    } else if (sign != turnSign && turnsOther < 0) {
      turnsOther = i;
    }
    // The signed angle between the incoming and the outgoing edge. A square sums four turns of
    // pi/2 to 2 pi; a five-pointed star turns the same way at all five vertices, by 4 pi/5 each,
    // and sums to 4 pi. That is why the sign test alone cannot find the star and the limit of 3 pi
    // below can.
    turning += std::atan2(cross, dot);
  }
  // This comes before the turnsBack test because points on one line also turn back at their two
  // ends, and would otherwise be reported with the less fitting message.
  if (turnSign == 0) {
    return "all vertices of the polygon lie on one line";
  }
  if (turnsBack >= 0) {
    return "the polygon turns back on itself at vertex " + VertexText(problem, turnsBack);
  }
  if (turnsOther >= 0) {
    return "the polygon is not convex: it turns the other way at vertex " +
           VertexText(problem, turnsOther);
  }
  // Going once round a convex polygon turns by 2 pi; a star turns by 4 pi or more.
  if (std::abs(turning) > 3.0 * std::numbers::pi) {
    return "the edges of the polygon cross: its vertices go round it more than once";
  }
  return {};
}

// The eleven lines of the problem data file. The first value too wide for its
// field (which would be written as asterisks and could not be read back) is
// named in `refusal`; it stays empty when every value fits.
std::vector<std::string> ProblemFileLines(const ProblemDescription& problem, std::string& refusal) {
  // Only the first misfit is kept, since later calls find `refusal` filled. The field is returned
  // unchanged either way, so the lines are built to the end and the caller must look at `refusal`
  // before using them.
  const auto fit = [&](std::string field, std::string_view what, const std::string& value) {
    if (refusal.empty() && field.find('*') != std::string::npos) {
      refusal = "the " + std::string(what) + " " + value + " does not fit its field of " +
                std::to_string(field.size()) + " characters";
    }
    return field;
  };
  const auto integer = [&](int value, int width, std::string_view what) {
    return fit(FormatInteger(value, width), what, std::to_string(value));
  };
  const auto fixed = [&](double value, int width, int decimals, std::string_view what) {
    return fit(FormatFixed(value, width, decimals), what, RealText(value));
  };
  std::vector<std::string> lines;
  lines.push_back(integer(problem.historyCount, 15, "number of histories"));
  lines.push_back(integer(problem.energyBinCount, 15, "number of energy bins"));
  lines.push_back(fixed(problem.sourceEnergy, 10, 3, "source energy"));
  lines.push_back(integer(MaterialCode(problem.shieldMaterial[0]), 2, "lower shield material") +
                  Blanks(8) +
                  integer(MaterialCode(problem.shieldMaterial[1]), 2, "upper shield material"));
  // The thickness is written as entered, not as shieldThicknessCm, so one given in mean free paths
  // stays negative and is converted again when the file is read.
  lines.push_back(fixed(problem.shieldThicknessEntered[0], 10, 2, "lower shield thickness") +
                  Blanks(1) +
                  fixed(problem.shieldThicknessEntered[1], 10, 2, "upper shield thickness"));
  lines.push_back(
      fit(FormatGeneral(problem.airDensity, 12, 4), "air density", RealText(problem.airDensity)));
  lines.push_back(fixed(problem.shieldElevationM, 10, 2, "shield elevation") + Blanks(1) +
                  fixed(problem.detectorHeightM, 10, 2, "detector height"));
  lines.push_back(fixed(problem.detectorDistanceM, 10, 2, "detector distance"));
  lines.push_back(
      integer(problem.intermediateDistanceCount, 3, "number of intermediate distances"));
  lines.push_back(integer(CollimationCode(problem.collimationType), 2, "collimation type"));
  // For a polygon only the name of the vertex file is saved; neither the vertices nor the
  // half-angle derived from them go into this file.
  switch (problem.collimationType) {
    case CollimationKind::Silo:
      lines.push_back(fixed(problem.collimationHalfAngle, 10, 2, "collimation half-angle"));
      break;
    case CollimationKind::Polygon: {
      std::string name = CutText(problem.polygonFileName, kFileNameLength);
      name.resize(kFileNameLength, ' ');
      lines.push_back(name);
      break;
    }
  }
  return lines;
}

}  // namespace

void ReadPolygonVertexFile(ProblemDescription& problem) {
  ReadPolygonVertexFile(problem, problem.polygonFileName);
}

namespace {

// Needs shieldElevationM to be set already, because the half-angle at the end is computed from it.
// The vertices go straight into `problem` while they are read, so after an exception its polygon
// fields may be partly replaced; ReadProblem passes its own local record for this reason.
void ReadVertices(ProblemDescription& problem, InputTextFile& file) {
  int vertexCount = ReadInteger(file, "number of polygon vertices");
  if (vertexCount < 1) {
    Refuse(file, "number of polygon vertices", std::to_string(vertexCount), "is below 1");
  }
  // Of a longer list the first 100 vertices are read and the rest is left unread.
  if (vertexCount > kMaxPolygonVertices) {
    vertexCount = kMaxPolygonVertices;
  }
  // A vertex equal to the one before it is dropped as it is read.
  int kept = 0;
  for (int i = 0; i < vertexCount; ++i) {
    double xy[2] = {0.0, 0.0};
    ReadNumbers(file, "polygon vertex x y", nullptr, xy, "rr");
    // Compared with the last vertex kept, so a run of equal points leaves one: A A B B C is stored
    // as A B C with `kept` at 3.
    if (kept == 0 || xy[0] != problem.polygonXM[kept - 1] || xy[1] != problem.polygonYM[kept - 1]) {
      problem.polygonXM[kept] = xy[0];
      problem.polygonYM[kept] = xy[1];
      ++kept;
    }
  }
  file.stream.close();
  problem.polygonVertexCount = DropClosingVertices(problem, kept);
  const std::string fault = PolygonFault(problem);
  if (!fault.empty()) {
    throw FatalError("file " + Quoted(file.name) + ": " + fault +
                     "; the collimation must be a convex polygon with its vertices in order "
                     "around it");
  }
  // The closing copy sits just past the distinct vertices: for a square, entry 4 repeats entry 0.
  // With 100 vertices it is entry 100, which is why the arrays have one element more than
  // kMaxPolygonVertices.
  vertexCount = problem.polygonVertexCount;
  problem.polygonXM[vertexCount] = problem.polygonXM[0];
  problem.polygonYM[vertexCount] = problem.polygonYM[0];
  problem.collimationHalfAngle = PolygonHalfAngle(problem);
}

// Reads the vertex file a problem names (its name as the problem gives it).
using VertexReader = std::function<void(ProblemDescription& read, const std::string& name)>;

// Reads the values in the order in which ProblemFileLines writes them; the two have to be changed
// together. Everything goes into the local `read`, and `problem` is assigned only at the end, so
// an exception on the way leaves the caller's problem as it was.
void ReadProblem(ProblemDescription& problem, InputTextFile& file,
                 const VertexReader& readVertices) {
  ProblemDescription read;

  read.historyCount = ReadInteger(file, "number of histories");

  read.energyBinCount = ReadInteger(file, "number of energy bins");
  if (read.energyBinCount > kMaxEnergyBins) {
    Refuse(file, "number of energy bins", std::to_string(read.energyBinCount), "is above 50");
  }
  // DeriveEnergyBinEdges divides by this count, so zero and negative counts become one bin.
  if (read.energyBinCount < 1) {
    read.energyBinCount = 1;
  }

  read.sourceEnergy = ReadReal(file, "source energy");
  // Written as a negated range so that a NaN, for which both comparisons are false, is refused
  // too.
  if (!(read.sourceEnergy >= kMinBinEnergy && read.sourceEnergy <= kMaxSourceEnergy)) {
    Refuse(file, "source energy", RealText(read.sourceEnergy), "is outside 0.02 to 100 MeV");
  }

  std::int32_t materials[2] = {0, 0};
  ReadNumbers(file, "shield materials", materials, nullptr, "ii");
  // PropertiesOf indexes the material table without a check, so a code must pass MaterialFromCode
  // before it becomes a Material.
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
    // ThicknessCm returns a positive entry unchanged even for Material::None, so a thickness left
    // on an absent slab would still be subtracted in EscapePlaneHeightM.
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
  // A count of -1 would make the detector step a division by zero. The cap of 19 intermediate
  // distances, plus the final one, fills the 20 entries of detectorDistancesM.
  if (read.intermediateDistanceCount < 0) {
    Refuse(file, "number of intermediate distances", std::to_string(read.intermediateDistanceCount),
           "is negative");
  }
  if (read.intermediateDistanceCount > kMaxIntermediateDistances) {
    read.intermediateDistanceCount = kMaxIntermediateDistances;
  }

  read.collimationType = CollimationFromCode(ReadInteger(file, "collimation type"));

  switch (read.collimationType) {
    case CollimationKind::Silo:
      read.collimationHalfAngle = ReadReal(file, "collimation half-angle");
      file.stream.close();
      break;
    case CollimationKind::Polygon: {
      std::string line;
      // A failed read has not advanced the line number, so the missing line is the next one.
      if (!ReadLine(file, line)) {
        throw FatalError("file " + Quoted(file.name) + " ends before line " +
                         std::to_string(file.lineNumber + 1) + " (polygon vertex file name)");
      }
      read.polygonFileName = CutText(line, kFileNameLength);
      if (read.polygonFileName.find_first_not_of(' ') == std::string::npos) {
        throw FatalError("file " + Quoted(file.name) + ", line " + std::to_string(file.lineNumber) +
                         ": the polygon vertex file name is blank");
      }
      if (HasControlByte(read.polygonFileName)) {
        throw FatalError("file " + Quoted(file.name) + ", line " + std::to_string(file.lineNumber) +
                         ": the polygon vertex file name " + Quoted(read.polygonFileName) +
                         " holds a control character");
      }
      file.stream.close();
      // Runs after the shield elevation has been read, which the half-angle needs, and before
      // DeriveProblemQuantities, which computes the half-angle from the vertices.
      readVertices(read, read.polygonFileName);
      break;
    }
  }

  DeriveProblemQuantities(read);
  problem = read;
}

}  // namespace

// `path` is only where the vertices are read from; polygonFileName is left alone, so the name
// saved with the problem does not change.
void ReadPolygonVertexFile(ProblemDescription& problem, std::string_view path) {
  InputTextFile file;
  OpenInputFile(file, path);
  ReadVertices(problem, file);
}

void ReadPolygonVertexText(ProblemDescription& problem, std::string_view name,
                           std::string_view text) {
  InputTextFile file;
  OpenInputText(file, name, text);
  ReadVertices(problem, file);
}

// `locate`, when given, turns the vertex file name found in the problem file into the path to
// open. The problem keeps the name as it stood in the file.
void ReadProblemFile(ProblemDescription& problem, std::string_view fileName,
                     const VertexFileLocator& locate) {
  InputTextFile file;
  OpenInputFile(file, fileName);
  ReadProblem(problem, file, [&](ProblemDescription& read, const std::string& name) {
    ReadPolygonVertexFile(read, locate ? locate(name) : name);
  });
}

// `vertexText` is used only when the problem is a polygon; for a silo the vertex reader is never
// called.
void ReadProblemText(ProblemDescription& problem, std::string_view fileName, std::string_view text,
                     std::string_view vertexText) {
  InputTextFile file;
  OpenInputText(file, fileName, text);
  ReadProblem(problem, file, [&](ProblemDescription& read, const std::string& name) {
    ReadPolygonVertexText(read, name, vertexText);
  });
}

// A trial formatting whose lines are thrown away: it gives the reason WriteProblemFile would
// refuse with, or an empty string, without touching a file.
std::string ProblemFileRefusal(const ProblemDescription& problem) {
  std::string refusal;
  ProblemFileLines(problem, refusal);
  return refusal;
}

// All lines are formatted and checked before the output is opened, so a value that does not fit
// leaves any file of that name untouched. If writing a line fails, the output is abandoned and the
// same exception passed on; CloseOutputFile is reached only after every line was written.
void WriteProblemFile(const ProblemDescription& problem, std::string_view fileName) {
  std::string refusal;
  const std::vector<std::string> lines = ProblemFileLines(problem, refusal);
  if (!refusal.empty()) {
    throw FatalError("cannot save the problem in file " + Quoted(fileName) + ": " + refusal);
  }
  OutputTextFile file;
  OpenOutputFile(file, fileName);
  try {
    for (const std::string& line : lines) {
      WriteRecord(file, line);
    }
  } catch (...) {
    AbandonOutputFile(file);
    throw;
  }
  CloseOutputFile(file);
}

}  // namespace doril
