// A colour panel of the style editor: a bevelled frame showing a colour that
// reports clicks. Whether it is raised or lowered belongs to the editor's
// state; the panel only shows it.
#pragma once

#include <QFrame>

#include <cstdint>

namespace tavra::viewer::qt {

class TColorPanelWidget : public QFrame {
  Q_OBJECT

 public:
  explicit TColorPanelWidget(QWidget* parent = nullptr);
  // The colour as a panel shows it: red + green * 256 + blue * 65536.
  void SetColor(std::uint32_t panelColor);
  std::uint32_t Color() const noexcept { return color_; }
  void SetLowered(bool lowered);
  bool Lowered() const noexcept { return frameShadow() == QFrame::Sunken; }

 Q_SIGNALS:
  void Clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::uint32_t color_ = 0;
};

}  // namespace tavra::viewer::qt
