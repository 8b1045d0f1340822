/*
 * Carries a right click on the map through to a filled panel: the hits under the pointer become
 * menu items, the chosen item's index picks the hit that is copied into the map's selection, and
 * the fill for its kind reads that selection back. The map's selection object is the shared state,
 * so a hit has to be stored there before a fill runs. Grid rows, web links and editor requests act
 * on the same selection. Editor requests run on a worker thread, whose outcome is queued back to
 * the GUI thread.
 */
#include "viewer/mainwindow/selection/qt/SelectionEvents.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScrollArea>
#include <QTableView>
#include <QToolTip>
#include <QWidget>

#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/mainwindow/selection/qt/SelectionPanelWidget.h"
#include "viewer/mapview/MapSelection.h"
#include "viewer/mapview/Ttavra.h"

namespace tavra::viewer {

namespace {

// Adds the visible entries of `entry` under `menu`; hit items call `chosen`.
void FillMenu(QMenu& menu, const HitMenuEntry& entry, const std::function<void(int)>& chosen,
              const std::function<void(const std::string&)>& fixed) {
  for (const HitMenuEntry& c : entry.Children) {
    if (!c.Visible) continue;
    const QString caption = QString::fromStdString(c.Caption);
    // A hit index of 0 or more makes a hit item, a named entry without children makes a fixed
    // item, and an entry with children makes a submenu. What is left, such as a childless
    // "SHPWay1", adds nothing.
    if (c.Hit >= 0) {
      QAction* a = menu.addAction(caption);
      a->setData(c.Hit);
      // The slot runs after this function has returned, so it captures copies and not the
      // reference to the entry.
      const int hit = c.Hit;
      QObject::connect(a, &QAction::triggered, &menu, [chosen, hit] { chosen(hit); });
    } else if (c.Children.empty() && !c.Name.empty() && c.Name != "SHPWay1") {
      QAction* a = menu.addAction(caption);
      a->setObjectName(QString::fromStdString(c.Name));
      const std::string name = c.Name;
      QObject::connect(a, &QAction::triggered, &menu, [fixed, name] { fixed(name); });
    } else if (!c.Children.empty()) {
      QMenu* sub = menu.addMenu(caption);
      if (!c.Name.empty()) sub->setObjectName(QString::fromStdString(c.Name));
      FillMenu(*sub, c, chosen, fixed);
    }
  }
}

QString HintForDisplay(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

}  // namespace

SelectionEvents::SelectionEvents(QWidget& host, QWidget& map, Ttavra& control, SelectionHooks hooks,
                                 SelectionSettings settings)
    : QObject(&host),
      host_(&host),
      map_(&map),
      control_(&control),
      hooks_(std::move(hooks)),
      settings_(std::move(settings)) {
  panel_ = new SelectionPanelWidget(&host);
  host.installEventFilter(this);  // the panel keeps to the host's right edge
  popup_ = new QMenu(&host);
  popup_->setObjectName(QStringLiteral("PopupMenu2"));
  // These callbacks and the action slots below hold this object's address, which is why the
  // destructor deletes the panel itself.
  panel_->OnClose = [this] { Button3Click(); };
  panel_->OnPressed = [this](int row, Qt::MouseButton) { GridPressed(row); };
  panel_->OnRowChosen = [this](int row) { RowChosen(row); };
  connect(&panel_->Action("UrlOSM1"), &QAction::triggered, this, [this] { UrlOSM1Click(); });
  connect(&panel_->Action("JOSM2"), &QAction::triggered, this, [this] { JOSM2Click(); });
  connect(&panel_->Action("Details1"), &QAction::triggered, this, [this] { Details1Click(); });
  if (TMapSelection* sel = Sel()) {
    // A selection by id that the place search asked for fills the panel after the paint that found it.
    auto later = [this](void (SelectionEvents::*fill)()) {
      // The queued call names this object as its context, so Qt drops it if the object is
      // destroyed before the event loop gets there.
      return [this, fill] {
        QMetaObject::invokeMethod(
            this, [this, fill] { (this->*fill)(); }, Qt::QueuedConnection);
      };
    };
    sel->FOnDoneSelectionOSMNode = later(&SelectionEvents::AffichSelectOSMNode);
    sel->FOnDoneSelectionOSMWay = later(&SelectionEvents::AffichSelectOSMWay);
    sel->FOnDoneSelectionOSMRelation = later(&SelectionEvents::AffichSelectOSMRElation);
  }
}

SelectionEvents::~SelectionEvents() {
  // Joining comes first because the worker still uses this object to queue its outcome. The wait
  // can last as long as the probe and the request together.
  if (josm_.joinable()) josm_.join();
  // Still busy here means FinishJosm has not run and its queued call will be dropped with this
  // object, so the wait cursor has to be taken back now.
  if (josmBusy_) QApplication::restoreOverrideCursor();
  // The panel and the menu call back into this object: they go with it.
  host_->removeEventFilter(this);
  delete panel_;
  delete popup_;
  // The selection object is reached through the map control and is not owned here, so callbacks
  // holding this object's address must not stay in it.
  if (TMapSelection* sel = Sel()) {
    sel->FOnDoneSelectionOSMNode = nullptr;
    sel->FOnDoneSelectionOSMWay = nullptr;
    sel->FOnDoneSelectionOSMRelation = nullptr;
  }
}

TMapSelection* SelectionEvents::Sel() const {
  return control_->Selection();
}

bool SelectionEvents::eventFilter(QObject* watched, QEvent* event) {
  // The resize is only observed: the base class returns false, so the host still handles the event
  // itself.
  if (watched == host_ && event->type() == QEvent::Resize && panel_->isVisible()) panel_->Place();
  return QObject::eventFilter(watched, event);
}

void SelectionEvents::Redraw() {
  control_->Redraw = true;
  control_->RedrawTavra();
}

// --- Right click and hover -------------------------------------------------------------------

void SelectionEvents::Tavra1Selection(int x, int y) {
  TMapSelection* sel = Sel();
  if (sel == nullptr || control_->PasFini || sel->SelectionIDMode) return;
  if (hooks_.HintMode && hooks_.HintMode()) {
    if (hooks_.HintModeOff) hooks_.HintModeOff();
    QToolTip::hideText();
  }
  if (hooks_.ResetCandidates) hooks_.ResetCandidates();
  TCoordLL ll;
  // A point that the projection cannot convert ends the click here, before the last click's menu
  // items and hits are replaced.
  if (!control_->Projection().DeviceXYToLL(x, y, ll)) return;
  TPointXY px{};
  control_->Projection().CoordLL2XY(ll, px);
  // The last click's items and submenus go (clear() leaves the submenus, which are children).
  popup_->clear();
  qDeleteAll(popup_->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly));
  const bool extract = hooks_.ExtractDialogVisible && hooks_.ExtractDialogVisible();
  hits_ = sel->SearchSelectDblClick(SelectionInputsOf(*control_), {ll, px}, extract);
  // The facts keep the order of hits_, because the Hit index a menu item carries is used in
  // SelectClick as an index into hits_.
  std::vector<HitFacts> facts;
  for (const TSelectionTavra& hit : hits_) facts.push_back(FactsOf(hit));
  menu_.Build(facts, hooks_.KindText, extract);
  if (!menu_.HasHits()) return;
  // popup() returns at once and an item fires later, so the fixed items keep the clicked
  // coordinate by value.
  FillMenu(
      *popup_, menu_.Root(), [this](int hit) { SelectClick(hit); },
      [this, ll](const std::string& name) {
        if (name == "CenterLoLa1") {
          // The coordinate counts kUnitsPerDegree units to a degree; dividing in long double keeps
          // the fraction of a degree.
          control_->SetCenterLongitude(static_cast<long double>(ll.XLo) / kUnitsPerDegree);
          control_->SetCenterLatitude(static_cast<long double>(ll.YLa) / kUnitsPerDegree);
          Redraw();
        } else if (name == "Infostile1" && hooks_.InfosTile) {
          hooks_.InfosTile();
        }
      });
  popup_->popup(map_->mapToGlobal(QPoint(x, y)));
}

void SelectionEvents::Tavra1SelectionHint(int x, int y) {
  TMapSelection* sel = Sel();
  if (sel == nullptr || control_->PasFini || sel->SelectionIDMode) return;
  if (hooks_.ResetCandidates) hooks_.ResetCandidates();
  TCoordLL ll;
  // The old hint goes before the projection test, so a pointer that leaves the map's area does not
  // keep the text of the last point.
  hint_.clear();
  QToolTip::hideText();
  if (!control_->Projection().DeviceXYToLL(x, y, ll)) return;
  TPointXY px{};
  control_->Projection().CoordLL2XY(ll, px);
  std::vector<HitFacts> facts;
  // These hits stay local: hits_ belongs to the last right click, whose menu items still index it.
  for (const TSelectionTavra& hit : sel->SearchSelectDblClickHint(SelectionInputsOf(*control_), {ll, px}))
    facts.push_back(FactsOf(hit));
  hint_ = HintText(facts, hooks_.KindText, hooks_.Filter ? hooks_.Filter() : HintFilter{});
  if (!hint_.empty()) QToolTip::showText(map_->mapToGlobal(QPoint(x, y)), HintForDisplay(hint_), map_);
}

void SelectionEvents::TileInformationHint(int x, int y) {
  TMapSelection* sel = Sel();
  hint_.clear();
  QToolTip::hideText();
  const Ttavra& m = *control_;
  // Each outlined layer has its own condition for being drawn, and PasFini counts only for the OSM
  // tiles. If none holds, the hint has already been cleared and nothing replaces it.
  const bool drawn = (m.Tcontour == Type_Contour::TContourOSM && m.OSMTileSatON && !m.PasFini) ||
                     (m.Tcontour == Type_Contour::TContourRelief && m.ReliefTileON) ||
                     (m.Tcontour == Type_Contour::TContourSat && m.Affich_Maps);
  TCoordLL ll;
  if (sel == nullptr || !drawn || !control_->Projection().DeviceXYToLL(x, y, ll)) return;
  const std::u16string text = sel->SearchTileOSM(SelectionInputsOf(*control_), ll);
  if (text.empty()) return;
  QString shown = QString::fromStdU16String(text);
  // Taken before the replacement below, so hint_ keeps the text's own "\n\r" pairs while the
  // tooltip gets plain line breaks.
  hint_ = shown.toStdString();
  shown.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
  QToolTip::showText(map_->mapToGlobal(QPoint(x, y)), shown, map_);
}

void SelectionEvents::SelectClick(int hit) {
  TMapSelection* sel = Sel();
  // With three hits only 0, 1 and 2 pass; anything else leaves the current selection and the panel
  // as they are.
  if (sel == nullptr || hit < 0 || static_cast<std::size_t>(hit) >= hits_.size()) return;
  if (hooks_.ClearUserPolygon) hooks_.ClearUserPolygon();
  if (hooks_.UpdateVSTZoom) hooks_.UpdateVSTZoom();
  // The fills below take no hit argument and read this copy, so it has to be stored before the
  // switch.
  sel->Selection = hits_[static_cast<std::size_t>(hit)];
  switch (sel->Selection.TypeSelect) {
    case TTypeSelection::TNodePoint:
    case TTypeSelection::TNodePointPlace:
      Close2Click();
      AffichSelectOSMNode();
      break;
    case TTypeSelection::TwayLine:
    case TTypeSelection::TWayPoly:
      Close2Click();
      AffichSelectOSMWay();
      // Asked after the fill, because the fill binds the way's rule and the question depends on
      // the editor's current rule.
      OfferNodeSymbol(kNodeOrWayQuestion, kNodeOrWayTitle);
      break;
    case TTypeSelection::TRelPoly:
    case TTypeSelection::TRelLine:
    case TTypeSelection::TRelBound:
      Close2Click();
      AffichSelectOSMRElation();
      OfferNodeSymbol(kNodeOrRelationQuestion, kNodeOrRelationTitle);
      break;
    case TTypeSelection::TwayShp:
      Close2Click();
      // Has to follow Close2Click, which resets this flag.
      panel_->ShapeGridMode = true;
      sel->Selection.tagShp = "XXXXXXXXXXXX";
      panel_->Grid().clearSelection();
      if (hooks_.MarkShapes) hooks_.MarkShapes();
      AffichSelectSHP();
      break;
    default:
      break;
  }
  // Reported for every kind of hit, so choosing anything but a TRelBound hit passes false.
  if (hooks_.ExtractDialogActive) hooks_.ExtractDialogActive(sel->Selection.TypeSelect == TTypeSelection::TRelBound);
  Redraw();
}

// A rule with a node symbol: the editor may open on that symbol instead (the "Feature symbol" item).
void SelectionEvents::OfferNodeSymbol(const char* text, const char* title) {
  QAction& feature = panel_->Action("Feature1");
  if (!feature.isVisible() || !hooks_.EditorRuleHasNodeSymbol || !hooks_.EditorRuleHasNodeSymbol()) return;
  // trigger() toggles a checkable action, so the item is unchecked first; left checked, it would
  // end up unchecked by the trigger.
  feature.setChecked(false);
  if (!hooks_.AskYesNo || !hooks_.AskYesNo(QString::fromLatin1(text), QString::fromLatin1(title))) return;
  feature.trigger();  // checks the item and runs its handler
}

// --- Closing and clearing ------------------------------------------------------------------

void SelectionEvents::Close2Click() {
  // Closing leaves the selection itself alone; CleanSelection is the one that also clears it.
  panel_->hide();
  panel_->ShapeGridMode = false;
  if (hooks_.PanelClosed) hooks_.PanelClosed();
}

void SelectionEvents::CleanSelection() {
  ShowRelationDetails = false;
  // The panel closes before the null test, so it goes away even when the map has no selection
  // object.
  Close2Click();
  TMapSelection* sel = Sel();
  if (sel == nullptr) return;
  sel->SelectNone();
  if (hooks_.ClearUserPolygon) hooks_.ClearUserPolygon();
  sel->InitSelection();
  // TNone is what the panel fills test for, so a fill that arrives after the clearing returns
  // without showing anything.
  sel->Selection.TypeSelect = TTypeSelection::TNone;
}

void SelectionEvents::Button3Click() {
  CleanSelection();
  Close2Click();
  if (hooks_.ExtractDialogVisible && hooks_.ExtractDialogVisible() && hooks_.ExtractDialogActive)
    hooks_.ExtractDialogActive(false);
  Redraw();
}

// --- Panel fills -----------------------------------------------------------------------------

PanelContext SelectionEvents::Context() const {
  PanelContext c;
  c.WebSite = settings_.WebSite;
  c.Rule = hooks_.Rule;
  c.ShowRelationDetails = ShowRelationDetails;
  c.NoStyle = hooks_.NoStyle;
  // The name lookup captures the map control alone and fetches the ready tiles at each call, so
  // NumTile is checked against the list as it is then. An index out of range or an empty tile slot
  // gives an empty name.
  Ttavra* control = control_;
  c.MemberName = [control](const UnRelSelectID& e) -> std::u16string {
    const std::span<MapTileOSM* const> ready = SelectionInputsOf(*control).Ready;
    if (e.Rel == nullptr || e.NumTile < 0 || static_cast<std::size_t>(e.NumTile) >= ready.size() ||
        ready[static_cast<std::size_t>(e.NumTile)] == nullptr)
      return {};
    return RelationNameInTile(*ready[static_cast<std::size_t>(e.NumTile)], *e.Rel);
  };
  return c;
}

void SelectionEvents::Show(const PanelFill& fill) {
  TMapSelection* sel = Sel();
  // The web page item, and the editor item for a shape, later read these addresses from the
  // selection. A fill that wrote nothing leaves the earlier ones in place.
  if (fill.Written && sel != nullptr) {
    sel->Selection.URLOSM = fill.UrlOsm;
    sel->Selection.URLOSMJosm = fill.UrlOsmJosm;
  }
  // Without the hook the limit is the host's height less a margin, but at least 100 pixels however
  // low the host is.
  const int maxH = hooks_.MaxHPanel ? hooks_.MaxHPanel() : std::max(100, host_->height() - kMaxHPanelMargin);
  panel_->ShowFill(fill, maxH);
  if (fill.Written && hooks_.FontsFollow) hooks_.FontsFollow(fill.NameRows, fill.NameBlock, fill.NameText);
}

void SelectionEvents::BindFeatureRule(const PanelFill& fill) {
  TMapSelection* sel = Sel();
  if (!fill.Written || sel == nullptr || !hooks_.BindRule) return;
  const std::optional<StyleKind> kind = RuleKindOf(sel->Selection.TypeSelect);
  // A type with no rule kind, or with the node kind, clears the editor's rule, so that the rule of
  // an earlier feature does not stay current. Nodes are bound directly in AffichSelectOSMNode.
  if (kind && *kind != StyleKind::Node)
    hooks_.BindRule(*kind, sel->Selection.IdxSelect);
  else if (hooks_.ClearEditorRule)
    hooks_.ClearEditorRule();
}

void SelectionEvents::AffichSelectOSMNode() {
  TMapSelection* sel = Sel();
  // This can also run from a queued callback, by which time the selection may have been cleared,
  // so the state is tested again here.
  if (sel == nullptr || sel->Selection.TypeSelect == TTypeSelection::TNone || control_->PasFini) return;
  const PanelFill fill = FillNode(sel->Selection, Context());
  if (fill.Written && hooks_.BindRule) hooks_.BindRule(StyleKind::Node, sel->Selection.IdxSelect);
  Show(fill);
}

void SelectionEvents::AffichSelectOSMWay() {
  TMapSelection* sel = Sel();
  if (sel == nullptr || sel->Selection.TypeSelect == TTypeSelection::TNone || control_->PasFini) return;
  const PanelFill fill = FillWay(sel->Selection, Context());
  BindFeatureRule(fill);
  Show(fill);
}

void SelectionEvents::AffichSelectOSMRElation() {
  TMapSelection* sel = Sel();
  if (sel == nullptr || sel->Selection.TypeSelect == TTypeSelection::TNone || control_->PasFini) return;
  const TSelectionInputs in = SelectionInputsOf(*control_);
  // Each build returns the member count, kept in NbRelSelect, where FillRelation, RowChosen and
  // the sub-area search read it. It must therefore run before the fill. Any other type keeps the
  // earlier count.
  switch (sel->Selection.TypeSelect) {
    case TTypeSelection::TRelBound:
      sel->NbRelSelect = sel->BuildRelationBoundarySelect(in);
      break;
    case TTypeSelection::TRelPoly:
      sel->NbRelSelect = sel->BuildRelationAreaSelect(in);
      break;
    case TTypeSelection::TRelLine:
      sel->NbRelSelect = sel->BuildRelationLineSelect(in);
      break;
    default:
      break;
  }
  const PanelFill fill = FillRelation(sel->Selection, sel->NbRelSelect, Context());
  BindFeatureRule(fill);
  Show(fill);
}

void SelectionEvents::AffichSelectSHP() {
  TMapSelection* sel = Sel();
  if (sel == nullptr || sel->Selection.TypeSelect == TTypeSelection::TNone || control_->PasFini) return;
  ShapeAttributes attributes;
  // The record number is the low 32 bits of SelectID: 0x0000000200000005 gives record 5.
  if (hooks_.ShapeRecord)
    attributes = hooks_.ShapeRecord(static_cast<std::int32_t>(sel->Selection.SelectID & 0xFFFFFFFF));
  else
    attributes.Unreadable = "no shapefile attribute table";
  // The rows at once; the page and editor items once the lookup has found the object.
  const std::uint64_t shown = ++shapeShown_;
  panel_->ShapeGridMode = true;
  // The empty lookup makes this first fill independent of the answer, so the attributes show even
  // if no object is ever found.
  Show(FillShape(attributes, ShapeLookup(), Context()));
  // Only the first field's value is tried as an object id. A record without fields gives an empty
  // text, which ShapeObjectId turns down, and the lookup is not started.
  const std::string first = attributes.Fields.empty() ? std::string() : attributes.Fields.front().second;
  const std::optional<std::int64_t> id = ShapeObjectId(first);
  if (!id || !hooks_.ObjectLookup) return;
  // The answer comes after this function has returned, so the callback takes its own copy of the
  // attributes and the number of this fill.
  hooks_.ObjectLookup(*id, sel->Selection, [this, shown, attributes](OsmObject object) {
    // If shape A was shown as number 1 and shape B as number 2, A's late answer carries 1, no
    // longer matches the counter and is dropped.
    if (shown != shapeShown_ || object.Kind == TOsmKind::None) return;
    // The second fill repeats the same rows, now with a lookup that returns the found object
    // whatever id it is asked for.
    Show(FillShape(
        attributes, [object](std::int64_t) { return object; }, Context()));
  });
}

void SelectionEvents::Details1Click() {
  // The flag reaches the fill through Context(), so the relation has to be filled again for the
  // change to show.
  ShowRelationDetails = !ShowRelationDetails;
  AffichSelectOSMRElation();
}

void SelectionEvents::AffichSelectSubAreaOSMRElation(const std::string& hint) {
  TMapSelection* sel = Sel();
  if (sel == nullptr) return;
  int row = -1;
  if (!hint.empty()) {
    // The count and the list are separate values, so the smaller one bounds the loop and a
    // negative count is taken as 0.
    const std::size_t n =
        std::min(sel->RelSelectList().size(), static_cast<std::size_t>(std::max(sel->NbRelSelect, 0)));
    // The search stops at the first match, so of several members with the same name the first in
    // the list is chosen.
    for (std::size_t i = 0; i < n && row < 0; ++i) {
      const UnRelSelectID& e = sel->RelSelectList()[i];
      if (SelectionTextUtf8(e.Name) == hint) row = e.NbSelect;
    }
  }
  if (row >= 0 && static_cast<std::size_t>(row) < panel_->Rows().size()) {
    panel_->Grid().selectRow(row);
    RowChosen(row);  // also when the row was already the current one
    // Aims five rows above the chosen one to keep some context in view: row 12 aims at 7 row
    // heights, and rows 0 to 5 aim at the top.
    panel_->ScrollBox().ensureVisible(0, std::max(0, kGridRowHeight * (row - 5)));
  } else {
    // With no matching member, both the selection's sub-area and the grid's marked row are reset,
    // so the two stay in step.
    sel->Selection.SelectIDSubArea = -1;
    panel_->Grid().clearSelection();
  }
  Redraw();
}

// --- The grid --------------------------------------------------------------------------------

void SelectionEvents::GridPressed(int row) {
  TMapSelection* sel = Sel();
  // A shape's SelectID carries its record number, so a press on its grid neither copies the id nor
  // opens a link.
  if (sel == nullptr || sel->Selection.TypeSelect == TTypeSelection::TwayShp) return;
  panel_->ShapeGridMode = false;
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(QString::number(static_cast<qlonglong>(sel->Selection.SelectID)));
  const std::vector<GridRow>& rows = panel_->Rows();
  // Tested after the copy, so a press that gives no valid row still puts the id on the clipboard,
  // and only the link needs a row.
  if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return;
  const std::string& value = rows[static_cast<std::size_t>(row)].Value.Text;
  if (IsLinkValue(value) && hooks_.OpenUrl) hooks_.OpenUrl(QString::fromStdString(value));
}

void SelectionEvents::RowChosen(int row) {
  TMapSelection* sel = Sel();
  const std::vector<GridRow>& rows = panel_->Rows();
  if (sel == nullptr || row < 0 || static_cast<std::size_t>(row) >= rows.size()) return;
  const GridRow& r = rows[static_cast<std::size_t>(row)];
  // The map is redrawn only when ChooseRow returns true.
  if (ChooseRow(sel->Selection, sel->NbRelSelect, r.Value.Text, r.Value.MemberIndex, subAreaPrec_)) Redraw();
}

// --- Web page and editor ------------------------------------------------------------------

void SelectionEvents::UrlOSM1Click() {
  TMapSelection* sel = Sel();
  if (sel == nullptr || sel->Selection.URLOSM.empty() || !hooks_.OpenUrl) return;
  hooks_.OpenUrl(QString::fromStdString(sel->Selection.URLOSM));
}

void SelectionEvents::JOSM2Click() {
  TMapSelection* sel = Sel();
  // Only one request runs at a time; further clicks are ignored until FinishJosm clears the flag.
  if (sel == nullptr || josmBusy_) return;
  const TSelectionTavra& s = sel->Selection;
  // The id is copied before the tests below, so it reaches the clipboard even when no request can
  // be made.
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(QString::number(static_cast<qlonglong>(s.SelectID)));
  if (s.TypeSelect == TTypeSelection::TNone || s.TypeSelect == TTypeSelection::TAbort) return;
  // A shape uses the query its last fill stored in the selection, while other kinds have theirs
  // built now. An empty query ends here, before the cursor changes or a thread starts.
  const std::string query = s.TypeSelect == TTypeSelection::TwayShp ? s.URLOSMJosm : JosmLoadQuery(OsmObjectOf(s));
  if (query.empty()) return;
  if (josm_.joinable()) josm_.join();  // the last request has ended (not busy)
  josmBusy_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  platform::HttpClient& http = settings_.Http ? *settings_.Http : platform::DefaultHttpClient();
  const JosmRemote remote(http, settings_.JosmPort, settings_.JosmProbe, settings_.JosmBound);
  // The worker has its own copies of the client wrapper and the query, so later changes to the
  // port or the time limits do not reach a running request. The HTTP client inside is held by
  // reference and has to outlive the thread.
  josm_ = std::jthread([this, remote, query] {
    const JosmOutcome outcome = remote.Send(query);
    // FinishJosm changes the cursor and plain members that have no lock, so it is queued to this
    // object's thread and not called from the worker.
    QMetaObject::invokeMethod(
        this, [this, outcome] { FinishJosm(outcome); }, Qt::QueuedConnection);
  });
}

void SelectionEvents::FinishJosm(JosmOutcome outcome) {
  // Override cursors stack in Qt, so each one set in JOSM2Click needs exactly one restore, either
  // here or in the destructor.
  QApplication::restoreOverrideCursor();
  // The state is settled before the hooks and the signal run, so code they call already sees the
  // request as finished and may start another.
  josmBusy_ = false;
  ++josmDone_;
  josmLast_ = outcome;
  switch (outcome) {
    case JosmOutcome::NoEditor:
      if (hooks_.Inform) hooks_.Inform(QString::fromLatin1(kJosmNotOpenText));
      break;
    case JosmOutcome::NoAnswer:
      if (hooks_.Status) hooks_.Status(QString::fromLatin1(kJosmNoAnswerText));
      break;
    case JosmOutcome::Refused:
      if (hooks_.Status) hooks_.Status(QString::fromLatin1(kJosmRefusedText));
      break;
    case JosmOutcome::Sent:
      break;
  }
  Q_EMIT JosmFinished();
}

}  // namespace tavra::viewer

// The meta-object code of SelectionEvents.h, compiled with this source.
#include "moc_SelectionEvents.cpp"
