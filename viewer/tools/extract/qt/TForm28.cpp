/*
 * Shows the extract dialog and connects its trees, zoom list and buttons to the map through the
 * callbacks in host_. The trees hold the state: views copy visibility, expansion and focus from
 * them, and ExtractCheckRules reacts to their checks. FormShow resets the zoom and filter for each
 * showing, and FormUpdate adapts the list, grid and buttons to the current selection. Button1Click
 * passes a set of hooks to RunExtractAction, and while the extractor runs extracting_ locks the
 * inputs and keeps the window open. Host callbacks are tested before use, as the host may leave
 * them empty.
 */
#include "viewer/tools/extract/qt/TForm28.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <array>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "platform/PathNoCase.h"
#include "platform/ProcessLauncher.h"
#include "viewer/foundation/style/VtsFile.h"
#include "viewer/tools/qt/TreeItemModel.h"

namespace tavra::viewer::qt {

namespace {

constexpr int kClientWidth = 222;
constexpr int kClientHeight = 785;
constexpr int kRowHeight = 20;
constexpr int kNodeIndent = 8;
constexpr int kGridFontSize = 8;
const QColor kYellowCell(0xF7, 0xFF, 0xBA);
const QColor kBlueCell(0xA6, 0xCA, 0xF0);
constexpr const char* kOnlyChecked = "Only Checked";
constexpr const char* kExpandFirst = "Expand First Level";
constexpr const char* kExpandSecond = "Expand Second Level";
constexpr const char* kStyleFolder = "StartData/Config/Default.cfg";
// The forest switch is on at design.
constexpr bool kForestSwitchDefault = true;

// Eats wheel events: the wheel scrolls neither the trees nor the grid.
class WheelEater final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Wheel) {
      // Accepting the event and returning true ends its handling here, so it reaches neither the
      // viewport nor the widgets around it.
      event->accept();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

// A tree view over one of the dialog's trees: rows hidden and expanded as
// the tree says, expansion by the user written back into the tree.
template <typename Data>
class ExtractTreeView final : public QTreeView {
 public:
  using Tree = VirtualTree<Data>;
  using Node = typename Tree::Node;

  // The model is built on the tree before the view takes it, which relies on tree_ and model_
  // being declared in this order.
  ExtractTreeView(Tree& tree, QWidget* parent) : QTreeView(parent), tree_(tree), model_(tree, this) {
    setModel(&model_);
    setHeaderHidden(true);
    setIndentation(kNodeIndent);
    setUniformRowHeights(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Hidden rows and expansion belong to the view, so they are applied again after each refresh
    // of the model.
    model_.AfterRefresh = [this] { FollowTree(); };
    QObject::connect(this, &QTreeView::expanded, this, [this](const QModelIndex& i) { Write(i, true); });
    QObject::connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& i) { Write(i, false); });
    FollowTree();
  }
  TreeItemModel<Data>& Model() noexcept { return model_; }

  void FollowTree() {
    // setExpanded emits the same signals as a click of the user. The flag keeps Write from
    // answering them and stops this function from entering itself.
    if (following_) return;
    following_ = true;
    tree_.ForEach([&](Node& n) {
      const QModelIndex i = model_.IndexOf(&n);
      // Equal values mean a mismatch here, since one side says hidden and the other visible. Only
      // rows that differ are touched, which spares the view needless layout work.
      if (isRowHidden(i.row(), i.parent()) == n.Visible) setRowHidden(i.row(), i.parent(), !n.Visible);
      if (!n.IsLeaf() && isExpanded(i) != n.Expanded) setExpanded(i, n.Expanded);
    });
    if (Node* f = tree_.Focused()) {
      const QModelIndex current = model_.IndexOf(f);
      if (currentIndex() != current) setCurrentIndex(current);
    }
    following_ = false;
  }

 private:
  void Write(const QModelIndex& index, bool expanded) {
    if (following_) return;
    // Sets the field directly: the view already shows the new state, so the tree only has to
    // remember it for the next FollowTree.
    if (Node* n = model_.NodeOf(index)) n->Expanded = expanded;
  }
  Tree& tree_;
  TreeItemModel<Data> model_;
  bool following_ = false;
};

// Every row checked, the rows of levels 0 and 1 expanded.
template <typename Data>
void CheckAndOpen(VirtualTree<Data>& tree) {
  TreeUpdate<VirtualTree<Data>> bracket(tree);
  tree.ForEach([&](VirtualNode<Data>& n) {
    tree.SetCheckStateDirect(n, TCheckState::Checked);
    tree.SetExpanded(n, n.Level() < 2);
  });
}

struct CellLook {
  QColor Brush;
  QColor Font;
  bool Bold = false;
};

}  // namespace

