// `doril run` as users call it: the dialogue's doses, sources of several
// lines, activities, the CSV table and the SVG plot, the response sets, and
// bad input.
#include "command/run_command.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "command/run_results.h"
#include "console/console.h"
#include "model/materials.h"
#include "model/problem_files.h"
#include "run/compute_run.h"
#include "run/dose_statistics.h"
#include "skyshine/lbrf_tables.h"
#include "skyshine/response_table.h"
#include "tests/command/command_runs.h"
#include "tests/program_runs.h"
#include "tests/scratch_files.h"
#include "tests/skyshine/lbrf_test_files.h"

namespace doril {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::Column;
using testing_support::CrLfLines;
using testing_support::CsvRows;
using testing_support::Number;
using testing_support::Outcome;
using testing_support::ReadFile;
using testing_support::RunOk;
using testing_support::RunProgram;
using testing_support::SiloProblem;
using testing_support::WriteFile;

// The tests write and read bare relative names and look for leftovers in ".", so they rely on the
// base class for a working directory of their own. Names such as p.inp and keep.csv recur from
// test to test.
class RunCommandTest : public testing_support::ScratchDirectoryTest {};

// The program run by a shell command line, in which "$0" is the program.
Outcome RunShell(const std::string& commandLine) {
  // With -c, the shell takes the first word after the command line as $0. The path of the program
  // therefore never becomes part of the command text, and needs only the quotes around "$0" in
  // each command line.
  return RunProgram({"-c", commandLine, DORIL_EXECUTABLE}, "", "sh");
}

// Starts the program with `arguments` in the background, its standard output
// to the file `out`; its process id, or -1.
pid_t StartProgram(std::vector<std::string> arguments, const char* out = "/dev/null") {
  // The program's own path goes in front as argv[0]. The vector is taken by value because
  // posix_spawn wants pointers to writable characters. The pointers collected below point into
  // these strings, so the vector must not change after the loop.
  arguments.insert(arguments.begin(), DORIL_EXECUTABLE);
  std::vector<char*> argv;
  for (std::string& word : arguments) {
    argv.push_back(word.data());
  }
  // posix_spawn finds the end of the arguments by this null pointer, as exec does.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file is opened as descriptor 1 in the child only, so the output of the test itself is not
  // redirected. An earlier file of that name is emptied first.
  posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = -1;
  // posix_spawn returns an error number instead of setting errno, and on failure the value left in
  // child is unspecified. It is set back to -1 so that callers can test for a positive id.
  if (posix_spawn(&child, DORIL_EXECUTABLE, &actions, nullptr, argv.data(), environ) != 0) {
    child = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// Searches the current directory and its subfolders, since an output's temporary file may lie in a
// subfolder such as results. A name counts when ".doril-" occurs anywhere in it.
bool NoTemporaryLeft() {
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    if (entry.path().filename().string().find(".doril-") != std::string::npos) {
      return false;
    }
  }
  return true;
}

// Asks the program's own lookup, from within the test process, whether a named set is installed.
// The tests use it to leave out cases whose outcome depends on the sets present.
bool ResponseSetExists(const std::string& setName) {
  try {
    FindLbrfSet(setName);
    return true;
  } catch (const FatalError&) {
    return false;
  }
}

// Three ways to the same numbers are compared: the batch dialogue with its report, the command
// with its CSV files, and a direct call of ComputeRun. This is done once for the fit files and
// once for the exact table, which the command uses by default.
TEST_F(RunCommandTest, GivesTheDialoguesDosesBitForBit) {
  WriteFile("doril.inp", SiloProblem());
  const Outcome batch = RunProgram({"--batch"});
  ASSERT_EQ(batch.status, 0) << batch.err;
  // The fit has to be asked for here, because the batch dialogue evaluates the fit files while the
  // command takes the exact table unless told otherwise.
  const Outcome rad =
      RunOk({"doril.inp", "--units", "rad", "--csv", "rad.csv", "--response", "fit"});
  RunOk({"doril.inp", "--quantity", "exposure", "--units", "R", "--csv", "r.csv", "--response",
         "fit"});
  // Column 0 holds the distance and column 1 the result in the chosen quantity and unit.
  const std::vector<double> doses = Column(CsvRows("rad.csv"), 1);
  const std::vector<double> exposures = Column(CsvRows("r.csv"), 1);

  // The same problem and response files through the computation the dialogue uses.
  ProblemDescription problem;
  // The problem is read back from the file both programs used, not built in memory, so any
  // rounding on reading is the same on all sides.
  ReadProblemFile(problem, "doril.inp");
  auto tables = std::make_unique<LbrfTables>();
  LoadLbrfTables(*tables);
  const RunResults results = ComputeRun(problem, *tables, RunSettings{}, {});
  const std::string report = ReadFile("doril.out");
  // The silo problem has six detectors, from 100 m to 600 m. The length is asserted because the
  // loop below indexes both columns without a check of its own.
  ASSERT_EQ(doses.size(), 6u);
  for (int k = 1; k <= 6; ++k) {
    const DoseStatistics statistics = ComputeDoseStatistics(problem, results, k);
    // Exact equality of doubles is meant. It holds only while the CSV writes enough digits for a
    // number to read back as the same double, so a shorter number format would fail here even if
    // the computation were unchanged.
    EXPECT_EQ(doses[k - 1], statistics.meanDose);
    EXPECT_EQ(exposures[k - 1], statistics.exposure);
    // And the numbers of the dialogue's report, as it prints them.
    EXPECT_THAT(report, HasSubstr(FormatExponent(doses[k - 1], 13, 2) +
                                  FormatExponent(exposures[k - 1], 13, 2)));
  }
  EXPECT_THAT(rad.out, HasSubstr("Source energy    1.25 MeV, one photon per source particle"));
  EXPECT_THAT(rad.out, HasSubstr("Air density      0.00122 g/cm3"));
  EXPECT_THAT(rad.out, HasSubstr("Lower shield     Concrete, 2.30 g/cm3, 20.00 cm"));
  EXPECT_THAT(rad.out, HasSubstr("absorbed dose in air, in rad/photon"));
  EXPECT_THAT(rad.out, HasSubstr(FindLbrfFile(kLowEnergyFileName)));
  EXPECT_THAT(rad.out, HasSubstr("evaluated: the fit files (--response fit)"));
  // The fit's response error, measured against the set's table.
  for (const double error : Column(CsvRows("rad.csv"), 3)) {
    EXPECT_GT(error, 0.0);
    EXPECT_LT(error, 0.5);
  }

  // By default the set's exact table, through the same computation with the
  // table chosen; its response uncertainty is the folded error over the dose.
  const Outcome exact = RunOk({"doril.inp", "--units", "rad", "--csv", "exact.csv"});
  // The exact table is looked for in the folder where LOWGAM.DAT was found, so that both describe
  // the same response set.
  const std::string tablePath =
      (fs::path(FolderOf(FindLbrfFile(kLowEnergyFileName))) / kResponseTableFileName).string();
  ResponseTable table;
  ReadResponseTable(table, tablePath);
  RunSettings settings;
  // The settings take the address of the table, so the table has to stay alive until ComputeRun
  // has returned.
  settings.response = {&table, true};
  const RunResults exactResults = ComputeRun(problem, *tables, settings, {});
  const auto exactRows = CsvRows("exact.csv");
  EXPECT_EQ(exactRows.front()[3], "response_rel_uncertainty");
  EXPECT_EQ(exactRows.front()[4], "total_rel_uncertainty");
  for (int k = 1; k <= 6; ++k) {
    const DoseStatistics statistics = ComputeDoseStatistics(problem, exactResults, k);
    EXPECT_EQ(Number(exactRows[k][1]), statistics.meanDose);
    // The exact table and the fit must differ in each dose. Equal values would mean that the
    // default had quietly evaluated the fit files.
    EXPECT_NE(Number(exactRows[k][1]), doses[k - 1]);
    // The run sums the response error weighted by dose, and dividing by the dose sum gives the
    // relative uncertainty. Both sums are indexed from 0, while ComputeDoseStatistics counts
    // detectors from 1.
    const double response = exactResults.responseErrorSum[k - 1] / exactResults.doseSum[k - 1];
    EXPECT_EQ(Number(exactRows[k][3]), response);
    EXPECT_GT(response, 0.0);
    EXPECT_LT(response, 0.1);
    // The total is the quadrature sum of the statistical error in column 2 and the response error
    // in column 3. Errors of 0.03 and 0.04, for example, would give 0.05.
    EXPECT_EQ(Number(exactRows[k][4]), std::hypot(Number(exactRows[k][2]), response));
  }
  EXPECT_THAT(exact.out, HasSubstr("evaluated: the exact response table"));
  EXPECT_THAT(exact.out, HasSubstr(tablePath + "\n"));
}

// The report of the batch sequence from its dose table on.
std::string BatchDoses(const std::string& problemFile) {
  // The dialogue takes its problem from the fixed name doril.inp and writes doril.out, so each
  // call replaces the files of the one before.
  WriteFile("doril.inp", problemFile);
  const Outcome batch = RunProgram({"--batch"});
  EXPECT_EQ(batch.status, 0) << batch.err;
  const std::string report = ReadFile("doril.out");
  // The part before the table describes the shields and so may differ between two equivalent
  // problems. If the heading is missing, find returns npos, which substr would answer with an
  // exception; the minimum turns that into an empty text.
  return report.substr(std::min(report.find("SKYSHINE DOSES"), report.size()));
}

// A material given with a thickness of 0 cm must give the same results as material 0 in its place.
// Both problems of a case keep the same thicknesses and differ only in the material number: "2 4"
// with "0 5" is compared with "0 4" and "0 5".
TEST_F(RunCommandTest, SlabOfZeroCentimetresIsNoSlab) {
  struct Case {
    std::string materials, thicknesses;  // with a slab of 0 cm
    std::string alone;                   // the materials without it
  };
  for (const Case& c : {Case{"2 4", "0 5", "0 4"}, Case{"4 2", "0 20", "0 2"},
                        Case{"4 2", "5 0", "4 0"}, Case{"3 4", "10 0", "3 0"}}) {
    SCOPED_TRACE(c.materials + " / " + c.thicknesses);
    const std::string with = SiloProblem("1.25", c.materials, c.thicknesses);
    const std::string without = SiloProblem("1.25", c.alone, c.thicknesses);
    // The doses are compared as printed text, so this sees differences only down to the digits of
    // the report. The comparisons that follow are exact.
    EXPECT_EQ(BatchDoses(with), BatchDoses(without));

    // The dialogue's computation, batch by batch.
    WriteFile("with.inp", with);
    WriteFile("without.inp", without);
    ProblemDescription withProblem;
    ProblemDescription withoutProblem;
    ReadProblemFile(withProblem, "with.inp");
    ReadProblemFile(withoutProblem, "without.inp");
    auto tables = std::make_unique<LbrfTables>();
    LoadLbrfTables(*tables);
    // Comparing the dose of each batch is stricter than comparing means: a single extra random
    // number drawn at the empty slab would shift the sequence and change the batches, even if the
    // averages stayed close.
    EXPECT_EQ(ComputeRun(withProblem, *tables, RunSettings{}, {}).batchDose,
              ComputeRun(withoutProblem, *tables, RunSettings{}, {}).batchDose);

    // `doril run` on either engine, and in the weighted game.
    for (const std::vector<std::string>& engine :
         {std::vector<std::string>{}, std::vector<std::string>{"--threads", "2"},
          std::vector<std::string>{"--variance-reduction"}}) {
      std::vector<std::string> first = {"with.inp", "--units", "rad", "--csv", "with.csv"};
      std::vector<std::string> second = {"without.inp", "--units", "rad", "--csv", "without.csv"};
      first.insert(first.end(), engine.begin(), engine.end());
      second.insert(second.end(), engine.begin(), engine.end());
      RunOk(first);
      RunOk(second);
      // The files are compared byte for byte. That is possible because a single problem's CSV has
      // no column for the problem's name, so the two file names do not show up in it.
      EXPECT_EQ(ReadFile("with.csv"), ReadFile("without.csv"));
    }
  }
}

// Two mean free paths of concrete at the problem's 1.25 MeV, as centimetres.
std::string TwoMeanFreePathsCm() {
  // Seventeen significant digits are enough for a double to read back unchanged. With fewer, the
  // slab in the line problems would differ slightly from the one the source run converts from mean
  // free paths, and the tight tolerances would fail.
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", MeanFreePathsToCm(2.0, Material::Concrete, 1.25));
  return text;
}

// The combined run is rebuilt from one run per line at that line's energy, each weighted by the
// photons per decay of that line. The runs share the problem's count and the default random
// sequence, so the sum has to agree to rounding and not just within the statistics.
TEST_F(RunCommandTest, SourceIsTheYieldWeightedSumOfRunsAtItsLines) {
  WriteFile("p.inp", SiloProblem("1.25", "2 0", "-2 0"));
  // The negative thickness in the problem, -2, means two mean free paths. They are turned into
  // centimetres once, at the 1.25 MeV of the problem, so the shield stays the same wall for both
  // lines although their own mean free paths differ.
  const Outcome source = RunOk({"p.inp", "--source", "Co-60", "--units", "Gy", "--csv", "co.csv"});
  EXPECT_THAT(source.out,
              HasSubstr("2.00 mean free paths at the problem's 1.25 MeV, kept for every line"));
  EXPECT_THAT(source.out, HasSubstr("1.173228 MeV"));
  EXPECT_THAT(source.out, HasSubstr("absorbed dose in air, in Gy/decay"));
  const auto rows = CsvRows("co.csv");
  // A source of several lines adds one column per line after the quality, so the share of line l
  // is column 6 + l. The columns before it keep the places they have for a single energy.
  ASSERT_EQ(rows.front(),
            (std::vector<std::string>{"distance_m", "air-dose [Gy/decay]", "rel_uncertainty",
                                      "response_rel_uncertainty", "total_rel_uncertainty",
                                      "quality", "air-dose 1.173228 MeV [Gy/decay]",
                                      "air-dose 1.332492 MeV [Gy/decay]"}));
  // The same problem at each line's energy, with the slab in centimetres.
  const std::vector<std::pair<std::string, double>> lines = {{"1.173228", 0.9985},
                                                             {"1.332492", 0.999826}};
  // Gathers the expected sum over the lines at each of the six distances, for comparison with the
  // total once both lines have been run.
  std::vector<double> expected(6, 0.0);
  std::vector<std::vector<double>> lineResponseErrors;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    WriteFile("line.inp", SiloProblem(lines[l].first, "2 0", TwoMeanFreePathsCm() + " 0"));
    RunOk({"line.inp", "--units", "Gy", "--csv", "line.csv"});
    const std::vector<double> perPhoton = Column(CsvRows("line.csv"), 1);
    lineResponseErrors.push_back(Column(CsvRows("line.csv"), 3));
    const std::vector<double> share = Column(rows, 6 + l);
    for (std::size_t k = 0; k < perPhoton.size(); ++k) {
      // EXPECT_NEAR takes an absolute tolerance, so it is scaled by the value to make it relative.
      // 1e-14 leaves room for the few roundings of one product; the total below gets 1e-13 because
      // it also adds up the lines.
      EXPECT_NEAR(share[k], lines[l].second * perPhoton[k], 1e-14 * share[k]);
      expected[k] += lines[l].second * perPhoton[k];
    }
  }
  const std::vector<double> total = Column(rows, 1);
  const std::vector<double> responseErrors = Column(rows, 3);
  for (std::size_t k = 0; k < total.size(); ++k) {
    EXPECT_NEAR(total[k], expected[k], 1e-13 * total[k]);
    // The lines' response errors folded with their doses: between the two.
    EXPECT_GE(responseErrors[k], std::min(lineResponseErrors[0][k], lineResponseErrors[1][k]));
    // An average weighted by doses, which are not negative, cannot leave the range of its two
    // terms. The check therefore needs no knowledge of the weights at each distance.
    EXPECT_LE(responseErrors[k], std::max(lineResponseErrors[0][k], lineResponseErrors[1][k]));
  }

  // The same lines from a spectrum file give the same numbers; a line below
  // 0.02 MeV is skipped and listed.
  WriteFile("co60.txt", "1.173228 0.9985\n0.01 0.5\n1.332492 0.999826\n");
  const Outcome spectrum =
      RunOk({"p.inp", "--spectrum", "co60.txt", "--units", "Gy", "--csv", "spectrum.csv"});
  EXPECT_THAT(spectrum.out, HasSubstr("skipped: 0.01 MeV, 0.5 photons per decay (below 0.02 MeV)"));
  // Equal bytes also cover the column headings, which name the energy of each line. The skipped
  // line at 0.01 MeV must therefore leave neither a column nor a share in the sum.
  EXPECT_EQ(ReadFile("spectrum.csv"), ReadFile("co.csv"));
}

// The result per decay is multiplied by the decays in an hour. For 500 Ci that is 500 * 3.7e10 =
// 1.85e13 Bq, times 3600 s, or 6.66e16 decays per hour.
TEST_F(RunCommandTest, ActivityScalesExactly) {
  WriteFile("p.inp", SiloProblem());
  RunOk({"p.inp", "--source", "cs137", "--units", "Gy", "--csv", "decay.csv"});
  const Outcome rate = RunOk(
      {"p.inp", "--source", "cs137", "--activity", "500Ci", "--units", "Gy/h", "--csv", "ci.csv"});
  RunOk({"p.inp", "--source", "cs137", "--activity", "18.5TBq", "--units", "Gy/h", "--csv",
         "tbq.csv"});
  EXPECT_THAT(rate.out, HasSubstr("Activity         500Ci = 1.85E+13 Bq: results per hour"));
  const auto perDecay = CsvRows("decay.csv");
  const auto perHour = CsvRows("ci.csv");
  const std::vector<double> decay = Column(perDecay, 1);
  const std::vector<double> hour = Column(perHour, 1);
  ASSERT_EQ(decay.size(), hour.size());
  for (std::size_t k = 0; k < decay.size(); ++k) {
    // Equality is exact, so the order of the multiplications matters: the factor is formed first
    // and applied to the finished dose in one step. Scaling in several steps, or before the
    // batches are summed, could round differently.
    EXPECT_EQ(hour[k], decay[k] * (500 * 3.7e10 * 3600.0));
  }
  EXPECT_EQ(Column(perHour, 2), Column(perDecay, 2));  // the same relative uncertainty
  // 18.5 TBq is the same 1.85e13 Bq as 500 Ci, and the CSV does not show how the activity was
  // written, so the files must be identical.
  EXPECT_EQ(ReadFile("tbq.csv"), ReadFile("ci.csv"));
}

TEST_F(RunCommandTest, ThicknessStudyGivesOneTableAndOnePlotThatParse) {
  WriteFile("open & bare.inp", SiloProblem("1.25", "0 0", "0 0"));
  WriteFile("concrete,20.inp", SiloProblem());
  // The two file names are chosen for their characters: the ampersand has to be escaped in the
  // SVG, and the comma forces quotes around the name in the CSV.
  const Outcome study = RunOk({"open & bare.inp", "concrete,20.inp", "--source", "Co-60",
                               "--activity", "1Ci", "--csv", "study.csv", "--plot", "study.svg"});
  EXPECT_THAT(study.out, HasSubstr("All problems: air-dose in uGy/h (+-%)"));
  const auto rows = CsvRows("study.csv");
  // With more than one problem a leading column names the problem of each row, which moves the
  // other columns one place to the right compared with a single problem's file.
  EXPECT_EQ(rows.front(), (std::vector<std::string>{
                              "problem", "distance_m", "air-dose [uGy/h]", "rel_uncertainty",
                              "response_rel_uncertainty", "total_rel_uncertainty", "quality",
                              "air-dose 1.173228 MeV [uGy/h]", "air-dose 1.332492 MeV [uGy/h]"}));
  // One header and six distances for each of the two problems: 1 + 2 * 6 = 13.
  ASSERT_EQ(rows.size(), 13u);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    // The quoted name holds a comma: split, it spans two fields.
    const bool quoted = rows[r][0].starts_with("\"");
    EXPECT_EQ(rows[r][0], quoted ? "\"concrete" : "open & bare.inp");
    EXPECT_EQ(rows[r].size(), quoted ? 10u : 9u);
    for (std::size_t c = quoted ? 2 : 1; c < rows[r].size(); ++c) {
      // The quality is the one column that holds a word instead of a number. It is field 6, or
      // field 7 where the split name takes up two fields.
      const std::size_t quality = quoted ? 7 : 6;
      if (c == quality) {
        EXPECT_THAT(rows[r][c], ::testing::AnyOf("ok", "poor"));
      } else {
        EXPECT_GT(Number(rows[r][c]), 0.0);
      }
    }
  }
  // The simple splitting above cannot tell a quoted comma from a separator, so the quoted name and
  // the first distance after it are checked in the raw text.
  EXPECT_THAT(ReadFile("study.csv"), HasSubstr("\r\n\"concrete,20.inp\",100,"));

