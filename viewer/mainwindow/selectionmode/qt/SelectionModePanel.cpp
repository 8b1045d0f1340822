/*
 * Presents the selection mode as a Qt widget: the entry tree, a combo box of candidates and a
 * tooltip over the map. VSTSelectedClick and SelectRel copy the chosen entry's request into the
 * map's TMapSelection, and SearchCandidatesAtMouse uses it to fill hits_ and the cycle in the same
 * order. One index therefore serves hits_, the cycle's candidates and the combo box rows. The
 * timer or a key steps that index, and ShowCurrent copies the matching hit into the selection.
 * EscapeKey enters SubAreaMode, and a second call leaves it.
 */
#include "viewer/mainwindow/selectionmode/qt/SelectionModePanel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

#include "viewer/foundation/style/JosmRules.h"
#include "viewer/foundation/tiles/MapTileOSM.h"
#include "viewer/mapview/MapSelection.h"
#include "viewer/mapview/Ttavra.h"

namespace tavra::viewer {

namespace {

// The radio mark starts 1 pixel in and is 14 wide, so 18 leaves 3 pixels before the text. paint
// and sizeHint must use the same value, or the caption would be cut.
constexpr int kRadioRoom = 18;
constexpr int kPanelWidth = 220;

QString Text16(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The candidate texts of a hit, read while its tile is the one the search saw.
TCandidate CandidateOf(const TSelectionTavra& hit) {
  TCandidate c;
  c.Name = hit.NameSelect;
  c.PlaceRule = hit.IdxSelect;
  c.Population = hit.NodePopulation;
  c.Id = hit.SelectID;
  // Without a relation the ref stays empty and RouteType stays -1, for which RouteWord gives no
  // word.
  if (hit.ID_RelationLine != nullptr) {
    c.Ref = hit.ID_RelationLine->Ref;
    // The relation's own name in its tile (the hit's name falls back on the ref).
    c.Name = hit.ID_RelationLine->Name;
    c.RouteType = static_cast<std::int32_t>(hit.ID_RelationLine->TypeRelationroute);
  }
  return c;
}

}  // namespace

// Draws radio entries by hand and leaves the other rows to the base class. The cast relies on the
// model storing its node in the index's internal pointer.
void SelectedTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  const auto* node = static_cast<const SelectedNode*>(index.internalPointer());
  if (node == nullptr || node->CheckType != TCheckType::RadioButton) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  // Without this the style would draw a check box beside the radio mark.
  opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
  const QWidget* widget = option.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  QStyleOptionButton radio;
  // Centres the mark vertically: a row 20 pixels high puts it 3 pixels below the top.
  radio.rect = QRect(opt.rect.left() + 1, opt.rect.top() + (opt.rect.height() - 14) / 2, 14, 14);
  radio.state = QStyle::State_Enabled | QStyle::State_On;
  style->drawPrimitive(QStyle::PE_IndicatorRadioButton, &radio, painter, widget);
  opt.rect.adjust(kRadioRoom, 0, 0, 0);
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

QSize SelectedTreeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  const auto* node = static_cast<const SelectedNode*>(index.internalPointer());
  if (node != nullptr && node->CheckType == TCheckType::RadioButton) size.rwidth() += kRadioRoom;
  return size;
}

// Returning false for a radio row keeps a click from toggling its check state here; the view's
// clicked signal handles the choice instead.
bool SelectedTreeDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
  const auto* node = static_cast<const SelectedNode*>(index.internalPointer());
  if (node != nullptr && node->CheckType == TCheckType::RadioButton) return false;
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

SelectionModePanel::SelectionModePanel(SelectedFeatures& features, Ttavra& map, QWidget& mapWidget,
                                       SelectionModeHooks hooks, QWidget* parent)
    : QWidget(parent), features_(features), map_(map), mapWidget_(&mapWidget), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("PanelVSTSelected"));
  setMinimumWidth(kPanelWidth);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* buttons = new QHBoxLayout;
  mode_ = new QPushButton(QStringLiteral("Mode Selection"), this);
  mode_->setObjectName(QStringLiteral("BitBtnSelect"));
  close_ = new QPushButton(QStringLiteral("X"), this);
  close_->setObjectName(QStringLiteral("Button4"));
  close_->setFixedWidth(24);
  buttons->addWidget(mode_);
  buttons->addStretch();
  buttons->addWidget(close_);
  layout->addLayout(buttons);
  list_ = new QComboBox(this);
  list_->setObjectName(QStringLiteral("ComboBox6"));
  layout->addWidget(list_);
  view_ = new QTreeView(this);
  view_->setObjectName(QStringLiteral("VSTSelected"));
  view_->setHeaderHidden(true);
  view_->setIndentation(8);
  view_->setItemDelegate(new SelectedTreeDelegate(view_));
  model_ = new TreeItemModel<TSelectedTreeData>(features_.VSTSelected, view_);
  // Each refresh of the model brings visibility, expansion and focus back in line with the
  // features' tree.
  model_->AfterRefresh = [this] { FollowTree(); };
  // setModel gives the view a new selection model, so the currentChanged connection has to be made
  // after it.
  view_->setModel(model_);
  layout->addWidget(view_);
  layout->addStretch();
  // "Mode Selection" does nothing.
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex& previous) {
            if (following_) return;
            if (!features_.FocusEntry(model_->NodeOf(current))) {
              // A group or a name: the focus stays where it was.
              following_ = true;
              view_->selectionModel()->setCurrentIndex(previous, QItemSelectionModel::ClearAndSelect);
              following_ = false;
            }
          });
  connect(view_, &QTreeView::clicked, this, [this](const QModelIndex&) { VSTSelectedClick(); });
  // activated fires for a choice by the user only, so the setCurrentIndex calls of EnterKey and
  // FillCandidateList do not come back through ComboBox5Change.
  connect(list_, &QComboBox::activated, this, [this](int index) { ComboBox5Change(index); });
  // Sets the interval without starting the timer; SearchCandidatesAtMouse starts it when a search
  // yields more than one candidate.
  timer_.setInterval(kCycleIntervalMs);
  connect(&timer_, &QTimer::timeout, this, [this] { Timer1Timer(); });
  FollowTree();
}

