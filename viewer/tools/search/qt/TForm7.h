// The window "Nominatim Search": a query and a result language, the results
// in a grid, "More results" and the "View in OSM" link. Choosing a result
// moves the map to it and marks its OpenStreetMap object for selection. The
// requests run off the GUI thread; the window stays responsive, and a newer
// search or closing the window drops an older reply.
#pragma once

#include <QIcon>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "viewer/tools/search/NominatimSearch.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace tavra::viewer::qt {

// What the window asks of the main window and its map control.
struct TSearchHost {
  std::function<void(int& width, int& height)> CanvasSize;
  // The map's centre (degrees), scale factor and altitude; then a redraw.
  std::function<void(double lon, double lat)> SetCenter;
  std::function<void(long double scale)> SetScaleFactor;
  std::function<std::int32_t()> Altitude;
  std::function<void(std::int32_t altitude)> SetAltitude;
  std::function<void()> Redraw;
  // The map control selects the object of this kind and id near the point (global units) when it finds it.
  std::function<void(const std::string& kind, std::int64_t id, std::int32_t lo, std::int32_t la)> SelectById;
  std::function<void()> CancelSelectById;
  std::function<bool(const QString& url)> OpenIE;
  // The viewer's general error message.
  std::function<void(const std::string& what)> Error;
  QIcon SearchIcon;
};

class TForm7 : public QWidget {
  Q_OBJECT

 public:
  TForm7(TNominatimSearch::Settings search, std::string webSite, TSearchHost host, QWidget* parent = nullptr);
  ~TForm7() override;

  // Runs a search for the text of the query box (a new one unless place ids are excluded).
  void NominatimSearchAddress(const std::string& strAddress);
  // Moves the map to result idx.
  void Button3Click(int idx);
  // The search button: a new search for the query box's text.
  void SearchClick();
  // "More results".
  void Button5Click();
  // "View in OSM".
  void Button6Click();
  // The label language changed elsewhere: an open window searches again.
  void SearchAgain();

  TNominatimSearch& Search() noexcept { return *search_; }
  int NbPlace() const noexcept { return NbPlace_; }
  int ArowSelect() const noexcept { return ArowSelect_; }
  // Searches whose reply was applied (tests wait on it).
  int Answers() const noexcept { return answers_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Answered(const TSearchOutcome& outcome);
  void ShowNoResult();
  void ClearGrid();
  void PaintRows();
  void CellClicked(int row);

  std::string webSite_;
  TSearchHost host_;
  std::unique_ptr<TNominatimSearch> search_;
  QLineEdit* Edit7_ = nullptr;
  QToolButton* searchButton_ = nullptr;
  QComboBox* ComboBox1_ = nullptr;
  QTableWidget* StringGrid1_ = nullptr;
  QLineEdit* Edit3_ = nullptr;
  QPushButton* Button5_ = nullptr;
  QPushButton* Button6_ = nullptr;
  int NbPlace_ = 0;
  int ArowSelect_ = -1;
  int answers_ = 0;
};

}  // namespace tavra::viewer::qt