// Keeps the views under their full types, which are needed to reach Model(). The views belong to
// panel2_ as their Qt parent, so these pointers own nothing.
class TForm28::TreeViews {
 public:
  ExtractTreeView<TRelationExtractNode>* Relations = nullptr;
  ExtractTreeView<TTagExtractNode>* Tags = nullptr;
};

// The order of construction matters: the views need the panel, the rules need the check box their
// callback reads, and the closing FormUpdate touches the combo box, grid and buttons. The trees
// are still empty here; BuildRelationsExtract and BuildTagsExtract fill them later.
TForm28::TForm28(TExtractDialogHost host, TExtractPrompts prompts, QWidget* parent)
    : QDialog(parent), host_(std::move(host)), prompts_(std::move(prompts)), views_(std::make_unique<TreeViews>()) {
  setObjectName(QStringLiteral("Form28"));
  setWindowTitle(QString::fromLatin1(kExtractCaption));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(13);
  setFont(font);
  resize(kClientWidth, kClientHeight);
  move(2, 63);

  auto* layout = new QVBoxLayout(this);
  QFont bold = font;
  bold.setBold(true);
  label4_ = new QLabel(QStringLiteral("Extract Zoom "), this);
  label4_->setObjectName(QStringLiteral("Label4"));
  label4_->setFont(bold);
  layout->addWidget(label4_);
  comboBox1_ = new QComboBox(this);
  comboBox1_->setObjectName(QStringLiteral("ComboBox1"));
  layout->addWidget(comboBox1_);
  grid_ = new QTableWidget(0, 1, this);
  grid_->setObjectName(QStringLiteral("StringGrid4"));
  grid_->horizontalHeader()->hide();
  grid_->verticalHeader()->hide();
  grid_->verticalHeader()->setDefaultSectionSize(kRowHeight);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionMode(QAbstractItemView::NoSelection);
  grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Room for four rows plus 4 pixels, 84 in all, which fits the four hint lines shown when no zone
  // is chosen.
  grid_->setFixedHeight(4 * kRowHeight + 4);
  layout->addWidget(grid_);
  auto* label1 = new QLabel(QStringLiteral("Keep Relations and Tags"), this);
  label1->setObjectName(QStringLiteral("Label1"));
  label1->setFont(bold);
  layout->addWidget(label1);

  panel2_ = new QWidget(this);
  panel2_->setObjectName(QStringLiteral("Panel2"));
  auto* trees = new QVBoxLayout(panel2_);
  trees->setContentsMargins(0, 0, 0, 0);
  views_->Relations = new ExtractTreeView<TRelationExtractNode>(relations_, panel2_);
  views_->Tags = new ExtractTreeView<TTagExtractNode>(tags_, panel2_);
  relationsView_ = views_->Relations;
  tagsView_ = views_->Tags;
  relationsView_->setObjectName(QStringLiteral("RelationsExtract"));
  tagsView_->setObjectName(QStringLiteral("TagsExtract"));
  if (host_.TreeImage)
    views_->Tags->Model().ImageOf = [this](const TTagExtractNode& n) { return host_.TreeImage(n.ImageIndex); };
  trees->addWidget(relationsView_, 1);
  trees->addWidget(tagsView_, 2);
  layout->addWidget(panel2_, 1);

  checkBox1_ = new QCheckBox(QStringLiteral("with Global Forest Treecov"), this);
  checkBox1_->setObjectName(QStringLiteral("CheckBox1"));
  checkBox1_->setChecked(kForestSwitchDefault);
  layout->addWidget(checkBox1_);
  auto* buttons = new QHBoxLayout;
  button1_ = new QPushButton(QStringLiteral("Extract PBF"), this);
  button1_->setObjectName(QStringLiteral("Button1"));
  button2_ = new QPushButton(QStringLiteral("View Selection"), this);
  button2_->setObjectName(QStringLiteral("Button2"));
  // Without this, Enter pressed elsewhere in the dialog could set off one of the buttons.
  button1_->setAutoDefault(false);
  button2_->setAutoDefault(false);
  buttons->addWidget(button1_);
  buttons->addWidget(button2_);
  layout->addLayout(buttons);

  auto* wheel = new WheelEater(this);
  // Wheel events of a scroll area arrive at its viewport, so the filter goes there and not on the
  // view itself.
  for (QAbstractScrollArea* area :
       {static_cast<QAbstractScrollArea*>(relationsView_), static_cast<QAbstractScrollArea*>(tagsView_),
        static_cast<QAbstractScrollArea*>(grid_)})
    area->viewport()->installEventFilter(wheel);

  rules_ = std::make_unique<ExtractCheckRules>(relations_, tags_, [this] { return checkBox1_->isChecked(); });
  // The views' model took the trees' update events; the rules take the check events.
  for (std::int32_t code : kExtractZoomCodes)
    comboBox1_->addItem(QStringLiteral("Zoom ") + QString::fromLatin1(pbf::BandNameOfZoomCode(code).data()));
  comboBox1_->setCurrentIndex(0);

  // Both activated and clicked come from the user only. Code that sets the index or the check
  // itself must call the matching function, as FillZoomList does with ComboBox1Change.
  QObject::connect(comboBox1_, &QComboBox::activated, this, [this](int index) { ComboBox1Change(index); });
  QObject::connect(checkBox1_, &QCheckBox::clicked, this, [this] { rules_->ForestSwitchChanged(); });
  QObject::connect(button1_, &QPushButton::clicked, this, [this] { Button1Click(); });
  QObject::connect(button2_, &QPushButton::clicked, this, [this] { Button2Click(); });
  for (bool tags : {false, true}) {
    QTreeView* view = tags ? tagsView_ : relationsView_;
    QObject::connect(view, &QWidget::customContextMenuRequested, this, [this, view, tags](const QPoint& at) {
      // The menu is built anew for each request, so its check mark always shows the current
      // onlyChecked_. That flag is one for both views, though it hides rows in the tag tree alone;
      // the expand entries act on the tree that was clicked.
      QMenu menu(this);
      QAction* only = menu.addAction(QString::fromLatin1(kOnlyChecked));
      only->setObjectName(QStringLiteral("SelectAll1"));
      only->setCheckable(true);
      only->setChecked(onlyChecked_);
      QObject::connect(only, &QAction::triggered, this, [this] { SelectAll1Click(); });
      QObject::connect(menu.addAction(QString::fromLatin1(kExpandFirst)), &QAction::triggered, this,
                       [this, tags] { ExpandFirstLevel1Click(tags); });
      QObject::connect(menu.addAction(QString::fromLatin1(kExpandSecond)), &QAction::triggered, this,
                       [this, tags] { ExpandSecondLevel1Click(tags); });
      menu.exec(view->viewport()->mapToGlobal(at));
    });
  }
  FormUpdate();
}

