// tavra-render's command line as a user types it: each option takes its
// words, a missing or wrong word is refused with what the option needs and
// exit code 2 before anything is drawn, and the usage lists every option.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"

namespace {

namespace fs = std::filesystem;

// The program in a fresh folder of its own, with the command line `arguments`.
::tavra::test::ToolRun RunRender(const fs::path& folder, const std::string& arguments) {
  const std::string program = ::tavra::test::BuiltProgram("tavra-render");
  // With no program built there is nothing to run, so the caller gets a default ToolRun; the
  // fixture's SetUp has by then already failed the test.
  if (program.empty()) return {};
  // The folder is entered first so that relative names such as out.png land there, and && keeps
  // the program from starting anywhere else. The arguments stay unquoted because the shell must
  // split them into words.
  return ::tavra::test::RunToolCommand("cd " + ::tavra::test::ShellQuoted(folder) + " && " +
                                       ::tavra::test::ShellQuoted(program) + " " + arguments);
}

class TavraRenderOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::string(::tavra::test::BuiltProgram("tavra-render")), "") << "tavra-render is always built";
    // A killed run whose process id has come round again may have left this folder behind with
    // files in it, which would break the emptiness check.
    fs::remove_all(here_);
    fs::create_directories(here_);
  }
  void TearDown() override { fs::remove_all(here_); }
  // The process id keeps test programs running at the same time apart. Tests within one process
  // share the name, so each must leave nothing for the next.
  const fs::path here_ = fs::temp_directory_path() / ("tavra-render-options-" + std::to_string(::getpid()));
};

TEST_F(TavraRenderOptions, AWrongOrMissingWordIsRefusedWithWhatTheOptionNeeds) {
  // The eight plain words of a full command line, so that a refusal can only come from what a case
  // appends. The trailing space separates the two.
  const std::string view = "none 7.4 43.7 12 mercator 64 48 out.png ";
  struct Case {
    std::string arguments;
    const char* says;
  };
  // Several cases sit just past a limit: 0 where 1 is the least, 16001 after 16000, 91 after 90.
  // Others end the line before the option has its words.
  const Case cases[] = {
      {view + "--timeout 0", "--timeout needs a whole number of seconds, 1 or more"},
      {view + "--threads -1", "--threads needs a whole number of 0 or more"},
      {view + "--repeat", "--repeat needs a whole number of 0 or more"},
      {view + "--bmp shot.bmp 20", "--bmp needs a file and a width and height from 1 to 16000"},
      {view + "--bmp shot.bmp 20 16001", "--bmp needs a file and a width and height from 1 to 16000"},
      {view + "--pick 7.4 86", "--pick needs LON and LAT in degrees"},
      {view + "--select point 1 7.4 43.7", "--select needs node, way or relation, an id, and LON and LAT in degrees"},
      {view + "--population 2", "--population needs the kind 1 or 4"},
      {view + "--graticule 91", "--graticule needs whole degrees from 1 to 90"},
      {view + "--outlines tiles", "--outlines needs sat or osm"},
      {view + "--relief blue", "--relief needs off, grey, colour, land or sea"},
      {view + "--imagery bing", "--imagery needs osm, google or msve"},
      {view + "--contours --contours-terrain", "--contours-terrain needs cone:TOP,SLOPE"},
      {view + "--contours --contours-terrain hill:1,2",
       "a test terrain is cone:TOP,SLOPE (TOP metres from 0 to 9000, SLOPE metres per pixel from 0 to 1000)"},
      {view + "--labels", "--labels and --contours-terrain go with --contours"},
      // An option's words are its own, whatever they look like.
      {view + "--style --no-labels", "no style folder --no-labels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ::tavra::test::ToolRun run = RunRender(here_, c.arguments);
    EXPECT_EQ(run.exitCode, 2) << run.out;
    // Matching from the start means nothing may be printed before the reason, and the usage must
    // follow on the very next line.
    EXPECT_TRUE(run.out.starts_with("tavra-render: " + std::string(c.says) + "\nusage: tavra-render ")) << run.out;
    // The program ran inside this folder, so an out.png or shot.bmp would show here. The cases
    // share it, so one stray file also fails those after it.
    EXPECT_TRUE(fs::is_empty(here_)) << "a refused command line drew nothing";
  }
}

TEST_F(TavraRenderOptions, OptionsTakeTheirWordsAnywhereOnTheLineAndTheUsageListsThemAll) {
  // Once --bmp has taken three words and --graticule and --jpeg one each, the words left over are
  // the same eight, in order, as in the refusal test.
  const ::tavra::test::ToolRun run =
      RunRender(here_, "--bmp shot.bmp 20 10 none 7.4 43.7 12 --graticule 10 mercator 64 48 --jpeg shot.jpg out.png");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  for (const char* file : {"out.png", "shot.bmp", "shot.jpg"}) EXPECT_TRUE(fs::exists(here_ / file)) << file;

  const ::tavra::test::ToolRun help = RunRender(here_, "--help");
  EXPECT_EQ(help.exitCode, 0);
  // The parts ending in a line break also pin where the usage wraps, and the last one that SOURCE
  // opens the line after the options.
  for (const char* part : {"OUT.png [--threads N] [--repeat N]\n", "[--style FOLDER]", "[--no-labels]\n",
                           "[--contours [--labels] [--contours-terrain cone:TOP,SLOPE]]\n", "[--bmp FILE W H]\n",
                           "[--select node|way|relation ID LON LAT]\n", "[--population 1|4]\n  SOURCE "})
    EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
}

}  // namespace