  // xmllint with --noout prints no document, so its exit status alone tells whether the plot is
  // well-formed XML. An ampersand left unescaped would already fail here.
  const Outcome xml = RunProgram({"--noout", "study.svg"}, "", "xmllint");
  ASSERT_EQ(xml.status, 0) << "xmllint (Debian package libxml2-utils) failed: " << xml.err;
  const std::string svg = ReadFile("study.svg");
  EXPECT_THAT(svg, HasSubstr("id=\"curve-1\""));
  EXPECT_THAT(svg, HasSubstr("id=\"curve-2\""));
  EXPECT_THAT(svg, HasSubstr("<title>open &amp; bare</title>"));
  EXPECT_THAT(svg, HasSubstr("Absorbed dose in air (uGy/h)"));
  EXPECT_THAT(svg, HasSubstr("Distance from the source (m)"));
  EXPECT_THAT(svg, Not(HasSubstr("nan")));
}

// The title and the labels reach the report, the plot and the HTML report;
// every user text (title, labels, file names, response-file title lines) is
// escaped, so none can add markup.
TEST_F(RunCommandTest, TitleLabelsAndUserTextReachPlotAndHtmlEscaped) {
  WriteFile("a<b>.inp", SiloProblem("1.25", "0 0", "0 0"));
  WriteFile("c.inp", SiloProblem());
  fs::create_directory("set");
  const LbrfTables tables = testing::SmoothTables();
  std::string low = testing::LowFileText(tables);
  // Only the first line, the title, is replaced; everything from its line break on stays as
  // generated, so the file still parses as a response file while its title carries markup.
  low = "E=0.02 <script>alert(1)</script> & co" + low.substr(low.find('\n'));
  testing::WriteTextFile("set/LOWGAM.DAT", low);
  testing::WriteTextFile("set/HIGHGAM.DAT", testing::HighFileText(tables));
  // The folder made above holds no exact table, so the run has to ask for the fit; the default
  // would be refused. The labels go to the problems in the order in which both are given.
  const Outcome run = RunOk({"a<b>.inp",   "c.inp",       "--source", "Co-60",
                             "--activity", "1Ci",         "--data",   "set",
                             "--response", "fit",         "--title",  "Fence <north> & \"gate\"",
                             "--label",    "open <roof>", "--label",  "concrete",
                             "--plot",     "p.svg",       "--html",   "r.html"});
  EXPECT_THAT(run.out, HasSubstr("\nTitle            Fence <north> & \"gate\"\n"));
  EXPECT_THAT(run.out, HasSubstr("+-: one standard error (1 sigma) of the Monte Carlo"));

  const std::string svg = ReadFile("p.svg");
  ASSERT_EQ(RunProgram({"--noout", "p.svg"}, "", "xmllint").status, 0);
  EXPECT_THAT(svg, HasSubstr(">Fence &lt;north&gt; &amp; &quot;gate&quot;</text>"));
  EXPECT_THAT(svg, HasSubstr(">Co-60, 1Ci; absorbed dose in air in uGy/h; response set: folder "
                             "set</text>"));
  EXPECT_THAT(svg, HasSubstr(">open &lt;roof&gt;</text>"));
  EXPECT_THAT(svg, HasSubstr(">concrete</text>"));
  EXPECT_THAT(svg, HasSubstr("Error bars: 1 sigma of the Monte Carlo statistics only"));
  // Exponents are texts of their own, never shifted spans.
  EXPECT_THAT(svg, Not(HasSubstr("tspan")));
  // The base 10 and its exponent are two neighbouring text elements, the second in a smaller font
  // at its own position. The expression also accepts exponents with a minus sign or several
  // digits.
  EXPECT_THAT(svg, ::testing::ContainsRegex("text-anchor=\"end\">10</text><text x=\"[0-9.]+\" "
                                            "y=\"[0-9.]+\" font-size=\"9\">-?[0-9]+</text>"));
  // No point on the frame (its right side at x 780).
  double farthest = 0.0;
  // Walks through the data points of the plot and keeps the largest x. The 12 is the length of the
  // searched text up to and including the opening quote, so the number runs from there to the next
  // quote.
  for (std::size_t at = svg.find("<circle cx=\""); at != std::string::npos;
       at = svg.find("<circle cx=\"", at + 1)) {
    farthest = std::max(farthest, Number(svg.substr(at + 12, svg.find('"', at + 12) - at - 12)));
  }
  // The lower limit shows that the curves use the width of the plot, and that circles were found
  // at all. The upper one keeps the farthest point at least 5 units inside the frame.
  EXPECT_GT(farthest, 700.0);
  EXPECT_LT(farthest, 775.0);

  const std::string html = ReadFile("r.html");
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\r\n"));
  // The user's texts must appear here in escaped form, each in a different place of the page: the
  // title, a heading, a file name and the first line of a response file. The other entries stand
  // for the sections and ids of the report.
  for (const char* part : {
           "<title>Fence &lt;north&gt; &amp; &quot;gate&quot;</title>",
           "<h2>Problem 1: open &lt;roof&gt;</h2>",
           "<code>a&lt;b&gt;.inp</code>",
           "first line: &ldquo;E=0.02 &lt;script&gt;alert(1)&lt;/script&gt; &amp; co&rdquo;",
           "set/HIGHGAM.DAT",
           "1Ci = 3.700E+10 Bq",
           "id=\"problem-1-geometry\"",
           "id=\"problem-2-geometry\"",
           "<table class=\"results\" id=\"problem-2-results\">",
           "<g id=\"curve-2\"",
           "What the uncertainty covers",
           "@media print",
       }) {
    EXPECT_THAT(html, HasSubstr(part));
  }
  EXPECT_THAT(html, ::testing::ContainsRegex("<td class=\"quality\">(ok|poor|no photon "
                                             "escaped)</td>"));
  // The report has no script element of its own, so a single "<script" anywhere would have come
  // from the title line planted in LOWGAM.DAT.
  EXPECT_THAT(html, Not(HasSubstr("<script")));
  EXPECT_THAT(html, Not(HasSubstr("<?xml")));  // the plot inline, without its declaration
  EXPECT_THAT(html, ::testing::ContainsRegex("<time datetime=\"20[0-9][0-9]-[0-9][0-9]-[0-9][0-9]"
                                             "T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z\">"));
}

