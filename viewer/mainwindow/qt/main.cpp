// Tavra_OSM: the map viewer. Tavra_OSM [FILE] opens a store file (or imports
// a standard .osm.pbf) once the start is done, as the open dialog would, and
// fits the view to the store's tiles; "FirstRUN" runs the start checks only.
#include <cstdio>
#include <exception>

#include "platform/CommandLine.h"
#include "platform/ProgramRoot.h"
#include "viewer/mainwindow/qt/TForm1.h"
#include "viewer/mainwindow/qt/TavraApplication.h"

namespace {

constexpr const char* kUsage =
    "usage: Tavra_OSM [FILE | FirstRUN]\n"
    "  FILE: a store file (.osmtile.pbf) to open, or a standard .osm.pbf file to import, once the start is done\n"
    "  FirstRUN: runs the start checks only\n";

}  // namespace

int main(int argc, char* argv[]) {
  if (tavra::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  using namespace tavra::viewer;
  try {
    const std::filesystem::path program = tavra::platform::CurrentExecutablePath();
    const std::string refused = InitialiseViewerUnits(program);
    if (!refused.empty()) std::fprintf(stderr, "Tavra_OSM: %s\n", refused.c_str());
    TavraApplication app(argc, argv);
    TForm1Setup setup;
    setup.ProgramFile = program;
    setup.Arguments = QApplication::arguments();
    setup.Arguments.removeFirst();
    TForm1 window(std::move(setup));
    window.show();
    return QApplication::exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Tavra_OSM: %s\n", e.what());
    return kFailedStartExitCode;
  }
}
