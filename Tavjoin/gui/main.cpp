// Tavjoin: an area of the store comes back as a standard .osm.pbf file.
// Arguments: the tile cache root (or "FirstRUN" to close at once) and the
// output base; either may be empty. The request is FilePbf/Data.dat1 below
// the program root.
#include <QApplication>
#include <QMessageBox>

#include "Tavjoin/gui/TForm1.h"
#include "platform/ProgramRoot.h"

int main(int argc, char* argv[]) {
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