// The title serves as the label only when there is a single problem, since two curves with one
// title could not be told apart. Otherwise the label is the file name without its folder and
// extension: studies/concrete-20cm.inp gives concrete-20cm.
TEST(RunResults, DefaultLegendLabel) {
  struct Case {
    std::string file;
    std::string title;
    std::size_t problems;
    std::string label;
  };
  for (const Case& c : {
           Case{"studies/concrete-20cm.inp", "", 1, "concrete-20cm"},
           Case{"concrete-20cm.inp", "Fence", 1, "Fence"},
           Case{"concrete-20cm.inp", "Fence", 2, "concrete-20cm"},
           Case{"plain", "", 3, "plain"},
       }) {
    EXPECT_EQ(DefaultLabel(c.file, c.title, c.problems), c.label) << c.file;
  }
}

// Each case adds its arguments to a call that is otherwise valid and expects status 1, a message
// naming the bad value, and a folder left as it was. The files for the cases are written first,
// because many of the values can only arrive through a file.
TEST_F(RunCommandTest, BadInputNamesItAndLeavesNoFileBehind) {
  WriteFile("p.inp", SiloProblem());
  WriteFile("bad.txt", "1.25 1\nx 1\n");
  WriteFile("negative.txt", "1.25 -1\n");
  fs::create_directory("half");
  // This set has its low-energy file but no HIGHGAM.DAT, so the folder is found and then refused
  // for the file it lacks.
  testing::WriteTextFile("half/LOWGAM.DAT", testing::LowFileText(testing::SmoothTables()));
  // A set without its exact table, and one whose table holds a bad value.
  for (const char* set : {"untabled", "badtable"}) {
    fs::create_directory(set);
    testing::WriteTextFile(std::string(set) + "/LOWGAM.DAT",
                           testing::LowFileText(testing::SmoothTables()));
    testing::WriteTextFile(std::string(set) + "/HIGHGAM.DAT",
                           testing::HighFileText(testing::SmoothTables()));
  }
  WriteFile("badtable/lbrf-table.tsv",
            "# t\ninterpolation_rel_error 0 0\nenergy_MeV angle_deg distance_m response u\n"
            "1 10 100 1e-20 0.1\n1 10 200 inf 0.1\n");
  // Values that give no finite dose, or that a problem file should not hold.
  WriteFile("comma.txt", "1,173228 0,9985\n");
  const auto problem = [](int line, const std::string& value) {
    std::vector<std::string> lines = {"2000", "10",  "1.25", "2 0", "20 0", "0.00122",
                                      "2 1",  "600", "5",    "1",   "75"};
    lines[static_cast<std::size_t>(line - 1)] = value;
    return CrLfLines(lines);
  };
  WriteFile("energy-comma.inp", problem(3, "1,25"));
  WriteFile("thickness-commas.inp", problem(5, "20,5 0,0"));
  WriteFile("wide-angle.inp", problem(11, "1e308"));
  WriteFile("full-turn.inp", problem(11, "360"));
  WriteFile("negative-angle.inp", problem(11, "-30"));
  WriteFile("zero-angle.inp", problem(11, "0"));
  WriteFile("shield-below.inp", problem(7, "-2 1"));
  // This is the smallest positive double. It passes a test for being above zero, yet no finite
  // dose can be computed with it, so it has to be caught by the result and not by its sign.
  WriteFile("thin-air.inp", problem(6, "4.9e-324"));
  fs::create_directory("huge");
  LbrfTables huge = testing::SmoothTables();
  // exp(x) leaves the range of doubles a little above x = 709, so 800 overflows. The message
  // counts blocks from 1, which makes index 3 here block 4.
  huge.lowEnergySet.a[3][4] = 800.0;
  testing::WriteTextFile("huge/LOWGAM.DAT", testing::LowFileText(huge));
  testing::WriteTextFile("huge/HIGHGAM.DAT", testing::HighFileText(huge));
  // Responses near the top of the doubles: finite per photon, infinite as
  // rates; a spectrum of absurd photons per decay; air so dense that its mass
  // thickness is infinite.
  fs::create_directory("large");
  LbrfTables large = testing::SmoothTables();
  // exp(700) is about 1e304 and still finite, so these files pass the check on single
  // coefficients. The overflow comes only with the activity of 1e15 Bq, which would take the
  // result to about 1e319 and more.
  for (auto& row : large.lowEnergySet.a) {
    row.fill(700.0);
  }
  testing::WriteTextFile("large/LOWGAM.DAT", testing::LowFileText(large));
  testing::WriteTextFile("large/HIGHGAM.DAT", testing::HighFileText(large));
  WriteFile("loud.txt", "1.25 1e308\n");
  // A density of 1e308 g/cm3 over 100 m, or 1e4 cm, would be a mass thickness of 1e312 g/cm2,
  // beyond the largest double. The density itself is finite and can be read.
  WriteFile("dense.inp", problem(6, "1e308"));
  // The common part of the messages for a result that overflows, shared by the first three cases.
  // They reach it in different ways: through the response, the photons per decay and the density
  // of the air.
  const std::string infinite = "is beyond the range of numbers; the response set's coefficients";
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  // The arguments follow "run p.inp", so a case that names a problem file adds a second problem to
  // the call. The message then has to name that file and not p.inp.
  std::vector<Case> cases = {
      {{"--data", "large", "--response", "fit", "--activity", "1e15Bq"},
       "p.inp: the result at 100 m " + infinite},
      {{"--spectrum", "loud.txt", "--activity", "1e15Bq"}, infinite},
      {{"dense.inp"}, "dense.inp: the result at 100 m " + infinite},
      {{"--source", "Co-61"}, "unknown nuclide 'Co-61'"},
      {{"--activity", "-5Ci"}, "activity '-5Ci' is negative"},
      {{"--activity", "5Cu"}, "unknown unit 'Cu'"},
      {{"--units", "furlong"}, "unit 'furlong' is not a unit of absorbed dose in air"},
      {{"--quantity", "dose"}, "unknown quantity 'dose'"},
      {{"--spectrum", "bad.txt"}, "spectrum file 'bad.txt', line 2: 'x' is not a number"},
      {{"--spectrum", "negative.txt"}, "line 1: the yield -1 photons per decay is negative"},
      {{"--spectrum", "absent.txt"}, "cannot open file 'absent.txt'"},
      {{"--data", "nowhere"}, "response folder 'nowhere' does not exist"},
      {{"--data", "half"}, "response folder 'half' holds no readable file HIGHGAM.DAT"},
      {{"--data", "untabled"},
       "response table untabled/lbrf-table.tsv not found: the response set has no exact table "
       "beside its LOWGAM.DAT (--response fit evaluates its fit files alone)"},
      {{"--data", "badtable"},
       "response table badtable/lbrf-table.tsv, line 5: 'inf' is not a "
       "finite number"},
      {{"--response", "fit", "--data", "badtable"}, "response table badtable/lbrf-table.tsv"},
      {{"--histories", "5"}, "--histories 5: a run needs at least 10 histories"},
      {{"--histories", "many"}, "--histories 'many' is not a whole number"},
      {{"--target-error", "3"}, "--target-error '3': a bare number is a fraction"},
      {{"--max-time", "soon"}, "--max-time 'soon' is not a duration"},
      {{"absent.inp"}, "cannot open file 'absent.inp' for reading"},
      {{"--csv", "p.inp"}, "--csv 'p.inp' is the input file 'p.inp'"},
      {{"--plot", "/dev/full"}, "cannot write file '/dev/full'"},
      {{"--activity", "1e308Ci"}, "activity '1e308Ci' is too large"},
      {{"--activity", "1e305Bq"}, "the largest activity is 2.18E+297 Bq"},
      {{"--activity", "-0Ci"}, "activity '-0Ci' is zero"},
      {{"--activity", "0Ci"}, "activity '0Ci' is zero"},
      {{"--units", "uSv/h", "--activity", "1Ci"}, "add --quantity ambient-dose"},
      {{"--histories", "2147483648"}, "the largest whole number allowed, 2147483647"},
      {{"--histories", "2.5e-1"}, "--histories '2.5e-1' is not a whole number"},
      {{"--spectrum", "comma.txt"},
       "spectrum file 'comma.txt', line 1: '1,173228' has a decimal comma, which reads as two "
       "values; write it with a decimal point ('1.173228')"},
      {{"energy-comma.inp"},
       "file 'energy-comma.inp', line 3: source energy: '1,25' has a "
       "decimal comma"},
      {{"thickness-commas.inp"}, "line 5: shield thicknesses: '20,5' has a decimal comma"},
      {{"wide-angle.inp"},
       "problem file 'wide-angle.inp': Run refused: the silo half-angle of "
       "the problem file (1e+308 degrees) must be above 0 and at most 180"},
      {{"full-turn.inp"}, "the silo half-angle of the problem file (360 degrees)"},
      {{"negative-angle.inp"}, "the silo half-angle of the problem file (-30 degrees)"},
      {{"zero-angle.inp"}, "the silo half-angle of the problem file (0 degrees)"},
      {{"shield-below.inp"}, "the shield elevation of the problem file (-2 m) is negative"},
      {{"thin-air.inp"},
       "problem file 'thin-air.inp': Run refused: the response function "
       "gives no finite dose at detector distance 1 (100 m) with an air "
       "density of 4.94066e-324 g/cm3"},
      {{"--data", "huge"},
       "huge/LOWGAM.DAT, block 4 (0.06 MeV), line 69: the group at 6 "
       "degrees has a = 800, whose exp(a) is beyond the range of numbers"},
      {{"--html", "nowhere/r.html"},
       "--html: cannot create file 'nowhere/r.html': its folder 'nowhere' does not exist"},
  };
  // Where the set is installed the option is valid and the call would succeed, so the case is
  // added only when the lookup finds no such set. The same goes for the set over the ground.
  if (!ResponseSetExists("ambient-dose-equivalent")) {
    cases.push_back({{"--quantity", "ambient-dose"}, "no response set 'ambient-dose-equivalent'"});
  }
  if (!ResponseSetExists("over-ground")) {
    cases.push_back({{"--ground"}, "no response set 'over-ground' (looked in "});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Written anew for each case, so that a case which replaced the file cannot affect the ones
    // after it.
    WriteFile("keep.csv", "old\n");
    std::vector<std::string> words = {"run", "p.inp"};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    // A case about --csv or --plot brings its own target. The others get an existing CSV file,
    // which must keep its content, and a new plot file, which must not appear.
    if (c.arguments.front() != "--csv") {
      words.insert(words.end(), {"--csv", "keep.csv"});
    }
    if (c.arguments.front() != "--plot") {
      words.insert(words.end(), {"--plot", "new.svg"});
    }
    const Outcome outcome = RunProgram(words);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, HasSubstr("DORIL: "));
    EXPECT_THAT(outcome.err, HasSubstr(c.message));
    EXPECT_EQ(ReadFile("keep.csv"), "old\n");
    // Matters most for the case that names p.inp as the CSV target: the input must survive a call
    // that would have written over it.
    EXPECT_EQ(ReadFile("p.inp"), SiloProblem());
    EXPECT_FALSE(fs::exists("new.svg"));
    for (const auto& entry : fs::directory_iterator(".")) {
      EXPECT_THAT(entry.path().string(), Not(HasSubstr(".doril-")));
    }
  }
}