TForm28::~TForm28() {
  // The rules go first, while both trees still exist, because their destructor clears the trees'
  // check handlers.
  rules_.reset();
  // The views' models reach into the trees, which go before the dialog's children.
  delete panel2_;
}

const OSMZoom& TForm28::Band(std::size_t index) const {
  // Static, since a reference is returned and has to outlive the call. An empty band simply yields
  // no tiles.
  static const OSMZoom kNoTiles;
  return host_.Band ? host_.Band(index) : kNoTiles;
}

const TTabBoxID& TForm28::Boxes() const {
  static const TTabBoxID kNoBoxes;
  return host_.Boxes ? host_.Boxes() : kNoBoxes;
}

bool TForm28::AskConfirm(const QString& question) {
  // A prompt given by the caller replaces the message box. In the box, anything but Ok counts as
  // no, including closing it.
  if (prompts_.Confirm) return prompts_.Confirm(question);
  return QMessageBox::question(this, windowTitle(), question, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void TForm28::ShowError(const QString& text) {
  if (prompts_.ShowError) {
    prompts_.ShowError(text);
    return;
  }
  QMessageBox::critical(this, windowTitle(), text);
}

void TForm28::BuildRelationsExtract() {
  tavra::viewer::BuildRelationsExtract(relations_);
  // From here on check events are handled, and FormShow no longer resets the checks.
  rules_->Ready = true;
}

void TForm28::BuildTagsExtract() {
  StyleTree style;
  try {
    const std::filesystem::path vts =
        platform::ResolveNoCase(host_.Root, std::string(kStyleFolder) + "/" + kStyleTreeFileName);
    style = std::move(ReadVtsFile(vts).Tree);
  } catch (const std::exception& e) {
    // An unreadable style file is not fatal: style stays empty, the tag tree gets no rows and the
    // relation tree still works.
    std::fprintf(stderr, "Tavra_OSM: the extract dialog's tag tree: %s\n", e.what());
  }
  BuildTagsExtract(style);
}

void TForm28::BuildTagsExtract(const StyleTree& style) {
  tavra::viewer::BuildTagsExtract(tags_, style);
}

void TForm28::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous event comes from the window system, for example when a minimized window is
  // restored. Resetting the dialog then would lose the user's zoom choice.
  if (!event->spontaneous()) FormShow();
}

void TForm28::closeEvent(QCloseEvent* event) {
  if (extracting_) {
    event->ignore();  // the window stays while the extractor runs
    return;
  }
  // The state is wound down only after the lock above was passed, so a refused close leaves the
  // zone and the extract mode as they are.
  QDialog::closeEvent(event);
  FormClose();
}

void TForm28::FormShow() {
  if (host_.EnableControlBar) host_.EnableControlBar(false);
  move(2, 63);
  comboBox1_->setCurrentIndex(0);
  // Stands only without a selected boundary; with one, FormUpdate refills the list and sets the
  // code again through FillZoomList.
  zoomCode_ = kExtractZoomCodes[0];
  FormUpdate();
  onlyChecked_ = false;
  // Runs after the filter flag is cleared, so a dialog shown again starts with unchecked tag
  // leaves back in view.
  UpdateVSTZoom();
  // True only at a first showing without BuildRelationsExtract before it. At later showings the
  // user's checks are kept.
  if (!rules_->Ready) {
    CheckAndOpen(relations_);
    CheckAndOpen(tags_);
  }
  rules_->Ready = true;
  if (host_.ExtractMode) host_.ExtractMode(true);
}

void TForm28::FormClose() {
  // The zone is cleared before FormUpdate asks the host for the selection, so that the grid and
  // list are filled from the state after clearing.
  if (host_.ClearZone) host_.ClearZone();
  if (host_.ExtractMode) host_.ExtractMode(false);
  FormUpdate();
  if (host_.EnableMain) host_.EnableMain(true);
  Active = false;
}

void TForm28::ComboBox1Change(int index) {
  // The index is used on the full code table, not on the combo box entries; FillZoomList explains
  // why the two agree.
  if (index < 0 || static_cast<std::size_t>(index) >= kExtractZoomCodes.size()) return;
  zoomCode_ = kExtractZoomCodes[static_cast<std::size_t>(index)];
  UpdateVSTZoom();
}

void TForm28::UpdateVSTZoom() {
  tavra::viewer::UpdateVSTZoom(relations_, tags_, zoomCode_, onlyChecked_);
}

void TForm28::FillZoomList(std::uint8_t minZoom) {
  comboBox1_->clear();
  for (std::int32_t code : kExtractZoomCodes) {
    // The codes fall from 20 to 5, so this test keeps an unbroken run from the start and each
    // entry has the same index as in kExtractZoomCodes. A minimum of 10 leaves 20, 14 and 11, and
    // index 2 means 11 in both. Reordering the table would break ComboBox1Change.
    if (code >= minZoom)
      comboBox1_->addItem(QStringLiteral("Zoom ") + QString::fromLatin1(pbf::BandNameOfZoomCode(code).data()));
  }
  comboBox1_->setCurrentIndex(0);
  // Setting the index from code does not emit activated, so the zoom code and the trees are
  // updated by hand.
  ComboBox1Change(0);
}

// Each row is a text and the number of its look, which must be 0 to 4 because it indexes the table
// unchecked. The margin is taken off the grid's width to give the column width, never below 0.
void TForm28::SetGridRows(const std::vector<std::pair<QString, int>>& rows, int widthMargin) {
  // Looks: 0 yellow bold black, 1 blue regular blue, 2 button-face regular
  // black, 3 blue bold red, 4 blue regular black.
  const std::array<CellLook, 5> looks = {CellLook{kYellowCell, Qt::black, true}, CellLook{kBlueCell, Qt::blue, false},
                                         CellLook{palette().color(QPalette::Button), Qt::black, false},
                                         CellLook{kBlueCell, Qt::red, true}, CellLook{kBlueCell, Qt::black, false}};
  grid_->setUpdatesEnabled(false);
  grid_->setRowCount(static_cast<int>(rows.size()));
  grid_->setColumnWidth(0, std::max(0, grid_->width() - widthMargin));
  QStringList hint;
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const auto& [text, look] = rows[static_cast<std::size_t>(r)];
    auto* item = new QTableWidgetItem(text);
    const CellLook& l = looks[static_cast<std::size_t>(look)];
    item->setTextAlignment(Qt::AlignCenter);
    item->setBackground(l.Brush);
    item->setForeground(l.Font);
    QFont f = font();
    f.setPointSize(kGridFontSize);
    f.setBold(l.Bold);
    item->setFont(f);
    // The grid takes ownership of the item and deletes the one it replaces.
    grid_->setItem(r, 0, item);
    hint << text;
  }
  while (hint.size() < 4) hint << QString();
  // The tooltip repeats the rows, so a text too long for the column can still be read in full; it
  // is padded to at least four lines.
  grid_->setToolTip(hint.join(QStringLiteral("  \n\r")));
  grid_->setUpdatesEnabled(true);
  grid_->viewport()->update();
}

