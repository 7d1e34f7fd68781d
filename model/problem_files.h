// The problem data file (eleven lines, written by menu option 3 and read by
// option 2) and the user-prepared polygon vertex file.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "model/problem_description.h"

namespace doril {

// Reads the problem data file `fileName` into `problem`, reads the vertex file
// it names when the collimation is not a silo, bounds the distance count above
// by 19 and the bin count below by 1, and computes every derived field. Values
// the problem record cannot hold are refused with a FatalError naming the file,
// the line and the value; so are a missing or short file and a non-number.
// `problem` is left unchanged when an error is thrown. The vertex file is
// opened by its name as it stands (in the current directory) unless `locate`
// is given, which turns the name into the path to open.
using VertexFileLocator = std::function<std::string(const std::string& polygonFileName)>;
void ReadProblemFile(ProblemDescription& problem, std::string_view fileName,
                     const VertexFileLocator& locate = {});
// The same from `text`, read as the file `fileName`; the vertex file, whatever
// its name, from `vertexText`.
void ReadProblemText(ProblemDescription& problem, std::string_view fileName, std::string_view text,
                     std::string_view vertexText);

// Writes the eleven lines of `problem` to `fileName` (created, or replaced only
// once complete). Writes nothing to the screen. A problem that
// ProblemFileRefusal refuses throws FatalError before any file is touched.
void WriteProblemFile(const ProblemDescription& problem, std::string_view fileName);

// Why the problem cannot be saved, or "" when it can: a value too wide for its
// field in the file (a thickness or distance of 10,000,000 or more, say) would
// be written as asterisks and the file could not be read back.
std::string ProblemFileRefusal(const ProblemDescription& problem);

// Reads the vertex file named by problem.polygonFileName: the vertex count
// (above 100 bounded to 100, below 1 refused) and one x y pair per line.
// Closes the vertex ring and sets collimationHalfAngle; needs shieldElevationM.
void ReadPolygonVertexFile(ProblemDescription& problem);
// The same from the file at `path` (the name kept in the problem stays as it is).
void ReadPolygonVertexFile(ProblemDescription& problem, std::string_view path);
// The same from `text`, read as the file `name`.
void ReadPolygonVertexText(ProblemDescription& problem, std::string_view name,
                           std::string_view text);

}  // namespace doril
