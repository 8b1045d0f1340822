// Tavsplit: a standard .osm.pbf file becomes one .osmtile.pbf store file.
// Arguments: the input path and the output base, or "FirstRUN" to close at once.
#include <QApplication>
#include <QMessageBox>

#include <exception>

#include "builder/BuildPaths.h"
#include "builder/workfiles/WorkFiles.h"
#include "builder/gui/TForm1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  const bool firstRun =
      !arguments.isEmpty() && arguments.first() == QLatin1String(tavra::builder::kFirstRunArgument.data());

  std::filesystem::path root;
  if (!firstRun) {
    try {
      tavra::builder::RaiseOpenFileLimit();
      root = tavra::builder::ProgramRootFromExecutable(tavra::builder::CurrentExecutable());
      if (arguments.size() < 2)
        throw tavra::builder::BuilderError("Tavsplit needs two arguments: the input .osm.pbf file and the output base");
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
