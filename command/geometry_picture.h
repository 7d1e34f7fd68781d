// A picture of a problem's geometry for the HTML report: the collimation,
// the slabs and the detectors in elevation and in plan, as inline SVG.
#pragma once

#include <string>
#include <vector>

#include "model/problem_description.h"

namespace doril {

// The lines of one <svg> element (no XML declaration) with three panels: the elevation
// through the source axis towards the detectors and the plan, both to scale,
// and the detector distances along their own axis. `id` names the element;
// `vertexFile` is the polygon's vertex file as read, shown in the plan;
// `distancesM` the detector distances, ascending.
std::vector<std::string> GeometryPictureSvg(const ProblemDescription& problem,
                                            const std::string& id, const std::string& vertexFile,
                                            const std::vector<double>& distancesM);

}  // namespace doril
