// The HTML report of `doril run`: one self-contained file (inline CSS and
// SVG, no scripts, nothing fetched) that a reviewer can read in a browser and
// print to PDF as it stands.
#pragma once

#include <string>
#include <vector>

#include "command/run_results.h"

namespace doril {

// The present time in UTC, ISO 8601: 2027-01-02T14:05:09Z.
std::string ReportDate();

// The lines of the report: title, date, version, every input, a geometry
// picture and the results table of each problem, what the uncertainties
// cover, and the plot.
std::vector<std::string> HtmlReportLines(const std::vector<ProblemResult>& results,
                                         const RunSetup& setup, const std::string& date);

}  // namespace doril
