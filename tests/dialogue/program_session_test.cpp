// The built program on its standard streams: whole sessions compared byte for
// byte, the command-line options and the exit statuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dialogue/test_support.h"
#include "tests/program_runs.h"

namespace doril {
namespace {

using ::testing::HasSubstr;
using testing_support::CrLfLines;
using testing_support::ReadFile;
using testing_support::WriteFile;

using testing_support::Outcome;

// Runs the program in the working directory with `input` as its standard input.
Outcome RunDoril(const std::vector<std::string>& arguments, const std::string& input) {
  return testing_support::RunProgram(arguments, input);
}

// Screen lines: each shown line followed by its line end.
std::string Lines(std::initializer_list<std::string_view> lines) {
  // Every element gets its own line end, the last one too, so Lines({"a", ""}) gives "a\n\n". A
  // prompt that leaves the cursor on its line therefore has to be appended as a plain string
  // outside the call.
  std::string text;
  for (std::string_view line : lines) {
    text.append(line);
    text += '\n';
  }
  return text;
}

// Builds the text shown before the first menu: 24 empty lines, a banner of five rows closed by an
// empty line, seven lines of description, eight empty lines and the ENTER prompt. The sessions
// here that reach the menu send an empty first line to answer that prompt.
std::string StartUpScreens() {
  // Both banner strings are 11 characters after an indent of 24, so the name row lines up with the
  // rows of stars.
  const std::string stars = std::string(24, ' ') + "***********";
  const std::string doril = std::string(24, ' ') + "** Doril **";
  return std::string(24, '\n') + Lines({stars, stars, doril, stars, stars, ""}) +
         Lines({
             "This program calculates the skyshine dose from an isotropic,",
             "monoenergetic, point, gamma ray source.    The source can be",
             "shielded or unshielded  and the collimation can be  either a",
             "silo or a convex polygon.   The program  uses a  Monte Carlo",
             "approach to track the gamma rays  through the shield and the",
             "approximate  line-beam  response function  to transport them",
             "through the atmosphere.",
         }) +
         std::string(8, '\n') + "---> Press ENTER for the Main Menu \n";
}

// No line end here: the reply's own line end is not part of standard output, so the closing
// message follows on the same line in the expected text.
const std::string kExitQuestion = "Do you really want to end the program? (y/n) ==> ";
const std::string kTerminate = "Program DORIL terminate\n";

// The tests use bare file names such as session.inp and doril.inp, so the program and the ReadFile
// and WriteFile helpers must resolve them in the same directory. Names like absent.inp must not
// exist there.
class ProgramSessionTest : public testing_support::ScratchDirectoryTest {};

TEST_F(ProgramSessionTest, ExitAtTheFirstMenu) {
  // The empty line answers the ENTER prompt, 9 picks the exit and y confirms it.
  const Outcome outcome = RunDoril({}, "\n9\ny\n");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out,
            StartUpScreens() + testing_support::MenuScreen() + kExitQuestion + kTerminate);
  EXPECT_EQ(outcome.err, "");
}

// Takes one problem through entry, view, save, restart, read back and a second view. The same view
// text is expected both times, which shows that the saved file carries all that the view prints.
TEST_F(ProgramSessionTest, EnterSaveRestartReadBack) {
  // The long line holds 14 replies in the order of the prompts in `entry`: 1000 histories, 1.25
  // MeV, 10 bins, concrete (2) of 20 cm, lead (4) of 1.5 mfp, density, two heights, distance, 2
  // intermediate distances, silo (1), 30 degrees. The empty line after each 4 answers the ENTER
  // prompt that closes the view. A reply added or dropped shifts all later ones to the wrong
  // prompt.
  const std::string replies =
      "\n"
      "1\n"
      "1000\n1.25\n10\n2\n20\n4\n-1.5\n0.00122\n2\n1\n300\n2\n1\n30\n"
      "4\n\n"
      "3\nsession.inp\n"
      "8\ny\n"
      "2\nsession.inp\n"
      "4\n\n"
      "9\ny\n";
  const Outcome outcome = RunDoril({}, replies);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");

  // A reply's line end is the terminal's echo, so what follows a reply continues
  // the prompt's line; a line holding a single blank follows most replies.
  const std::string blank = " \n";
  // The names are padded to nine characters, so the trailing blanks belong to the compared bytes.
  // The list is shown twice, once for each shield.
  const std::string materials = Lines({"   0 = No shield", "   1 = Aluminum ", "   2 = Concrete ",
                                       "   3 = Iron     ", "   4 = Lead     "}) +
                                "Enter material number ==> " + blank;
  // The sign of the reply selects the unit: 20 is shown later as 20.00 cm, and -1.5 as 1.50 mfp
  // without its sign.
  const std::string thickness = "(positive number for cm; negative for mfp) ==> " + blank;
  const std::string entry =
      "Enter the total number of particle histories to be tracked ==> " + blank +
      "Enter the source photon energy (MeV) ==> " + blank +
      "Enter the desired number of energy bins (<=50) ==> " + blank +
      Lines({"Select the first (lower) shield material"}) + materials +
      Lines({"Enter the thickness of the first (lower) shield"}) + thickness +
      Lines({"Select the second (top) shield material"}) + materials +
      Lines({"Enter the thickness of the second (top) shield"}) + thickness +
      "Enter the air mass density (g/cm^3) ==> " + blank +
      Lines({"Enter the vertical distance between the lower shield and the",
             "horizontal plane through the source (m) "}) +
      "(NOTE: this must be a positive number) ==> " + blank +
      Lines({"Enter the vertical distance between the horizontal plane through",
             "the detector and the horizontal plane through the source (m) ",
             "(NOTE: distance is positive for detectors located above the source"}) +
      "       and negative for detectors below the source elevation) ==> " + blank +
      "Enter the horizontal distance from the source to detector (m) ==> " + blank +
      Lines({"Enter the number of intermediate distances at which the skyshine dose"}) +
      "should be calculated ( <=19 ) ==> " + blank +
      Lines({"Select the geometry of the source collimation", "   1 = Silo collimation",
             "   2 = Convex N-point polygon collimation"}) +
      "Enter the source collimation number ==> " + blank +
      "Enter the half-angle of collimation in degrees (0<angle<90) ==> " + blank;
  // Some separators are empty lines and one, after the shield thicknesses, holds a single blank;
  // the byte comparison tells them apart. The density appears as .001220, with no zero before the
  // point.
  const std::string view = blank + Lines({
                                       "Total number of particle histories =       1000",
                                       "",
                                       "Number of energy bins used =  10",
                                       "Source photon energy (MeV) =     1.250",
                                       "Air density (g/cm^3) =    .001220",
                                       "",
                                       "Lower shield material = CONCRETE",
                                       "Shield thickness (cm)  =    20.00",
                                       "Upper shield material = LEAD",
                                       "Shield thickness (mfp) =     1.50",
                                       " ",
                                       "Source to lower shield distance (m) =     2.00",
                                       "Detector height above source elevation (m) =     1.00",
                                       "",
                                       "Max. source-to-detector distance (m) =     300.00",
                                       "No. of intermediate calculational distances =   2",
                                       "",
                                       "Source collimation = SILO GEOMETRY",
                                       "collimation half-angle (deg) =    30.00",
                                       "",
                                       "---> Press ENTER to return to Menu",
                                   });
  // The pieces follow the replies. Restarting leads straight back to the menu without the start-up
  // screens. The single-blank line is not uniform: it comes before the save and read prompts but
  // not before the restart and exit questions, and it follows the name of a file read but not of
  // one saved.
  const std::string expected =
      StartUpScreens() + testing_support::MenuScreen() + entry + testing_support::MenuScreen() +
      view + testing_support::MenuScreen() + blank +
      "Enter file name to save problem data in ==> " + testing_support::MenuScreen() +
      "Restart the program? (y/n) ==> " + testing_support::MenuScreen() + blank +
      "Enter file name containing problem data ==> " + blank + testing_support::MenuScreen() +
      view + testing_support::MenuScreen() + kExitQuestion + kTerminate;
  EXPECT_EQ(outcome.out, expected);

  // The file keeps the bin count before the energy, the reverse of the prompts, and keeps the
  // minus sign of -1.50, which marks that thickness as mfp when the file is read back.
  EXPECT_EQ(ReadFile("session.inp"), CrLfLines({
                                         "           1000",
                                         "             10",
                                         "     1.250",
                                         " 2         4",
                                         "     20.00      -1.50",
                                         "   1.220E-03",
                                         "      2.00       1.00",
                                         "    300.00",
                                         "  2",
                                         " 1",
                                         "     30.00",
                                     }));
}

TEST_F(ProgramSessionTest, CommandLineOptionsAndExitStatuses) {
  const Outcome help = RunDoril({"--help"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("--batch"));
  EXPECT_THAT(help.out, HasSubstr("LOWGAM.DAT"));
  EXPECT_THAT(help.out, HasSubstr("HIGHGAM.DAT"));
  EXPECT_EQ(help.err, "");

  // The input would be enough for a complete session, so the empty standard output shows that the
  // bad option is refused before any screen is written.
  const Outcome unknown = RunDoril({"--frobnicate"}, "\n9\ny\n");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_THAT(unknown.err, HasSubstr("--frobnicate"));
  // The complete help text must appear on stderr exactly as --help prints it on stdout.
  EXPECT_THAT(unknown.err, HasSubstr(help.out));
  EXPECT_THAT(help.out, HasSubstr("doril run PROBLEM"));

  const Outcome version = RunDoril({"--version"}, "");
  EXPECT_EQ(version.status, 0);
  // MatchesRegex has to match the whole output, so any text besides the one version line fails.
  EXPECT_THAT(version.out, ::testing::MatchesRegex("doril [0-9]+\\.[0-9]+\\.[0-9]+\n"));

  // A problem file after --batch, or instead of a command, points to doril run.
  for (const auto& words :
       {std::vector<std::string>{"--batch", "co60.inp"}, std::vector<std::string>{"co60.inp"}}) {
    // Status 2 marks a command line that is refused; status 1, in the cases below, marks a run
    // that started and could not finish.
    const Outcome named = RunDoril(words, "");
    EXPECT_EQ(named.status, 2);
    EXPECT_EQ(named.out, "");
    EXPECT_THAT(named.err, HasSubstr("'co60.inp'"));
    EXPECT_THAT(named.err, HasSubstr("doril run co60.inp"));
  }

  // End of input at the menu: the pending line end, then the message on stderr.
  const Outcome ended = RunDoril({}, "\n");
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.out, StartUpScreens() + testing_support::MenuScreen());
  EXPECT_EQ(ended.err, "DORIL: end of console input while waiting for a reply\n");

  // A reply that is not a number is asked again; here the input then ends.
  const Outcome bad = RunDoril({}, "\n1\nmany\n");
  // The 1 starts the entry and "many" answers its first question. The status comes from the input
  // running out, not from the bad reply, which is merely asked again.
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.out, HasSubstr("'many' is not an integer; please answer again"));
  EXPECT_EQ(bad.err, "DORIL: end of console input while waiting for a reply\n");

