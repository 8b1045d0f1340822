// The relief parameter dialog "Relief parameters": a tool window over the map
// showing one column, the zoom and quarter it edits, the normal vector and
// shadow of the zoom, the grid, shading and sharpening of the quarter, and
// the style-test switch "Only99". It also holds, without showing them, the level-line switch with its interval
// choices and the shading's factor pair. Its menu "Save" writes the three
// coefficient files after a confirmation.
#pragma once

#include <QWidget>

#include <array>
#include <filesystem>
#include <functional>

#include "viewer/tools/reliefparams/ReliefParamsModel.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace tavra::viewer::qt {

class TSpinEdit;

inline constexpr const char* kReliefParamsCaption = "Relief parameters";
inline constexpr const char* kReliefParamsOverwrite = "File allready exist overwrite ?";
inline constexpr int kReliefParamsWidth = 212;
inline constexpr int kReliefParamsHeight = 460;

struct TReliefParamsHost {
  // The start data's Utils folder, where "Save" writes.
  std::filesystem::path UtilsFolder;
  // An OK or Cancel question, true for OK; empty: a message box.
  std::function<bool(const QString& text)> Confirm;
  // A failure to report; empty: a message box.
  std::function<void(const QString& text)> Error;
  // "Only99" ticked or unticked: the map's style-test mode (only rule colours marked 99 are drawn).
  std::function<void(bool on)> SetOnly99;
};

class TForm10 : public QWidget {
  Q_OBJECT

 public:
  TForm10(TReliefParamsView view, TReliefParamsHost host, QWidget* parent = nullptr);

  ReliefParamsModel& Model() noexcept { return model_; }
  // Loads the controls for the map's zoom and quarter.
  void Form10Init();
  // The interval choices follow the map's zoom.
  void ReInit();
  // The sharpen boxes follow the map's zoom.
  void FollowZoom();
  // The main window ticks or unticks "Level lines" (its handler then acts).
  void SetLevelLines(bool ticked);
  // The menu "Save".
  void Save1Click();

  QLineEdit* Edit1() const noexcept { return Edit1_; }
  TSpinEdit* SpinEdit9() const noexcept { return SpinEdit9_; }
  TSpinEdit* SpinEdit8() const noexcept { return SpinEdit8_; }
  TSpinEdit* SpinEdit23() const noexcept { return SpinEdit23_; }
  TSpinEdit* SpinEdit1() const noexcept { return SpinEdit1_; }
  TSpinEdit* SpinEdit5() const noexcept { return SpinEdit5_; }
  TSpinEdit* SpinEdit2() const noexcept { return SpinEdit2_; }
  TSpinEdit* SpinEdit3() const noexcept { return SpinEdit3_; }
  QCheckBox* CheckBox2() const noexcept { return CheckBox2_; }
  QCheckBox* CheckBox8() const noexcept { return CheckBox8_; }
  QCheckBox* CheckBox5() const noexcept { return CheckBox5_; }
  QCheckBox* Only99() const noexcept { return Only99_; }
  // RadioButton4 .. RadioButton8: "25 m" .. "1000 m".
  QRadioButton* Choice(int index) const noexcept { return choices_[static_cast<std::size_t>(index)]; }
  QAction* Save1() const noexcept { return Save1_; }

 private:
  // The controls show the model's values; `editing` (the spin edit being typed in) keeps its text.
  void ShowControls(const QObject* editing = nullptr);
  TSpinEdit* AddSpin(const char* name, TSpinRange range, QWidget* parent);

  ReliefParamsModel model_;
  TReliefParamsHost host_;
  QLineEdit* Edit1_ = nullptr;
  TSpinEdit* SpinEdit9_ = nullptr;
  TSpinEdit* SpinEdit8_ = nullptr;
  TSpinEdit* SpinEdit23_ = nullptr;
  TSpinEdit* SpinEdit1_ = nullptr;
  TSpinEdit* SpinEdit5_ = nullptr;
  TSpinEdit* SpinEdit2_ = nullptr;
  TSpinEdit* SpinEdit3_ = nullptr;
  QCheckBox* CheckBox2_ = nullptr;
  QCheckBox* CheckBox8_ = nullptr;
  QCheckBox* CheckBox5_ = nullptr;
  QCheckBox* Only99_ = nullptr;
  std::array<QRadioButton*, kLevelLineIntervals.size()> choices_{};
  QAction* Save1_ = nullptr;
};

}  // namespace tavra::viewer::qt
