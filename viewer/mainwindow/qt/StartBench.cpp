/*
 * Turns several ways a start can go wrong into calls of one failure callback, by replacing the
 * message prompts in the setup and the application's exception box. The setup must be wired before
 * the window takes it over.
 */
#include "viewer/mainwindow/qt/StartBench.h"

#include <QFileInfo>
#include <QTimer>

#include <memory>
#include <utility>

#include "viewer/mainwindow/qt/TavraApplication.h"
#include "viewer/startup/StartChecks.h"

namespace tavra::viewer {

void WireStartBench(TForm1Setup& setup, std::function<void()> shown,
                    std::function<void(const std::string& why)> failed) {
  setup.FirstViewShown = std::move(shown);
  // The lambdas below share this one callback; the pointer lets them be copied without copying it.
  const auto fail = std::make_shared<std::function<void(const std::string&)>>(std::move(failed));
  const auto report = [fail](const QString& text) { (*fail)(text.toStdString()); };
  setup.Prompts.Inform = report;
  setup.Prompts.Error = report;
  TavraApplication::SetExceptionBox([fail](const std::string& what) { (*fail)(what); });
  // The window only logs a missing file and goes on with its own view.
  if (!setup.Arguments.isEmpty() && setup.Arguments.first() != QLatin1String(kFirstRunArgument) &&
      !QFileInfo(setup.Arguments.first()).isFile())
    QTimer::singleShot(0, [fail, file = setup.Arguments.first().toStdString()] { (*fail)("no file " + file); });
}

}  // namespace tavra::viewer