  // A problem file that cannot be opened is asked again.
  const Outcome missing = RunDoril({}, "\n2\nabsent.inp\n");
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.out,
              HasSubstr("Enter file name containing problem data ==> cannot open file "
                        "'absent.inp' for reading: no such file; please type the name again\n"
                        "Enter file name containing problem data ==> "));
  EXPECT_EQ(missing.err, "DORIL: end of console input while waiting for a reply\n");

  // So is a name to save under that cannot be created: the problem typed in
  // stays held, and the next name saves it.
  const Outcome unsaved = RunDoril({},
                                   "\n1\n1000\n1.25\n10\n0\n0\n0.00122\n2\n1\n300\n2\n1\n30\n"
                                   "3\nnodir/p.inp\n.\nsaved.inp\n9\ny\n");
  // Material 0 is given for both shields and no thickness follows, so this list has 12 replies
  // instead of 14. Were a thickness asked for, 0.00122 would be taken as its answer and the rest
  // would slip.
  EXPECT_EQ(unsaved.status, 0) << unsaved.err;
  EXPECT_THAT(unsaved.out,
              HasSubstr("Enter file name to save problem data in ==> cannot create file "
                        "'nodir/p.inp': its folder 'nodir' does not exist; please type the "
                        "name again\nEnter file name to save problem data in ==> "));
  EXPECT_THAT(unsaved.out, HasSubstr("cannot write file '.': it is a directory; please type"));
  // The half-angle is the last record, so finding it shows that the file was written to its end
  // after two refused names.
  EXPECT_THAT(ReadFile("saved.inp"), HasSubstr("     30.00"));
}

