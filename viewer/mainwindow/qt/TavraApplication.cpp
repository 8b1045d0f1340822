#include "viewer/mainwindow/qt/TavraApplication.h"

#include <QLocale>
#include <QMessageBox>

#include <clocale>
#include <cstdio>
#include <exception>

#include "viewer/foundation/projection/PolarStereo.h"
#include "viewer/foundation/base/ProgramFolders.h"
#include "viewer/foundation/control/ResampleKernels.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/foundation/projection/TavraProjection.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/tools/styleeditor/ColorModel.h"

namespace tavra::viewer {

namespace {

TavraApplication::ExceptionBox& CustomExceptionBox() {
  static TavraApplication::ExceptionBox box;
  return box;
}

}  // namespace

void UseDotDecimalSeparator() {
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());
}

std::string InitialiseViewerUnits(const std::filesystem::path& programFile) {
  const TProgramFoldersReport folders = CreateProgramFolders(programFile);
  RegisterModelClasses();
  InitPolarStereo();
  InitResampleKernels();
  InitRasterTables();
  // The colour chooser's blend table, before any window.
  styleeditor::InitAlphaTable();
  return folders.Refused;
}

TavraApplication::TavraApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // QApplication has just adopted the user's locale: take the "." back.
  UseDotDecimalSeparator();
}

TavraApplication::~TavraApplication() = default;

bool TavraApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const ETavraException& e) {
    ApplicationEvents1Exception(e.Detail());
  } catch (const std::exception& e) {
    ApplicationEvents1Exception(e.what());
  } catch (...) {
    ApplicationEvents1Exception("unknown exception");
  }
  return false;
}

void TavraApplication::SetExceptionBox(ExceptionBox box) {
  CustomExceptionBox() = std::move(box);
}

void TavraApplication::ApplicationEvents1Exception(const std::string& what) {
  // The box shows the fixed text; the exception's own text goes to the log.
  std::fprintf(stderr, "Tavra_OSM: %s\n", what.c_str());
  if (CustomExceptionBox()) {
    CustomExceptionBox()(what);
    return;
  }
  QMessageBox::critical(activeWindow(), applicationName(), QString::fromLatin1(kApplicationExceptionText));
}

}  // namespace tavra::viewer

// The meta-object code of TavraApplication.h, compiled with this source.
#include "moc_TavraApplication.cpp"