SelectionModePanel::~SelectionModePanel() {
  timer_.stop();
}

// Copies state from the features' tree to the view, never the other way. following_ blocks
// re-entry and also silences the currentChanged handler, which would otherwise treat the copied
// focus as a user's move.
void SelectionModePanel::FollowTree() {
  if (following_) return;
  following_ = true;
  features_.VSTSelected.ForEach([&](const SelectedNode& n) {
    const QModelIndex row = model_->IndexOf(&n);
    // A node without a row in the model has nothing to hide or expand.
    if (!row.isValid()) return;
    view_->setRowHidden(row.row(), row.parent(), !n.Visible);
    if (!n.IsLeaf()) view_->setExpanded(row, n.Expanded);
  });
  if (const SelectedNode* focused = features_.VSTSelected.Focused())
    view_->selectionModel()->setCurrentIndex(model_->IndexOf(focused), QItemSelectionModel::ClearAndSelect);
  view_->viewport()->update();
  following_ = false;
}

// The zoom must be stored before the update that reads it, and the height is fitted last because
// it depends on how many entries remain listed.
void SelectionModePanel::UpdateVSTSelected(std::uint16_t zoom) {
  features_.CurrentZoom = zoom;
  features_.UpdateVSTSelected();
  FitSelectedPanel();
}

void SelectionModePanel::FitSelectedPanel() {
  const TSelectedPanelSize size = SelectedPanelSize(features_.ListedEntries());
  setFixedHeight(size.Panel);
  view_->setFixedHeight(size.Tree);
}

TMapSelection* SelectionModePanel::Map() const {
  return map_.Selection();
}

std::int32_t SelectionModePanel::FeatureIndex() const {
  const TMapSelection* s = Map();
  return s != nullptr ? s->IndexSelectFeatureAll : -1;
}

void SelectionModePanel::Status(const char* text) {
  if (hooks_.Status) hooks_.Status(kSelectionStatusPanel, QString::fromLatin1(text));
}

// Without a hook the map's flag is set before RedrawTavra is called, as a direct replacement for
// the hook.
void SelectionModePanel::Redraw() {
  if (hooks_.Redraw) {
    hooks_.Redraw();
  } else {
    map_.Redraw = true;
    map_.RedrawTavra();
  }
}

void SelectionModePanel::CleanSelection() {
  if (hooks_.CleanSelection) {
    hooks_.CleanSelection();
  } else if (TMapSelection* s = Map()) {
    s->SelectNone();
  }
}

QString SelectionModePanel::HintText() const {
  return Text16(cycle_.Hint);
}

// Hides the old tip first, so an empty hint leaves none on screen. The position is the last one
// stored in hintAt_, in the map widget's coordinates.
void SelectionModePanel::ShowHint() {
  QToolTip::hideText();
  if (cycle_.Hint.empty() || !mapWidget_) return;
  QToolTip::showText(mapWidget_->mapToGlobal(hintAt_), HintText(), mapWidget_);
}

