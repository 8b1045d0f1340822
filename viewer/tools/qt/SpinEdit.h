// The spin edit every dialog of the editors uses. A value set from code is
// brought into the range (when its minimum and maximum differ) and signals
// when the text changes; typed text is read as typed, a text that is no number
// as the minimum, so a value being typed is stored as typed; leaving the edit
// brings a value outside the range into it and signals again. (A QSpinBox
// alone refuses such text without a word.)
#pragma once

#include <QAbstractSpinBox>

#include <cstdint>

namespace tavra::viewer::qt {

class TSpinEdit : public QAbstractSpinBox {
  Q_OBJECT

 public:
  explicit TSpinEdit(QWidget* parent = nullptr);

  std::int32_t MinValue() const noexcept { return min_; }
  std::int32_t MaxValue() const noexcept { return max_; }
  void SetRange(std::int32_t min, std::int32_t max);
  void SetIncrement(std::int32_t step) noexcept { step_ = step > 0 ? step : 1; }
  // Spin buttons and arrow keys only: typed keys are discarded.
  void SetTypingAllowed(bool allowed);

  // The typed number, or the minimum when the text is no number.
  std::int32_t Value() const;
  // Sets the value, brought into the range when minimum and maximum differ.
  void SetValue(std::int64_t value);

  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& pos) const override;

 Q_SIGNALS:
  // The text changed: by code, by typing, by the spin buttons or on leaving.
  void Changed(std::int32_t value);

 protected:
  StepEnabled stepEnabled() const override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void OnTextEdited();
  std::int32_t Limited(std::int64_t value) const noexcept;
  bool ParseText(std::int64_t& value) const;

  std::int32_t min_ = 0;
  std::int32_t max_ = 100;
  std::int32_t step_ = 1;
  bool settingText_ = false;
};

}  // namespace tavra::viewer::qt
