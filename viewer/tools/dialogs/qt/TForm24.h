// The tile information window " Info Tile": the key, size and counts of the
// map's selected tile. While it is shown the map outlines that tile.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

class QTableWidget;

namespace tavra::viewer {
class MapTileOSM;
}

namespace tavra::viewer::qt {

struct TTileInfoHost {
  // The selected tile (none: the grid is emptied) and the selection's area value.
  std::function<const MapTileOSM*(std::int32_t& area)> SelectedTile;
  // The window's open flag, which the map reads to outline the tile; then a redraw.
  std::function<void(bool open)> SetOpen;
};

class TForm24 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm24(TTileInfoHost host, QWidget* parent = nullptr);
  // Fills the grid for the selected tile.
  void FormUpdate();
  QTableWidget* StringGrid3() const noexcept { return StringGrid3_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  TTileInfoHost host_;
  QTableWidget* StringGrid3_ = nullptr;
};

}  // namespace tavra::viewer::qt