// Goes further than ResetCandidates by stopping the timer and leaving SubAreaMode, but it does not
// clean the map's selection.
void SelectionModePanel::StopCycle() {
  timer_.stop();
  cycle_.Reset();
  list_->clear();
  QToolTip::hideText();
  SubAreaMode = false;
}

// The old candidates, selection and timer go before the new entry takes effect, so no tick can
// step through results of the previous kind.
void SelectionModePanel::VSTSelectedClick() {
  list_->clear();
  CleanSelection();
  timer_.stop();
  const bool kind = features_.VSTSelectedClick();
  view_->viewport()->update();
  if (!kind) return;
  // SelectRel returns at once unless this flag is set, so it has to come first.
  map_.ModeSelectFeatureAll = true;
  SelectRel();
}

void SelectionModePanel::SelectRel() {
  TMapSelection* s = Map();
  if (!map_.ModeSelectFeatureAll || s == nullptr) return;
  // Cleared before the request is built, so the early return for restored filters leaves no place
  // set, boundary index or population mode from an earlier choice.
  s->SetPlacePop = {};
  s->IndexSelectBoundaryOther = -1;
  s->ModeSelectPopulation = false;
  const TSelectRequest q = features_.SelectRel();
  if (q.RestoreFilters) {
    FollowTree();
    return;
  }
  s->IndexSelectBoundaryOther = q.IndexSelectBoundaryOther;
  s->TypeRelationSelect = q.TypeRelationSelect;
  s->TypeRelationSelectRoute = q.TypeRelationSelectRoute;
  s->SetPlacePop = q.SetPlacePop;
  // The relation types and the place set are already stored here; the feature index, the
  // population mode and the click are for a searching entry only.
  if (!q.Search) return;
  // Narrowed to 16 bits, so -1 would become 65535. SearchCandidatesAtMouse compares the index with
  // the table's size before using it.
  s->IndexSelectFeatureAll = static_cast<std::uint16_t>(q.IndexSelectFeatureAll);
  s->ModeSelectPopulation = q.ModeSelectPopulation;
  if (mapWidget_) mapWidget_->setFocus(Qt::OtherFocusReason);
  ClickMapCorner();
  Redraw();
}

// Posts a left press and release to the map widget. Posted events wait for the event loop, so they
// are handled after SelectRel has finished, and Qt takes ownership of them, which is why they are
// allocated with new.
void SelectionModePanel::ClickMapCorner() {
  if (!mapWidget_) return;
  const QPointF at(kMapCornerClick, kMapCornerClick);
  const QPointF global = mapWidget_->mapToGlobal(at);
  QCoreApplication::postEvent(mapWidget_, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                          Qt::LeftButton, Qt::NoModifier));
  // The release reports no button as held, since the left one is already up at that moment.
  QCoreApplication::postEvent(mapWidget_, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                                          Qt::NoButton, Qt::NoModifier));
  ++cornerClicks_;
}

// Copies the current hit into the selection only when Show reports a changed text; otherwise the
// selection, its sub-area included, stays untouched.
bool SelectionModePanel::ShowCurrent(TCandidateMode mode) {
  TMapSelection* s = Map();
  if (s == nullptr || mode == TCandidateMode::None) return false;
  if (!cycle_.Show(mode, FeatureIndex())) return false;
  const auto at = static_cast<std::size_t>(cycle_.ComptSelectionMove);
  if (at < hits_.size()) {
    // The pointer position lives inside the selection that is about to be overwritten. It is put
    // back afterwards because MovedFar measures the next move from it; a lost position could
    // trigger a new search while the mouse rests.
    const TPointXY pointer = s->Selection.ptPolyOSM;
    const TCoordLL geo = s->Selection.ptOSMLL;
    s->Selection = hits_[at];
    s->Selection.ptPolyOSM = pointer;
    s->Selection.ptOSMLL = geo;
  }
  // A newly shown candidate starts without a sub-area; -1 is the value HoverSubArea takes as none.
  s->Selection.SelectIDSubArea = -1;
  ShowHint();
  return true;
}