void TForm28::FormUpdate() {
  // During an extraction SetBusy has disabled the buttons, and a selection change must not enable
  // them again.
  if (!extracting_) {
    button1_->setEnabled(Active);
    button2_->setEnabled(Active);
  }
  const std::optional<TExtractBoundary> boundary = host_.Boundary ? host_.Boundary() : std::nullopt;
  if (boundary) {
    // The list is cut to the codes the boundary allows even when it has no relation; in that case
    // the grid keeps its earlier rows.
    FillZoomList(boundary->MinZoom);
    if (boundary->HasRelation) {
      fichierBoundary_ = std::to_string(boundary->Id);
      if (host_.SetNameBoundaryExtract) host_.SetNameBoundaryExtract(boundary->Name);
      SetGridRows(
          {{QStringLiteral("ID : ") + QString::number(boundary->Id), 0}, {QString::fromStdString(boundary->Name), 1}},
          10);
    }
    return;
  }
  if (host_.HideSelectionPanel) host_.HideSelectionPanel();
  if (Active) {
    SetGridRows({{QStringLiteral("Extract Box or Polygon"), 2}, {QStringLiteral("Boundary No select"), 3}}, 10);
    // Without a boundary the host's name is set to the drawn zone's, so the name of an earlier
    // boundary does not linger.
    if (host_.SetNameBoundaryExtract) host_.SetNameBoundaryExtract(std::string(pbf::kDrawnZoneName));
  } else {
    SetGridRows({{QStringLiteral("Select extract zone"), 0},
                 {QStringLiteral("Click Right for Boundary"), 4},
                 {QStringLiteral("Click Left+Ctrl for Box"), 4},
                 {QStringLiteral("Click Left+Alt for Polygon"), 4}},
                32);
  }
}

