// The main window's selection: the right click's hit menu (popped up at the
// pointer), the hover hint, the choice of a hit, the selection panel's fill
// per object kind, closing the panel and clearing the selection, the grid's
// clicks (the id to the clipboard, links to the browser, member rows), and
// the panel menu's web page and editor items. The editor request runs on a
// worker thread under the hourglass, probing the remote-control port first
// and giving up after its bound with a status-bar message.
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/HttpClient.h"
#include "viewer/mainwindow/selection/HitMenu.h"
#include "viewer/mainwindow/selection/SelectionHint.h"
#include "viewer/mainwindow/selection/SelectionPanel.h"
#include "viewer/mainwindow/selection/WebLinks.h"
#include "viewer/mapview/SelectionTavra.h"

class QMenu;
class QWidget;

namespace tavra::viewer {

class Ttavra;
class TMapSelection;
class SelectionPanelWidget;

// The question after a way or relation is chosen whose rule has a node symbol.
inline constexpr const char* kNodeOrWayQuestion = "      Symbol Node (Yes) or Way (No) ?";
inline constexpr const char* kNodeOrWayTitle = "Node or Way";
inline constexpr const char* kNodeOrRelationQuestion = "   Symbol Node (Yes) or Relation (No) ?";
inline constexpr const char* kNodeOrRelationTitle = "Node or Relation";

// What the selection asks of the rest of the main window; an empty hook does nothing.
struct SelectionHooks {
  KindTextLookup KindText;
  std::function<std::optional<RuleFacts>(StyleKind kind, std::uint16_t rule)> Rule;
  std::function<bool()> ExtractDialogVisible;
  // The hit menu's "Infos tile": the tile information window of the chosen hit.
  std::function<void()> InfosTile;
  std::function<void(bool active)> ExtractDialogActive;
  // The hover-hint mode: on, and switching it off as its toolbar button does.
  std::function<bool()> HintMode;
  std::function<void()> HintModeOff;
  std::function<HintFilter()> Filter;
  // The multiple-selection cycle's candidate count restarts.
  std::function<void()> ResetCandidates;
  std::function<void()> UpdateVSTZoom;
  std::function<void()> ClearUserPolygon;
  // Closing the panel: the windows it closes (tile information, fonts, style
  // editor), the sub-area mode and the small globe's remembered visibility.
  std::function<void()> PanelClosed;
  // A shape chosen: the loaded shapes are marked after the selection again.
  std::function<void()> MarkShapes;
  // A fill wrote its rows: the fonts window follows the selection's name (its
  // Unicode block and text), or hides when the selection has none.
  std::function<void(bool named, std::int32_t block, const std::string& name)> FontsFollow;
  std::function<bool(std::int64_t id)> NoStyle;
  // The rendering-order list of the kind shows and selects the selection's rule.
  std::function<void(StyleKind kind, std::uint16_t rule)> BindRule;
  // The style editor keeps no current rule (a route relation shows none).
  std::function<void()> ClearEditorRule;
  // The style editor's current rule has a node symbol.
  std::function<bool()> EditorRuleHasNodeSymbol;
  // A Yes or No question; true for Yes.
  std::function<bool(const QString& text, const QString& title)> AskYesNo;
  // The OSM object a shape names (the place search's map request around its
  // first two points), answered later on the GUI thread; empty: no lookup.
  using ObjectAnswer = std::function<void(OsmObject object)>;
  std::function<void(std::int64_t id, const TSelectionTavra& shape, ObjectAnswer answer)> ObjectLookup;
  std::function<void(const QString& url)> OpenUrl;
  std::function<void(const QString& text)> Inform;
  std::function<void(const QString& text)> Status;
  // The attribute record of the last imported shapefile.
  std::function<ShapeAttributes(std::int32_t record)> ShapeRecord;
  // The largest scroll-box height of the panel.
  std::function<int()> MaxHPanel;
};

struct SelectionSettings {
  std::string WebSite = kOsmWebSiteDefault;
  int JosmPort = kJosmRemoteControlPortDefault;
  std::chrono::milliseconds JosmProbe = kJosmProbeTimeout;
  std::chrono::milliseconds JosmBound = kJosmRequestBound;
  platform::HttpClient* Http = nullptr;  // empty: the program's client
};

class SelectionEvents : public QObject {
  Q_OBJECT

 public:
  // `map` is the widget showing `control` (the menu and hint open at its
  // points); `host` holds the panel.
  SelectionEvents(QWidget& host, QWidget& map, Ttavra& control, SelectionHooks hooks, SelectionSettings settings);
  ~SelectionEvents() override;

  SelectionPanelWidget& Panel() const { return *panel_; }
  QMenu& PopupMenu2() const { return *popup_; }
  const HitMenu& Menu() const noexcept { return menu_; }
  // The hits of the last right click, as the menu lists them.
  const TSelectionHits& Hits() const noexcept { return hits_; }
  const std::string& HintShown() const noexcept { return hint_; }
  SelectionSettings& Settings() noexcept { return settings_; }
  bool ShowRelationDetails = false;
  // Editor requests finished since start and the last outcome.
  int JosmRequests() const noexcept { return josmDone_; }
  std::optional<JosmOutcome> LastJosmOutcome() const noexcept { return josmLast_; }
  bool JosmBusy() const noexcept { return josmBusy_; }

  // Right-button release without a zoom (map pixels); opens the hit menu.
  void Tavra1Selection(int x, int y);
  // Mouse move while the hover-hint mode is on.
  void Tavra1SelectionHint(int x, int y);
  // Mouse move while the map outlines its tiles: the hint describes the
  // outlined tile under the pointer, when the outlined layer is drawn.
  void TileInformationHint(int x, int y);
  // A hit item chosen: the hit at this index becomes the selection.
  void SelectClick(int hit);
  void Close2Click();
  void CleanSelection();
  void Button3Click();
  void AffichSelectOSMNode();
  void AffichSelectOSMWay();
  void AffichSelectOSMRElation();
  void AffichSelectSHP();
  void Details1Click();
  // Sub-area mode: chooses the row of the member relation named `hint` (the
  // main window's hint text); none of that name (or no hint): no member chosen.
  void AffichSelectSubAreaOSMRElation(const std::string& hint);
  void UrlOSM1Click();
  void JOSM2Click();

 Q_SIGNALS:
  void JosmFinished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TMapSelection* Sel() const;
  PanelContext Context() const;
  void Show(const PanelFill& fill);
  void BindFeatureRule(const PanelFill& fill);
  void OfferNodeSymbol(const char* text, const char* title);
  void GridPressed(int row);
  void RowChosen(int row);
  void Redraw();
  void FinishJosm(JosmOutcome outcome);

  QWidget* host_;
  QWidget* map_;
  Ttavra* control_;
  SelectionHooks hooks_;
  SelectionSettings settings_;
  SelectionPanelWidget* panel_ = nullptr;
  QMenu* popup_ = nullptr;
  HitMenu menu_;
  TSelectionHits hits_;
  std::string hint_;
  std::int64_t subAreaPrec_ = -1;
  std::jthread josm_;
  bool josmBusy_ = false;
  int josmDone_ = 0;
  std::optional<JosmOutcome> josmLast_;
  // Counts the shapes shown: an object lookup's late answer fills only the shape it was asked for.
  std::uint64_t shapeShown_ = 0;
};

}  // namespace tavra::viewer
