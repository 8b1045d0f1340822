// Every program of the system answers "--help" (and "-h") with its usage on
// standard output and exit code 0, writing nothing: run in an empty folder,
// the folder stays empty (fontbuild once wrote its glyph files into a folder
// named "--help"), and the windows open no display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"

namespace {

namespace fs = std::filesystem;

TEST(ProgramHelp, EveryProgramAnswersHelpWithItsUsageAndWritesNothing) {
  constexpr std::string_view kPrograms[] = {
      "tavsplit-batch",  "tavjoin-batch",      "tavra-render",      "tile-export",
      "fontbuild",       "make-default-style", "make-relief-tiles", "make-start-data",
      "startdata-check", "startdata-minimal",  "pbfinfo",           "style-legend",
      "vtsdump",         "Tavra_OSM",          "Tavsplit",          "Tavjoin"};
  const fs::path here = fs::temp_directory_path() / ("program-help-" + std::to_string(::getpid()));
  fs::remove_all(here);
  fs::create_directories(here);
  int ran = 0;
  for (const std::string_view name : kPrograms) {
    const std::string program = ::tavra::test::BuiltProgram(name);
    if (program.empty()) continue;  // a build without this program (the windows are a build option)
    for (const char* ask : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(name) + " " + ask);
      // No display: a window that tried to open would fail.
      const std::string command = "cd " + ::tavra::test::ShellQuoted(here) + " && env -u DISPLAY -u WAYLAND_DISPLAY " +
                                  "QT_QPA_PLATFORM=xcb " + ::tavra::test::ShellQuoted(program) + " " + ask +
                                  " OUT 2>/dev/null";
      const ::tavra::test::ToolRun run = ::tavra::test::RunCommandOutput(command);
      EXPECT_EQ(run.exitCode, 0) << run.out;
      EXPECT_TRUE(run.out.starts_with("usage: " + std::string(name) + " ")) << run.out;
      EXPECT_TRUE(fs::is_empty(here)) << "it wrote into the folder it ran in";
      fs::remove_all(here);
      fs::create_directories(here);
    }
    ++ran;
  }
  EXPECT_GE(ran, 13) << "the command-line programs are always built";
  fs::remove_all(here);
}

}  // namespace
