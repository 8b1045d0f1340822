// The window "Tiles Mercator": the map exported as a pyramid of 256-pixel
// Web-Mercator PNG tiles below the program root's ScreenShot folder, with the
// Leaflet page that shows them. The area mode exports the 3 x 3 tiles around
// the view centre at the minimum zoom and all their descendants; the world
// mode ("Mondial") every tile of the world at each zoom. The export itself is
// viewer/tools/tileexport's; this window chooses zooms and name, shows the
// estimate and the progress, and gives the view back when it closes.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "viewer/tools/tileexport/TileExport.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tavra::viewer {
class Ttavra;
}

namespace tavra::viewer::qt {

class TSpinEdit;

// What the window asks of the main window.
struct TTilesMercatorHost {
  Ttavra* Map = nullptr;
  // Paints the map at once until a paint finds every layer complete,
  // processing window messages in between; false when it gave up.
  std::function<bool()> PaintUntilComplete;
  // The program root's ScreenShot folder, the folder URL of Leaflet's files
  // the user set (empty: the copies beside the page) and the folder the
  // copies are taken from.
  std::filesystem::path ScreenShotFolder;
  std::string LeafletBaseUrl;
  std::filesystem::path LeafletFiles;
  // The save dialog, starting in `folder`; empty when cancelled.
  std::function<QString(const QString& folder)> ChooseSaveFile;
  // Opens a URL with the desktop's default action (QDesktopServices by default).
  std::function<void(const QUrl&)> OpenUrl;
  // The window closed: the main window gives its projection choice back.
  std::function<void()> Closed;
  // The small overview globe shown or hidden, the main window's control bar
  // enabled, its relief button's image (19 or 24).
  std::function<void(bool)> ShowSmallGlobe;
  std::function<void(bool)> EnableControlBar;
  std::function<void(int)> ReliefButtonImage;
  // The main window's isoline switch (returns the new state) and its
  // 10-degree graticule action; Graticule(false) switches the graticule off.
  std::function<bool()> ToggleIsolines;
  std::function<bool(bool)> Graticule;
  // The box of the data the map draws from a store file (one the user
  // opened or extracted and imported); none when the map shows no such file.
  std::function<std::optional<TExportBox>()> DataBox;
};

class TForm6 : public QMainWindow {
  Q_OBJECT

 public:
  explicit TForm6(TTilesMercatorHost host, QWidget* parent = nullptr);
  ~TForm6() override;

  // After each complete paint while the window is shown: the minimum zoom
  // follows the map's zoom, and (world mode off) the view is remembered.
  void FollowPaint();

  // Fields of the window (see the tile export's description).
  QString Long, Lat;
  std::int64_t NbFichier = 0;
  QString FichierTiles;
  long double CenterLo = 0, CenterLa = 0, Scale = 0;
  std::int32_t Alti = 0;
  bool Spin = false;
  bool Exporting() const noexcept { return exporting_; }

  QPushButton* Button1() const noexcept { return button1_; }
  QPushButton* Button3() const noexcept { return button3_; }
  QCheckBox* CheckBox1() const noexcept { return checkBox1_; }
  // Area mode over the box of the open file instead of the 3 x 3 around the view.
  QCheckBox* CheckBox2() const noexcept { return checkBox2_; }
  TSpinEdit* SpinEdit1() const noexcept { return spinEdit1_; }
  TSpinEdit* SpinEdit2() const noexcept { return spinEdit2_; }
  QLineEdit* Edit1() const noexcept { return edit1_; }
  QLineEdit* Edit2() const noexcept { return edit2_; }
  QLineEdit* Edit3() const noexcept { return edit3_; }
  QLineEdit* Edit4() const noexcept { return edit4_; }
  QLineEdit* Edit5() const noexcept { return edit5_; }
  QAction* Extract1() const noexcept { return extract1_; }
  QAction* MondialZooms372() const noexcept { return mondialZooms372_; }

  void Button1Click();
  void Button3Click();
  void CheckBox1Click();
  void CheckBoxClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormShow();
  void FormClose();
  void ScaleToZoom(std::int32_t zoom);
  void RestoreSavedView();
  void SpinEdit1Change();
  void SpinEdit2Change();
  void Isolines1Click();
  void Graticule2Click();
  void Relief1Click();
  void ModeClick(bool mondial);
  void RunExport(const std::string& name);
  // The export the window's choices make; the area over the open file's box
  // when that is chosen and there is one.
  TTileExportRequest Choice();
  void ProcessMessages();

  TTilesMercatorHost host_;
  bool exporting_ = false;
  QPushButton* button1_ = nullptr;
  QPushButton* button2_ = nullptr;
  QPushButton* button3_ = nullptr;
  QCheckBox* checkBox1_ = nullptr;
  QCheckBox* checkBox2_ = nullptr;
  TSpinEdit* spinEdit1_ = nullptr;
  TSpinEdit* spinEdit2_ = nullptr;
  QLineEdit* edit1_ = nullptr;
  QLineEdit* edit2_ = nullptr;
  QLineEdit* edit3_ = nullptr;
  QLineEdit* edit4_ = nullptr;
  QLineEdit* edit5_ = nullptr;
  QAction* isolines_ = nullptr;
  QAction* graticule2_ = nullptr;
  QAction* relief1_ = nullptr;
  QAction* extract1_ = nullptr;
  QAction* mondialZooms372_ = nullptr;
};

}  // namespace tavra::viewer::qt
