// The viewer's application object: an exception leaving an event handler
// shows the fixed box and the program goes on; numbers use "." under any
// locale; only web addresses reach the browser.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLocale>
#include <QUrl>

#include <clocale>
#include <cstdlib>
#include <stdexcept>

#include "ViewerStartSupport.h"

namespace tavra::viewer::test {
namespace {

// An object whose handler throws on the first custom event and counts the later ones.
class ThrowingHandler : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    if (++handled == 1) throw std::runtime_error("handler failed");
    return true;
  }
  int handled = 0;
};

TEST(TavraApplication, AThrowingHandlerShowsTheBoxAndTheProgramGoesOn) {
  ViewerApp app;
  std::vector<std::string> boxes;
  TavraApplication::SetExceptionBox([&](const std::string& what) { boxes.push_back(what); });
  ThrowingHandler handler;
  QCoreApplication::postEvent(&handler, new QEvent(QEvent::User));
  QCoreApplication::postEvent(&handler, new QEvent(QEvent::User));
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "handler failed");
  EXPECT_EQ(handler.handled, 2) << "the event after the failed one is still handled";
}

TEST(TavraApplication, NumbersUseTheDotUnderACommaLocale) {
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  ASSERT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
  ViewerApp app;
  bool ok = false;
  EXPECT_DOUBLE_EQ(QLocale().toDouble(QStringLiteral("43.645058148"), &ok), 43.645058148);
  EXPECT_TRUE(ok);
  EXPECT_EQ(QLocale().toString(2.5), QStringLiteral("2.5"));
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  EXPECT_DOUBLE_EQ(std::strtod("5.0973572222", nullptr), 5.0973572222);
}

TEST(TavraApplication, OnlyWebAddressesAreOpened) {
  ViewerApp app;
  UrlCatcher catcher;
  const struct {
    const char* url;
    bool opened;
  } cases[] = {
      {"https://www.openstreetmap.org/way/123", true},
      {"HTTP://example.org/a?b=c", true},
      {"file:///etc/passwd", false},
      {"mailto:someone@example.org", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org/x", false},
      {"/usr/bin/xterm", false},
      {"http:///no-host", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const std::size_t before = catcher.opened.size();
    EXPECT_EQ(TForm1::OpenIE(QString::fromLatin1(c.url)), c.opened) << c.url;
    EXPECT_EQ(catcher.opened.size() - before, c.opened ? 1u : 0u) << c.url;
  }
}

}  // namespace
}  // namespace tavra::viewer::test
