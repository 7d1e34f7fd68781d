/*
 * Turns the results of the runs into the texts a call shows: the report, its warnings, the CSV
 * lines and the SVG plot. ResultRows is the centre: it makes one row per distance out of the batch
 * sums, and the dose table, the summary, the CSV, the plot and QualityWarning read those rows,
 * worked out anew at each call. A ratio that is not known travels through the rows as NaN and
 * turns into words or an empty field only where it is printed. Nothing here writes to a file or
 * the terminal or keeps state between calls; the functions return strings or lines and leave the
 * output to their caller.
 */
#include "command/run_results.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "console/console.h"
#include "model/materials.h"
#include "run/dose_statistics.h"

#ifndef DORIL_VERSION
// Must be a string literal, since ReportHead joins it to the literals beside it at compile time.
#define DORIL_VERSION "unknown"
#endif

namespace doril {

// The format must take exactly one double. snprintf never writes past the buffer; the %g and %E
// forms used in this file stay far below its 64 characters.
std::string Printed(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

namespace {

std::string Fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// Three significant digits in exponent form: 1.23E-04.
std::string Sci(double value) {
  return Printed("%.2E", value);
}

// Pads with blanks on the left by default, so that numbers line up at the right; `right` false
// puts the blanks behind the text. The width counts bytes, and a text already that wide comes back
// whole: it is never cut, but it pushes the columns after it along.
std::string Padded(std::string text, std::size_t width, bool right = true) {
  if (text.size() >= width) {
    return text;
  }
  const std::string blanks(width - text.size(), ' ');
  return right ? blanks + text : text + blanks;
}

// "Label           value": the labels of the report line up in 17 columns.
std::string Field(std::string_view label, const std::string& value) {
  // A label of 17 bytes or more would run straight into its value, because Padded adds no blank to
  // a text that fills the width.
  return Padded(std::string(label), 17, false) + value + "\n";
}

// A further line under a Field: the 17 blanks stand where the label would be and must follow the
// width used in Field.
std::string Continued(const std::string& value) {
  return std::string(17, ' ') + value + "\n";
}

// What a distance without any dose shows instead of its value and error, and
// the mark of a distance whose statistics are poor.
constexpr std::string_view kNoDoseText = "no photon escaped";
// Shown in the tables and explained by PoorLegend and QualityWarning, which all take it from here.
// DoseRowText subtracts its size from a column 9 wide, so it has to stay short.
constexpr std::string_view kPoorMark = "*";

std::string PoorMark(const ResultRow& row) {
  return std::string(row.quality == DoseQuality::kPoor ? kPoorMark : "");
}

// The one-word names of the CSV's quality column. QualityText, for readers, replaces "none" by the
// longer kNoDoseText.
std::string QualityName(DoseQuality quality) {
  switch (quality) {
    case DoseQuality::kOk:
      return "ok";
    case DoseQuality::kPoor:
      return "poor";
    case DoseQuality::kNone:
      return "none";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new quality is not handled.
  return "ok";
}

// The limits are printed from the constants themselves, so the legend follows a change of either:
// a limit of 0.1 reads "10 %".
std::string PoorLegend() {
  return std::string(kPoorMark) + " poor statistics: a relative error above " +
         Fixed(kPoorRelativeError * 100.0, 0) + " % or one batch holding more than " +
         Fixed(kPoorBatchShare * 100.0, 0) + " % of the dose\n";
}

bool AnyQuality(const std::vector<ResultRow>& rows, DoseQuality quality) {
  return std::any_of(rows.begin(), rows.end(),
                     [&](const ResultRow& row) { return row.quality == quality; });
}

// Takes a fraction and gives the number without a percent sign, which the column headings carry:
// 0.0312 becomes "3.12". NaN, the mark of an unknown ratio, becomes "n/a".
std::string Percent(double fraction) {
  return std::isnan(fraction) ? "n/a" : Fixed(fraction * 100.0, 2);
}

std::string Percent(const ResultRow& row) {
  return Percent(row.relativeUncertainty);
}

// The CSV keeps the fraction itself at full precision, not a percentage, and leaves the field
// empty for NaN, so that a column holds numbers or nothing.
std::string CsvFraction(double fraction) {
  return std::isnan(fraction) ? "" : ExactText(fraction);
}

std::string LineEnergy(double energy) {
  return Printed("%.7g", energy) + " MeV";
}

// `slab` is 0 for the lower shield and 1 for the upper one. The return for Material::None comes
// before PropertiesOf, so no properties are looked up for an absent slab.
std::string SlabText(const ProblemDescription& problem, int slab) {
  const Material material = problem.shieldMaterial[slab];
  if (material == Material::None) {
    return "none";
  }
  const MaterialProperties& properties = PropertiesOf(material);
  std::string text = std::string(properties.name) + ", " + Fixed(properties.density, 2) +
                     " g/cm3, " + Fixed(problem.shieldThicknessCm[slab], 2) + " cm";
  const double entered = problem.shieldThicknessEntered[slab];
  // A negative entry means the thickness was given in mean free paths, with the sign as the flag:
  // -2.5 is shown as "2.50 mean free paths". The centimetres printed before it are the thickness
  // in the problem record, one value for all lines of the source.
  if (entered < 0.0) {
    text += " (" + Fixed(-entered, 2) + " mean free paths at the problem's " +
            Printed("%.6g", problem.sourceEnergy) + " MeV, kept for every line)";
  }
  return text;
}

// One indented row per source line, the numbers padded to 11 and 10 columns so that energies and
// yields stand under each other.
std::string LinesText(const std::vector<SourceLine>& lines) {
  std::string text;
  for (const SourceLine& line : lines) {
    text += Continued(Padded(Printed("%.7g", line.energy), 11) + " MeV  " +
                      Padded(Printed("%.6g", line.yield), 10) + " photons per decay");
  }
  return text;
}

}  // namespace

// Escapes a text for use in SVG elements and quoted attributes. The plot's titles, labels and
// curve names go through here, and a control character, tab and line end included, becomes '?', as
// XML 1.0 forbids most of them.
std::string XmlText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c < 0x20 || c == 0x7F) {
      out += '?';
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // The lead byte tells how many bytes the character takes. A continuation byte standing alone
      // (0x80 to 0xBF) and the leads 0xC0 and 0xC1 get 0 and end as '?'.
      const int length = c >= 0xF0 && c <= 0xF4   ? 4
                         : c >= 0xE0              ? 3
                         : c >= 0xC2 && c <= 0xDF ? 2
                                                  : 0;
      bool valid = length > 0 && i + length <= text.size();
      for (int k = 1; valid && k < length; ++k) {
        valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      }
      if (valid) {
        out.append(text.substr(i, length));
        // One less than the length, since the loop's own ++i steps over the last byte.
        i += length - 1;
      } else {
        out += '?';
      }
    }
  }
  return out;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter counts
// once. The legend's width and Shortened depend on characters, not bytes.
std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  }
  return count;
}

