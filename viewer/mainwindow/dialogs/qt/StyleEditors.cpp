/*
 * Builds the colour chooser, the style editor and the symbol editor, and connects them to the map,
 * the style and the main window through callbacks. The order of creation matters: the style editor
 * takes a reference to the colour chooser and later a pointer to the symbol editor. The style
 * editor and the colour chooser are then put in their later-window slots, while the symbol editor
 * is reached through the style editor or Symbols(). The destructor empties the slots before it
 * frees the forms behind them.
 */
#include "viewer/mainwindow/dialogs/qt/StyleEditors.h"

#include <type_traits>
#include <utility>

#include "viewer/foundation/style/MapStyle.h"
#include "viewer/foundation/style/StyleFolders.h"
#include "viewer/foundation/tiles/TMapTileOSM.h"
#include "viewer/mainwindow/qt/WindowSlot.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/tools/styleeditor/qt/TFormHSV.h"
#include "viewer/tools/styleeditor/qt/Tdialogcolor.h"
#include "viewer/tools/symbols/SymbolValidation.h"
#include "viewer/tools/symbols/qt/TForm25.h"

namespace tavra::viewer {

namespace {

// The style editor in the feature chooser's slot: opening it shows the rule
// the trees or the order lists asked for.
std::unique_ptr<TLaterWindowSlot> StyleEditorSlot(qt::TFormHSV& form, const std::optional<EditorRequest>& request) {
  SlotActions<qt::TFormHSV> actions;
  // The request is captured by reference, so each opening reads the rule asked for last, not the
  // one present when the slot was made. With no request yet, opening does nothing.
  actions.Open = [&request](qt::TFormHSV& editor) {
    if (!request) return;
    // A visible editor is closed first, so that showing it prepares it for the new entry.
    editor.close();
    editor.TypeFeatures = request->Kind;
    editor.PtrJosm = request->Rule;
    editor.StrKey = request->KeyValue.Key;
    editor.StrVal = request->KeyValue.Value;
    ShowRaised(editor);
  };
  return MakeWindowSlot(form, std::move(actions));
}

}  // namespace

StyleEditors::StyleEditors(StyleEditorsPort port, TLaterWindows& windows, TMapStyle& style,
                           const TProgramFolders& folders, const std::optional<EditorRequest>& request)
    : port_(std::move(port)), windows_(windows) {
  colorDialog_ = std::make_unique<qt::Tdialogcolor>();
  qt::TStyleEditorHost host;
  // The callbacks ask the port for the map each time they run, because the editors can exist
  // before the map control. Without a map the zoom falls back to the lowest rule zoom.
  host.ActiveZoom = [this] {
    const Ttavra* map = port_.Map();
    return map ? static_cast<int>(map->ZoomActif) : kRuleMinZoom;
  };
  host.Redraw = [this] {
    Ttavra* map = port_.Map();
    if (!map) return;
    // The flag is raised before the call so that it is already set when RedrawTavra runs.
    map->Redraw = true;
    map->RedrawTavra();
  };
  host.ResetPlaceMarks = [this] {
    if (Ttavra* map = port_.Map()) map->IMapTileOSM().RebuildAllTileNodePlaceDeja();
  };
  host.Place = [this] {
    const Ttavra* map = port_.Map();
    if (!map) return qt::TMapPlace{};
    const TTavraProjection& p = map->Projection();
    return qt::TMapPlace{p.CenterLongitude(), p.CenterLatitude(), p.Altitude()};
  };
  host.SetPlace = [this](const qt::TMapPlace& place) {
    Ttavra* map = port_.Map();
    if (!map) return;
    map->SetCenterLongitude(place.Longitude);
    map->SetCenterLatitude(place.Latitude);
    map->SetAltitude(place.Altitude);
  };
  host.EnableMap = [this](bool enabled) { port_.EnableMap(enabled); };
  host.SetScale = [this](double scale) {
    if (Ttavra* map = port_.Map()) map->SetScaleFactor(scale);
  };
  // With no map yet the answer is the globe.
  host.Globe = [this] {
    const Ttavra* map = port_.Map();
    return !map || map->TypeProjection() == TTypeProjection::TypeSpherical;
  };
  host.SearchRuleLine = [this](int position) { return port_.SearchRuleLine(position); };
  // The style editor clears the map's selection through the window's own clearing.
  host.SelectNone = [this] { port_.SelectNone(); };
  // colorDialog_ has to exist by now, since the editor receives it by reference.
  formHSV_ = std::make_unique<qt::TFormHSV>(std::move(host), *colorDialog_);
  qt::TSymbolEditorHost symbols;
  symbols.Style = [&style] { return &style; };
  // The editor's undo copies name symbols too: a save keeps theirs and renumbers them.
  symbols.OtherUsers = [this] {
    symbols::TSymbolUsers users;
    // The lambda is called with records of several types and sorts them at compile time; types
    // other than area, node and place are passed over. It collects pointers to the history's
    // records, not copies, so new symbol numbers reach the undo steps themselves. The list is
    // gathered afresh on each call.
    formHSV_->History().ForEachCopy([&]<typename Record>(Record& copy) {
      if constexpr (std::is_same_v<Record, Type_RuleAreaNew>)
        users.Areas.push_back(&copy);
      else if constexpr (std::is_same_v<Record, Type_RuleNodeNew>)
        users.Nodes.push_back(&copy);
      else if constexpr (std::is_same_v<Record, Type_RuleNodePlaceNew>)
        users.Places.push_back(&copy);
    });
    return users;
  };
  symbols.DefaultStyleFolder = StyleFolders(folders.RepConfig).DefaultFolder();
  // The first argument is dropped; only the second reaches the window.
  symbols.Message = [this](const QString&, const QString& text) { port_.Inform(text); };
  form25_ = std::make_unique<qt::TForm25>(std::move(symbols));
  formHSV_->SymbolEditor = form25_.get();
  windows_.Set(TLaterWindow::FeatureChooser, StyleEditorSlot(*formHSV_, request));
  windows_.Set(
      TLaterWindow::ColorChooser,
      MakeWindowSlot(*colorDialog_, {.Open = {}, .Close = [](qt::Tdialogcolor& d) { d.reject(); }, .Refresh = {}}));
}

StyleEditors::~StyleEditors() {
  // The slots refer to the forms, so they are emptied first and windows_ cannot reach a form that
  // is gone. form25_ is freed with the members afterwards, still ahead of port_, which its
  // callbacks use.
  windows_.Set(TLaterWindow::FeatureChooser, nullptr);
  windows_.Set(TLaterWindow::ColorChooser, nullptr);
  formHSV_.reset();
  colorDialog_.reset();
}

}  // namespace tavra::viewer