void TForm28::SetBusy(bool busy) {
  extracting_ = busy;
  // Disabling the panel disables both trees in it. This matters because WaitStep keeps processing
  // events, so a second click could otherwise start another extraction inside the first.
  for (QWidget* w : {static_cast<QWidget*>(button1_), static_cast<QWidget*>(button2_), panel2_,
                     static_cast<QWidget*>(checkBox1_), static_cast<QWidget*>(comboBox1_)})
    w->setEnabled(!busy);
}

ExtractActionResult TForm28::Button1Click() {
  ExtractActionHooks h;
  h.CloseShapes = host_.CloseShapes;
  h.ChooseFile = [this](const std::filesystem::path& folder) -> std::optional<std::string> {
    const QString start = QString::fromStdString(folder.string());
    const QString filter = QString::fromLatin1(kExtractOutputFilter);
    if (prompts_.ChooseFile) return prompts_.ChooseFile(start, filter);
    const QString chosen = QFileDialog::getSaveFileName(this, windowTitle(), start, filter);
    // An empty name means the user cancelled, which is passed on as no value.
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
  };
  h.Confirm = [this](const std::string& q) { return AskConfirm(QString::fromStdString(q)); };
  h.ShowError = [this](const std::string& text) { ShowError(QString::fromStdString(text)); };
  // Asked once, so that the geometry hook below works with the same choice of store or map tiles
  // as the action itself.
  h.StoreFile = host_.StoreFile ? host_.StoreFile() : std::filesystem::path();
  const bool fromStore = !h.StoreFile.empty();
  h.Geometry = [this, fromStore]() -> std::optional<TExtractGeometry> {
    armed_ = true;  // this one request
    const TExtractZone zone = host_.Zone ? host_.Zone() : TExtractZone{};
    std::optional<TExtractGeometry> g;
    if (armed_ && fromStore && zone.Boundary) {
      // The store's own boundary, rebuilt from the store's tiles by the extractor.
      g = TExtractGeometry{};
      // Box and Tiles stay empty on this path, so the tile names recorded below are empty too.
      g->ZoneLabel = std::to_string(zone.BoundaryId);
      g->BoundaryId = zone.BoundaryId;
      g->DisplayName = BoundaryDisplayName(zone.BoundaryName, zone.BoundaryId);
    } else if (armed_) {
      // A zone drawn over an opened store takes its tiles from the store's band, otherwise from
      // the band of the chosen zoom. The result is empty when there is no usable zone.
      g = CalcTileOSMSatExtract(zone, Band(fromStore ? kOpenedStoreBand : BandIndex()), Boxes());
    }
    armed_ = false;
    // Without a geometry the label and tile names of the previous extraction stay in place.
    if (g) {
      fichierBoundary_ = g->ZoneLabel;
      LastExtractTileNames.clear();
      for (const pbf::TRequestTile& t : g->Tiles) LastExtractTileNames.push_back(t.Qrst);
    }
    return g;
  };
  h.Features = [this] { return FeaturesExtract(relations_, tags_); };
  h.Disable = [this] {
    SetBusy(true);
    if (host_.EnableMain) host_.EnableMain(false);
  };
  // The main window is usable again when the extractor ends, whether its file is imported or not.
  h.Enable = [this](bool) {
    SetBusy(false);
    if (host_.EnableMain) host_.EnableMain(true);
  };
  h.WaitStep = [] {
    QElapsedTimer waited;
    waited.start();
    // A local event loop keeps the windows painting and answering while the extractor runs; the
    // timer ends it after one poll interval.
    QEventLoop loop;
    QTimer::singleShot(platform::kProgramWaitPollMs, &loop, &QEventLoop::quit);
    loop.exec();
    // A loop that returns at once (the application is quitting) still waits
    // for the poll interval, so that the wait never spins.
    const qint64 left = platform::kProgramWaitPollMs - waited.elapsed();
    if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(left));
  };
  h.Import = [this](const std::string& file) {
    if (host_.Import) host_.Import(file);
  };
  // closeEvent refuses while extracting_ is set, so this takes effect only after the Enable hook
  // has cleared the flag.
  h.CloseWindow = [this] { close(); };
  try {
    lastExtract_ = RunExtractAction(host_.Root, zoomCode_, h);
  } catch (const std::exception& e) {
    // An exception can arrive between Disable and Enable. The lock is lifted before the message
    // appears, so the dialog is usable again and can be closed.
    SetBusy(false);
    ShowError(QString::fromStdString(e.what()));
    lastExtract_ = {};
  }
  return lastExtract_;
}

void TForm28::Button2Click() {
  const TExtractZone zone = host_.Zone ? host_.Zone() : TExtractZone{};
  // Uses the same zone as the extraction but its plain box, so the margin added to a boundary's
  // area does not show in the view. Without a zone the button does nothing.
  const std::optional<TGlobalBox> box = ZoneViewBox(zone, Boxes());
  if (box && host_.FitView) host_.FitView(*box);
}

void TForm28::SelectAll1Click() {
  // The state lives here and not in the menu action, which is gone once the menu closes.
  onlyChecked_ = !onlyChecked_;
  UpdateVSTZoom();
}

// With a level of 1 only the roots are opened, which shows their direct children; every deeper row
// is collapsed.
void TForm28::ExpandFirstLevel1Click(bool tags) {
  if (tags)
    ExpandLevels(tags_, 1);
  else
    ExpandLevels(relations_, 1);
}

// Opens the roots and their children, so rows down to the third tier come into view.
void TForm28::ExpandSecondLevel1Click(bool tags) {
  if (tags)
    ExpandLevels(tags_, 2);
  else
    ExpandLevels(relations_, 2);
}

}  // namespace tavra::viewer::qt