// Starts a new search once the pointer is more than one pixel from the last search point, and
// otherwise just shows the current candidate again.
void SelectionModePanel::SearchCandidatesAtMouse(int x, int y) {
  TMapSelection* s = Map();
  if (s == nullptr) return;
  using R = pbf::TTypeRelation;
  // The population mode wins over the relation type, and whatever is neither a route nor a
  // waterway is searched as a feature.
  const TCandidateMode mode = s->ModeSelectPopulation ? TCandidateMode::Places
                              : (s->TypeRelationSelect == R::Troute || s->TypeRelationSelect == R::Twaterway)
                                  ? TCandidateMode::Routes
                                  : TCandidateMode::Features;
  hintAt_ = QPoint(x, y);
  if (MovedFar(s->Selection.ptPolyOSM.X, s->Selection.ptPolyOSM.Y, x, y)) {
    if (hooks_.Status) hooks_.Status(kSelectionStatusPanel, QString());
    timer_.stop();
    cycle_.ComptTabSelection = 0;
    // Empties both hints through the cycle's Reset, so the first candidate found counts as changed
    // even if it reads the same as before.
    ResetCandidates();
    TCoordLL geo;
    // Off the projection, the position is still stored, so a resting pointer does not repeat the
    // attempt. hits_ keeps its old content, but the cycle's count is 0, and both ShowCurrent and
    // ComboBox5Change refuse to read it then.
    if (!map_.Projection().DeviceXYToLL(x, y, geo)) {
      s->Selection.ptPolyOSM = {x, y};
      Status(kMoveToSelectText);
      return;
    }
    const TSelectionInputs in = SelectionInputsOf(map_);
    const TSelectionPoint at{geo, {x, y}};
    switch (mode) {
      case TCandidateMode::Places:
        hits_ = s->SearchUNNodePlace(in, at);
        break;
      case TCandidateMode::Routes:
        hits_ = s->SearchWaterWayRoute(in, at);
        break;
      default:
        hits_.clear();
        // An index outside the table means no search, and hits_ stays empty.
        if (s->IndexSelectFeatureAll < FeatureBaseTable.size())
          hits_ = s->SearchUNESelect(in, at, FeatureBaseTable[s->IndexSelectFeatureAll], s->IndexSelectBoundaryOther);
        break;
    }
    // The pointer is where the panel last looked, found or not.
    s->Selection.ptOSMLL = geo;
    s->Selection.ptPolyOSM = {x, y};
    if (hits_.empty()) {
      ResetCandidates();
    } else {
      std::vector<TCandidate> candidates;
      candidates.reserve(hits_.size());
      for (const TSelectionTavra& hit : hits_) candidates.push_back(CandidateOf(hit));
      // Found must run before ShowCurrent, which reads the new candidates and starts at index 0.
      if (cycle_.Found(std::move(candidates))) {
        timer_.start();
      } else {
        timer_.stop();
      }
      if (ShowCurrent(mode)) {
        // FillCandidateList and the timer's ShowCurrent both read this mode, so it is set before
        // the list is filled.
        cycle_.CandidateMode = mode;
        FillCandidateList();
        if (mapWidget_) mapWidget_->setFocus(Qt::OtherFocusReason);
        Redraw();
      }
    }
  } else {
    // EnterKey moves the index without showing anything; a step made that way becomes visible here
    // while the pointer rests.
    ShowCurrent(mode);
  }
  Status(cycle_.Hint.empty() ? kMoveToSelectText : kFixSelectText);
}

// Updates the sub-area under the pointer within a fixed selection. The tip is hidden at the start,
// so a resting pointer needs ShowHint to bring it back.
void SelectionModePanel::HoverSubArea(int x, int y) {
  TMapSelection* s = Map();
  if (s == nullptr) return;
  QToolTip::hideText();
  hintAt_ = QPoint(x, y);
  if (!MovedFar(s->Selection.ptPolyOSM.X, s->Selection.ptPolyOSM.Y, x, y)) {
    ShowHint();
    return;
  }
  TCoordLL geo;
  if (!map_.Projection().DeviceXYToLL(x, y, geo)) return;
  // The pointer is where the panel last looked, whatever the selection's kind.
  s->Selection.ptOSMLL = geo;
  s->Selection.ptPolyOSM = {x, y};
  const TSelectionInputs in = SelectionInputsOf(map_);
  const TSelectionPoint at{geo, {x, y}};
  // Stays unset for a selection that is neither a boundary nor a waterway line, and the hint is
  // then left as it was.
  std::optional<std::u16string> name;
  if (s->Selection.TypeSelect == TTypeSelection::TRelBound) {
    name = s->SearchSubAreaPoly(in, at);
  } else if (s->Selection.TypeSelect == TTypeSelection::TRelLine &&
             s->TypeRelationSelect == pbf::TTypeRelation::Twaterway) {
    name = s->SearchSubAreaLine(in, at);
  }
  if (name) {
    // Changes Hint but not CandidateHint, so the cycle still knows which feature or route it
    // showed last.
    if (*name != cycle_.Hint) cycle_.Hint = *name;
    ShowHint();
  }
  // Only -1 suppresses the call; the 0 that EscapeKey stores is passed on like an identifier.
  if (s->Selection.SelectIDSubArea != -1 && hooks_.ShowSubArea) hooks_.ShowSubArea(s->Selection.SelectIDSubArea);
}

