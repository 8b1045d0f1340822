// The viewer's application object. Every event handler of the viewer runs
// inside its notify: an exception that leaves a handler ends that handler
// only; the application shows the box "ApplicationEvents1Exception" and goes
// on. Numbers are written and read with "." whatever the user's locale says,
// in the C library and in Qt alike.
#pragma once

#include <QApplication>

#include <filesystem>
#include <functional>
#include <string>

namespace tavra::viewer {

inline constexpr const char* kApplicationExceptionText = "ApplicationEvents1Exception";

// Sets the C library's numeric locale to "C" and makes Qt's default locale C.
void UseDotDecimalSeparator();

// The start-up work of the viewer's own units, before any window exists: the
// program folders (TMP/ emptied, the working folders made) and the tables
// every map uses. Returns why TMP/ was left alone, or empty text.
std::string InitialiseViewerUnits(const std::filesystem::path& programFile);

class TavraApplication : public QApplication {
  Q_OBJECT

 public:
  // Shows the exception box; `what` is the exception's text, for the log.
  using ExceptionBox = std::function<void(const std::string& what)>;

  TavraApplication(int& argc, char** argv);
  ~TavraApplication() override;

  bool notify(QObject* receiver, QEvent* event) override;

  // Replaces how the exception box is shown (tests count the boxes); an
  // empty function restores the message box.
  static void SetExceptionBox(ExceptionBox box);
  // The handler of an exception that reached the event loop.
  static void ApplicationEvents1Exception(const std::string& what);
};

}  // namespace tavra::viewer