// Values as users write them, and values at the edge of the doubles: the
// unit of an activity as a word of its own, whole numbers in exponent form, a
// response file's title with escape sequences, detectors so far that the
// distance axis nearly overflows.
TEST_F(RunCommandTest, ValuesAsWrittenAndAtTheEdgeOfTheRange) {
  WriteFile("p.inp", SiloProblem());
  RunOk({"p.inp", "--activity", "500Ci", "--histories", "2000", "--csv", "joined.csv"});
  // The unit may be a separate word, so the command has to take "Ci" as part of the activity and
  // not as the name of another problem file. The count 2e3 is read as the whole number 2000.
  RunOk({"p.inp", "--activity", "500", "Ci", "--histories", "2e3", "--csv", "split.csv"});
  EXPECT_EQ(ReadFile("split.csv"), ReadFile("joined.csv"));

  fs::create_directory("escapes");
  // All three files of the installed set are copied with terminal escape sequences put in front of
  // their first lines. The numbers that follow are unchanged, so the set still loads.
  for (const char* name : {"LOWGAM.DAT", "HIGHGAM.DAT", kResponseTableFileName}) {
    const std::string text =
        ReadFile((fs::path(FolderOf(FindLbrfFile(kLowEnergyFileName))) / name).string());
    WriteFile(std::string("escapes/") + name, "\x1b]0;owned\x07\x1b[2J" + text);
  }
  const Outcome escaped = RunOk({"p.inp", "--data", "escapes"});
  // The report quotes the title with each control character written out as a backslash, an x and
  // two hex digits. A raw escape character would act on the user's terminal, so none may be left
  // in the output.
  EXPECT_THAT(escaped.out, HasSubstr("\"\\x1B]0;owned\\x07\\x1B[2J"));
  EXPECT_THAT(escaped.out, Not(HasSubstr("\x1b")));

  WriteFile("far.inp", CrLfLines({"100", "10", "1.25", "2 0", "20 0", "0.00122", "2 1", "1.7e308",
                                  "5", "1", "75"}));
  // 1.7e308 m is just below the largest double, about 1.798e308, so adding a margin to the axis or
  // converting to centimetres could overflow. The plot is expected to say that there is nothing to
  // draw, and neither file may contain inf or nan.
  RunOk({"far.inp", "--csv", "far.csv", "--plot", "far.svg"});
  const std::string svg = ReadFile("far.svg");
  EXPECT_THAT(svg, HasSubstr("no value above zero to plot"));
  for (const char* bad : {"inf", "nan"}) {
    EXPECT_THAT(svg, Not(HasSubstr(bad)));
    EXPECT_THAT(ReadFile("far.csv"), Not(HasSubstr(bad)));
  }
}

