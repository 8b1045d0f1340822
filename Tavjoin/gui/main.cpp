// Tavjoin: an area of the store comes back as a standard .osm.pbf file.
// Arguments: the tile cache root (or "FirstRUN" to close at once) and the
// output base; either may be empty. The request is FilePbf/Data.dat1 below
// the program root.
#include <QApplication>
#include <QMessageBox>

#include "Tavjoin/gui/TForm1.h"
#include "platform/CommandLine.h"
#include "platform/ProgramRoot.h"

namespace {

constexpr const char* kUsage =
    "usage: Tavjoin [CACHE_ROOT | FirstRUN] [OUTPUT_BASE]\n"
    "  extracts the request FilePbf/Data.dat1 below the program root into OUTPUT_BASE.osm.pbf in a window\n"
    "  FirstRUN: closes at once\n";

}  // namespace

int main(int argc, char* argv[]) {
  if (tavra::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  QApplication app(argc, argv);
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  const auto root = tavra::platform::ProgramRootOf(tavra::platform::CurrentExecutablePath());
  if (!root && arguments.value(0) != QLatin1String(tavra::tavjoin::kFirstRunArgument)) {
    QMessageBox::critical(nullptr, "Extract to Pbf", "Tavjoin must lie in the PRG folder of the program root");
    return 1;
  }
  tavra::tavjoin::TForm1 window(arguments, root.value_or(std::filesystem::path()));
  window.show();
  const int status = QApplication::exec();
  const auto exit = window.Exit();
  return exit ? static_cast<int>(*exit) : status;
}
