// Tavsplit: a standard .osm.pbf file becomes one .osmtile.pbf store file.
// Arguments: the input path and the output base, or "FirstRUN" to close at once.
#include <QApplication>
#include <QMessageBox>

#include <exception>

#include "builder/BuildPaths.h"
#include "builder/workfiles/WorkFiles.h"
#include "builder/gui/TForm1.h"
#include "platform/CommandLine.h"

namespace {

constexpr const char* kUsage =
    "usage: Tavsplit INPUT.osm.pbf OUTPUT_BASE | FirstRUN\n"
    "  builds the store file OUTPUT_BASE.osmtile.pbf from INPUT.osm.pbf in a window\n"
    "  FirstRUN: closes at once\n";

}  // namespace

int main(int argc, char* argv[]) {
  // Answered before QApplication is built, so the help text needs no display.
  if (tavra::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  QApplication app(argc, argv);
  QStringList arguments = QApplication::arguments();
  // Drops the program name, because TForm1 expects the input path or the first-run word at index
  // 0.
  arguments.removeFirst();
  const bool firstRun =
      !arguments.isEmpty() && arguments.first() == QLatin1String(tavra::builder::kFirstRunArgument.data());

  std::filesystem::path root;
  // A first run skips these checks and leaves the root empty; its window just opens and closes.
  if (!firstRun) {
    try {
      tavra::builder::RaiseOpenFileLimit();
      root = tavra::builder::ProgramRootFromExecutable(tavra::builder::CurrentExecutable());
      if (arguments.size() < 2)
        throw tavra::builder::BuilderError("Tavsplit needs two arguments: the input .osm.pbf file and the output base");
      // Checked before the window opens, so a problem with the rules file shows at once and not in
      // the middle of a run. The input path is left empty because just the rules path is used
      // here.
      tavra::builder::CheckRulesFile(tavra::builder::MakeBuildPaths(root, {}).FichierRules);
    } catch (const std::exception& e) {
      QMessageBox::critical(nullptr, "Import PBF Standard", QString::fromStdString(e.what()));
      return 1;
    }
  }
  tavra::builder::TForm1 window(arguments, root);
  window.show();
  return QApplication::exec();
}
