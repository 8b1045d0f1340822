// The panel over the map while a shapefile is imported: its caption names the
// file, then the share done and the seconds spent, over a bar that fills from
// the left as the import goes on.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>

namespace tavra::viewer {

// "Loading NAME.SHP", then "        P%   S s" once a share is done.
QString ShapeProgressCaption(const std::string& name, std::int32_t percent, std::int32_t seconds);
// The status bar's text of the same step: "P%  S s".
QString ShapeProgressStatus(std::int32_t percent, std::int32_t seconds);

inline constexpr unsigned kShapeProgressFill = 0xF7FF9Bu;  // red 247, green 255, blue 155

class ShapeProgressPanel final : public QWidget {
 public:
  explicit ShapeProgressPanel(QWidget* parent);
  // Shows the step at once (also while the GUI thread imports).
  void Step(const std::string& name, std::int32_t percent, std::int32_t seconds);
  const QString& Caption() const noexcept { return caption_; }
  std::int32_t Percent() const noexcept { return percent_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
  std::int32_t percent_ = 0;
};

}  // namespace tavra::viewer
