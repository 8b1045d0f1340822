// Tavra_OSM: the map viewer. Tavra_OSM [FILE] opens a store file (or imports
// a standard .osm.pbf) once the start is done, as the open dialog would, and
// fits the view to the store's tiles; "FirstRUN" runs the start checks only.
// With TAVRA_QUIT_AFTER_FIRST_VIEW=1 in the environment the viewer prints how
// long after its launch the first complete paint of that view came, and ends
// (the start's bench, bench/window/measure-start.sh); a start that cannot
// show that view says why and ends with the failed start's exit code.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/CommandLine.h"
#include "platform/ProgramRoot.h"
#include "viewer/mainwindow/qt/StartBench.h"
#include "viewer/mainwindow/qt/TForm1.h"
#include "viewer/mainwindow/qt/TavraApplication.h"

namespace {

constexpr const char* kUsage =
    "usage: Tavra_OSM [FILE | FirstRUN]\n"
    "  FILE: a store file (.osmtile.pbf) to open, or a standard .osm.pbf file to import, once the start is done\n"
    "  FirstRUN: runs the start checks only\n";

// Milliseconds since the kernel started this process (to its clock tick),
// or -1 when /proc does not say.
long long MillisecondsSinceLaunch() {
  std::ifstream in("/proc/self/stat");
  std::string stat;
  std::getline(in, stat);
  // The fields after the command name, which ends at the last ')': the
  // start time is the 22nd field of the line, the 20th after the name.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  for (int k = 3; k < 22 && fields >> field;) ++k;
  unsigned long long startTicks = 0;
  timespec now{};
  const long ticks = ::sysconf(_SC_CLK_TCK);
  if (!(fields >> startTicks) || ticks <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
  const long long nowMs = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
  return nowMs - static_cast<long long>(startTicks * 1000 / static_cast<unsigned long long>(ticks));
}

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
    if (const char* quit = std::getenv("TAVRA_QUIT_AFTER_FIRST_VIEW"); quit != nullptr && std::strcmp(quit, "1") == 0) {
      WireStartBench(
          setup,
          [] {
            std::printf("Tavra_OSM: first view painted %lld ms after launch\n", MillisecondsSinceLaunch());
            std::fflush(stdout);
            QApplication::quit();
          },
          [](const std::string& why) {
            std::fprintf(stderr, "Tavra_OSM: no first view: %s\n", why.c_str());
            QApplication::exit(kFailedStartExitCode);
          });
    }
    TForm1 window(std::move(setup));
    window.show();
    return QApplication::exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Tavra_OSM: %s\n", e.what());
    return kFailedStartExitCode;
  }
}