TEST_F(ProgramSessionTest, BatchRunWithoutConsoleInput) {
  // Writes both response files in the layout the program reads: 15 blocks of a heading and 20 rows
  // make 315 lines, 5 blocks of 17 rows make 90. std::tuple deduces const char* for both names,
  // which gives the list a single element type despite their different lengths.
  for (const auto& [name, blocks, groups] :
       {std::tuple{"LOWGAM.DAT", 15, 20}, std::tuple{"HIGHGAM.DAT", 5, 17}}) {
    std::string text;
    for (int i = 0; i < blocks; ++i) {
      text += "block\n";
      for (int j = 0; j < groups; ++j) {
        text += "0 1.0E-17 0.5 0.01\n";
      }
    }
    WriteFile(name, text);
  }
  // The response files are already in place, so doril.inp is the one input still absent and the
  // message must name it.
  const Outcome absent = RunDoril({"--batch"}, "");
  EXPECT_EQ(absent.status, 1);
  EXPECT_THAT(absent.err, HasSubstr("'doril.inp'"));

  // The records stand in the order of a saved file but without its column padding, and the run
  // below accepts them.
  WriteFile("doril.inp", CrLfLines({"200", "5", "1.25", "2 0", "10 0", "0.00122", "2 1", "300", "2",
                                    "1", "30"}));
  const Outcome batch = RunDoril({"--batch"}, "");
  EXPECT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(batch.err, "");
  EXPECT_THAT(batch.out, ::testing::Not(HasSubstr("DORIL Menu")));
  // The prompt is still printed, yet the empty input and status 0 show that no reply is waited
  // for.
  EXPECT_THAT(batch.out, HasSubstr("---> Press ENTER to see skyshine doses\n"));
  EXPECT_TRUE(batch.out.ends_with(kTerminate));
  // Read now because the second run writes doril.out again; this copy is what the new file is
  // compared with.
  const std::string report = ReadFile("doril.out");
  EXPECT_THAT(report, HasSubstr(" SKYSHINE DOSES "));
  EXPECT_THAT(report, HasSubstr("\r\n"));
  EXPECT_THAT(batch.out, HasSubstr(" SKYSHINE DOSES "));
  // The file keeps every record whole: three empty records, then the title row
  // with all twenty asterisks on each side.
  EXPECT_TRUE(report.starts_with("\r\n\r\n\r\n" + std::string(20, '*') + " DORIL RESULTS " +
                                 std::string(20, '*') + "\r\n"));
  // A second run of the same problem writes the same file, byte for byte.
  const Outcome again = RunDoril({"--batch"}, "");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(ReadFile("doril.out"), report);
  // Equal output needs the same random numbers in both runs; a seed taken from the clock would
  // break this.
  EXPECT_EQ(again.out, batch.out);

  // Differs from the accepted problem in the first record alone, 5 histories instead of 200, so
  // the refusal is due to that count.
  WriteFile("doril.inp",
            CrLfLines({"5", "5", "1.25", "2 0", "10 0", "0.00122", "2 1", "300", "2", "1", "30"}));
  const Outcome refused = RunDoril({"--batch"}, "");
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("DORIL: "));
}

}  // namespace
}  // namespace doril
