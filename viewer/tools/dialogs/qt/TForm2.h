// The tile-outline chooser "Tiles": the map outlines the tiles of the relief,
// of the imagery or of the OpenStreetMap store. Closing switches the
// outlines off.
#pragma once

#include <QWidget>

#include <functional>

class QRadioButton;

namespace tavra::viewer::qt {

enum class TTileOutlineKind { None, Relief, Imagery, Osm };

struct TTilesHost {
  std::function<bool()> ImageryShown;
  std::function<void(TTileOutlineKind kind)> SetOutline;
  // Closing: the collision-margin display off and the outline shapes dropped.
  std::function<void()> Closed;
  std::function<void()> Redraw;
};

class TForm2 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm2(TTilesHost host, QWidget* parent = nullptr);
  QRadioButton* RadioButton(TTileOutlineKind kind) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void RadioClick();

  TTilesHost host_;
  QRadioButton* RadioButton2_ = nullptr;  // Relief
  QRadioButton* RadioButton3_ = nullptr;  // Imagery
  QRadioButton* RadioButton4_ = nullptr;  // Tavra OSM
};

}  // namespace tavra::viewer::qt
