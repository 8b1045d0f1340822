/*
 * Keeps the number as the text of the line edit and parses it again on each read. Values set by
 * code or by stepping pass through Limited in SetValue, while typed text is signalled unchanged
 * and only corrected in focusOutEvent. Equal bounds stand for no range at all.
 */
#include "viewer/tools/qt/SpinEdit.h"

#include <QLineEdit>

#include <algorithm>
#include <limits>

namespace tavra::viewer::qt {

TSpinEdit::TSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
  setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  setKeyboardTracking(true);
  lineEdit()->setText(QStringLiteral("0"));
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] { OnTextEdited(); });
}

// A maximum below the minimum is raised to it, which makes the bounds equal. The text already
// shown is not adjusted.
void TSpinEdit::SetRange(std::int32_t min, std::int32_t max) {
  min_ = min;
  max_ = std::max(min, max);
}

void TSpinEdit::SetTypingAllowed(bool allowed) {
  lineEdit()->setReadOnly(!allowed);
}

// Parsing in 64 bits lets "3000000000" become 2147483647 instead of failing. On failure value is
// left untouched.
bool TSpinEdit::ParseText(std::int64_t& value) const {
  bool ok = false;
  const qlonglong v = lineEdit()->text().trimmed().toLongLong(&ok);
  if (!ok) return false;
  value = std::clamp<qlonglong>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  return true;
}

std::int32_t TSpinEdit::Value() const {
  std::int64_t v = 0;
  return ParseText(v) ? static_cast<std::int32_t>(v) : min_;
}

std::int32_t TSpinEdit::Limited(std::int64_t value) const noexcept {
  const std::int64_t low = min_ == max_ ? std::numeric_limits<std::int32_t>::min() : min_;
  const std::int64_t high = min_ == max_ ? std::numeric_limits<std::int32_t>::max() : max_;
  return static_cast<std::int32_t>(std::clamp(value, low, high));
}

// Comparing texts means "007" is rewritten as "7" and signalled, while an identical text does
// nothing.
void TSpinEdit::SetValue(std::int64_t value) {
  const QString text = QString::number(Limited(value));
  if (text == lineEdit()->text()) return;
  settingText_ = true;
  lineEdit()->setText(text);
  settingText_ = false;
  Q_EMIT Changed(Value());
}

void TSpinEdit::OnTextEdited() {
  if (!settingText_) Q_EMIT Changed(Value());
}

// The sum is formed in 64 bits, so it cannot overflow before Limited cuts it: in 0 to 100, 95 plus
// 10 gives 100.
void TSpinEdit::stepBy(int steps) {
  SetValue(std::int64_t{Value()} + std::int64_t{steps} * step_);
}

QValidator::State TSpinEdit::validate(QString&, int&) const {
  // Whatever is typed stays as typed; it is read and brought into range elsewhere.
  return QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const {
  if (min_ == max_) return StepUpEnabled | StepDownEnabled;
  StepEnabled e = StepNone;
  if (Value() < max_) e |= StepUpEnabled;
  if (Value() > min_) e |= StepDownEnabled;
  return e;
}

// In a range of 0 to 100, "250" becomes 100 and an empty text becomes 0.
void TSpinEdit::focusOutEvent(QFocusEvent* event) {
  QAbstractSpinBox::focusOutEvent(event);
  std::int64_t typed = 0;
  const bool number = ParseText(typed);
  if (!number || Limited(typed) != typed) SetValue(number ? typed : min_);
}

}  // namespace tavra::viewer::qt

// The meta-object code of SpinEdit.h, compiled with this source.
#include "moc_SpinEdit.cpp"
