// The Qt application of a GUI test (offscreen unless QT_QPA_PLATFORM says
// otherwise) and a wait on its event loop.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QtGlobal>

namespace tavra::viewer {

// The application lives for one test and ends before the program's statics.
class QtApp {
  static int OffscreenArgc() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return 1;
  }
  int argc_ = OffscreenArgc();
  char name_[20] = "TavraMapWidgetTest";
  char* argv_[2] = {name_, nullptr};
  QApplication app_{argc_, argv_};
};

// Runs the event loop until `done` or a few seconds have passed.
template <typename Done>
bool ProcessUntil(Done done, qint64 timeoutMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeoutMs) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

}  // namespace tavra::viewer
