// The colour chooser "Color chooser": a modal dialog picking a colour and its
// blend with red, green and blue or hue, saturation and value sliders and
// spin edits, a 256-colour palette, copy and paste, and the blend slider for
// halo colours. Every change is pushed at once into the style being edited,
// at the active zoom ("Zoom Actif") or at every zoom ("All Zooms"). The state
// and its arithmetic live in the window-free model; the dialog shows it.
#pragma once

#include <QDialog>
#include <QImage>

#include <array>
#include <functional>
#include <string>

#include "viewer/tools/styleeditor/ColorChooserModel.h"

class QLabel;
class QLineEdit;
class QRadioButton;
class QStackedWidget;
class QWidget;

namespace tavra::viewer::qt {

class TSpinEdit;

// A slider picture 201 pixels wide with its tick mark below; a click reports
// the column.
class TSliderImage : public QWidget {
  Q_OBJECT

 public:
  TSliderImage(int tag, QWidget* parent = nullptr);
  int Tag() const noexcept { return tag_; }
  void SetRow(const std::array<std::uint32_t, 201>& rgb);
  void SetTick(int left);
  int TickLeft() const noexcept { return tick_; }
  // The colour of column x (0xRRGGBB).
  std::uint32_t ColumnColor(int x) const;

 Q_SIGNALS:
  void Clicked(int x);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int tag_;
  int tick_ = 0;
  QImage image_;
};

class Tdialogcolor : public QDialog {
  Q_OBJECT

 public:
  explicit Tdialogcolor(QWidget* parent = nullptr);

  styleeditor::TColorChooserModel& Model() noexcept { return model_; }
  // The style editor's side: the colour pushed with its scope, whether one of
  // its halo panels is lowered (the blend slider is offered), and the hiding
  // of the dialog (its panels raised).
  std::function<void(const TRgbQuad& colour, bool allZooms)> UpdateColorOSM;
  std::function<bool()> HaloPanelLowered;
  std::function<void()> Hidden;

  // Sets the controls from the model's CoulRGB and lets changes reach the style editor.
  void UpdateTrackBarRGB();

  // Controls, for the window's users and tests.
  QRadioButton* RadioButton1() const noexcept { return zoomActif_; }
  QRadioButton* RadioButton2() const noexcept { return allZooms_; }
  TSpinEdit* Edit(int tag) const noexcept { return edits_[static_cast<std::size_t>(tag)]; }
  TSliderImage* Slider(int tag) const noexcept { return sliders_[static_cast<std::size_t>(tag)]; }
  TSliderImage* BlendSlider() const noexcept { return blendSlider_; }
  QLabel* Palette() const noexcept { return palette_; }
  QLabel* Sample() const noexcept { return sample_; }
  QLineEdit* EditA() const noexcept { return editA_; }
  QWidget* PnlA() const noexcept { return pnlA_; }
  void Copy();
  void Paste();

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Refresh();

  styleeditor::TColorChooserModel model_;
  QRadioButton* zoomActif_ = nullptr;
  QRadioButton* allZooms_ = nullptr;
  QStackedWidget* notebook_ = nullptr;
  std::array<TSpinEdit*, 6> edits_{};
  std::array<TSliderImage*, 6> sliders_{};
  TSliderImage* blendSlider_ = nullptr;
  QWidget* pnlA_ = nullptr;
  QLineEdit* editA_ = nullptr;
  QLabel* palette_ = nullptr;
  QLabel* sample_ = nullptr;
  bool refreshing_ = false;
  // The text of the last blend that was no number, raised from the event loop.
  std::string badBlend_;
};

}  // namespace tavra::viewer::qt