namespace {

// A CSV field: quoted when it holds a comma, a quote or a line end.
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    return std::string(text);
  }
  // A quote inside the field is doubled: a"b becomes "a""b". Commas and line ends stay as they are
  // within the outer quotes.
  std::string quoted = "\"";
  for (const char c : text) {
    quoted += c;
    if (c == '"') {
      quoted += '"';
    }
  }
  return quoted + "\"";
}

// Columns per source line make sense only when the source has several lines; a problem run at its
// own energy has none. DoseTable and CsvLines both ask here, so heading and values appear or
// vanish together.
bool HasLineColumns(const RunSetup& setup) {
  return !setup.ownEnergy && setup.lines.used.size() > 1;
}

// Compares the distances exactly, number by number and in order. An empty list gives true without
// touching front().
bool SameDistances(const std::vector<ProblemResult>& results) {
  for (const ProblemResult& result : results) {
    if (AllDistances(result) != AllDistances(results.front())) {
      return false;
    }
  }
  return true;
}

// A step of 1, 2 or 5 times a power of ten, near a fifth of `span`.
double TickStep(double span) {
  // `span` must be above zero for the logarithm. A span of 1600 gives raw 320 and decade 100; 100
  // and 200 are too small, so the step is 500. With a raw of 860 none of the three factors
  // suffices and the step is the next decade, 1000.
  const double raw = span / 5.0;
  const double decade = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * decade >= raw) {
      return factor * decade;
    }
  }
  return 10.0 * decade;
}

// A value the plot shows: finite and above zero.
bool Plotted(double value) {
  // A logarithmic axis has no place for zero or negative values; NaN fails the first comparison
  // and infinity the second test.
  return value > 0.0 && std::isfinite(value);
}

// At most this many ticks on the x axis (a step near a fifth of the range,
// rounded out at both ends, gives at most eight).
constexpr int kMaxTicks = 20;

// One decimal, a tenth of a pixel, is enough for the drawing and keeps the SVG short.
std::string Coordinate(double value) {
  return Fixed(value, 1);
}

// Appends the pieces one by one (GCC 12 at -O2 takes "text" + std::string
// for an overlapping copy, a false -Wrestrict).
template <class... Pieces>
void Append(std::string& text, const Pieces&... pieces) {
  (text += ... += pieces);
}

// The words of `text` in lines of at most `width` characters.
std::string WrappedText(std::string_view text, std::size_t width) {
  // Words are gathered in `line`, which moves to `wrapped` when the next word would not fit: at
  // width 5, "aa bb cc" gives "aa bb" and "cc". A single word longer than the width is not split
  // and stands alone on an overlong line. The width counts bytes.
  std::string wrapped;
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view word = text.substr(start, end - start);
    // The 1 is the blank that would join the word to the line.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      wrapped += line + "\n";
      line.clear();
    }
    if (!line.empty()) {
      line += ' ';
    }
    line += word;
    start = end + 1;
  }
  // The last line is still pending when the loop ends; an empty text gives an empty result without
  // a line end.
  return line.empty() ? wrapped : wrapped + line + "\n";
}

// Lists the history count of every round in order: 1000 and 4000 give "2 rounds of 1000, 4000
// histories per line".
std::string RoundsText(const std::vector<int>& rounds) {
  std::string text = std::to_string(rounds.size()) + (rounds.size() == 1 ? " round" : " rounds");
  text += " of";
  for (std::size_t i = 0; i < rounds.size(); ++i) {
    text += (i == 0 ? " " : ", ") + std::to_string(rounds[i]);
  }
  return text + " histories per line";
}

// Where a precision run stopped short of its target.
std::string StopText(const PrecisionOutcome& precision, const RunSetup& setup) {
  // A target that was reached yields an empty text; the callers have handled that case before they
  // ask.
  switch (precision.stop) {
    case RoundStop::kReached:
      break;
    case RoundStop::kTimeLimit:
      return "within --max-time " + setup.maxTimeText;
    case RoundStop::kHistoryBound:
      // With threads 0 the single random sequence may set a bound below the general
      // kMaxRoundHistories; only then does the text explain the period and point to --threads.
      // Otherwise the general bound stopped the run.
      return setup.threads == 0 && precision.bound < kMaxRoundHistories
                 ? "at " + std::to_string(precision.bound) +
                       " histories per line, the most the single random sequence runs within "
                       "its period (--threads has no such bound)"
                 : "at the bound of " + std::to_string(precision.bound) + " histories per line";
  }
  return {};
}

std::string WorstText(const ProblemResult& result) {
  // Needs result.precision to be set. distanceIndex counts from 1, hence the -1 into AllDistances,
  // which covers the distances of all groups. An error that is not finite means there was no dose
  // to relate it to, so the words for that replace a percentage.
  const WorstError& worst = result.precision->worst;
  const std::string where = " at " + Fixed(AllDistances(result)[worst.distanceIndex - 1], 2) + " m";
  return std::isfinite(worst.relativeError)
             ? "largest error " + PercentText(worst.relativeError) + where
             : std::string(kNoDoseText) + where;
}

// The report's account of a precision run.
std::string PrecisionText(const ProblemResult& result, const RunSetup& setup) {
  // The caller must have checked that result.precision is set, and `rounds` must hold at least one
  // round.
  const PrecisionOutcome& precision = *result.precision;
  // The last round's history count is the one that reproduces the results, not the sum over the
  // rounds.
  const std::string reproduce =
      "; --histories " + std::to_string(precision.rounds.back()) + " gives these results";
  // Without a target error the run was limited by --max-time alone, so there is nothing to call
  // reached or missed.
  if (!setup.targetError) {
    return "as many histories as --max-time " + setup.maxTimeText +
           " allows: " + RoundsText(precision.rounds) + ", " + WorstText(result) + reproduce;
  }
  const std::string target = "target error " + PercentText(*setup.targetError);
  if (precision.stop == RoundStop::kReached) {
    return target + " reached, " + WorstText(result) + ", in " + RoundsText(precision.rounds) +
           reproduce;
  }
  return target + " not reached " + StopText(precision, setup) + ": " + WorstText(result) +
         " after " + RoundsText(precision.rounds) + reproduce;
}

}  // namespace

// Kept as one long text without line ends; TableNotes wraps it to the report's width.
const char* const kUncertaintyStatement =
    "+-: one standard error (1 sigma) of the Monte Carlo through the slabs, from the "
    "spread of its batches; it does not include the error of the response functions "
    "themselves.";

