// The main window's tool dialogs and their binding: the place search and the
// object-kind look-up, the About box, the languages, tile outlines, tile
// information and style-configuration dialogs, "Miscellaneous" and "Fonts",
// made with the window; the tile export "Tiles Mercator" and "Relief
// parameters", made with the map control. Each is put in its later-window
// slot. What they need of the window comes through ToolDialogsPort.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/HttpClient.h"
#include "viewer/foundation/base/ProgramFolders.h"
#include "viewer/foundation/style/StyleFolders.h"
#include "viewer/mainwindow/LaterWindows.h"
#include "viewer/mainwindow/options/ViewOptions.h"
#include "viewer/mainwindow/selection/HitFacts.h"

class QWidget;

namespace tavra::viewer {

class Ttavra;
class TReliefPasses;
class TOsmObjectKind;
struct OSMZoom;
struct TSelectionTavra;
namespace qt {
class TForm2;
class TForm3;
class TForm6;
class TForm7;
class TForm10;
class TForm11;
class TForm14;
class TForm18;
class TForm20;
class TForm24;
}  // namespace qt

// What the tool dialogs need of the main window.
struct ToolDialogsPort {
  std::function<Ttavra*()> Map;                 // none before the map control exists
  std::function<QWidget*()> MapWidget;          // the widget that shows it (none before)
  std::function<TReliefPasses*()> Relief;       // the map control's relief layer (none before)
  std::function<const OSMZoom*()> OpenStore;    // the band of the store file open as the map source, if any
  std::function<void()> Redraw;                 // a full repaint of the map
  std::function<void(const QString&)> Inform;   // a message box
  std::function<void(const QString&)> Error;    // an error box
  std::function<bool(const QString&)> Confirm;  // an OK or Cancel question
  std::function<QString(const QString& folder)> ChooseExportPage;  // empty: the file dialog
  std::function<bool(const QString& url)> OpenUrl;                 // a web page in the browser
  // The view options changed: the toolbar follows (and, for OptionsChanged, the map takes them).
  std::function<void()> FollowOptions, OptionsChanged;
  std::function<void(bool)> EnableControlBar;
  std::function<void(const QString&)> SetLanguageCaption;
  std::function<void(bool)> SetModeDms;
  std::function<void(bool adminLevel)> LoadError;
  std::function<void(const QString&name)> SaveConfig, LoadConfig;
  std::function<void()> TilesMercatorClosed;
};

// The look-up of the OSM object a selected shape names.
using ObjectLookup =
    std::function<void(std::int64_t id, const TSelectionTavra& shape, std::function<void(OsmObject)> answer)>;

class ToolDialogs {
 public:
  // The dialogs made with the window, in their slots of `windows`; `window` is their parent where they have one.
  ToolDialogs(ToolDialogsPort port, TLaterWindows& windows, QWidget& window, const TProgramFolders& folders,
              platform::HttpClient* http, ViewOptions& options, StyleParams& params);
  ~ToolDialogs();
  ToolDialogs(const ToolDialogs&) = delete;
  ToolDialogs& operator=(const ToolDialogs&) = delete;

  // "Fonts", once the glyph files are loaded.
  void CreateFontsDialog();
  // "Relief parameters", over the map control's relief and contour layers (made with the control).
  void CreateReliefParams();
  // "Tiles Mercator", over the map control (made once its altitude limits are known).
  void CreateTilesMercator();
  // The dialogs made with the window go, and their slots empty (the place search's requests in flight are dropped).
  void ReleaseWindowDialogs();
  // The dialogs over the map control go, and their slots empty.
  void ReleaseMapDialogs();

  // The relief dialog holds the coefficients of the start view.
  void FinishStart();
  // After a complete paint: the open relief dialog reloads when the zoom or its quarter changed since the last one.
  void FollowPaint();
  // The relief dialog's interval choices and sharpen boxes follow the zoom.
  void FollowZoom();
  // The relief dialog follows the projection and the level-line switch of the view options.
  void FollowReliefParams();
  // The relief dialog's "Only99": the style-test mode.
  bool Only99() const noexcept { return only99_; }

  // "Fonts": the fonts dialog opens on the selected name's Unicode block.
  void ShowFonts();
  // The selection's name changed: the fonts dialog follows the name, or hides when the selection has none.
  void FontsFollowName(bool named, std::int32_t block, const std::string& name);

  // The place search's look-up of an object's kind.
  const ObjectLookup& Lookup() const noexcept { return objectLookup_; }
  TOsmObjectKind& OsmObjectKind() noexcept { return *osmObjectKind_; }

  qt::TForm7* Form7() const noexcept { return form7_.get(); }
  qt::TForm3* Form3() const noexcept { return form3_.get(); }
  qt::TForm14* Form14() const noexcept { return form14_.get(); }
  qt::TForm2* Form2() const noexcept { return form2_.get(); }
  qt::TForm24* Form24() const noexcept { return form24_.get(); }
  qt::TForm20* Form20() const noexcept { return form20_.get(); }
  qt::TForm11* Form11() const noexcept { return form11_.get(); }
  qt::TForm18* Form18() const noexcept { return form18_.get(); }
  qt::TForm6* Form6() const noexcept { return form6_.get(); }
  qt::TForm10* Form10() const noexcept { return form10_.get(); }

 private:
  Ttavra* Map() const { return port_.Map ? port_.Map() : nullptr; }
  int TileZoom() const;
  void CreatePlaceSearch();
  void CreateAboutBox();
  void CreateSmallDialogs();
  void CreateMiscellaneous();
  // Paints the map at once until a paint finds every tile ready; false after kExportPaintTimeout.
  bool PaintUntilComplete();

  ToolDialogsPort port_;
  TLaterWindows& windows_;
  QWidget& window_;
  const TProgramFolders& folders_;
  platform::HttpClient* http_ = nullptr;
  ViewOptions& options_;
  StyleParams& params_;
  ObjectLookup objectLookup_;
  std::unique_ptr<TOsmObjectKind> osmObjectKind_;
  std::unique_ptr<qt::TForm7> form7_;
  std::unique_ptr<qt::TForm3> form3_;
  std::unique_ptr<qt::TForm14> form14_;
  std::unique_ptr<qt::TForm2> form2_;
  std::unique_ptr<qt::TForm24> form24_;
  std::unique_ptr<qt::TForm20> form20_;
  std::unique_ptr<qt::TForm11> form11_;
  std::unique_ptr<qt::TForm18> form18_;
  std::unique_ptr<qt::TForm6> form6_;
  std::unique_ptr<qt::TForm10> form10_;
  // The Unicode block and the text of the selected name the fonts dialog shows.
  std::int32_t fontsBlock_ = 0;
  std::string fontsName_;
  // The zoom, quarter and projection the relief dialog saw last.
  int reliefDialogZoom_ = -1;
  int reliefDialogPart_ = -1;
  bool reliefDialogGlobe_ = true;
  // The relief dialog's "Only99": the style-test mode, and whether names and symbols were shown before it.
  bool only99_ = false;
  bool labelsBeforeOnly99_ = true;
};

}  // namespace tavra::viewer
