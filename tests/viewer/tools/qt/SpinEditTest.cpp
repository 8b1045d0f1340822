// The shared spin edit through the keyboard and from code, offscreen: values
// set from code come into range and signal, typed text is read as typed (no
// number: the minimum), leaving the edit brings it into range and signals again.
#include "viewer/tools/qt/SpinEdit.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "viewer/foundation/control/qt/QtAppSupport.h"

using tavra::viewer::ProcessUntil;
using tavra::viewer::QtApp;
using tavra::viewer::qt::TSpinEdit;

namespace {

struct SpinWindow {
  QtApp app;
  QWidget top;
  TSpinEdit* spin = new TSpinEdit(&top);
  QLineEdit* other = new QLineEdit(&top);
  SpinWindow() {
    spin->SetRange(3, 20);
    spin->setGeometry(0, 0, 60, 24);
    other->setGeometry(0, 30, 60, 24);
    top.resize(100, 60);
    top.show();
    top.activateWindow();
    ProcessUntil([] { return false; }, 30);
  }
  void Type(const char* text) {
    spin->setFocus();
    spin->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(spin->findChild<QLineEdit*>(), QString::fromLatin1(text));
  }
  void Leave() {
    other->setFocus();
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(spin, &out);
  }
};

}  // namespace

TEST(SpinEdit, ValuesFromCodeComeIntoRangeAndSignal) {
  SpinWindow w;
  QSignalSpy changed(w.spin, &TSpinEdit::Changed);
  w.spin->SetValue(25);
  EXPECT_EQ(w.spin->Value(), 20);
  w.spin->SetValue(0);
  EXPECT_EQ(w.spin->Value(), 3);
  w.spin->SetValue(3);  // the same text: no signal
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed.at(0).at(0).toInt(), 20);
  EXPECT_EQ(changed.at(1).at(0).toInt(), 3);
  // An edit whose minimum equals its maximum is not limited.
  w.spin->SetRange(0, 0);
  w.spin->SetValue(70000);
  EXPECT_EQ(w.spin->Value(), 70000);
  // Spin buttons step within the range.
  w.spin->SetRange(0, 100);
  w.spin->SetIncrement(5);
  w.spin->SetValue(97);
  w.spin->stepBy(1);
  EXPECT_EQ(w.spin->Value(), 100);
  w.spin->stepBy(-2);
  EXPECT_EQ(w.spin->Value(), 90);
}

TEST(SpinEdit, TypedTextIsReadAsTypedAndBroughtIntoRangeOnLeaving) {
  SpinWindow w;
  w.spin->SetValue(10);
  QSignalSpy changed(w.spin, &TSpinEdit::Changed);
  w.Type("25");
  // Every character signals; the value being typed is the typed number.
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed.at(0).at(0).toInt(), 2);
  EXPECT_EQ(changed.at(1).at(0).toInt(), 25);
  EXPECT_EQ(w.spin->Value(), 25);
  w.Leave();
  EXPECT_EQ(w.spin->Value(), 20);
  ASSERT_EQ(changed.count(), 3);
  EXPECT_EQ(changed.at(2).at(0).toInt(), 20);
  // Text that is no number reads as the minimum, and becomes it on leaving.
  w.Type("ab");
  EXPECT_EQ(w.spin->Value(), 3);
  EXPECT_EQ(changed.last().at(0).toInt(), 3);
  w.Leave();
  EXPECT_EQ(w.spin->findChild<QLineEdit*>()->text(), "3");
  // Within the range, leaving changes nothing and does not signal.
  w.Type("7");
  const auto count = changed.count();
  w.Leave();
  EXPECT_EQ(changed.count(), count);
  EXPECT_EQ(w.spin->Value(), 7);
  // Spin buttons only: typed keys are discarded.
  w.spin->SetTypingAllowed(false);
  w.Type("9");
  EXPECT_EQ(w.spin->Value(), 7);
}