// Every output is opened before the first run: a target that cannot be
// written stops the call before any work, with nothing on standard output.
TEST_F(RunCommandTest, OutputThatCannotBeWrittenIsRefusedBeforeAnyRun) {
  WriteFile("p.inp", SiloProblem());
  fs::create_directory("folder");
  // A FIFO that no program has open for reading. Opening one to write would normally block until a
  // reader came, so the command has to notice this and refuse instead of hanging.
  ASSERT_EQ(mkfifo("unread", 0600), 0);
  // The reasons differ, from the name itself through its folder to the kind of file, and the
  // message must give the right one for each. The tab in the first name is shown as \x09 and not
  // printed raw.
  const struct {
    std::string name;
    std::string message;
  } cases[] = {
      {"a\tb.csv", "--csv: cannot create file 'a\\x09b.csv': the name holds a control character"},
      {"   ", "--csv: cannot create a file: the file name is blank"},
      {"folder", "--csv: cannot write file 'folder': it is a directory"},
      {"absent/out.csv",
       "--csv: cannot create file 'absent/out.csv': its folder 'absent' does not exist"},
      {"p.inp/out.csv", "--csv: cannot create file 'p.inp/out.csv': 'p.inp' is not a folder"},
      // A folder no one can create a file in, root included.
      {"/proc/out.csv", "--csv: cannot create file '/proc/out.csv'"},
      {"unread", "--csv: cannot write file 'unread': it is a FIFO and no program is reading it"},
      {"/proc/self/fd/9", "--csv: cannot write file '/proc/self/fd/9': descriptor 9 is not open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("keep.svg", "old\n");
    // The plot target comes first and is writable, so it may already have been opened when the CSV
    // target is refused. Its old content has to survive, and its temporary file has to be gone.
    const Outcome outcome = RunProgram({"run", "p.inp", "--plot", "keep.svg", "--csv", c.name});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, HasSubstr("DORIL: " + c.message));
    // The report's head would be the first thing on standard output, so an empty output shows that
    // the call stopped before it.
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(ReadFile("keep.svg"), "old\n");
    EXPECT_TRUE(NoTemporaryLeft());
  }
}

// Two outputs naming one file would leave only the last one written.
TEST_F(RunCommandTest, OutputsNamingOneFileAreAUsageError) {
  WriteFile("p.inp", SiloProblem());
  fs::create_directory("real");
  fs::create_directory_symlink("real", "alias");
  const std::string here = fs::current_path().string();
  // Each pair is one file spelled in two ways: with a leading dot, as an absolute path, through a
  // parent folder, through a linked folder, and with a trailing slash. Comparing the texts of the
  // names would miss them all.
  for (const auto& [csv, plot] : std::vector<std::pair<std::string, std::string>>{
           {"same", "./same"},
           {"same", here + "/same"},
           {"real/../same", "same"},
           {"alias/same", "real/same"},
           {"real/", "real/."},
       }) {
    SCOPED_TRACE(csv + " " + plot);
    const Outcome outcome = RunProgram({"run", "p.inp", "--csv", csv, "--plot", plot});
    // Status 2 marks a wrongly formed call and comes with the usage text; unreadable or refused
    // input gives status 1.
    EXPECT_EQ(outcome.status, 2);
    EXPECT_THAT(outcome.err, HasSubstr("DORIL: --csv " + Quoted(csv) + " and --plot " +
                                       Quoted(plot) + " name the same file"));
    EXPECT_THAT(outcome.err, HasSubstr("Usage: doril run"));
    EXPECT_EQ(outcome.out, "");
    EXPECT_FALSE(fs::exists("same"));
    EXPECT_TRUE(fs::is_empty("real"));
  }
  // The check has to cover the HTML report too, and not just the CSV with the plot.
  const Outcome html = RunProgram({"run", "p.inp", "--plot", "same", "--html", "./same"});
  EXPECT_EQ(html.status, 2);
  EXPECT_THAT(html.err, HasSubstr("DORIL: --plot 'same' and --html './same' name the same file"));
  // Outputs thrown away on the null device do not overwrite each other.
  RunOk({"p.inp", "--csv", "/dev/null", "--plot", "/dev/null", "--html", "/dev/null"});
  // A link and the file it points to are two files: the link is replaced.
  WriteFile("target.csv", "old\n");
  fs::create_symlink("target.csv", "link.csv");
  RunOk({"p.inp", "--csv", "link.csv", "--plot", "target.csv"});
  // symlink_status looks at the name itself and does not follow a link, so a regular file here
  // means that the link was replaced. Had the CSV been written through the link, it would have
  // landed in target.csv, where the plot belongs.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("link.csv")));
  EXPECT_THAT(ReadFile("link.csv"), HasSubstr("distance_m,"));
  EXPECT_THAT(ReadFile("target.csv"), HasSubstr("<svg"));
}

// Outputs to descriptors, pipes and devices, named directly or through
// links, are written in place after the report; a link to them stays. The
// links to descriptors are made here, as /dev/stdout is made, so that no
// system file is at stake.
TEST_F(RunCommandTest, OutputsThroughDescriptorsPipesAndLinks) {
  WriteFile("p.inp", SiloProblem());
  // This plain run supplies the expected table and report. The runs below use the same problem and
  // the default random sequence, so they have to reproduce both exactly.
  RunOk({"p.inp", "--csv", "plain.csv"});
  const std::string csv = ReadFile("plain.csv");
  const std::string report = ReadFile("stdout.txt");
  // /proc/self is resolved by the process that opens it, so this link leads to the standard output
  // of the command that writes to it and not to that of the test.
  fs::create_symlink("/proc/self/fd/1", "my-stdout");
  fs::create_symlink("/dev/null", "nothing");
  // The order of the redirections matters in the case with 3>&1: descriptor 3 is joined to the
  // pipe first, and only then does standard output go to /dev/null. The other way round, both
  // would end in /dev/null and cat would receive nothing.
  const struct {
    std::string commandLine;
    std::string file;      // where the CSV arrives
    std::string expected;  // what that file holds
  } cases[] = {
      {"\"$0\" run p.inp --csv my-stdout > report.txt", "report.txt", report + csv},
      {"\"$0\" run p.inp --csv my-stdout | cat > piped.txt", "piped.txt", report + csv},
      {"\"$0\" run p.inp --csv /dev/fd/3 3> fd3.csv > /dev/null", "fd3.csv", csv},
      // A pipe on a descriptor of its own, as a process substitution gives.
      {"\"$0\" run p.inp --csv /dev/fd/3 3>&1 > /dev/null | cat > sub.csv", "sub.csv", csv},
      {"\"$0\" run p.inp --csv nothing > /dev/null", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandLine);
    const Outcome outcome = RunShell(c.commandLine);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.err, Not(HasSubstr("cannot")));
    if (!c.file.empty()) {
      EXPECT_EQ(ReadFile(c.file), c.expected);
    }
    // An ordinary target is replaced by a finished temporary file, which would turn these links
    // into regular files. They have to remain links with their old targets after each call.
    EXPECT_EQ(fs::read_symlink("my-stdout"), "/proc/self/fd/1");
    EXPECT_EQ(fs::read_symlink("nothing"), "/dev/null");
    EXPECT_TRUE(NoTemporaryLeft());
  }
}

