/*
 * Assembles the HTML report as a list of lines: the head with its style sheet, the inputs of the
 * call, a section for each problem and finally the plot. A problem's section puts its fields, its
 * inline geometry picture and its results table one after another. Text from the setup and the
 * results is escaped where it is joined to markup, since the finished strings are not escaped
 * again. The time of the report comes in as a string, so building the lines does not read the
 * clock.
 */
#include "command/html_report.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "command/geometry_picture.h"
#include "model/materials.h"

#ifndef DORIL_VERSION
// Must stay a string literal, because it is joined to neighbouring literals at compile time in the
// generator tag and in the header.
#define DORIL_VERSION "unknown"
#endif

namespace doril {
namespace {

// Screen and print: A4 pages, each problem on its own page, no table or
// picture split across pages, pictures no wider than the page.
constexpr const char* kStyle = R"(
body { font-family: sans-serif; font-size: 11pt; color: #111; max-width: 60em; margin: 1.5em auto; padding: 0 1em; }
h1 { font-size: 1.6em; margin-bottom: 0.2em; }
h2 { font-size: 1.25em; border-bottom: 1px solid #999; margin-top: 1.6em; }
h3 { font-size: 1.05em; }
p.meta { color: #444; margin-top: 0; }
table { border-collapse: collapse; margin: 0.5em 0; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }
table.results td, table.lines td { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
table.results th, table.lines th { text-align: center; }
table.results td.quality { text-align: left; }
table.fields th { background: #f0f0f0; white-space: nowrap; }
code { font-size: 0.95em; word-break: break-all; }
figure { margin: 0.8em 0; }
figcaption { font-size: 0.9em; color: #333; }
svg { max-width: 100%; height: auto; }
p.note { font-size: 0.95em; background: #f6f6f0; border-left: 3px solid #999; padding: 0.4em 0.6em; }
@page { size: A4; margin: 14mm; }
@media print {
  body { max-width: none; margin: 0; padding: 0; font-size: 10pt; }
  section.problem, section.plot { break-before: page; }
  table, figure, p.note { break-inside: avoid; }
  h2, h3 { break-after: avoid; }
}
)";

// Meant for plain text, once: markup passed through it would show up as visible tags.
std::string Html(const std::string& text) {
  return XmlText(text);
}

// A fraction as a percent with two decimals, "n/a" for NaN.
std::string PercentCell(double fraction) {
  // Takes a fraction, not a percentage: 0.0345 becomes "3.45". NaN is tested first so that a
  // missing uncertainty does not print as a number.
  return std::isnan(fraction) ? std::string("n/a") : Printed("%.2f", 100.0 * fraction);
}

// Three decimals and an exponent keep small and large doses at the same width: 0.00123 becomes
// "1.230E-03".
std::string Sci(double value) {
  return Printed("%.3E", value);
}

// A row of a two-column table of fields; `valueHtml` is markup already.
std::string FieldRow(const std::string& name, const std::string& valueHtml) {
  // Only the name is escaped here, so callers must escape any free text in the value themselves;
  // that is what lets a value hold a table, code tags or superscripts.
  return "<tr><th>" + Html(name) + "</th><td>" + valueHtml + "</td></tr>";
}

std::string SlabHtml(const ProblemDescription& problem, int slab) {
  const Material material = problem.shieldMaterial[slab];
  // Returns before the properties are looked up, so an absent slab shows neither a density nor a
  // thickness.
  if (material == Material::None) {
    return "none";
  }
  const MaterialProperties& properties = PropertiesOf(material);
  std::string text = std::string(properties.name) + ", " + Printed("%.2f", properties.density) +
                     " g/cm<sup>3</sup>, " + Printed("%.2f", problem.shieldThicknessCm[slab]) +
                     " cm";
  const double entered = problem.shieldThicknessEntered[slab];
  // A negative entry marks a thickness given in mean free paths: -2.5 is shown as "entered as 2.50
  // mean free paths". The thickness in centimetres is printed in either case, and the energy is
  // added because the length of a mean free path depends on it.
  if (entered < 0.0) {
    text += " (entered as " + Printed("%.2f", -entered) + " mean free paths at " +
            Printed("%.6g", problem.sourceEnergy) + " MeV)";
  }
  return text;
}

std::string LinesTable(const LinePlan& lines) {
  std::string text =
      "<table class=\"lines\"><tr><th>energy (MeV)</th><th>photons per decay</th></tr>";
  // Only the lines used become table rows. The skipped ones follow the table as text with their
  // reasons, so a reader can account for each line in the plan.
  for (const SourceLine& line : lines.used) {
    text += "<tr><td>" + Printed("%.7g", line.energy) + "</td><td>" + Printed("%.6g", line.yield) +
            "</td></tr>";
  }
  text += "</table>";
  for (const SkippedLine& skipped : lines.skipped) {
    text += "<br>skipped: " + Printed("%.7g", skipped.line.energy) + " MeV, " +
            Printed("%.6g", skipped.line.yield) + " photons per decay (" + Html(skipped.reason) +
            ")";
  }
  return text;
}

std::vector<std::string> InputLines(const RunSetup& setup) {
  std::vector<std::string> lines = {"<section id=\"inputs\">", "<h2>Inputs of the call</h2>",
                                    "<table class=\"fields\">"};
  std::string source = Html(setup.sourceText);
  // The table of lines belongs to a source shared by the whole call. When the problems bring their
  // own energies it is left out, and each problem's section states its energy instead.
  if (!setup.ownEnergy) {
    source += LinesTable(setup.lines);
  }
  lines.push_back(FieldRow("Source", source));
  // The activity is optional and is read only when set. Its presence also tells how the results
  // are normalised: per hour with it, otherwise per source photon or per decay, depending on
  // ownEnergy.
  lines.push_back(FieldRow(
      "Activity", setup.activity ? Html(setup.activity->text) + " = " +
                                       Sci(setup.activity->becquerels) + " Bq: results per hour"
                                 : std::string(setup.ownEnergy ? "none: results per source photon"
                                                               : "none: results per decay")));
  lines.push_back(FieldRow("Quantity", Html(std::string(QuantityTitle(setup.quantity))) + ", in " +
                                           Html(UnitLabel(setup))));
  std::string responses = Html(setup.responseSetText) + "<br>";
  // An entry without a path has no file to quote, so its note takes the place of the path and the
  // title.
  for (const ResponseSetEntry& entry : ResponseSetEntries(setup)) {
    responses += entry.path.empty() ? Html(entry.note) + "<br>"
                                    : "<code>" + Html(entry.path) + "</code>, first line: &ldquo;" +
                                          Html(entry.title) + "&rdquo;<br>";
  }
  lines.push_back(FieldRow("Response set", responses));
  lines.push_back(FieldRow("Engine", Html(EngineText(setup))));
  // A count given for the call is shown with its value; without one the row refers to the
  // problems, whose sections each print their own historyCount.
  lines.push_back(FieldRow("Histories", setup.histories
                                            ? std::to_string(*setup.histories) +
                                                  " per line (--histories), for every problem"
                                            : std::string("each problem's own, per line")));
  lines.push_back("</table>");
  lines.push_back("</section>");
  return lines;
}

std::vector<std::string> ProblemLines(const ProblemResult& result, const RunSetup& setup,
                                      std::size_t index) {
  const ProblemDescription& problem = result.problem;
  // The index counts from 0 and the heading from 1, so index 0 gives "problem-1". The id prefixes
  // those of the results table and the picture, which keeps them distinct when several problems
  // share one document.
  const std::string id = "problem-" + std::to_string(index + 1);
  std::vector<std::string> lines = {
      "<section class=\"problem\" id=\"" + id + "\">",
      "<h2>Problem " + std::to_string(index + 1) + ": " + Html(result.label) + "</h2>",
      "<table class=\"fields\">"};
  lines.push_back(FieldRow("Problem file", "<code>" + Html(result.fileName) + "</code>"));
  if (setup.ownEnergy) {
    lines.push_back(FieldRow("Source energy", Printed("%.6g", problem.sourceEnergy) +
                                                  " MeV, one photon per source particle"));
  }
  // Both branches print the same half-angle field, but only the polygon has a vertex count and a
  // vertex file to name.
  if (problem.collimationType == CollimationKind::Silo) {
    lines.push_back(FieldRow("Collimation", "silo, half-angle " +
                                                Printed("%.2f", problem.collimationHalfAngle) +
                                                " degrees from the vertical"));
  } else {
    lines.push_back(
        FieldRow("Collimation", "convex polygon of " + std::to_string(problem.polygonVertexCount) +
                                    " vertices from <code>" + Html(result.vertexPath) +
                                    "</code>, half-angle " +
                                    Printed("%.2f", problem.collimationHalfAngle) + " degrees"));
  }
  lines.push_back(
      FieldRow("Lower face of the shield",
               Printed("%.2f", problem.shieldElevationM) + " m above the source" +
                   (problem.collimationType == CollimationKind::Silo ? " (top of the silo wall)"
                                                                     : " (plane of the opening)")));
  lines.push_back(FieldRow("Lower shield", SlabHtml(problem, 0)));
  lines.push_back(FieldRow("Upper shield", SlabHtml(problem, 1)));
  lines.push_back(
      FieldRow("Air density", Printed("%.6g", problem.airDensity) + " g/cm<sup>3</sup>"));
  std::string distances;
  // The separator goes in before each distance but the first, so the list has no trailing comma
  // and stays empty for no distances.
  for (const double distanceM : AllDistances(result)) {
    if (!distances.empty()) {
      distances += ", ";
    }
    distances += Printed("%g", distanceM);
  }
  // The height is printed without its sign and the side told in words, the same way as the key of
  // the geometry picture.
  lines.push_back(
      FieldRow("Detectors", Printed("%.2f", std::abs(problem.detectorHeightM)) +
                                (problem.detectorHeightM < 0.0 ? " m below" : " m above") +
                                " the source, at " + distances + " m"));
  // The count is per line, so the number of lines is added when there are several: 200000
  // histories with 3 lines read "200000 per line (3 lines)".
  lines.push_back(
      FieldRow("Histories",
               std::to_string(problem.historyCount) + " per line" +
                   (result.lines.size() > 1 ? " (" + std::to_string(result.lines.size()) + " lines)"
                                            : std::string()) +
                   ", " + std::to_string(problem.batchCount) + " batches; " +
                   std::to_string(problem.energyBinCount) + " energy bins"));
  const std::string precision = PrecisionSummary(result, setup);
  // An empty summary leaves the row out rather than showing an empty cell.
  if (!precision.empty()) {
    lines.push_back(FieldRow("Precision", Html(precision)));
  }
  lines.push_back("</table>");
  lines.push_back("<figure>");
  // The SVG lines are markup already and go in unescaped. The id passed on yields element ids such
  // as "problem-1-geometry-plan", and the distances come from the same call as the Detectors row,
  // so text and picture agree.
  const std::vector<std::string> picture =
      GeometryPictureSvg(problem, id + "-geometry", result.vertexPath, AllDistances(result));
  lines.insert(lines.end(), picture.begin(), picture.end());
  lines.push_back("<figcaption>The geometry of " + Html(result.label) +
                  ": the collimation, the slabs and the source to scale in elevation and plan; the "
                  "detectors along their own axis.</figcaption>");
  lines.push_back("</figure>");

  const std::string unit = Html(UnitLabel(setup));
  // Decides on the extra columns for both the header and the rows; testing it in only one of them
  // would shift the table. With a single line there is nothing to split, so the columns are left
  // out.
  const bool lineColumns = !setup.ownEnergy && result.lines.size() > 1;
  lines.push_back("<h3>Results</h3>");
  lines.push_back("<table class=\"results\" id=\"" + id + "-results\">");
  std::string head = "<tr><th>distance<br>(m)</th><th>air mass<br>(g/cm<sup>2</sup>)</th><th>" +
                     Html(std::string(QuantityName(setup.quantity))) + "<br>(" + unit +
                     ")</th><th>1 sigma<br>(" + unit +
                     ")</th><th>1 sigma<br>(%)</th><th>response<br>(%)</th><th>total<br>(%)</th>"
                     "<th>statistics</th>";
  if (lineColumns) {
    // The header follows result.lines while the cells follow row.lineValues, so the two must have
    // the same order and length for each value to stand under its energy.
    for (const SourceLine& line : result.lines) {
      head += "<th>" + Printed("%.7g", line.energy) + " MeV<br>(" + unit + ")</th>";
    }
  }
  lines.push_back(head + "</tr>");
  const std::vector<ResultRow> rows = ResultRows(result, setup);
  for (const ResultRow& row : rows) {
    // The cells follow the order of the header above and must change with it. The value and its
    // standard error are in the unit of the header; the three relative uncertainties are fractions
    // that PercentCell turns into percent.
    std::string line = "<tr><td>" + Printed("%.2f", row.distanceM) + "</td><td>" +
                       Printed("%.2f", row.airMassThickness) + "</td><td>" + Sci(row.value) +
                       "</td><td>" + Sci(row.standardError) + "</td><td>" +
                       PercentCell(row.relativeUncertainty) + "</td><td>" +
                       PercentCell(row.responseRelUncertainty) + "</td><td>" +
                       PercentCell(row.totalRelUncertainty) + "</td><td class=\"quality\">" +
                       Html(QualityText(row.quality)) + "</td>";
    if (lineColumns) {
      for (const double value : row.lineValues) {
        line += "<td>" + Sci(value) + "</td>";
      }
    }
    lines.push_back(line + "</tr>");
  }
  lines.push_back("</table>");
  // The explanation is printed only when at least one row is rated poor, so a table without such a
  // row has no legend.
  if (std::any_of(rows.begin(), rows.end(),
                  [](const ResultRow& row) { return row.quality == DoseQuality::kPoor; })) {
    // The report's legend line without its mark and line end.
    std::string legend = PoorStatisticsLegend();
    // Cuts after the first colon and the space behind it, so the legend has to contain that pair:
    // "mark: text" with a line end becomes "text" after both steps.
    legend = legend.substr(legend.find(':') + 2);
    // Drops all trailing newlines. If nothing but newlines were left, find_last_not_of gives npos,
    // adding 1 wraps to 0 and the whole string is erased.
    legend.erase(legend.find_last_not_of('\n') + 1);
    lines.push_back("<p>Statistics &ldquo;poor&rdquo;: " + Html(legend) +
                    "; run more histories.</p>");
  }
  // Stands in each problem's section because it quotes that problem's own batch count. It explains
  // the columns by name, so a change to the table's columns has to be carried over here.
  lines.push_back(
      "<p class=\"note\">What the uncertainty covers: the 1 sigma columns are one "
      "standard error of the Monte Carlo through the slabs, from the spread of its " +
      std::to_string(problem.batchCount) +
      " batches. They do not include the error of the response functions "
      "themselves, nor any error of the inputs. The response column is the "
      "relative uncertainty of the response the run used (the exact table's from "
      "its nodes' statistics and interpolation; the fit's from its deviation from "
      "the table), each bin's weighted by its share of the dose and added up "
      "linearly, as the errors of neighbouring energies and angles are "
      "correlated; the total column is it and the 1 sigma in quadrature.</p>");
  lines.push_back("</section>");
  return lines;
}

}  // namespace

// The time is taken in UTC, which the trailing Z in the format states. gmtime_r fills the local
// struct instead of the static one that gmtime shares, and the 20 characters of the result fit the
// buffer with room to spare.
std::string ReportDate() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::vector<std::string> HtmlReportLines(const std::vector<ProblemResult>& results,
                                         const RunSetup& setup, const std::string& date) {
  // The fallback is used for both the title element and the heading, so neither is empty when the
  // call sets no title.
  const std::string title = setup.title.empty() ? std::string("Skyshine dose report") : setup.title;
  std::vector<std::string> lines = {
      "<!DOCTYPE html>",
      "<html lang=\"en\">",
      "<head>",
      "<meta charset=\"utf-8\">",
      "<meta name=\"generator\" content=\"DORIL " DORIL_VERSION "\">",
      "<title>" + Html(title) + "</title>",
      std::string("<style>") + kStyle + "</style>",
      "</head>",
      "<body>",
      "<header>",
      "<h1>" + Html(title) + "</h1>",
      "<p class=\"meta\">Skyshine dose of a collimated, shielded point source, computed by "
      "DORIL " DORIL_VERSION " on <time datetime=\"" +
          Html(date) + "\">" + Html(date) + "</time> (UTC).</p>",
      "</header>",
  };
  // Copies a section's lines to the end, so the order of the calls below is the order of the
  // report.
  const auto append = [&](const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
  };
  append(InputLines(setup));
  // The position in results becomes the problem's number, so the sections keep the order in which
  // the results were passed.
  for (std::size_t p = 0; p < results.size(); ++p) {
    append(ProblemLines(results[p], setup, p));
  }
  lines.push_back("<section class=\"plot\" id=\"plot\">");
  lines.push_back("<h2>Plot</h2>");
  lines.push_back("<figure>");
  // The plot is computed from all results at once and stands in its own section after the
  // problems.
  const std::vector<std::string> plot = PlotLines(results, setup);
  // The first line is dropped unseen, so PlotLines has to return at least one line and begin with
  // the declaration, which has no place inside an HTML body.
  lines.insert(lines.end(), plot.begin() + 1, plot.end());  // without the XML declaration
  lines.push_back(
      "<figcaption>The results of every problem against distance; the error bars "
      "are 1 sigma of the Monte Carlo statistics only.</figcaption>");
  lines.push_back("</figure>");
  lines.push_back("</section>");
  lines.push_back("</body>");
  lines.push_back("</html>");
  return lines;
}

}  // namespace doril