// One tick is a key step followed by its display. The mode is the one stored at the last
// successful search, not one derived again from the selection.
void SelectionModePanel::Timer1Timer() {
  if (cycle_.ComptTabSelection < 1) return;
  EnterKey();
  ShowCurrent(cycle_.CandidateMode);
  Redraw();
}

void SelectionModePanel::EnterKey() {
  if (cycle_.ComptTabSelection <= 1) return;
  cycle_.Next();
  // The list can hold fewer rows than there are candidates, for instance after it was cleared; the
  // index then advances without it.
  if (cycle_.ComptSelectionMove < list_->count()) {
    list_->setCurrentIndex(cycle_.ComptSelectionMove);
    list_->setToolTip(list_->currentText());
  }
  if (mapWidget_) mapWidget_->setFocus(Qt::OtherFocusReason);
}

// Works as a toggle. The first call stops the cycling and opens the details of the current
// selection; the second cleans the selection and ends SubAreaMode. The candidates and the list
// survive the first call, so another one can still be picked from the box.
void SelectionModePanel::EscapeKey() {
  QToolTip::hideText();
  cycle_.Hint.clear();
  cycle_.CandidateHint.clear();
  timer_.stop();
  TMapSelection* s = Map();
  if (SubAreaMode) {
    if (s != nullptr) s->Selection.SelectIDSubArea = 0;
    SubAreaMode = false;
    CleanSelection();
    Redraw();
    return;
  }
  if (s != nullptr) s->Selection.SelectIDSubArea = 0;
  SubAreaMode = true;
  if (s != nullptr && s->ModeSelectPopulation) {
    if (hooks_.ShowNode) hooks_.ShowNode();
  } else if (hooks_.ShowRelation) {
    hooks_.ShowRelation();
  }
  Status(kExitSelectText);
}

void SelectionModePanel::ComboBox5Change(int index) {
  TMapSelection* s = Map();
  // Checked against the cycle's count as well as hits_, because hits_ may still hold results of an
  // earlier search after a reset.
  if (s == nullptr || index < 0 || index >= cycle_.ComptTabSelection ||
      static_cast<std::size_t>(index) >= hits_.size()) {
    return;
  }
  cycle_.ComptSelectionMove = index;
  list_->setToolTip(list_->itemText(index));
  s->Selection = hits_[static_cast<std::size_t>(index)];
  // In SubAreaMode the details are already on display and are asked for again to match the newly
  // picked hit; outside it only the map is redrawn.
  if (SubAreaMode) {
    if (cycle_.CandidateMode == TCandidateMode::Places && hooks_.ShowNode) hooks_.ShowNode();
    if (cycle_.CandidateMode == TCandidateMode::Routes && hooks_.ShowRelation) hooks_.ShowRelation();
  }
  if (mapWidget_) mapWidget_->setFocus(Qt::OtherFocusReason);
  Redraw();
}

void SelectionModePanel::FillCandidateList() {
  list_->clear();
  int longest = 0;
  for (const std::u16string& text : cycle_.ListTexts(cycle_.CandidateMode, FeatureIndex())) {
    list_->addItem(Text16(text));
    // Counts UTF-16 units, so a character outside the basic plane counts twice and makes the width
    // estimate slightly larger.
    longest = std::max(longest, static_cast<int>(text.size()));
  }
  if (list_->count() > 0) {
    list_->setCurrentIndex(0);
    list_->setToolTip(list_->itemText(0));
  }
  const QScreen* screen = list_->screen();
  // Without a screen a width of 1920 pixels is assumed.
  const int screenWidth = screen != nullptr ? screen->geometry().width() : 1920;
  const int left = list_->mapToGlobal(QPoint(0, 0)).x();
  list_->view()->setMinimumWidth(CandidateDropDownWidth(longest, left, list_->width(), screenWidth));
  if (mapWidget_) mapWidget_->setFocus(Qt::OtherFocusReason);
}

// Drops the results but leaves the timer and SubAreaMode alone; SearchCandidatesAtMouse has
// already stopped the timer when it calls this.
void SelectionModePanel::ResetCandidates() {
  CleanSelection();
  if (TMapSelection* s = Map()) s->Selection.TypeSelect = TTypeSelection::TNone;
  list_->clear();
  cycle_.Reset();
  QToolTip::hideText();
  Redraw();
}

}  // namespace tavra::viewer