const char* const kResponseUncertaintyStatement =
    "resp: the relative uncertainty of the response the run used (the exact table's: "
    "its nodes' statistics and interpolation; the fit's: its deviation from the table), "
    "each bin's weighted by its share of the dose and added up linearly, as errors of "
    "neighbouring energies and angles are correlated; total: +- and resp in quadrature.";

std::string QualityText(DoseQuality quality) {
  return quality == DoseQuality::kNone ? std::string(kNoDoseText) : QualityName(quality);
}

std::string PoorStatisticsLegend() {
  return PoorLegend();
}

// An empty string stands for a run with a fixed number of histories, so callers need not test
// result.precision first.
std::string PrecisionSummary(const ProblemResult& result, const RunSetup& setup) {
  return result.precision ? PrecisionText(result, setup) : std::string();
}

std::string DefaultLabel(const std::string& fileName, const std::string& title,
                         std::size_t problemCount) {
  // The title names the whole call, so it can label a curve only when there is one problem; with
  // several, all curves would bear the same name.
  if (problemCount == 1 && !title.empty()) {
    return title;
  }
  // "data/wall.inp" gives "wall". A name ending in a slash has an empty stem, and the full name is
  // used instead.
  const std::string stem = std::filesystem::path(fileName).stem().string();
  return stem.empty() ? fileName : stem;
}

// Like PrecisionText in one line and led by the file name, for a problem whose result.precision is
// set. Only a missed target gets the prefix "warning: ".
std::string PrecisionMessage(const ProblemResult& result, const RunSetup& setup) {
  const PrecisionOutcome& precision = *result.precision;
  const std::string histories = std::to_string(precision.rounds.back()) + " histories per line";
  if (!setup.targetError) {
    return result.fileName + ": " + histories + " within --max-time " + setup.maxTimeText + ", " +
           WorstText(result);
  }
  const std::string target = "target error " + PercentText(*setup.targetError);
  if (precision.stop == RoundStop::kReached) {
    return result.fileName + ": " + target + " reached with " + histories + ", " +
           WorstText(result);
  }
  return "warning: " + result.fileName + ": " + target + " not reached " +
         StopText(precision, setup) + ": " + WorstText(result) + " with " + histories;
}

// Builds one line for the whole problem from the row qualities, or an empty string when every
// distance is good. With 2 poor and 1 empty of 10 distances it reads "poor statistics at 2 of 10
// distances (marked * in the report), no photon escaped at 1".
std::string QualityWarning(const ProblemResult& result, const RunSetup& setup) {
  const std::vector<ResultRow> rows = ResultRows(result, setup);
  const auto count = [&](DoseQuality quality) {
    return std::count_if(rows.begin(), rows.end(),
                         [&](const ResultRow& row) { return row.quality == quality; });
  };
  const auto poor = count(DoseQuality::kPoor);
  const auto none = count(DoseQuality::kNone);
  if (poor == 0 && none == 0) {
    return {};
  }
  const std::string of = " of " + std::to_string(rows.size()) + " distances";
  std::string text = "warning: " + result.fileName + ": ";
  if (poor > 0) {
    text += "poor statistics at " + std::to_string(poor) + of + " (marked " +
            std::string(kPoorMark) + " in the report)";
  }
  if (none > 0) {
    // The total is named once: after the poor count if there is one, otherwise here.
    text += std::string(poor > 0 ? ", " : "") + std::string(kNoDoseText) + " at " +
            std::to_string(none) + (poor > 0 ? "" : of);
  }
  // Variance reduction is suggested only for the analog game, since a weighted run uses it
  // already.
  return text + "; run more histories (--histories, --target-error)" +
         (setup.game == TransportGame::kAnalog ? " or, behind a thick shield, --variance-reduction"
                                               : "");
}

// The distances chosen on the command line take precedence, and may be more than one problem
// record holds. Otherwise they come from the record's array, of which only the first `count`
// entries are in use; the bound kMaxDistances keeps the copy within it.
std::vector<double> AllDistances(const ProblemResult& result) {
  if (!result.distancesM.empty()) {
    return result.distancesM;
  }
  const ProblemDescription& problem = result.problem;
  const int count = std::min(DistanceCount(problem), kMaxDistances);
  return std::vector<double>(problem.detectorDistancesM.begin(),
                             problem.detectorDistancesM.begin() + count);
}