// Under a file-size limit a write past it fails with a message naming the
// file (not the signal that ends the program by default), and no temporary
// file is left.
TEST_F(RunCommandTest, FileSizeLimitGivesAMessageAndLeavesNoTemporary) {
  WriteFile("p.inp", SiloProblem());
  WriteFile("doril.inp", SiloProblem());
  // With --csv and --plot the plot is the file that goes past the limit. The CSV before it fits,
  // yet it must not be replaced either, because the outputs of a call are put in place together or
  // not at all.
  const struct {
    std::string arguments;
    std::string file;
  } cases[] = {
      {"run p.inp --csv keep.csv --plot keep.svg", "keep.svg"},
      {"--batch", "doril.out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    for (const char* name : {"keep.csv", "keep.svg", "doril.out"}) {
      WriteFile(name, "old\n");
    }
    // The limit is set in the shell, and exec then turns that shell into the program, which keeps
    // it. The limit holds for regular files, so the report is sent to /dev/null, where it cannot
    // be the write that fails.
    const Outcome outcome =
        RunShell("ulimit -f 2; exec \"$0\" " + c.arguments + " < /dev/null > /dev/null");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.err, HasSubstr("DORIL: cannot write file '" + c.file +
                                       "': File too large; the existing file is unchanged"));
    // All three names are checked in both cases, so a call that touched a file it was not asked to
    // write would also be noticed.
    for (const char* name : {"keep.csv", "keep.svg", "doril.out"}) {
      EXPECT_EQ(ReadFile(name), "old\n") << name;
    }
    EXPECT_TRUE(NoTemporaryLeft());
  }
}

// A standard output that fails from the start (a full disk) stops the call
// before the first run, and no output file is replaced.
TEST_F(RunCommandTest, FailingStandardOutputStopsBeforeTheRuns) {
  // The buffer has no room of its own, so each character goes to overflow, which reports failure.
  // The stream then turns bad at the first write, as it would with a full disk.
  struct FullDisk : std::streambuf {
    int overflow(int) override { return traits_type::eof(); }
  } full;
  std::ostream out(&full);
  std::ostringstream err;
  WriteFile("p.inp", SiloProblem());
  WriteFile("keep.csv", "old\n");
  // The command is called within the test process to hand it this stream. The last argument makes
  // it treat the error output as a terminal, so progress text would appear in err if a run had
  // started.
  EXPECT_EQ(RunCommand({"p.inp", "--csv", "keep.csv"}, out, err, true), 1);
  EXPECT_EQ(err.str(), "DORIL: cannot write to standard output\n");  // no progress: no run
  EXPECT_EQ(ReadFile("keep.csv"), "old\n");
  EXPECT_TRUE(NoTemporaryLeft());
}

// A call ended by a signal during its runs removes the temporary files its
// outputs have had since before the first run, and replaces nothing.
TEST_F(RunCommandTest, SignalDuringTheRunsRemovesTheTemporaryFiles) {
  WriteFile("p.inp", SiloProblem("1.25", "2 0", "20 0", 50000000));  // far longer than the test
  WriteFile("keep.csv", "old\n");
  // The report goes to a file that the test can read while the program runs, which is how it
  // learns that the call has come as far as its runs.
  const pid_t child =
      StartProgram({"run", "p.inp", "--csv", "keep.csv", "--plot", "new.svg"}, "report.txt");
  ASSERT_GT(child, 0);
  // The report's head is out before the first run.
  int status = 0;
  bool ended = false;
  // Waits for the report's Engine line in steps of at least 1 ms, up to 100000 times. The loop
  // also ends if the child does, so a call that fails early is reported without the full wait.
  for (int poll = 0;
       poll < 100000 && !ended && ReadFile("report.txt").find("\nEngine") == std::string::npos;
       ++poll) {
    // With WNOHANG waitpid returns 0 while the child runs, and its id once it has ended.
    ended = waitpid(child, &status, WNOHANG) == child;
    usleep(1000);
  }
  EXPECT_FALSE(ended) << "the call ended before its runs";
  // The temporary files must exist at this moment. Without this check, finding none after the
  // signal would prove nothing about their removal.
  EXPECT_FALSE(NoTemporaryLeft()) << "no temporary file during the runs";
  kill(child, SIGTERM);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The program has to die of the signal itself and not exit with a status after cleaning up, so
  // that a calling shell or script can see that it was interrupted.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(NoTemporaryLeft());
  EXPECT_EQ(ReadFile("keep.csv"), "old\n");
  EXPECT_FALSE(fs::exists("new.svg"));
}

// The outputs of one call replace their targets under an exclusive lock of
// their folder, so that concurrent calls never leave one call's table with
// another's plot: while another holds the lock, the call waits for it.
TEST_F(RunCommandTest, OutputsReplaceTheirTargetsUnderTheFoldersLock) {
  WriteFile("p.inp", SiloProblem());
  fs::create_directory("results");
  WriteFile("results/out.csv", "old\n");
  WriteFile("results/out.svg", "old\n");
  // A folder can be opened for reading and locked with flock like a file. O_CLOEXEC matters: a
  // child that inherited this descriptor would share the lock, and closing it in the test would
  // then not release it.
  const int folder = open("results", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(flock(folder, LOCK_EX), 0);

  const pid_t child =
      StartProgram({"run", "p.inp", "--csv", "results/out.csv", "--plot", "results/out.svg"});
  ASSERT_GT(child, 0);
  // Wait until the call waits for the lock (the system lists it as blocked),
  // or has ended without waiting.
  const std::string waiting = "-> FLOCK  ADVISORY  WRITE " + std::to_string(child) + " ";
  int status = 0;
  bool ended = false;
  bool blocked = false;
  for (int poll = 0; poll < 100000 && !ended && !blocked; ++poll) {
    ended = waitpid(child, &status, WNOHANG) == child;
    std::ifstream locks("/proc/locks");
    const std::string listed((std::istreambuf_iterator<char>(locks)),
                             std::istreambuf_iterator<char>());
    blocked = listed.find(waiting) != std::string::npos;
    usleep(1000);
  }
  EXPECT_FALSE(ended) << "the call replaced its outputs without the lock";
  EXPECT_TRUE(ended || blocked) << "the call neither ended nor waited for the lock";
  // While the call waits, both targets must still be the old ones; a single new file at this point
  // would be the mixture the lock is there to prevent.
  EXPECT_EQ(ReadFile("results/out.csv"), "old\n");
  EXPECT_EQ(ReadFile("results/out.svg"), "old\n");
  // Closing the only descriptor of this open folder releases the lock, and the waiting call can go
  // on to replace its files.
  close(folder);
  // If the child ended in the loop above, it has already been waited for and its status is known;
  // waiting a second time would fail.
  if (!ended) {
    ASSERT_EQ(waitpid(child, &status, 0), child);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_THAT(ReadFile("results/out.csv"), HasSubstr("distance_m,"));
  EXPECT_THAT(ReadFile("results/out.svg"), HasSubstr("<svg"));
}

TEST_F(RunCommandTest, HelpUsageAndTheNuclideList) {
  const Outcome help = RunProgram({"run", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("Usage: doril run PROBLEM... [options]"));
  const Outcome bare = RunProgram({"run"});
  EXPECT_EQ(bare.status, 2);
  EXPECT_THAT(bare.err, HasSubstr("DORIL: no problem file given"));
  // A call without a problem file prints the same text as --help, but after the error message and
  // on the error output, with status 2.
  EXPECT_THAT(bare.err, HasSubstr(help.out));
  const Outcome list = RunProgram({"run", "--list-sources"});
  EXPECT_EQ(list.status, 0);
  // The line break before the name and the space after it make sure that the name starts a line of
  // the list and is complete, not part of a longer one.
  for (const char* name : {"Co-60", "Cs-137", "N-16", "Ra-226_eq", "F-18", "Am-241"}) {
    EXPECT_THAT(list.out, HasSubstr(std::string("\n") + name + " ")) << name;
  }
  // With a source named, the list gives its lines, each with energy and photons per decay. The
  // name is found whatever its case: co-60 for Co-60.
  const Outcome cobalt = RunProgram({"run", "--list-sources", "--source", "co-60"});
  EXPECT_EQ(cobalt.status, 0);
  EXPECT_THAT(cobalt.out, HasSubstr("1.173228       0.9985"));
  EXPECT_THAT(cobalt.out, HasSubstr("1.332492     0.999826"));
}

TEST_F(RunCommandTest, PolygonVertexFileIsLookedForBesideTheProblemFile) {
  fs::create_directory("hall");
  // The last two lines differ from the silo problem: shape 2 is followed by the name of a file of
  // vertices instead of an angle. The name has no folder, so the command has to decide where to
  // look.
  WriteFile("hall/roof.inp", CrLfLines({"2000", "10", "6.13", "0 0", "0 0", "0.00122", "10 1",
                                        "400", "3", "2", "opening.vtx"}));
  WriteFile("hall/opening.vtx", CrLfLines({"4", "-2 -3", "2 -3", "2 3", "-2 3"}));
  const Outcome beside = RunOk({"hall/roof.inp"});
  EXPECT_THAT(beside.out, HasSubstr("convex polygon of 4 vertices from hall/opening.vtx"));
  // A vertex file only in the current directory is found there, as the dialogue finds it.
  fs::rename("hall/opening.vtx", "opening.vtx");
  const Outcome here = RunOk({"hall/roof.inp"});
  EXPECT_THAT(here.out, HasSubstr("convex polygon of 4 vertices from opening.vtx"));
  // Only the part from the table of doses on is compared, because the text before it names the
  // vertex file, whose path differs between the two runs.
  EXPECT_EQ(here.out.substr(here.out.find("  distance  air mass")),
            beside.out.substr(beside.out.find("  distance  air mass")));
}

TEST_F(RunCommandTest, ProgressLineOnATerminalOnlyAndNotWhenQuiet) {
  WriteFile("p.inp", SiloProblem());
  std::ostringstream out;
  std::ostringstream err;
  // The command runs within the test so that its last argument can claim a terminal; the error
  // output of a separately started program is captured and would show no progress.
  EXPECT_EQ(RunCommand({"p.inp", "--source", "Co-60"}, out, err, true), 0) << err.str();
  EXPECT_THAT(err.str(), HasSubstr("\rp.inp, line 1 of 2 (1.173228 MeV): "));
  EXPECT_THAT(err.str(), HasSubstr("\rp.inp, line 2 of 2 (1.332492 MeV): 100.0 %"));
  // A carriage return sends the cursor back to the start of the line, so whatever is printed next
  // begins there and not after the progress text.
  EXPECT_TRUE(err.str().ends_with("\r")) << "the progress line is cleared at the end";
  std::ostringstream quietErr;
  EXPECT_EQ(RunCommand({"p.inp", "--source", "Co-60", "--quiet"}, out, quietErr, true), 0);
  EXPECT_EQ(quietErr.str(), "");
}

// The ambient and over-ground sets are folders of the data directories; here
// they are small files beside a copy of the program, which, run from outside
// the build tree, takes them before any other.
TEST_F(RunCommandTest, ResponseSetsAreFoldersOfTheDataDirectories) {
  fs::create_directories("prefix/bin");
  fs::copy_file(DORIL_EXECUTABLE, "prefix/bin/doril");
  // The full path is needed because the program looks for its data folders relative to its own
  // place, here prefix/share/doril beside prefix/bin.
  const std::string program = (directory_ / "prefix/bin/doril").string();
  WriteFile("p.inp", SiloProblem());
  for (const std::string set : {"ambient-dose-equivalent", "over-ground"}) {
    fs::create_directories("prefix/share/doril/" + set);
    LbrfTables tables = testing::SmoothTables();
    // The length of the name sets the shift, which gives 0.23 for ambient-dose-equivalent and 0.11
    // for over-ground, so the fit files of the two sets are not the same.
    tables.lowEnergySet.a[9][3] += set.size() * 0.01;  // each set its own numbers
    testing::WriteTextFile("prefix/share/doril/" + set + "/LOWGAM.DAT",
                           testing::LowFileText(tables));
    testing::WriteTextFile("prefix/share/doril/" + set + "/HIGHGAM.DAT",
                           testing::HighFileText(tables));
    // The default evaluation needs an exact table in each set, so the one of the installed set is
    // copied in.
    fs::copy_file(fs::path(FolderOf(FindLbrfFile(kLowEnergyFileName))) / kResponseTableFileName,
                  "prefix/share/doril/" + set + "/" + kResponseTableFileName);
  }
  // Finds the folder the program should take by going through its search directories in their
  // order, where the first one holding the set wins. If none has it, the path under prefix is
  // returned, so that a failing comparison still names a folder.
  const auto folderUsed = [&](const std::string& set) {
    for (const std::string& directory : LbrfDataDirectories(program)) {
      if (fs::is_directory(fs::path(directory) / set)) {
        return (fs::path(directory) / set).string();
      }
    }
    return (directory_ / "prefix/share/doril" / set).string();
  };
  // Each case runs the same set twice: once chosen by its options, once by its folder with --data.
  // The second call drops --ground but keeps the quantity, which decides the unit and label as
  // well.
  struct Case {
    std::vector<std::string> byName;
    std::string set;
    std::vector<std::string> byFolder;
    std::string label;
  };
  for (const Case& c : {
           Case{{"--quantity", "ambient-dose", "--units", "rem"},
                "ambient-dose-equivalent",
                {"--quantity", "ambient-dose", "--units", "rem"},
                "ambient dose equivalent H*(10), in rem/photon"},
           Case{{"--ground", "--units", "rad"},
                "over-ground",
                {"--units", "rad"},
                "absorbed dose in air, in rad/photon"},
           Case{{"--ground", "--quantity", "exposure", "--units", "mR"},
                "over-ground",
                {"--quantity", "exposure", "--units", "mR"},
                "exposure, in mR/photon"},
       }) {
    SCOPED_TRACE(c.set);
    const std::string folder = folderUsed(c.set);
    std::vector<std::string> named = {"run", "p.inp", "--csv", "named.csv"};
    named.insert(named.end(), c.byName.begin(), c.byName.end());
    const Outcome byName = RunProgram(named, "", program);
    ASSERT_EQ(byName.status, 0) << byName.err;
    EXPECT_THAT(byName.out, HasSubstr(c.label));
    EXPECT_THAT(byName.out, HasSubstr(folder + "/LOWGAM.DAT\n"));
    EXPECT_THAT(byName.out, HasSubstr(folder + "/HIGHGAM.DAT\n"));
    std::vector<std::string> given = {"run", "p.inp", "--csv", "given.csv", "--data", folder};
    given.insert(given.end(), c.byFolder.begin(), c.byFolder.end());
    const Outcome byFolder = RunProgram(given, "", program);
    ASSERT_EQ(byFolder.status, 0) << byFolder.err;
    // The two ways of choosing a set must lead to the same table, byte for byte. The checks above
    // on the report show that the files came from the expected folder.
    EXPECT_EQ(ReadFile("named.csv"), ReadFile("given.csv"));
  }
  const Outcome both =
      RunProgram({"run", "p.inp", "--ground", "--quantity", "ambient-dose"}, "", program);
  // Both options together ask for a fourth set, which this test does not create. The outcome
  // depends on whether one is installed: the run then has to use it, and otherwise it has to name
  // the missing set.
  if (fs::is_directory(folderUsed("ambient-dose-equivalent-over-ground"))) {
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_THAT(both.out,
                HasSubstr(folderUsed("ambient-dose-equivalent-over-ground") + "/LOWGAM.DAT\n"));
  } else {
    EXPECT_EQ(both.status, 1);
    EXPECT_THAT(both.err, HasSubstr("no response set 'ambient-dose-equivalent-over-ground'"));
  }
}

// The over-ground set holds for detectors 1 m below the top of the shield;
// a run over the ground with another height says so, and only then.
TEST_F(RunCommandTest, OverGroundRunWarnsOfAnotherDetectorHeight) {
  if (!ResponseSetExists("over-ground")) {
    GTEST_SKIP() << "no over-ground set in this build";
  }
  // The varied line holds the elevation of the shield and the height of the detectors, in metres.
  // The slab is 20 cm thick, so the top of the shield is at 2 + 0.2 = 2.2 m in each of the three
  // files.
  const auto problem = [](const std::string& heights) {
    return CrLfLines(
        {"100", "10", "1.25", "2 0", "20 0", "0.00122", heights, "600", "5", "1", "75"});
  };
  WriteFile("set.inp", problem("2 1.2"));  // 1 m below the shield's top at 2.2 m
  WriteFile("high.inp", problem("2 1"));   // 1.2 m below it
  // 3.2 m is 1 m above the top at 2.2 m. The distance is the right one but on the wrong side, so a
  // comparison of magnitudes alone would miss it.
  WriteFile("above.inp", problem("2 3.2"));
  struct Case {
    std::vector<std::string> args;
    std::string warning;  // empty: none
  };
  for (const Case& c : {
           Case{{"set.inp", "--ground"}, ""},
           Case{{"high.inp"}, ""},
           Case{{"high.inp", "--ground"}, "high.inp: the detectors are 1.20 m below the top"},
           Case{{"above.inp", "--ground"}, "above.inp: the detectors are 1.00 m above the top"},
       }) {
    std::vector<std::string> args = c.args;
    // Quiet removes the progress line but not the warnings, so the messages expected below must
    // appear in spite of it.
    args.push_back("--quiet");
    SCOPED_TRACE(args.front());
    std::ostringstream out, err;
    EXPECT_EQ(RunCommand(args, out, err, false), 0) << err.str();
    if (c.warning.empty()) {
      EXPECT_THAT(err.str(), Not(HasSubstr("the detectors are")));
    } else {
      EXPECT_THAT(err.str(), HasSubstr("DORIL: warning: " + c.warning));
    }
  }
}

TEST_F(RunCommandTest, ParallelEngineDependsOnTheSeedNotOnTheThreads) {
  WriteFile("p.inp", SiloProblem("1.25", "2 0", "20 0", 20000));
  const Outcome two = RunOk({"p.inp", "--threads", "2", "--seed", "5", "--csv", "two.csv"});
  EXPECT_THAT(two.out, HasSubstr("Engine           parallel, 2 threads, seed 5"));
  RunOk({"p.inp", "--threads", "3", "--seed", "5", "--csv", "three.csv"});
  RunOk({"p.inp", "--threads", "2", "--seed", "6", "--csv", "other.csv"});
  RunOk({"p.inp", "--csv", "single.csv"});
  // For a fixed seed, the way the histories are shared among the threads must not show in a single
  // digit of the table, while another seed has to change it.
  EXPECT_EQ(ReadFile("two.csv"), ReadFile("three.csv"));
  EXPECT_NE(ReadFile("two.csv"), ReadFile("other.csv"));
  // Another random sequence: the same doses within the statistics.
  const auto parallel = CsvRows("two.csv");
  const auto single = CsvRows("single.csv");
  for (std::size_t r = 1; r < single.size(); ++r) {
    const double a = Number(parallel[r][1]);
    const double b = Number(single[r][1]);
    // Column 2 is a relative error, so it is multiplied by its dose before the two independent
    // errors are added in quadrature. The limit of five standard errors makes a failure by chance
    // very unlikely, and with fixed seeds the outcome is the same on each run.
    const double sigma = std::hypot(a * Number(parallel[r][2]), b * Number(single[r][2]));
    EXPECT_LT(std::abs(a - b), 5.0 * sigma) << "row " << r;
  }
  const Outcome refused = RunProgram({"run", "p.inp", "--threads", "0"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("--threads 0 is outside 1 to 256"));

  // The weighted game runs on the parallel engine's streams: one thread
  // unless --threads says otherwise, the same results on any number.
  const Outcome weighted =
      RunOk({"p.inp", "--variance-reduction", "--seed", "5", "--csv", "weighted.csv"});
  EXPECT_THAT(weighted.out,
              HasSubstr("Engine           parallel, weighted game (implicit capture, "
                        "splitting and roulette on depth and direction), 1 thread, seed 5"));
  RunOk({"p.inp", "--variance-reduction", "--threads", "3", "--seed", "5", "--csv", "w3.csv"});
  EXPECT_EQ(ReadFile("weighted.csv"), ReadFile("w3.csv"));
  // The same seed without the weighting must give another table; equal files would mean that the
  // option had no effect.
  EXPECT_NE(ReadFile("weighted.csv"), ReadFile("two.csv"));
}

// The number N in "... with N histories per line" of a precision run's message.
int ReportedHistories(const std::string& err) {
  // The number stands between the last space before " histories per line" and that text: "with
  // 34000 histories per line" gives 34000. If the text is missing, the expectation fails without
  // leaving the function, and 0 is returned instead of reading past the end.
  const std::size_t end = err.find(" histories per line");
  const std::size_t start = err.rfind(' ', end - 1) + 1;
  EXPECT_NE(end, std::string::npos) << err;
  return end == std::string::npos ? 0 : std::stoi(err.substr(start, end - start));
}

// Rounds of growing counts until every distance is within the target; the
// last round is a whole run, so --histories with its count gives the same
// table bit for bit, on either engine and for a source of several lines.
TEST_F(RunCommandTest, TargetErrorIsReachedAndItsCountReproducesTheRun) {
  WriteFile("p.inp", SiloProblem());  // 2000 histories: +-17 % at 600 m
  for (const std::vector<std::string>& engine :
       std::vector<std::vector<std::string>>{{},
                                             {"--threads", "3", "--seed", "4"},
                                             {"--variance-reduction", "--threads", "2"},
                                             {"--source", "Co-60"}}) {
    SCOPED_TRACE(engine.empty() ? "single" : engine.front());
    // The target is 4 % while the problem's own 2000 histories give about 17 % at 600 m, so at
    // least one more and larger round is needed.
    std::vector<std::string> words = {"p.inp", "--target-error", "4%", "--csv", "target.csv"};
    words.insert(words.end(), engine.begin(), engine.end());
    const Outcome target = RunOk(words);  // no warning: every distance is within 4 %
    EXPECT_THAT(target.err,
                ::testing::StartsWith("DORIL: p.inp: target error 4.00 % reached with "));
    EXPECT_THAT(target.out, HasSubstr("Precision        target error 4.00 % reached, largest "));
    const int histories = ReportedHistories(target.err);
    // The count must have grown beyond that of the problem, or the test would not show that
    // further rounds took place.
    EXPECT_GT(histories, 2000);
    EXPECT_THAT(target.out,
                HasSubstr(std::to_string(histories) + " histories per line; --histories " +
                          std::to_string(histories) + " gives these results"));
    const auto rows = CsvRows("target.csv");
    for (std::size_t r = 1; r < rows.size(); ++r) {
      // The target holds for the statistical error in column 2 at every distance, not for the
      // total error, which also includes the response and does not shrink with more histories.
      EXPECT_LE(Number(rows[r][2]), 0.04);
      EXPECT_EQ(rows[r][5], "ok");
    }
    // The list is built anew without the target, using the reported count and the same engine
    // options. Only then does an equal file show that the last round was a full run of its own and
    // not a sum of all rounds.
    words = {"p.inp", "--histories", std::to_string(histories), "--csv", "fixed.csv"};
    words.insert(words.end(), engine.begin(), engine.end());
    RunOk(words);
    EXPECT_EQ(ReadFile("fixed.csv"), ReadFile("target.csv"));
  }
  // A target the first round already meets: one round, the problem's own.
  const Outcome met = RunOk({"p.inp", "--target-error", "0.5", "--csv", "met.csv"});
  // The bare 0.5 is a fraction, so the target is 50 %, which the first round meets. The result
  // must then equal that of a run without any target.
  EXPECT_THAT(met.out, HasSubstr("in 1 round of 2000 histories per line"));
  RunOk({"p.inp", "--csv", "plain.csv"});
  EXPECT_EQ(ReadFile("met.csv"), ReadFile("plain.csv"));
}

// The time limit stops the rounds, with or without a target; whatever round
// stands is a whole run of its count.
TEST_F(RunCommandTest, MaxTimeStopsTheRounds) {
  WriteFile("p.inp", SiloProblem("1.25", "2 0", "20 0", 20000));
  const Outcome target =
      RunOk({"p.inp", "--target-error", "0.1%", "--max-time", "0.001s", "--threads", "2"});
  // The limit of 1 ms is over before a target of 0.1 % can be reached. This is a warning and not
  // an error: the call ends with status 0 and keeps the results it has.
  EXPECT_THAT(target.err, HasSubstr("DORIL: warning: p.inp: target error 0.10 % not reached "
                                    "within --max-time 0.001s: largest error "));
  EXPECT_THAT(target.out, HasSubstr("Precision        target error 0.10 % not reached within "
                                    "--max-time 0.001s: largest error "));
  const Outcome timed = RunOk({"p.inp", "--max-time", "0.001", "--csv", "timed.csv"});
  // Without a target the time limit alone decides how many histories are run, and the message
  // gives the count reached instead of a missed target.
  EXPECT_THAT(timed.out, HasSubstr("as many histories as --max-time 0.001 allows: "));
  EXPECT_THAT(timed.err, HasSubstr("histories per line within --max-time 0.001, largest error"));
  RunOk(
      {"p.inp", "--histories", std::to_string(ReportedHistories(timed.err)), "--csv", "fixed.csv"});
  // How many histories fit into the time varies between calls and machines. Running the reported
  // count again without a limit must still give the same table, so a timed result can be repeated.
  EXPECT_EQ(ReadFile("fixed.csv"), ReadFile("timed.csv"));
}

// Every distance's statistics in the report, the CSV and the error output: a
// distance without dose says so, a poor one is marked, good ones are not.
TEST_F(RunCommandTest, QualityOfEveryDistanceIsShown) {
  WriteFile("lead.inp", SiloProblem("1.25", "4 0", "30 0", 100));  // no photon gets through
  WriteFile("thin.inp", SiloProblem());  // +-7 % at 100 m, +-17 % at 600 m
  const Outcome lead = RunOk({"lead.inp", "--csv", "lead.csv"});
  // The second number is the air mass up to the detector: 100 m are 1e4 cm, times 0.00122 g/cm3
  // gives 12.2 g/cm2. The words take the place of the dose and its errors.
  EXPECT_THAT(lead.out, HasSubstr("    100.00     12.20    no photon escaped\n"));
  EXPECT_THAT(lead.out, Not(HasSubstr("E+00")));
  // The whole error output is compared, so exactly one warning may appear, with the count of
  // distances and the advice for the user.
  EXPECT_EQ(lead.err,
            "DORIL: warning: lead.inp: no photon escaped at 6 of 6 distances; run more "
            "histories (--histories, --target-error) or, behind a thick shield, "
            "--variance-reduction\n");
  // The weighted game scores behind the 30 cm of lead with the same 100 histories.
  const Outcome weighted = RunProgram({"run", "lead.inp", "--variance-reduction"});
  EXPECT_EQ(weighted.status, 0) << weighted.err;
  EXPECT_THAT(weighted.out, Not(HasSubstr("no photon escaped")));
  // The advice to use the weighted game must not be given to a user who is already using it.
  EXPECT_THAT(weighted.err, Not(HasSubstr("--variance-reduction")));
  const auto leadRows = CsvRows("lead.csv");
  for (std::size_t r = 1; r < leadRows.size(); ++r) {
    // Without dose there is no relative error, so the three uncertainty fields stay empty instead
    // of holding a zero or a nan. The dose is written as a plain 0, and the quality is "none".
    EXPECT_EQ(leadRows[r], (std::vector<std::string>{leadRows[r][0], "0", "", "", "", "none"}));
  }

  const Outcome thin = RunOk({"thin.inp", "lead.inp", "--csv", "both.csv"});
  EXPECT_THAT(thin.err, HasSubstr("DORIL: warning: thin.inp: poor statistics at 4 of 6 distances "
                                  "(marked * in the report); run more histories"));
  // With two problems the name fills column 0, so the statistical error is found in column 3 and
  // the quality in column 6.
  const auto rows = CsvRows("both.csv");
  std::vector<std::string> qualities;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    qualities.push_back(rows[r][6]);
    if (rows[r][0] == "lead.inp") {
      EXPECT_EQ(rows[r][6], "none");
    } else {
      // A distance is poor above a relative error of 10 %. The report also calls it poor when one
      // batch holds more than half of the dose, but in this problem the first rule alone has to
      // account for the marks.
      EXPECT_EQ(rows[r][6], Number(rows[r][3]) > 0.1 ? "poor" : "ok");
    }
  }
  // The thin problem must show both grades, or the comparison in the loop would have tested only
  // one side of the limit.
  EXPECT_THAT(qualities, ::testing::Contains("ok"));
  EXPECT_THAT(qualities, ::testing::Contains("poor"));
  const std::string table = thin.out.substr(thin.out.find("distance"));
  // Four numbers follow the distance and the air mass: the dose and three errors. At 100 m none of
  // them may carry a star; at 600 m the star stands directly after the first error, the
  // statistical one.
  EXPECT_THAT(table, ::testing::ContainsRegex(
                         "\n    100.00     12.20    [0-9.]+E-[0-9]+ +[0-9.]+ +[0-9.]+ +[0-9.]+\n"));
  EXPECT_THAT(table,
              ::testing::ContainsRegex(
                  "\n    600.00     73.20    [0-9.]+E-[0-9]+ +[0-9.]+\\* +[0-9.]+ +[0-9.]+\n"));
  EXPECT_THAT(table, HasSubstr("* poor statistics: a relative error above 10 % or one batch "
                               "holding more than 50 % of the dose\n"));
  // The summary of both problems marks them the same way.
  EXPECT_THAT(thin.out, ::testing::ContainsRegex(
                            "\n    600.00 +[0-9.]+E-[0-9]+ \\([0-9.]+\\)\\* +no photon escaped\n"));
}

}  // namespace
}  // namespace doril