// Adds a plain "s" for any count but 1, so 0 gives "0 distances"; it suits only nouns with that
// plural.
std::string CountText(std::size_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// std::to_chars without a precision writes the shortest text that reads back as the same double,
// whatever the locale: 0.1 stays "0.1". The longest takes 24 characters, so 32 suffice. It sets no
// terminating null, hence the string is built up to result.ptr.
std::string ExactText(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// A result per hour already has its full unit name; otherwise the dose belongs to one source
// photon or one decay, depending on where the energy came from.
std::string UnitLabel(const RunSetup& setup) {
  if (setup.unit.perHour) {
    return setup.unit.name;
  }
  return setup.unit.name + (setup.ownEnergy ? "/photon" : "/decay");
}

namespace {

// The rows of the distances of one problem record and its runs.
void AppendRows(std::vector<ResultRow>& rows, const ProblemDescription& problem,
                const std::vector<SourceLine>& lines, const std::vector<RunResults>& runs,
                const RunResults& combined, const RunSetup& setup) {
  const auto reported = [&](double value) {
    return ToReportedValue(value, setup.quantity, setup.unit, setup.activity);
  };
  // ComputeDoseStatistics takes the distance by its number from 1, while the arrays are read at k
  // - 1. The loop appends to `rows` without clearing it, which lets ResultRows join several
  // groups.
  for (int k = 1; k <= std::min(DistanceCount(problem), kMaxDistances); ++k) {
    const DoseStatistics statistics = ComputeDoseStatistics(problem, combined, k);
    ResultRow row;
    row.distanceM = problem.detectorDistancesM[k - 1];
    row.airMassThickness = statistics.airMassThickness;
    row.value = reported(statistics.meanDose);
    row.standardError = reported(statistics.standardError);
    // Without a dose the ratio would be 0/0 or worse; NaN marks it as unknown, and Percent and
    // CsvFraction know how to show that.
    row.relativeUncertainty = statistics.meanDose == 0.0
                                  ? std::numeric_limits<double>::quiet_NaN()
                                  : statistics.standardError / statistics.meanDose;
    row.quality = QualityOf(statistics);
    const double doseSum = combined.doseSum[k - 1];
    // The error sum and the dose sum run over the same batches, so their ratio needs no division
    // by the batch count. It stays NaN when the response's error is not known or there is no dose.
    row.responseRelUncertainty = combined.responseErrorKnown && doseSum > 0.0
                                     ? combined.responseErrorSum[k - 1] / doseSum
                                     : std::numeric_limits<double>::quiet_NaN();
    // Added in quadrature: 0.03 and 0.04 give 0.05. If one part is NaN and the other finite the
    // total is NaN too, so an unknown part is never passed off as zero.
    row.totalRelUncertainty = std::hypot(row.relativeUncertainty, row.responseRelUncertainty);
    // runs[line] must belong to lines[line]. Each value is the batch mean times the photons per
    // decay: a dose sum of 40 over 20 batches at a yield of 0.5 gives 1.0 before conversion to the
    // reported unit.
    for (std::size_t line = 0; line < lines.size(); ++line) {
      row.lineValues.push_back(
          reported(lines[line].yield * (runs[line].doseSum[k - 1] / problem.batchCount)));
    }
    rows.push_back(row);
  }
}

}  // namespace

// The main problem record comes first, then the further groups, each with its own record, runs and
// combined sums but the same source lines. Readers that pair rows with AllDistances, or with
// another problem's rows, rely on this order.
std::vector<ResultRow> ResultRows(const ProblemResult& result, const RunSetup& setup) {
  std::vector<ResultRow> rows;
  AppendRows(rows, result.problem, result.lines, result.runs, result.combined, setup);
  for (const DistanceGroup& group : result.furtherGroups) {
    AppendRows(rows, group.problem, result.lines, group.runs, group.combined, setup);
  }
  return rows;
}

// The part of the report that holds for the whole call, whatever the number of problems.
std::string ReportHead(const RunSetup& setup) {
  std::string text =
      "DORIL " DORIL_VERSION ": skyshine dose of a collimated, shielded point source\n";
  if (!setup.title.empty()) {
    text += Field("Title", setup.title);
  }
  text += Field("Source", setup.sourceText);
  // A problem run at its own energy has no common line list; its energy is printed by
  // ProblemDescriptionText instead.
  if (!setup.ownEnergy) {
    text += LinesText(setup.lines.used);
    for (const SkippedLine& skipped : setup.lines.skipped) {
      text += Continued("skipped: " + LineEnergy(skipped.line.energy) + ", " +
                        Printed("%.6g", skipped.line.yield) + " photons per decay (" +
                        skipped.reason + ")");
    }
  }
  text += Field("Activity", setup.activity
                                ? setup.activity->text + " = " + Sci(setup.activity->becquerels) +
                                      " Bq: results per hour"
                                : std::string(setup.ownEnergy ? "none: results per source photon"
                                                              : "none: results per decay"));
  text +=
      Field("Quantity", std::string(QuantityTitle(setup.quantity)) + ", in " + UnitLabel(setup));
  text += Field("Response set", setup.responseSetText);
  for (const ResponseSetEntry& entry : ResponseSetEntries(setup)) {
    // An entry without a path carries only a note, so it takes one line and has no title to quote.
    if (entry.path.empty()) {
      text += Continued(entry.note);
      continue;
    }
    // The title comes from the file: control bytes are shown as \xNN, never
    // sent to the terminal.
    const std::string shown = Quoted(entry.title);
    text += Continued(entry.path);
    // Quoted puts one quote character at each end; substr drops both, and double quotes take their
    // place.
    text += Continued("  \"" + shown.substr(1, shown.size() - 2) + "\"");
  }
  text += Field("Engine", EngineText(setup));
  return text;
}

// The order is the order of the report: first what is evaluated, then the files. The two fit files
// are listed in either case, since the exact table needs them beyond its range. Each entry holds
// either a note or a path with its title.
std::vector<ResponseSetEntry> ResponseSetEntries(const RunSetup& setup) {
  std::vector<ResponseSetEntry> entries;
  if (setup.evaluateTable) {
    entries.push_back(
        {"evaluated: the exact response table (the fit files join it beyond its range)", {}, {}});
    entries.push_back({{}, setup.responseTable.path, setup.responseTable.title});
  } else {
    entries.push_back(
        {"evaluated: the fit files (--response fit), as the dialogue evaluates them", {}, {}});
  }
  entries.push_back({{}, setup.responseFiles.lowEnergyPath, setup.responseFiles.lowEnergyTitle});
  entries.push_back({{}, setup.responseFiles.highEnergyPath, setup.responseFiles.highEnergyTitle});
  // With the fit, a loaded table serves only to measure the fit's error; without one, the response
  // error stays unknown and the resp% column shows "n/a".
  if (!setup.evaluateTable) {
    entries.push_back({setup.tableLoaded
                           ? "the fit's error measured against " + setup.responseTable.path
                           : std::string("no response table in the set: the response error is "
                                         "not known"),
                       {},
                       {}});
  }
  return entries;
}

std::string EngineText(const RunSetup& setup) {
  // Zero threads stands for the single sequence, which reports neither a game nor a seed.
  if (setup.threads == 0) {
    return "single random sequence, started afresh for each line";
  }
  const std::string game = setup.game == TransportGame::kWeighted
                               ? "weighted game (implicit capture, splitting and roulette on "
                                 "depth and direction), "
                               : "";
  return "parallel, " + game + std::to_string(setup.threads) +
         (setup.threads == 1 ? " thread" : " threads") + ", seed " + std::to_string(setup.seed) +
         ", started afresh for each line";
}

std::string ProblemReport(const ProblemResult& result, const RunSetup& setup) {
  return ProblemDescriptionText(result, setup) + DoseTable(result, setup);
}

// Starts with an empty line to part the problems and ends with one before the dose table, which
// ProblemReport appends directly.
std::string ProblemDescriptionText(const ProblemResult& result, const RunSetup& setup) {
  const ProblemDescription& problem = result.problem;
  std::string text = "\n";
  text += Field("Problem file", result.fileName);
  if (setup.ownEnergy) {
    text += Field("Source energy",
                  Printed("%.6g", problem.sourceEnergy) + " MeV, one photon per source particle");
  }
  switch (problem.collimationType) {
    case CollimationKind::Silo:
      text += Field("Collimation",
                    "silo, half-angle " + Fixed(problem.collimationHalfAngle, 2) + " degrees");
      break;
    case CollimationKind::Polygon:
      text +=
          Field("Collimation", "convex polygon of " + std::to_string(problem.polygonVertexCount) +
                                   " vertices from " + result.vertexPath + ", half-angle " +
                                   Fixed(problem.collimationHalfAngle, 2) + " degrees");
      break;
  }
  // The elevation is printed in both cases but means different things: with a slab it is where the
  // slab begins, without one it is where the collimation ends.
  text += Field(
      "Lower shield",
      SlabText(problem, 0) +
          (problem.shieldMaterial[0] == Material::None ? "; the collimation ends " : ", from ") +
          Fixed(problem.shieldElevationM, 2) + " m above the source");
  text += Field("Upper shield", SlabText(problem, 1));
  text += Field("Air density", Printed("%.6g", problem.airDensity) + " g/cm3");
  // The sign goes into the word: -1.5 reads "1.50 m below".
  const std::string height = Fixed(std::abs(problem.detectorHeightM), 2) +
                             (problem.detectorHeightM < 0.0 ? " m below" : " m above");
  if (result.distancesM.empty()) {
    text += Field("Detectors", height + " the source, " +
                                   CountText(DistanceCount(problem), "distance") + " to " +
                                   Fixed(problem.detectorDistanceM, 2) + " m");
  } else {
    // The first and last entries are printed as the range, which holds only while distancesM is in
    // ascending order.
    text += Field("Detectors",
                  height + " the source, " + CountText(result.distancesM.size(), "distance") +
                      " chosen on the command line, " + Fixed(result.distancesM.front(), 2) +
                      " to " + Fixed(result.distancesM.back(), 2) + " m");
  }
  // A division of whole numbers, 10000 histories in 20 batches giving 500 each; batchCount must
  // not be zero.
  const int perBatch = problem.historyCount / problem.batchCount;
  text += Field(
      "Histories",
      std::to_string(problem.historyCount) + " per line" +
          (result.lines.size() > 1 ? " (" + std::to_string(result.lines.size()) + " lines)"
                                   : std::string()) +
          ", " + std::to_string(problem.batchCount) + " batches of " + std::to_string(perBatch) +
          "; " + std::to_string(problem.energyBinCount) + " energy bins up to each line's energy");
  if (result.precision) {
    text += Field("Precision", PrecisionText(result, setup));
  }
  text += "\n";
  return text;
}

std::string DoseTable(const ProblemResult& result, const RunSetup& setup) {
  std::string text;
  const std::string unit = UnitLabel(setup);
  // The widths have to match DoseRowText: 10 and 10 for distance and air mass, 12 for the value,
  // then 9 for each of the three errors, 59 columns in all. The line columns follow at 16 each.
  std::string head = "  distance  air mass  " +
                     Padded(std::string(QuantityName(setup.quantity)), 10) +
                     "      +-%    resp%   total%";
  std::string units = "       (m)   (g/cm2)  " + Padded(unit, 10) + "                           ";
  const bool lineColumns = HasLineColumns(setup);
  if (lineColumns) {
    for (const SourceLine& line : result.lines) {
      head += Padded(LineEnergy(line.energy), 16);
      units += Padded(unit, 16);
    }
  }
  text += head + "\n" + units + "\n";
  const std::vector<ResultRow> rows = ResultRows(result, setup);
  for (const ResultRow& row : rows) {
    std::string line = DoseRowText(row);
    // A row without dose ends after 41 columns, as its text takes the place of value and error
    // only. The 18 blanks bring it to 59, so that the line values stand under their headings;
    // without line columns nothing follows and they are left out.
    if (row.quality == DoseQuality::kNone && lineColumns) {
      line += std::string(18, ' ');  // under resp% and total%
    }
    if (lineColumns) {
      for (const double value : row.lineValues) {
        // A source line that gave nothing at this distance is named so, rather than shown as a
        // measured zero.
        line += Padded(value == 0.0 ? std::string("none") : Sci(value), 16);
      }
    }
    text += line + "\n";
  }
  return text + TableNotes(rows);
}

// The mark of poor statistics follows the error, in the blanks of the next
// column.
std::string DoseRowText(const ResultRow& row) {
  // The text for no dose takes 21 columns, the 12 of the value plus the 9 of its error. The mark
  // takes its place from the resp% column, which shrinks from 9 to 8, so a marked row is as long
  // as an unmarked one.
  return Padded(Fixed(row.distanceM, 2), 10) + Padded(Fixed(row.airMassThickness, 2), 10) +
         (row.quality == DoseQuality::kNone
              ? Padded(std::string(kNoDoseText), 21)
              : Padded(Sci(row.value), 12) + Padded(Percent(row), 9) + PoorMark(row) +
                    Padded(Percent(row.responseRelUncertainty), 9 - PoorMark(row).size()) +
                    Padded(Percent(row.totalRelUncertainty), 9));
}

// The legend of the mark appears only when some row bears it; the two statements on the errors
// always follow.
std::string TableNotes(const std::vector<ResultRow>& rows) {
  std::string text = AnyQuality(rows, DoseQuality::kPoor) ? PoorLegend() : std::string();
  text += '\n';
  text += WrappedText(kUncertaintyStatement, 78);
  text += WrappedText(kResponseUncertaintyStatement, 78);
  return text;
}

std::string SummaryTable(const std::vector<ProblemResult>& results, const RunSetup& setup) {
  // A table side by side needs at least two problems with identical distances. This check also
  // lets the loop below use one index k for the rows of every problem.
  if (results.size() < 2 || !SameDistances(results)) {
    return {};
  }
  std::string text = "\nAll problems: " + std::string(QuantityName(setup.quantity)) + " in " +
                     UnitLabel(setup) + " (+-%)\n";
  std::vector<std::size_t> widths;
  std::string head = "  distance";
  for (const ProblemResult& result : results) {
    // A cell such as "1.23E-04 (12.34)*" and the text for no dose both take 17 characters, so 20
    // leaves a gap; a longer file name widens its column and keeps two blanks before it.
    widths.push_back(std::max<std::size_t>(20, result.fileName.size() + 2));
    head += Padded(result.fileName, widths.back());
  }
  text += head + "\n" + Padded("(m)", 10) + "\n";
  std::vector<std::vector<ResultRow>> rows;
  for (const ProblemResult& result : results) {
    rows.push_back(ResultRows(result, setup));
  }
  bool anyPoor = false;
  // The distance is taken from the first problem, as SameDistances has shown the others to be
  // equal.
  for (std::size_t k = 0; k < rows.front().size(); ++k) {
    std::string line = Padded(Fixed(rows.front()[k].distanceM, 2), 10);
    for (std::size_t p = 0; p < rows.size(); ++p) {
      const ResultRow& row = rows[p][k];
      anyPoor = anyPoor || row.quality == DoseQuality::kPoor;
      line += Padded(row.quality == DoseQuality::kNone
                         ? std::string(kNoDoseText)
                         : Sci(row.value) + " (" + Percent(row) + ")" + PoorMark(row),
                     widths[p]);
    }
    text += line + "\n";
  }
  if (anyPoor) {
    text += PoorLegend();
  }
  return text;
}

// Returns the header and one line per distance, without line ends. The values are exact, not
// rounded as in the report. A distance without dose has value 0 and empty error fields:
// "100,0,,,,none".
std::vector<std::string> CsvLines(const std::vector<ProblemResult>& results,
                                  const RunSetup& setup) {
  // The problem column exists only with several problems, so the position of the other columns
  // depends on the number of problems in the call.
  const bool problemColumn = results.size() > 1;
  const bool lineColumns = HasLineColumns(setup);
  const std::string unit = UnitLabel(setup);
  const std::string quantity(QuantityName(setup.quantity));
  std::string header = problemColumn ? "problem," : "";
  header += "distance_m," + CsvField(quantity + " [" + unit + "]") +
            ",rel_uncertainty,response_rel_uncertainty,total_rel_uncertainty,quality";
  if (lineColumns) {
    // The headings come from the lines of the setup, the values from each problem's own list; both
    // must have the same lines in the same order.
    for (const SourceLine& line : setup.lines.used) {
      header += "," + CsvField(quantity + " " + ExactText(line.energy) + " MeV [" + unit + "]");
    }
  }
  std::vector<std::string> lines = {header};
  for (const ProblemResult& result : results) {
    for (const ResultRow& row : ResultRows(result, setup)) {
      std::string line = problemColumn ? CsvField(result.fileName) + "," : "";
      line += ExactText(row.distanceM) + "," + ExactText(row.value) + "," +
              CsvFraction(row.relativeUncertainty) + "," + CsvFraction(row.responseRelUncertainty) +
              "," + CsvFraction(row.totalRelUncertainty) + "," + QualityName(row.quality);
      if (lineColumns) {
        for (const double value : row.lineValues) {
          line += ',';
          line += ExactText(value);
        }
      }
      lines.push_back(line);
    }
  }
  return lines;
}

namespace {

// A text cut to at most `length` characters (UTF-8 sequences kept whole),
// with "..." in place of the rest.
std::string Shortened(const std::string& text, std::size_t length) {
  // `length` must be at least 3, as the dots take three characters of it.
  if (CharacterCount(text) <= length) {
    return text;
  }
  std::size_t characters = 0;
  std::size_t cut = 0;
  while (cut < text.size()) {
    // Only a byte that starts a character is counted, and the cut can fall only there, so no
    // sequence is split. With length 8, "abcdefghij" stops before its sixth character and becomes
    // "abcde...".
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80 && characters++ == length - 3) {
      break;
    }
    ++cut;
  }
  return text.substr(0, cut) + "...";
}

}  // namespace

std::string PlotSubtitle(const std::vector<ProblemResult>& results, const RunSetup& setup) {
  std::string source = setup.sourceName;
  // With their own energies the problems have no common source name. `results` must not be empty
  // here, since the first problem gives the energy; if any other differs from it, a general
  // wording replaces the number.
  if (setup.ownEnergy) {
    source = Printed("%.6g", results.front().problem.sourceEnergy) + " MeV photons";
    for (const ProblemResult& result : results) {
      if (result.problem.sourceEnergy != results.front().problem.sourceEnergy) {
        source = "each problem's own energy";
      }
    }
  }
  std::string text = source;
  if (setup.activity) {
    text += ", " + setup.activity->text;
  }
  std::string quantity(QuantityTitle(setup.quantity));
  text += "; " + quantity + " in " + UnitLabel(setup) + "; response set: " + setup.responseSetName;
  return text;
}

// Turns each problem into a curve and leaves the drawing to CurvePlotLines, which knows nothing of
// problems. The error bars get the Monte Carlo standard error alone, as the note under the plot
// says.
std::vector<std::string> PlotLines(const std::vector<ProblemResult>& results,
                                   const RunSetup& setup) {
  std::vector<PlotCurve> curves;
  for (const ProblemResult& result : results) {
    PlotCurve curve{result.label, {}};
    for (const ResultRow& row : ResultRows(result, setup)) {
      curve.points.push_back({row.distanceM, row.value, row.standardError});
    }
    curves.push_back(std::move(curve));
  }
  return CurvePlotLines(curves, PlotAxis{"distance", "Distance from the source (m)", true},
                        PlotSubtitle(results, setup), setup);
}

// Works in two passes: the first finds the ranges of both axes over all curves, the second writes
// the SVG from back to front, as later elements cover earlier ones. `x` and `y` turn data into
// pixels for every part, so ticks, grid and points agree.
std::vector<std::string> CurvePlotLines(const std::vector<PlotCurve>& curves, const PlotAxis& axis,
                                        const std::string& subtitle, const RunSetup& setup) {
  constexpr double kWidth = 800.0;
  constexpr double kHeight = 520.0;
  constexpr double kLeft = 90.0;
  constexpr double kRight = 780.0;
  constexpr double kTop = 66.0;
  constexpr double kBottom = 430.0;
  constexpr double kPad = 14.0;  // between the frame and the farthest data
  constexpr std::size_t kLegendCharacters = 48;
  constexpr const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                                      "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
  constexpr std::size_t kColourCount = sizeof kColours / sizeof kColours[0];

  double minX = std::numeric_limits<double>::infinity();
  double maxX = axis.fromZero ? 0.0 : -std::numeric_limits<double>::infinity();
  double low = std::numeric_limits<double>::infinity();
  double high = 0.0;
  for (const PlotCurve& curve : curves) {
    // The x range takes in every point, even one whose value cannot be drawn, so the axis still
    // shows where a distance had no dose.
    for (const PlotPoint& row : curve.points) {
      minX = std::min(minX, row.x);
      maxX = std::max(maxX, row.x);
      if (Plotted(row.value)) {
        // The value axis makes room for the error bars. A lower end at or below zero has no
        // logarithm, so the value itself counts: 2 with an error of 3 contributes 2, not -1. An
        // upper end that is not finite is replaced in the same way.
        const double below = row.value - row.standardError;
        const double above = row.value + row.standardError;
        low = std::min(low, below > 0.0 ? below : row.value);
        high = std::max(high, std::isfinite(above) ? above : row.value);
      }
    }
  }
  const bool anyValue = high > 0.0;
  // From 0 (or a tick at or below the smallest x) to a tick at or above the largest.
  double xMin = 0.0;
  double xStep = 0.0;
  double xMax = 0.0;
  if (axis.fromZero) {
    // A largest x of 1600 gives a step of 500 and an axis to 2000. If there is no positive x, 1 is
    // used, as TickStep needs a span above zero.
    xStep = TickStep(maxX > 0.0 ? maxX : 1.0);
    xMax = std::ceil((maxX > 0.0 ? maxX : 1.0) / xStep) * xStep;
  } else {
    // Without any point minX is still infinite and maxX minus infinity; the axis then runs over 0
    // to 1.
    if (!(minX <= maxX)) {
      minX = 0.0;
      maxX = 1.0;
    }
    // A single x leaves no span, so its own size sets the step: x = 5 gives a step of 1. The axis
    // is then 5 to 6, as the max below adds one step and so keeps the range from being zero.
    xStep = TickStep(maxX > minX ? maxX - minX : std::max(std::abs(maxX), 1.0));
    xMin = std::floor(minX / xStep) * xStep;
    xMax = std::max(std::ceil(maxX / xStep) * xStep, xMin + xStep);
  }
  if (!std::isfinite(xMin) || !std::isfinite(xMax) || !(xStep > 0.0)) {
    // Rounding out the largest values would pass the largest double: the
    // axis spans the values themselves.
    xMin = axis.fromZero ? 0.0 : minX;
    xMax = maxX;
    // Still no range when all x are the same: the axis is then stretched to include 0, so that `x`
    // does not divide by zero.
    if (!(xMax > xMin)) {
      xMin = std::min(0.0, xMax);
      xMax = xMin < 0.0 ? 0.0 : std::max(xMax, 1.0);
    }
    // Each end is divided before subtracting, because the difference of two huge values of
    // opposite sign could overflow.
    xStep = xMax / 5.0 - xMin / 5.0;
  }
  const double xEnd = xMax + 1e-9 * (xMax - xMin);  // the last tick, whatever the rounding
  // log10 of finite positive doubles lies within -324 to 309: the decades fit an int.
  int lowDecade = anyValue ? static_cast<int>(std::floor(std::log10(low))) : 0;
  // The axis spans whole decades: values from 3e-5 to 2e-2 give -5 to -1. When both ends fall on
  // the same power of ten, the step below adds a decade, so `y` never divides by zero.
  int highDecade = anyValue ? static_cast<int>(std::ceil(std::log10(high))) : 1;
  if (highDecade <= lowDecade) {
    highDecade = lowDecade + 1;
  }
  // The data stand kPad inside the frame, so that no point sits on it (a
  // study's first value is the axis's first tick). Halved first (exact but
  // for subnormal values), so that a range of almost twice the largest double
  // stays finite.
  const auto x = [&](double at) {
    // The ends of the axis land at 104 and 766, 14 px inside the frame's 90 and 780.
    return kLeft + kPad +
           (at / 2.0 - xMin / 2.0) / (xMax / 2.0 - xMin / 2.0) * (kRight - 2 * kPad - kLeft);
  };
  const auto y = [&](double value) {
    // The lowest decade lies on the frame's bottom at 430, the highest at 80, 14 px below the top.
    // The clamp keeps a bar whose upper end is infinite inside the frame.
    const double fraction = (std::log10(value) - lowDecade) / (highDecade - lowDecade);
    return kBottom - std::clamp(fraction, 0.0, 1.0) * (kBottom - kTop - kPad);
  };

  const std::string unit = UnitLabel(setup);
  std::string quantityTitle(QuantityTitle(setup.quantity));
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF, which a plain char can hold.
  quantityTitle[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(quantityTitle[0])));
  const std::string title =
      setup.title.empty() ? quantityTitle + " against " + axis.name : setup.title;
  // Titles are shortened first and escaped afterwards: the other way round, "&amp;" would count as
  // five characters and could be cut in the middle.
  std::vector<std::string> svg = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Fixed(kWidth, 0) + "\" height=\"" +
          Fixed(kHeight, 0) + "\" viewBox=\"0 0 " + Fixed(kWidth, 0) + " " + Fixed(kHeight, 0) +
          "\" font-family=\"sans-serif\" font-size=\"12\">",
      "<title>" + XmlText(title + ": " + quantityTitle + " (" + unit + ") against " + axis.name) +
          "</title>",
      "<rect x=\"0\" y=\"0\" width=\"" + Fixed(kWidth, 0) + "\" height=\"" + Fixed(kHeight, 0) +
          "\" fill=\"white\"/>",
      "<text x=\"" + Coordinate((kLeft + kRight) / 2) + "\" y=\"26\" text-anchor=\"middle\" " +
          "font-size=\"15\" font-weight=\"bold\">" + XmlText(Shortened(title, 90)) + "</text>",
      "<text x=\"" + Coordinate((kLeft + kRight) / 2) + "\" y=\"46\" text-anchor=\"middle\">" +
          XmlText(Shortened(subtitle, 110)) + "</text>",
  };
  // Axes, grid and ticks.
  svg.push_back("<g id=\"axes\" stroke=\"black\" fill=\"none\">");
  svg.push_back("<rect x=\"" + Coordinate(kLeft) + "\" y=\"" + Coordinate(kTop) + "\" width=\"" +
                Coordinate(kRight - kLeft) + "\" height=\"" + Coordinate(kBottom - kTop) + "\"/>");
  // The ticks from xMin by xStep up to xEnd, counted so that no rounding of
  // the sums (or a range near the largest double) can make the loop run on.
  int tickCount = 0;
  for (double tick = xMin; tick <= xEnd && std::isfinite(tick) && tickCount <= kMaxTicks;
       tick += xStep) {
    ++tickCount;
  }
  double tick = xMin;
  // Adds up the same steps as the counting loop and the label loop further down, so a mark and its
  // number share one position.
  for (int i = 0; i < tickCount; ++i, tick += xStep) {
    svg.push_back("<line x1=\"" + Coordinate(x(tick)) + "\" y1=\"" + Coordinate(kBottom) +
                  "\" x2=\"" + Coordinate(x(tick)) + "\" y2=\"" + Coordinate(kBottom + 5) + "\"/>");
  }
  const int decades = highDecade - lowDecade;
  // Rounds decades / 10 up, so that at most eleven labels appear: 10 decades label each one, 25
  // label every third. The grid lines are drawn for all of them.
  const int labelEvery = (decades + 9) / 10;
  for (int decade = lowDecade; decade <= highDecade && anyValue; ++decade) {
    const double at = y(std::pow(10.0, decade));
    svg.push_back("<line x1=\"" + Coordinate(kLeft - 5) + "\" y1=\"" + Coordinate(at) + "\" x2=\"" +
                  Coordinate(kRight) + "\" y2=\"" + Coordinate(at) + "\" stroke=\"#cccccc\"/>");
    // The marks at 2 to 9 times a power of ten are left out above 6 decades, where they would
    // crowd. The top decade gets none, as they would lie past the end of the axis and be clamped
    // onto its last line.
    if (decades <= 6 && decade < highDecade) {
      for (int minor = 2; minor <= 9; ++minor) {
        const double at2 = y(minor * std::pow(10.0, decade));
        svg.push_back("<line x1=\"" + Coordinate(kLeft - 3) + "\" y1=\"" + Coordinate(at2) +
                      "\" x2=\"" + Coordinate(kLeft) + "\" y2=\"" + Coordinate(at2) + "\"/>");
      }
    }
  }
  svg.push_back("</g>");
  svg.push_back("<g id=\"tick-labels\" fill=\"black\">");
  tick = xMin;
  for (int i = 0; i < tickCount; ++i, tick += xStep) {
    svg.push_back("<text x=\"" + Coordinate(x(tick)) + "\" y=\"" + Coordinate(kBottom + 19) +
                  "\" text-anchor=\"middle\">" + Printed("%g", tick) + "</text>");
  }
  // Each power of ten as two texts at fixed places, the base ending where the
  // exponent starts: every renderer sets them alike.
  for (int decade = lowDecade; decade <= highDecade && anyValue; ++decade) {
    // Counted from the lowest decade, which therefore always has a label.
    if ((decade - lowDecade) % labelEvery != 0) {
      continue;
    }
    const double at = y(std::pow(10.0, decade));
    svg.push_back("<text x=\"" + Coordinate(kLeft - 24) + "\" y=\"" + Coordinate(at + 4) +
                  "\" text-anchor=\"end\">10</text><text x=\"" + Coordinate(kLeft - 23) +
                  "\" y=\"" + Coordinate(at - 2) + "\" font-size=\"9\">" + std::to_string(decade) +
                  "</text>");
  }
  svg.push_back("</g>");
  svg.push_back("<text x=\"" + Coordinate((kLeft + kRight) / 2) + "\" y=\"" +
                Coordinate(kBottom + 42) + "\" text-anchor=\"middle\">" + XmlText(axis.label) +
                "</text>");
  svg.push_back("<text transform=\"translate(22," + Coordinate((kTop + kBottom) / 2) +
                ") rotate(-90)\" text-anchor=\"middle\">" +
                XmlText(quantityTitle + " (" + unit + ")") + "</text>");
  svg.push_back("<text x=\"" + Coordinate(kLeft) + "\" y=\"" + Coordinate(kHeight - 16) +
                "\" font-size=\"11\" fill=\"#444444\">Error bars: 1 sigma of the Monte Carlo "
                "statistics only (the response functions' own error not included)</text>");
  if (!anyValue) {
    svg.push_back("<text x=\"" + Coordinate((kLeft + kRight) / 2) + "\" y=\"" +
                  Coordinate((kTop + kBottom) / 2) +
                  "\" text-anchor=\"middle\">no value above zero to plot</text>");
  }
  // One curve per problem: the line through the points, the error bars of one
  // standard error, and the points.
  std::size_t legendCharacters = 0;
  for (const PlotCurve& curve : curves) {
    // Measured on the shortened names, the ones the legend draws, so that one very long name does
    // not widen the box beyond need.
    legendCharacters =
        std::max(legendCharacters, CharacterCount(Shortened(curve.name, kLegendCharacters)));
  }
  for (std::size_t p = 0; p < curves.size(); ++p) {
    // The ten colours repeat from the eleventh curve on, then with dashed lines; from the
    // twenty-first the combinations repeat. The legend loop below works out colour and dash by the
    // same rule and has to change with this one.
    const std::string colour = kColours[p % kColourCount];
    const std::string dash = p >= kColourCount ? " stroke-dasharray=\"6 3\"" : "";
    svg.push_back("<g id=\"curve-" + std::to_string(p + 1) + "\" stroke=\"" + colour +
                  "\" fill=\"" + colour + "\">");
    // The full name, which viewers commonly show as a tooltip; the legend may have cut it.
    svg.push_back("<title>" + XmlText(curves[p].name) + "</title>");
    std::string points;
    std::string bars;
    std::string marks;
    for (const PlotPoint& row : curves[p].points) {
      // A point that cannot be drawn is left out without breaking the line, which joins its
      // neighbours directly.
      if (!Plotted(row.value)) {
        continue;
      }
      const double px = x(row.x);
      const double below = row.value - row.standardError;
      const double top = y(row.value + row.standardError);
      // A bar that reaches zero or below runs down to the frame, as zero lies infinitely far down
      // on a logarithmic scale.
      const double bottom = below > 0.0 ? y(below) : kBottom;
      Append(points, points.empty() ? "" : " ", Coordinate(px), ",", Coordinate(y(row.value)));
      // One path holds all the bars of a curve: the vertical stroke, then a cap 6 px wide at each
      // end.
      Append(bars, "M", Coordinate(px), " ", Coordinate(top), "V", Coordinate(bottom), "M",
             Coordinate(px - 3), " ", Coordinate(top), "H", Coordinate(px + 3), "M",
             Coordinate(px - 3), " ", Coordinate(bottom), "H", Coordinate(px + 3));
      Append(marks, "<circle cx=\"", Coordinate(px), "\" cy=\"", Coordinate(y(row.value)),
             "\" r=\"2.5\"/>");
    }
    // A curve without a single drawable point keeps its group and its legend entry but gets no
    // line, as an empty points list draws nothing.
    if (!points.empty()) {
      svg.push_back("<polyline fill=\"none\" stroke-width=\"1.5\"" + dash + " points=\"" + points +
                    "\"/>");
      svg.push_back("<path fill=\"none\" d=\"" + bars + "\"/>");
      svg.push_back(marks);
    }
    svg.push_back("</g>");
  }
  // The legend, in the upper right corner of the plot area, where doses that
  // fall with distance leave room; on a white ground over the grid.
  // 7.5 px a character: the digits of the sans-serif fonts at 12 px are 7.6 wide.
  const double legendWidth = 46.0 + 7.5 * static_cast<double>(legendCharacters);
  const double legendLeft = kRight - 8.0 - legendWidth;
  const double legendTop = kTop + 8.0;
  svg.push_back("<g id=\"legend\">");
  svg.push_back("<rect x=\"" + Coordinate(legendLeft) + "\" y=\"" + Coordinate(legendTop) +
                "\" width=\"" + Coordinate(legendWidth) + "\" height=\"" +
                Coordinate(8.0 + 18.0 * static_cast<double>(curves.size())) +
                "\" fill=\"white\" fill-opacity=\"0.9\" stroke=\"#999999\"/>");
  for (std::size_t p = 0; p < curves.size(); ++p) {
    const std::string colour = kColours[p % kColourCount];
    const std::string dash = p >= kColourCount ? " stroke-dasharray=\"6 3\"" : "";
    // The rows stand 18 px apart, the same 18 the box's height allows for each curve; the two
    // numbers have to change together.
    const double ly = legendTop + 13.0 + 18.0 * static_cast<double>(p);
    svg.push_back("<line x1=\"" + Coordinate(legendLeft + 8) + "\" y1=\"" + Coordinate(ly) +
                  "\" x2=\"" + Coordinate(legendLeft + 32) + "\" y2=\"" + Coordinate(ly) +
                  "\" stroke=\"" + colour + "\" stroke-width=\"1.5\"" + dash + "/>");
    svg.push_back("<text x=\"" + Coordinate(legendLeft + 38) + "\" y=\"" + Coordinate(ly + 4) +
                  "\">" + XmlText(Shortened(curves[p].name, kLegendCharacters)) + "</text>");
  }
  svg.push_back("</g>");
  svg.push_back("</svg>");
  return svg;
}

}  // namespace doril
