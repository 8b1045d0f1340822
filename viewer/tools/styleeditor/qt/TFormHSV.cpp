/*
 * A tool window edits one map style record at a time for the map's current zoom and shows it in a
 * preview strip. Constant tables describe the pages; one builder makes the widgets from them, and
 * the same tables copy values between the widgets and area_, line_ and node_. A user change runs
 * SpinEditP1Change, which saves an undo snapshot, reads the widgets, writes the record and
 * repaints the strip. FormUpdate goes from record to widgets with loadTerminate_ false, so that
 * loading stores nothing. PtrJosm and TypeFeatures have to be set before the window is shown,
 * since showing it takes the record pointers from them.
 */
#include "viewer/tools/styleeditor/qt/TFormHSV.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#include "viewer/tools/qt/SpinEdit.h"
#include "viewer/tools/styleeditor/ColorModel.h"
#include "viewer/tools/styleeditor/qt/ColorPanel.h"
#include "viewer/tools/styleeditor/qt/Tdialogcolor.h"

namespace tavra::viewer::qt {

using namespace styleeditor;

namespace {

// Counted in bytes, not characters: InfoText cuts the finished std::string at this length.
constexpr std::int32_t kFilterCapacity = 255;
// In pixels: 32 cells of 6 make the pattern image 192 wide, and a press at x = 45 falls in cell 45
// / 6 = 7.
constexpr int kPatternCellWidth = 6;
constexpr int kPatternCells = 32;
// The population panel: its width and the rows of the four classes.
constexpr int kPanel11Width = 210;
// Pixels inside the panel: the row of class r starts at 32 + 21 * r, so class 3 starts at 95 and
// the panel is 32 + 4 * 21 + 4 = 120 high.
constexpr int kPopRowTop = 32, kPopRowStep = 21;
// QEvent::User is the first type Qt leaves to applications. PostUpdateZoom sends it to this window
// and event() picks it out again.
const QEvent::Type kUpdateZoomEvent = static_cast<QEvent::Type>(QEvent::User);

// The position in the list is the value the lists work with. A place class counts from 1 instead,
// as Edit2Click shows: FontStyle 2 selects index 1, "Bold". Reordering the names would relabel the
// styles already in the records.
const std::array<const char*, 6> kFontStyles{"Normal", "Bold", "Italic", "BoldItalic", "SemiBold", "SemiBoldItalic"};

// Tabs of the three page controls, in their order.
enum AreaTab { kTabSheetArea, kTabSheetAreaName, kTabSheetAreaFilter };
// These are tab indexes, so the order has to follow kLinePages. The arrays in VisibleTab and
// UpdateColorOSM are indexed by the same numbers and have to change with it.
enum LineTab {
  kTabSheetLine,
  kTabSheetLineName,
  kTabSheetLineRef,
  kTabSheetTunnel,
  kTabSheetBridge,
  kTabSheetLineFilter
};
enum NodeTab { kTabSheetNodeSymbol, kTabSheetNodeLabel, kTabSheetPop, kTabSheetNodeFilter };

// Clears a flag for as long as it lives and sets it again however the scope ends.
class TLoadingScope {
 public:
  // Change handlers test the flag to tell a load from a user's edit: SpinEditP1Change and
  // StorePopulation store nothing while it is false. The scopes must not be nested, because the
  // end of an inner one sets the flag to true while the outer one is still loading.
  explicit TLoadingScope(bool& loadTerminate) noexcept : flag_(loadTerminate) { flag_ = false; }
  ~TLoadingScope() { flag_ = true; }
  TLoadingScope(const TLoadingScope&) = delete;
  TLoadingScope& operator=(const TLoadingScope&) = delete;

 private:
  bool& flag_;
};

// With the signals blocked a value set by the program does not come back through SpinEditP1Change
// as an edit. Where a change is meant to be stored, as in ApplyLineWidthLimits, the spin edit's
// own SetValue is called instead.
void SetSpin(TSpinEdit* spin, std::int64_t value) {
  const QSignalBlocker block(spin);
  spin->SetValue(value);
}
void SetCombo(QComboBox* box, std::int32_t item) {
  const QSignalBlocker block(box);
  // An item outside the list clears the selection, for example item 4 in the four-item list of a
  // boundary line, so that no earlier choice is left standing.
  box->setCurrentIndex(item >= 0 && item < box->count() ? item : -1);
}
void SetCheck(QCheckBox* box, bool on) {
  const QSignalBlocker block(box);
  box->setChecked(on);
}
// Unchanged leaves the widgets as an earlier call set them, so of two calls over one widget the
// later decides unless it is Unchanged. LineChange builds on this for casingBlend, which is in
// both its Solid and its Casing list. Null entries are skipped.
void Enable(std::initializer_list<QWidget*> widgets, TEnable e) {
  if (e == TEnable::Unchanged) return;
  for (QWidget* w : widgets)
    if (w) w->setEnabled(e == TEnable::Enabled);
}

}  // namespace

// Borrowed pointers: the widgets belong to their Qt parents. The window creates the struct with
// make_unique, which value-initialises it, so the pointers without an initialiser start as null
// too. SpinEditP1Change needs that for pageControl3, which it tests to see whether the pages are
// complete.
struct TFormHSVControls {
  QTabWidget* pageControl1 = nullptr;  // lines
  QTabWidget* pageControl2 = nullptr;  // areas
  QTabWidget* pageControl3 = nullptr;  // nodes
  // Areas.
  TSpinEdit *spinEdit1, *spinEdit19, *spinEdit12, *spinEdit3, *spinEdit17, *spinEdit8, *spinEdit9, *spinEdit35;
  std::array<TSpinEdit*, 4> spinEditA{};
  QCheckBox* checkBox1;
  QComboBox *comboBox1, *comboBox3;
  QLineEdit* edit3;
  QPushButton* button2;
  QLabel *label29, *label34, *label4, *image2;
  QPlainTextEdit* memo5;
  // Lines.
  TSpinEdit *lineMinZoom, *spinEdit4, *widthSolid, *casingBlend, *spinEdit2, *widthDot, *spinEdit18, *spinEdit22,
      *spinEdit13, *spinEdit14, *spinEdit34, *spinEdit32, *spinEdit33, *bridgeWidth;
  std::array<TSpinEdit*, 4> p{}, tunnelP{};
  QComboBox *comboBox2, *comboBox13, *comboBox12, *comboBox7, *comboBox9, *comboBox11;
  QCheckBox *checkBox3, *checkBox2, *bridgeLineCenter;
  QLabel *label3, *label17, *label13, *label22, *label23;
  QPlainTextEdit* memo1;
  // Nodes and places.
  TSpinEdit *spinEdit6, *spinEdit5, *spinEdit10, *spinEdit21, *spinEdit11, *spinEdit25, *spinEdit24, *spinEdit16,
      *spinEdit26, *spinSize;
  QLineEdit *editPngName, *editSizePng;
  QPushButton* button8;
  QComboBox *comboBox5, *comboBox14;
  QCheckBox* checkBox4;
  QLabel* label28;
  QWidget* panel11;
  std::array<QLineEdit*, 8> editPop{};
  QPlainTextEdit* memo3;
};

TFormHSV::TFormHSV(TStyleEditorHost host, Tdialogcolor& colorDialog, QWidget* parent)
    : QWidget(parent, Qt::Tool), host_(std::move(host)), dialog_(colorDialog), c_(std::make_unique<TControls>()) {
  setObjectName(QStringLiteral("FormHSV"));
  setWindowTitle(QStringLiteral("Feature Chooser"));
  resize(243 + 260, 693);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(2, 2, 2, 2);
  BuildMenus();
  outer->setMenuBar(menuBar_);
  auto* top = new QHBoxLayout;
  panel2_ = new QLabel(this);
  panel2_->setObjectName(QStringLiteral("Panel2"));
  panel3_ = new QLabel(this);
  panel3_->setObjectName(QStringLiteral("Panel3"));
  for (QLabel* l : {panel2_, panel3_}) {
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    top->addWidget(l);
  }
  outer->addLayout(top);
  auto* body = new QHBoxLayout;
  outer->addLayout(body, 1);
  BuildPreview();
  body->addWidget(scrollBox1_);
  auto* pages = new QWidget(this);
  auto* stack = new QVBoxLayout(pages);
  stack->setContentsMargins(0, 0, 0, 0);
  // The pages are filled before currentChanged is connected in the loop below. Adding the first
  // tab to a QTabWidget already changes its current index, which would otherwise run
  // PageControl1Change on controls that do not exist yet.
  BuildPages();
  // The three page controls share one column and start hidden; FormUpdate shows the one of the
  // kind being edited.
  for (QTabWidget* t : {c_->pageControl2, c_->pageControl1, c_->pageControl3}) {
    t->setParent(pages);
    stack->addWidget(t);
    t->hide();
    connect(t, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
  }
  stack->addStretch(1);
  body->addWidget(pages, 1);

  // The last argument false keeps colours out of the undo history at this point, because
  // PanelClick has already saved the rule before it opens the dialog. The enabling rules run
  // afterwards, on the stored values.
  dialog_.UpdateColorOSM = [this](const TRgbQuad& colour, bool all) {
    UpdateColorOSM(colour, all, false);
    UpdateAreaLineNode();
  };
  dialog_.HaloPanelLowered = [this] {
    return PanelLowered(TColorPanel::LineHaloName) || PanelLowered(TColorPanel::AreaHaloLabel) ||
           PanelLowered(TColorPanel::NodeCoulHalo) || PanelLowered(TColorPanel::PlaceCoulHalo);
  };
  dialog_.Hidden = [this] {
    RaisePanels({TColorPanel::LineCoulSolid, TColorPanel::LineCoulPattern, TColorPanel::AreaCoulFill,
                 TColorPanel::LineCoulRef, TColorPanel::LineCoulName, TColorPanel::CoulTunnelCasing,
                 TColorPanel::AreaCoulLabel, TColorPanel::NodeCoulLabel, TColorPanel::PlaceCoulLabel});
  };
  // Image1Paint returns at once unless the strip is marked dirty, so the flag is set first, here
  // and wherever else a repaint is wanted.
  previewDirty_ = true;
  Image1Paint();
}

// The callbacks capture this, while the dialog is a reference the window does not own. Left in
// place they would call into a destroyed window.
TFormHSV::~TFormHSV() {
  dialog_.UpdateColorOSM = nullptr;
  dialog_.HaloPanelLowered = nullptr;
  dialog_.Hidden = nullptr;
}

// --- Building the window ----------------------------------------------------------------

void TFormHSV::BuildMenus() {
  menuBar_ = new QMenuBar(this);
  QMenu* view = menuBar_->addMenu(QStringLiteral("View"));
  // The action goes into the member passed by reference, so that InitMenus can hide it or change
  // its caption later. "Line Area Symbol", for example, becomes "Feature Area" for an area and
  // "Symbol Node" for a node.
  const auto item = [&](QAction*& action, const char* name, const char* caption, TeditActif group) {
    action = view->addAction(QString::fromLatin1(caption));
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, [this, group] { ShowTabGroup(group); });
  };
  item(lineAreaNode1_, "LineAreaNode1", "Line Area Symbol", TeditActif::AreaLineSymbol);
  item(name1_, "Name1", "Name Label", TeditActif::NameLabel);
  item(reference1_, "Reference1", "Reference", TeditActif::Reference);
  item(tunnel1_, "Tunnel1", "Tunnel", TeditActif::Tunnel);
  item(bridge1_, "Bridge1", "Bridge", TeditActif::Bridge);
  item(populationPlace1_, "PopulationPlace1", "Population Place", TeditActif::PopulationPlace);
  item(filters1_, "Filters1", "Filters", TeditActif::Infos);
  undo1_ = menuBar_->addAction(QStringLiteral("Undo"));
  undo1_->setObjectName(QStringLiteral("Undo1"));
  undo1_->setEnabled(false);
  // Undo can bring back a rule of another kind, whose menu entries and captions differ from those
  // now shown.
  connect(undo1_, &QAction::triggered, this, [this] {
    PopHisto();
    InitMenus();
  });
}

void TFormHSV::BuildPreview() {
  scrollBox1_ = new QScrollArea(this);
  scrollBox1_->setObjectName(QStringLiteral("ScrollBox1"));
  scrollBox1_->setFixedWidth(222 + 20);
  scrollBox1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scrollBox1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* strip = new QWidget;
  // Of the 222 pixels the picture takes x 0 to 166 and the zoom buttons take x 172 to 211. The
  // scroll area is 20 wider to leave room for its vertical bar.
  strip->setFixedSize(222, kPreviewHeight);
  image1_ = new QLabel(strip);
  image1_->setObjectName(QStringLiteral("Image1"));
  image1_->setGeometry(0, 0, kPreviewWidth, kPreviewHeight);
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  for (std::int32_t z = kRuleMinZoom; z <= kRuleMaxZoom; ++z) {
    auto* b = new QToolButton(strip);
    // The names count from 1 while the zooms start at 3: zoom 3 is SpeedButton1 and zoom 20 is
    // SpeedButton18. The array position is one less than the number in the name.
    b->setObjectName(QStringLiteral("SpeedButton%1").arg(z - kRuleMinZoom + 1));
    b->setText(QString::number(z));
    b->setCheckable(true);
    // The button of zoom 3 starts at y = 41 and is 26 high, so its middle is at 54, which is also
    // PreviewCentreLine(3). Buttons and samples therefore stay level as long as both use the
    // geometry of the strip.
    b->setGeometry(222 - 50, ZoomButtonTop(z), 40, kZoomButtonHeight);
    group->addButton(b);
    speedButtons_[static_cast<std::size_t>(z - kRuleMinZoom)] = b;
    connect(b, &QToolButton::clicked, this, [this, z] { SpeedButtonClick(z); });
  }
  scrollBox1_->setWidget(strip);
  scrollBox1_->verticalScrollBar()->setSingleStep(1);
  scrollBox1_->verticalScrollBar()->setTracking(true);
}

// --- The pages ------------------------------------------------------------------------------
//
// Each page is described by a table: its controls in the order they are made
// (which is their focus order), the rows they are laid in, and the page value
// each edits. One builder walks the tables; loading and reading the controls
// walk the same tables, so a control and its value are named once.

namespace {

using TControls = TFormHSVControls;
using TQuad = std::array<std::int32_t, 4>;

// What a control is.
enum class TControlKind : std::uint8_t {
  Spin,        // a spin edit
  Quad,        // four spin edits side by side, named from Name's %1 on from Number
  Combo,       // a list of Items
  Check,       // a check box showing Text
  Panel,       // the colour panel of Colour
  Edit,        // a read-only text
  Button,      // "SVG": builds the symbol from an SVG file
  Label,       // a caption kept by the window
  Image,       // the pattern cells
  Memo,        // the whole page: a read-only text of the rule's filter
  Population,  // the population classes of the place page
};

// How a row is laid on the page's form. A row is a control and the controls
// after it marked kJoin; several controls of a row stand in a box.
enum class TRowLayout : std::uint8_t {
  Captioned,  // the row's Caption, then the control or the box
  Labelled,   // the control marked kLabelSide, then the other control or the box
  Bare,       // the control or the box across the form
  Hidden,     // kept off the form and hidden: values the window loads and reads
};

// Two widgets can edit one value: SpinEdit10 on the label page and SpinEdit24 on the place page
// both hold MinZoomLabel. kNodeLabelOnly and kPlaceOnly let loading and reading pass over one of
// them; otherwise the later table row would overwrite what the other had delivered.
enum TControlFlag : std::uint16_t {
  kJoin = 1U << 0,           // in the row of the control before
  kLabelSide = 1U << 1,      // the label of a Labelled row
  kNoTyping = 1U << 2,       // a spin edit changed by its arrows only
  kStepFive = 1U << 3,       // a spin edit stepping by 5
  kDisabled = 1U << 4,       // made disabled
  kChecked = 1U << 5,        // a check box made checked
  kShownOnly = 1U << 6,      // its value is shown, never read back
  kNodeLabelOnly = 1U << 7,  // its value is the node's only while the place page is not shown
  kPlaceOnly = 1U << 8,      // its value is the node's only while the place page is shown
};

// Where the window keeps a control.
using TSlot = std::variant<std::monostate, TSpinEdit * TControls::*, std::array<TSpinEdit*, 4> TControls::*,
                           QComboBox * TControls::*, QCheckBox * TControls::*, QLineEdit * TControls::*,
                           QPushButton * TControls::*, QLabel * TControls::*, QPlainTextEdit * TControls::*,
                           QWidget * TControls::*>;
// The page value a control edits.
using TField =
    std::variant<std::monostate, std::int32_t TAreaValues::*, TQuad TAreaValues::*, std::int32_t TLineValues::*,
                 bool TLineValues::*, TQuad TLineValues::*, std::int32_t TNodeValues::*>;

// What a control does when the user changes it.
enum class TOnChange : std::uint8_t {
  None,    // nothing, or what the window connects by hand
  Common,  // the common change handler stores the kind's values
  Style,   // the style lists: the enabling rules first, then the common handler
};

}  // namespace

// It consists of pointers, spans, numbers and member pointers, so that the tables can be
// constexpr. Strings and item lists are not copied and must have static lifetime. The defaults
// describe a spin edit in a Captioned row that reports no changes; a row differs from that where
// its maker says so.
struct TStyleControlSpec {
  TControlKind Kind = TControlKind::Spin;
  TRowLayout Row = TRowLayout::Captioned;
  const char* Name = nullptr;     // the object name
  const char* Caption = nullptr;  // a Captioned row's caption
  const char* Text = nullptr;     // a check box's, button's or label's text
  const char* ToolTip = nullptr;
  std::int32_t Lo = 0, Hi = 0;  // a spin edit's range
  std::int32_t Number = 1;      // a Quad's first name number
  std::span<const char* const> Items{};
  TColorPanel Colour = TColorPanel::AreaCoulFill;
  TOnChange OnChange = TOnChange::None;
  std::uint16_t Flags = 0;
  TSlot Slot{};
  TField Field{};
};

struct TStylePageSpec {
  const char* Name;
  const char* Caption;
  std::span<const TStyleControlSpec> Controls;
};

namespace {

using K = TControlKind;
using R = TRowLayout;
using C = TControls;

// The index in the list is TAreaValues::StyleItem, from which AreaEnabling and AreaContourCaption
// take their answers, so the items cannot be reordered here alone. The blank last item is index 8.
constexpr std::array<const char*, 9> kAreaStyles{
    "Fill  (F)", "Contour  (C)", "Hash  (H)", "Symbol  (S)", "F + C", "F + S", "Nothing", "Contour On Top", ""};
constexpr std::array<const char*, 3> kCasingWeights{"Light", "Medium", "Heavy"};
constexpr std::array<const char*, 2> kBrushes{"Square", "Round"};
constexpr std::array<const char*, 3> kTunnelWeights{"Transparent Light", "Transparent Medium", "Transparent Heavy"};
// ComboBox2 is built empty, because its items depend on whether the line is a boundary; InitMenus
// fills it for the rule being shown.
constexpr std::array<const char*, 0> kNoItems{};

// The makers of the tables' rows: a control of the common change handler in
// a Captioned row unless they say otherwise.
constexpr TStyleControlSpec Spin(const char* name, const char* caption, std::int32_t lo, std::int32_t hi, TSlot slot,
                                 TField field, std::uint16_t flags = 0) {
  return {.Name = name,
          .Caption = caption,
          .Lo = lo,
          .Hi = hi,
          .OnChange = TOnChange::Common,
          .Flags = flags,
          .Slot = slot,
          .Field = field};
}
// The symbol page does not use this maker, since the range of its minimum zoom goes one further,
// to kRuleMaxZoom + 1.
constexpr TStyleControlSpec MinZoom(const char* name, TSlot slot, TField field, std::uint16_t flags = 0) {
  return Spin(name, "Min zoom", kRuleMinZoom, kRuleMaxZoom, slot, field, flags);
}
// The four spin edits of a pattern, each 0 to hi.
constexpr TStyleControlSpec Quad(const char* name, std::int32_t number, std::int32_t hi, TSlot slot, TField field) {
  // The name holds a %1 that BuildControl replaces by number, number + 1 and so on: "SpinEdit%1"
  // with number 27 makes SpinEdit27 to SpinEdit30. Range and change handler are shared by the four
  // edits.
  TStyleControlSpec s = Spin(name, nullptr, 0, hi, slot, field);
  s.Kind = K::Quad, s.Row = R::Bare, s.Number = number;
  return s;
}
constexpr TStyleControlSpec Combo(const char* name, const char* caption, std::span<const char* const> items, TSlot slot,
                                  TField field, std::uint16_t flags = 0) {
  return {.Kind = K::Combo,
          .Name = name,
          .Caption = caption,
          .Items = items,
          .OnChange = TOnChange::Common,
          .Flags = flags,
          .Slot = slot,
          .Field = field};
}
constexpr TStyleControlSpec FontStyles(const char* name, const char* caption, TSlot slot, TField field,
                                       std::uint16_t flags = 0) {
  return Combo(name, caption, kFontStyles, slot, field, flags);
}
// A check box across the form.
constexpr TStyleControlSpec Check(const char* name, const char* text, TSlot slot, TField field) {
  return {.Kind = K::Check,
          .Row = R::Bare,
          .Name = name,
          .Text = text,
          .OnChange = TOnChange::Common,
          .Slot = slot,
          .Field = field};
}
// A colour panel has neither a slot nor a field. BuildControl files it in panels_ under its
// TColorPanel, and its colour travels through SetPanelColors and ColorField, so LoadFields and
// ReadFields pass it by.
constexpr TStyleControlSpec Colour(const char* name, const char* caption, TColorPanel colour,
                                   const char* hint = nullptr, std::uint16_t flags = 0) {
  return {.Kind = K::Panel, .Name = name, .Caption = caption, .ToolTip = hint, .Colour = colour, .Flags = flags};
}
// The label of a Labelled row.
constexpr TStyleControlSpec Label(const char* text, TSlot slot, const char* name = nullptr, std::uint16_t flags = 0) {
  return {.Kind = K::Label,
          .Row = R::Labelled,
          .Name = name,
          .Text = text,
          .Flags = static_cast<std::uint16_t>(flags | kLabelSide),
          .Slot = slot};
}
// The result has no field and no change handler, so its content is handled by name: LoadControls
// fills the texts, and BuildPages connects CheckBox1 and CheckBox4 by hand.
constexpr TStyleControlSpec Widget(TControlKind kind, const char* name, TSlot slot, const char* text = nullptr) {
  return {.Kind = kind, .Name = name, .Text = text, .Slot = slot};
}
// The field of the Labelled row of the label before.
constexpr TStyleControlSpec Labelled(TStyleControlSpec s) {
  // kJoin is added to the flags the maker has set, so SpinEditLineWidthSolid keeps its kNoTyping
  // when it is put behind its label.
  s.Row = R::Labelled, s.Flags = static_cast<std::uint16_t>(s.Flags | kJoin);
  return s;
}
// The flags are added, not replaced. Button2, for instance, gets kJoin | kLabelSide and so becomes
// the label side of the row that Edit3 opens, although it comes second in the table.
constexpr TStyleControlSpec Laid(TRowLayout row, TStyleControlSpec s, std::uint16_t flags = 0) {
  s.Row = row, s.Flags = static_cast<std::uint16_t>(s.Flags | flags);
  return s;
}
constexpr TStyleControlSpec Tip(const char* tip, TStyleControlSpec s) {
  s.ToolTip = tip;
  return s;
}
constexpr TStyleControlSpec Captioned(const char* caption, TStyleControlSpec s) {
  s.Caption = caption;
  return s;
}
// The two feature style lists use this to trade Common for Style: ComboBoxChange then runs first,
// raises the colour panels and calls the common handler itself. Connecting both would store the
// rule twice for one choice.
constexpr TStyleControlSpec Handled(TOnChange onChange, TStyleControlSpec s) {
  s.OnChange = onChange;
  return s;
}

// --- Areas ---
constexpr std::array kAreaFeature{
    MinZoom("SpinEdit1", &C::spinEdit1, &TAreaValues::MinZoomFill),
    Laid(R::Bare, Widget(K::Check, "CheckBox1", &C::checkBox1, "Relief")),
    Handled(TOnChange::Style, Combo("ComboBox1", "Style", kAreaStyles, &C::comboBox1, &TAreaValues::StyleItem)),
    Colour("PanelAreaCoulFill", "Color", TColorPanel::AreaCoulFill),
    Label("Pattern", &C::label34),
    Labelled(Widget(K::Image, "Image2", &C::image2)),
    Quad("SpinEditA%1", 1, 255, &C::spinEditA, &TAreaValues::Pattern),
    Laid(R::Hidden, Spin("SpinEdit12", nullptr, 0, 0, &C::spinEdit12, &TAreaValues::ImageIndex, kShownOnly)),
    Laid(R::Labelled, Widget(K::Edit, "Edit3", &C::edit3)),
    Laid(R::Labelled, Widget(K::Button, "Button2", &C::button2, "SVG"), kJoin | kLabelSide),
    Label("Contour width", &C::label4),
    Labelled(Spin("SpinEdit3", nullptr, 1, 3, &C::spinEdit3, &TAreaValues::WidthContour)),
    Label("Contour % Dark", &C::label29, "Label29"),
    Labelled(Spin("SpinEdit17", nullptr, 0, 100, &C::spinEdit17, &TAreaValues::DarkLight)),
};
constexpr std::array kAreaName{
    MinZoom("SpinEdit8", &C::spinEdit8, &TAreaValues::MinZoomLabel),
    FontStyles("ComboBox3", "Style Name", &C::comboBox3, &TAreaValues::LabelStyleItem),
    Spin("SpinEdit9", "Font Size Name", 3, 20, &C::spinEdit9, &TAreaValues::LabelSize),
    Spin("SpinEdit35", "Size Halo", 0, 5, &C::spinEdit35, &TAreaValues::LabelHalo),
    Colour("PanelAreaCoulLabel", "Font color", TColorPanel::AreaCoulLabel),
    Colour("PanelAreaHaloLabel", "Halo color", TColorPanel::AreaHaloLabel),
    Laid(R::Hidden, Spin("SpinEdit19", nullptr, 0, 1, &C::spinEdit19, &TAreaValues::Relief)),
};
constexpr std::array kAreaFilter{Widget(K::Memo, "Memo5", &C::memo5)};
constexpr std::array<TStylePageSpec, 3> kAreaPages{{
    {"TabSheetArea", "Feature Area", kAreaFeature},
    {"TabSheetAreaName", "Label Area", kAreaName},
    {"TabSheetAreaFilter", "Infos", kAreaFilter},
}};

// --- Lines ---
constexpr std::array kLineFeature{
    MinZoom("SpinEditLineMinZoom", &C::lineMinZoom, &TLineValues::MinZoom),
    Spin("SpinEdit4", "", 1, 40, &C::spinEdit4, &TLineValues::MaxWidth),
    Handled(TOnChange::Style, Combo("ComboBox2", "Style", kNoItems, &C::comboBox2, &TLineValues::StyleItem)),
    Label("Width", &C::label3),
    Labelled(Tip("Width of Solid line",
                 Spin("SpinEditLineWidthSolid", nullptr, 1, 30, &C::widthSolid, &TLineValues::WidthSolid, kNoTyping))),
    Colour("PanelLineCoulSolid", "Color", TColorPanel::LineCoulSolid, "Color of Solid line"),
    Label("   Casing   ", &C::label17, "Label17"),
    Labelled(Tip(" % Darker Color Casing", Spin("SpinEditLineCasingBlend", nullptr, 0, 100, &C::casingBlend,
                                                &TLineValues::CasingPercent, kStepFive))),
    Labelled(Tip(" Size Casing", Spin("SpinEdit2", nullptr, 0, 1, &C::spinEdit2, &TLineValues::CasingSize))),
    Labelled(Combo("ComboBox13", nullptr, kCasingWeights, &C::comboBox13, &TLineValues::TransparencyItem)),
    Laid(R::Bare, Widget(K::Label, nullptr, &C::label13, "   dot    space   dot    space")),
    Quad("SpinEditP%1", 1, 40, &C::p, &TLineValues::Pattern),
    Spin("SpinEditLineWidthDot", "Pattern width", 1, 30, &C::widthDot, &TLineValues::WidthDot),
    Label("Brush", &C::label22),
    Labelled(Combo("ComboBox12", nullptr, kBrushes, &C::comboBox12, &TLineValues::BrushItem)),
    Colour("PanelLineCoulPattern", "Pattern color", TColorPanel::LineCoulPattern),
};
constexpr std::array kLineName{
    MinZoom("SpinEdit13", &C::spinEdit13, &TLineValues::MinZoomName),
    FontStyles("ComboBox9", "Style Name", &C::comboBox9, &TLineValues::NameStyleItem),
    Spin("SpinEdit14", "Font Size Name", 3, 20, &C::spinEdit14, &TLineValues::NameSize),
    Spin("SpinEdit34", "Size Halo", 0, 2, &C::spinEdit34, &TLineValues::NameHalo),
    Colour("PanelLineCoulName", "Font color", TColorPanel::LineCoulName),
    Colour("PanelLineHaloName", "Halo color", TColorPanel::LineHaloName),
};
constexpr std::array kLineRef{
    MinZoom("SpinEdit18", &C::spinEdit18, &TLineValues::MinZoomRef),
    FontStyles("ComboBox7", " Font Style", &C::comboBox7, &TLineValues::RefStyleItem),
    Spin("SpinEdit22", "Font Size", 3, 20, &C::spinEdit22, &TLineValues::RefSize),
    Colour("PanelLineCoulFontRef", "Font :", TColorPanel::LineCoulFontRef),
    Colour("PanelLineCoulRef", "Rect :", TColorPanel::LineCoulRef),
};
// ComboBox11 stays hidden but is loaded and read like the visible controls, so
// TunnelTransparencyItem makes the trip from the record to line_ and back without a control on the
// page.
constexpr std::array kLineTunnel{
    Check("CheckBox3", "Casing with Pattern", &C::checkBox3, &TLineValues::TunnelCasing),
    Laid(R::Hidden, Combo("ComboBox11", nullptr, kTunnelWeights, &C::comboBox11, &TLineValues::TunnelTransparencyItem)),
    Quad("SpinEdit%1", 27, 40, &C::tunnelP, &TLineValues::TunnelPattern),
    Colour("PanelCoulTunnelCasing", "Casing color", TColorPanel::CoulTunnelCasing),
    Check("CheckBox2", "Casing transparent", &C::checkBox2, &TLineValues::TunnelCasingTransparent),
};
// SpinEdit32 carries the caption of its row and SpinEdit33 joins it with kJoin, so percent and
// size stand side by side under one caption.
constexpr std::array kLineBridge{
    Colour("PanelColorBridge", "Casing color", TColorPanel::ColorBridge),
    Spin("SpinEdit32", "   Casing   ", 0, 100, &C::spinEdit32, &TLineValues::BridgePercent, kStepFive),
    Spin("SpinEdit33", nullptr, 0, 5, &C::spinEdit33, &TLineValues::BridgeSize, kJoin),
    Check("BridgeLineCenter", "transparent line above", &C::bridgeLineCenter, &TLineValues::BridgeCenterLine),
    Label("Width", &C::label23),
    Labelled(
        Spin("BridgeWidthLineCenter", nullptr, 1, 30, &C::bridgeWidth, &TLineValues::BridgeCenterWidth, kNoTyping)),
    Colour("PanelBridgeColorLineCenter", "Line color", TColorPanel::BridgeColorLineCenter),
};
constexpr std::array kLineFilter{Widget(K::Memo, "Memo1", &C::memo1)};
constexpr std::array<TStylePageSpec, 6> kLinePages{{
    {"TabSheetLine", "Feature Line", kLineFeature},
    {"TabSheetLineName", "Name line", kLineName},
    {"TabSheetLineRef", "Reference line", kLineRef},
    {"TabSheetTunnel", "Tunnel", kLineTunnel},
    {"TabSheetBridge", "Bridge", kLineBridge},
    {"TabSheetLineFilter", "Infos", kLineFilter},
}};

// --- Nodes and places ---
constexpr std::array kNodeSymbol{
    Spin("SpinEdit6", "Min zoom", kRuleMinZoom, kRuleMaxZoom + 1, &C::spinEdit6, &TNodeValues::MinZoomSymbol),
    Captioned("SVG name", Widget(K::Edit, "EditPngName", &C::editPngName)),
    Captioned("Image Size", Widget(K::Edit, "EditSizePng", &C::editSizePng)),
    Laid(R::Hidden, Spin("SpinEdit5", nullptr, 0, 0, &C::spinEdit5, &TNodeValues::ImageIndex, kShownOnly)),
    Laid(R::Bare, Widget(K::Button, "Button8", &C::button8, "SVG")),
};
constexpr std::array kNodeLabel{
    MinZoom("SpinEdit10", &C::spinEdit10, &TNodeValues::MinZoomLabel, kNodeLabelOnly),
    Laid(R::Hidden, Spin("SpinEdit21", nullptr, 0, 0, &C::spinEdit21, &TNodeValues::MaxZoomLabel)),
    FontStyles("ComboBox5", "Style Name", &C::comboBox5, &TNodeValues::StyleItem, kNodeLabelOnly),
    Spin("SpinEdit11", "Font Size Name", 3, 20, &C::spinEdit11, &TNodeValues::FontSize, kNodeLabelOnly),
    Spin("SpinEdit25", "Size Halo", 0, 3, &C::spinEdit25, &TNodeValues::Halo, kNodeLabelOnly),
    Colour("PanelNodeCoulLabel", "Font color", TColorPanel::NodeCoulLabel),
    Colour("PanelNodeCoulHalo", "Halo Color", TColorPanel::NodeCoulHalo),
};
// These controls edit the same TNodeValues fields as the label page and are marked kPlaceOnly for
// that reason. Label28 and SpinEdit16 start disabled while CheckBox4 starts checked: one size for
// the place and sizes by population exclude each other, and CheckBox4Click switches between them.
constexpr std::array kNodePlace{
    MinZoom("SpinEdit24", &C::spinEdit24, &TNodeValues::MinZoomLabel, kPlaceOnly),
    FontStyles("ComboBox14", "Style", &C::comboBox14, &TNodeValues::StyleItem, kPlaceOnly),
    Label("One size", &C::label28, "Label28", kDisabled),
    Labelled(Spin("SpinEdit16", nullptr, 3, 20, &C::spinEdit16, &TNodeValues::FontSize, kPlaceOnly | kDisabled)),
    Spin("SpinEdit26", "SizeHalo", 0, 3, &C::spinEdit26, &TNodeValues::Halo, kPlaceOnly),
    Colour("PanelPlaceCoulLabel", "Colors", TColorPanel::PlaceCoulLabel, "Font color"),
    Colour("PanelPlaceCoulHalo", nullptr, TColorPanel::PlaceCoulHalo, "Halo color", kJoin),
    Laid(R::Bare, Widget(K::Check, "CheckBox4", &C::checkBox4, "Settings use population"), kChecked),
    Laid(R::Bare, Widget(K::Population, "Panel11", &C::panel11)),
};
constexpr std::array kNodeFilter{Widget(K::Memo, "Memo3", &C::memo3)};
constexpr std::array<TStylePageSpec, 4> kNodePages{{
    {"TabSheetNodeSymbol", "Symbol Node", kNodeSymbol},
    {"TabSheetNodeLabel", "Label Node", kNodeLabel},
    {"TabSheetPop", "Place Node", kNodePlace},
    {"TabSheetNodeFilter", "Infos", kNodeFilter},
}};

// SpinSize stands outside the page tables, so the field walks do not reach it: PlaceSpinSize loads
// it and ReadControls reads it into ClassSize. Common still makes a change of it store the rule.
constexpr TStyleControlSpec kSpinSize{.Name = "SpinSize", .Lo = 3, .Hi = 25, .OnChange = TOnChange::Common};

// Gives the class a member pointer belongs to: for TQuad TAreaValues::* it is TAreaValues.
// ForEachField compares it with V to pick the fields of one value struct out of a table.
template <class M>
struct TMemberOf;
template <class T, class V>
struct TMemberOf<T V::*> {
  using Class = V;
};

// Calls f(control, field) for each control of the pages that edits a value
// of V, unless one of the flags skip marks it.
template <class V, class F>
void ForEachField(std::span<const TStylePageSpec> pages, std::uint16_t skip, F&& f) {
  for (const TStylePageSpec& page : pages)
    for (const TStyleControlSpec& s : page.Controls) {
      if (s.Flags & skip) continue;
      std::visit(
          [&](auto field) {
            // The two tests are nested instead of joined with &&, because TMemberOf has no
            // definition for monostate and the second condition must not be instantiated for it.
            if constexpr (!std::is_same_v<decltype(field), std::monostate>)
              if constexpr (std::is_same_v<typename TMemberOf<decltype(field)>::Class, V>) f(s, field);
          },
          s.Field);
    }
}

// The values into the pages' controls, their signals blocked.
template <class V>
void LoadFields(const TControls& c, std::span<const TStylePageSpec> pages, const V& values, std::uint16_t skip) {
  // The type of the field chooses the widget: a bool is a check box and a TQuad four spin edits,
  // while for an integer the slot decides between a spin edit and a list. A table row whose slot
  // does not fit its field makes std::get throw bad_variant_access, so the mistake shows at the
  // first load of that page.
  ForEachField<V>(pages, skip, [&](const TStyleControlSpec& s, auto field) {
    const auto& value = values.*field;
    using T = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_same_v<T, bool>) {
      SetCheck(c.*std::get<QCheckBox * C::*>(s.Slot), value);
    } else if constexpr (std::is_same_v<T, TQuad>) {
      const auto& quad = c.*std::get<std::array<TSpinEdit*, 4> C::*>(s.Slot);
      for (std::size_t i = 0; i < quad.size(); ++i) SetSpin(quad[i], value[i]);
    } else if (const auto* spin = std::get_if<TSpinEdit * C::*>(&s.Slot)) {
      SetSpin(c.**spin, value);
    } else {
      SetCombo(c.*std::get<QComboBox * C::*>(s.Slot), value);
    }
  });
}

// The pages' controls into the values.
template <class V>
void ReadFields(const TControls& c, std::span<const TStylePageSpec> pages, V& values, std::uint16_t skip) {
  ForEachField<V>(pages, skip, [&](const TStyleControlSpec& s, auto field) {
    auto& value = values.*field;
    using T = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_same_v<T, bool>) {
      value = (c.*std::get<QCheckBox * C::*>(s.Slot))->isChecked();
    } else if constexpr (std::is_same_v<T, TQuad>) {
      const auto& quad = c.*std::get<std::array<TSpinEdit*, 4> C::*>(s.Slot);
      for (std::size_t i = 0; i < quad.size(); ++i) value[i] = quad[i]->Value();
    } else if (const auto* spin = std::get_if<TSpinEdit * C::*>(&s.Slot)) {
      value = (c.**spin)->Value();
    } else {
      // The index is -1 while nothing is selected, so a list that SetCombo cleared brings -1 into
      // the value struct.
      value = (c.*std::get<QComboBox * C::*>(s.Slot))->currentIndex();
    }
  });
}

// W comes from the argument, so the caller has to pass the concrete widget type: a spin edit
// handed over as QWidget* would not match its slot and would be dropped without a sign. An empty
// slot stores nothing.
template <class W>
void Keep(TControls& c, const TSlot& slot, W* widget) {
  if (const auto* member = std::get_if<W * C::*>(&slot)) c.** member = widget;
}

// Lays a row: its label side and its other controls (several in a box).
void LayRow(QFormLayout* form, const TStyleControlSpec& first, QWidget* label, const std::vector<QWidget*>& fields) {
  // Hidden controls stay children of the page, which keeps them alive, but they enter no layout.
  // They still hold values for loading and reading.
  if (first.Row == R::Hidden) {
    for (QWidget* w : fields) w->hide();
    return;
  }
  QHBoxLayout* box = nullptr;
  if (fields.size() > 1) {
    box = new QHBoxLayout;
    for (QWidget* w : fields) box->addWidget(w);
  }
  // The lead is a QString for a caption and a QWidget pointer for a label. The generic lambda lets
  // both reach the matching addRow overload without a second copy of the choice between box and
  // single field.
  const auto add = [&](auto lead) {
    if (box)
      form->addRow(lead, box);
    else
      form->addRow(lead, fields.front());
  };
  switch (first.Row) {
    case R::Captioned:
      // A missing or empty caption still goes to addRow as an empty string. The field then stays
      // in the field column, where the one-argument addRow would spread it across the form.
      add(first.Caption && *first.Caption ? QString::fromLatin1(first.Caption) : QString());
      break;
    case R::Labelled:
      add(label);
      break;
    case R::Bare:
      if (box)
        form->addRow(box);
      else
        form->addRow(fields.front());
      break;
    case R::Hidden:
      break;
  }
}

}  // namespace

void TFormHSV::BuildPages() {
  TControls& c = *c_;
  const auto pageControl = [this](const char* name, std::span<const TStylePageSpec> pages) {
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QString::fromLatin1(name));
    for (const TStylePageSpec& page : pages) tabs->addTab(BuildPage(page), QString::fromLatin1(page.Caption));
    return tabs;
  };
  c.pageControl2 = pageControl("PageControl2", kAreaPages);
  c.pageControl1 = pageControl("PageControl1", kLinePages);
  // This one has to be assigned last. SpinEditP1Change takes a null pageControl3 to mean that the
  // widgets are still being made and returns before KeepRanges touches the line page's controls.
  c.pageControl3 = pageControl("PageControl3", kNodePages);
  // clicked is sent for the user's clicks and not for setChecked, so loading a rule does not come
  // through here. The relief box writes 0 or 1 into the hidden SpinEdit19, and the change of that
  // spin edit stores the rule.
  connect(c.checkBox1, &QCheckBox::clicked, this, [this](bool on) { c_->spinEdit19->SetValue(on ? 1 : 0); });
  connect(c.checkBox4, &QCheckBox::clicked, this, [this](bool on) { CheckBox4Click(on); });
}

QWidget* TFormHSV::BuildPage(const TStylePageSpec& spec) {
  auto* page = new QWidget;
  page->setObjectName(QString::fromLatin1(spec.Name));
  const std::span<const TStyleControlSpec> controls = spec.Controls;
  // A memo fills its page, so it has to be the first control of its table; whatever followed it in
  // the table would not be built.
  if (controls.front().Kind == K::Memo) {
    auto* memo = new QPlainTextEdit(page);
    memo->setObjectName(QString::fromLatin1(controls.front().Name));
    memo->setReadOnly(true);
    auto* l = new QVBoxLayout(page);
    l->addWidget(memo);
    Keep(*c_, controls.front().Slot, memo);
    return page;
  }
  auto* form = new QFormLayout(page);
  for (std::size_t first = 0; first < controls.size();) {
    // One pass lays one row: the control at first and the kJoin controls directly behind it. Edit3
    // and Button2 make such a row, with Button2 as the label and Edit3 as the single field. The
    // search starts at first + 1, so a row holds at least one control and the loop moves on.
    std::size_t end = first + 1;
    while (end < controls.size() && (controls[end].Flags & kJoin)) ++end;
    QWidget* label = nullptr;
    std::vector<QWidget*> fields;
    for (std::size_t i = first; i < end; ++i) {
      // A Quad returns its four spin edits and the other kinds return one widget. That is why the
      // fields are gathered in a list, and why LayRow puts more than one of them into a box.
      const std::vector<QWidget*> made = BuildControl(page, controls[i]);
      if (controls[i].Flags & kLabelSide)
        label = made.front();
      else
        fields.insert(fields.end(), made.begin(), made.end());
    }
    LayRow(form, controls[first], label, fields);
    first = end;
  }
  return page;
}

TSpinEdit* TFormHSV::MakeSpin(QWidget* parent, const QString& name, const TStyleControlSpec& spec) {
  auto* s = new TSpinEdit(parent);
  s->setObjectName(name);
  // The range is set before the change signal is connected, so that an adjustment of the value to
  // the range cannot run the store handler while the page is being built.
  s->SetRange(spec.Lo, spec.Hi);
  if (spec.OnChange == TOnChange::Common)
    connect(s, &TSpinEdit::Changed, this, [this](std::int32_t) { SpinEditP1Change(); });
  if (spec.Flags & kNoTyping) s->SetTypingAllowed(false);
  if (spec.Flags & kStepFive) s->SetIncrement(5);
  return s;
}

std::vector<QWidget*> TFormHSV::BuildControl(QWidget* page, const TStyleControlSpec& spec) {
  TControls& c = *c_;
  const QString name = QString::fromLatin1(spec.Name), text = QString::fromLatin1(spec.Text);
  QWidget* made = nullptr;
  switch (spec.Kind) {
    case K::Spin: {
      TSpinEdit* s = MakeSpin(page, name, spec);
      Keep(c, spec.Slot, s);
      made = s;
      break;
    }
    case K::Quad: {
      auto& quad = c.*std::get<std::array<TSpinEdit*, 4> C::*>(spec.Slot);
      for (std::size_t i = 0; i < quad.size(); ++i)
        quad[i] = MakeSpin(page, name.arg(spec.Number + static_cast<std::int32_t>(i)), spec);
      return {quad.begin(), quad.end()};
    }
    case K::Combo: {
      auto* box = new QComboBox(page);
      box->setObjectName(name);
      // The items go in before the signal is connected: the first item added to an empty QComboBox
      // becomes the current one and would report a change that no user made.
      for (const char* item : spec.Items) box->addItem(QString::fromLatin1(item));
      if (spec.OnChange == TOnChange::Common)
        connect(box, &QComboBox::currentIndexChanged, this, [this](int) { SpinEditP1Change(); });
      if (spec.OnChange == TOnChange::Style)
        connect(box, &QComboBox::currentIndexChanged, this, [this](int) { ComboBoxChange(); });
      Keep(c, spec.Slot, box);
      made = box;
      break;
    }
    case K::Check: {
      auto* box = new QCheckBox(text, page);
      box->setObjectName(name);
      if (spec.Flags & kChecked) box->setChecked(true);
      if (spec.OnChange == TOnChange::Common)
        connect(box, &QCheckBox::toggled, this, [this](bool) { SpinEditP1Change(); });
      Keep(c, spec.Slot, box);
      made = box;
      break;
    }
    case K::Panel: {
      auto* p = new TColorPanelWidget(page);
      p->setObjectName(name);
      const TColorPanel which = spec.Colour;
      // The panel's enum value is its index, and lowered_ uses the same index. Panel and state
      // therefore belong together without a search.
      panels_[static_cast<std::size_t>(which)] = p;
      connect(p, &TColorPanelWidget::Clicked, this, [this, which] { PanelClick(which); });
      made = p;
      break;
    }
    case K::Edit: {
      auto* edit = new QLineEdit(page);
      edit->setObjectName(name);
      edit->setReadOnly(true);
      Keep(c, spec.Slot, edit);
      made = edit;
      break;
    }
    case K::Button: {
      auto* button = new QPushButton(text, page);
      button->setObjectName(name);
      // Button2 on the area page and Button8 on the symbol page share this handler, which finds
      // the record to change from TypeFeatures.
      connect(button, &QPushButton::clicked, this, [this] { BuildfromSVG1Click(); });
      Keep(c, spec.Slot, button);
      made = button;
      break;
    }
    case K::Label:
    case K::Image: {
      auto* label = spec.Kind == K::Label ? new QLabel(text, page) : new QLabel(page);
      if (spec.Name) label->setObjectName(name);
      if (spec.Kind == K::Image) {
        label->setFixedSize(kPatternCells * kPatternCellWidth, 10);
        // A QLabel sends no click signal, so presses on the pattern cells are caught by
        // eventFilter.
        label->installEventFilter(this);
      }
      Keep(c, spec.Slot, label);
      made = label;
      break;
    }
    case K::Population:
      made = BuildPopulationClasses(page);
      break;
    // BuildPage makes memo pages itself before it gets to this function, so made stays null for
    // this kind.
    case K::Memo:
      break;
  }
  if (spec.ToolTip) made->setToolTip(QString::fromLatin1(spec.ToolTip));
  if (spec.Flags & kDisabled) made->setEnabled(false);
  return {made};
}

// The population classes: a threshold and a text size per class, the
// selected class's size edited by SpinSize laid over its size text.
QWidget* TFormHSV::BuildPopulationClasses(QWidget* page) {
  TControls& c = *c_;
  c.panel11 = new QWidget(page);
  c.panel11->setObjectName(QStringLiteral("Panel11"));
  c.panel11->setFixedSize(kPanel11Width, kPopRowTop + 4 * kPopRowStep + 4);
  QFont small = c.panel11->font();
  small.setPointSize(7);
  // With a width of 210 these are 35 + 27 = 62 and 35 + 127 = 162. A size edit 40 wide ends at
  // 202, inside the panel.
  const int thresholdLeft = (kPanel11Width - 140) / 2 + 27, sizeLeft = (kPanel11Width - 140) / 2 + 127;
  for (int row = 0; row < 4; ++row) {
    // The last class has no upper bound: it takes the places above the threshold of class 2.
    auto* label = new QLabel(QString::fromLatin1(row < 3 ? "Pop <=" : "Pop >"), c.panel11);
    label->move(5, kPopRowStep * row + kPopRowTop + 2);
    auto* threshold = new QLineEdit(c.panel11);
    threshold->setObjectName(QStringLiteral("EditPop%1").arg(row));
    threshold->setToolTip(QStringLiteral("Population <="));
    threshold->setGeometry(thresholdLeft, kPopRowStep * row + kPopRowTop, 100, 20);
    threshold->setFont(small);
    // Digits and "." only, so that formatted numbers can be typed.
    threshold->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), threshold));
    threshold->setProperty("Tag", row);
    threshold->installEventFilter(this);
    auto* size = new QLineEdit(c.panel11);
    size->setObjectName(QStringLiteral("EditPop%1").arg(row + 4));
    size->setGeometry(sizeLeft, kPopRowStep * row + kPopRowTop, 40, 20);
    size->setFont(small);
    size->setReadOnly(true);
    // The size texts only display. A size is changed through SpinSize, which covers the text of
    // the selected class.
    size->setEnabled(false);
    // Entries 0 to 3 hold the thresholds and 4 to 7 the sizes, so the size of class r is entry r +
    // 4. The other population methods use that offset.
    c.editPop[static_cast<std::size_t>(row)] = threshold;
    c.editPop[static_cast<std::size_t>(row + 4)] = size;
    // Enter stores the threshold from here; leaving the edit stores it through eventFilter, with
    // the second argument false. For row 3 StorePopulation returns without storing, since that
    // edit repeats the threshold of class 2.
    connect(threshold, &QLineEdit::returnPressed, this, [this, row] { StorePopulation(row, true); });
  }
  c.spinSize = MakeSpin(c.panel11, QString::fromLatin1(kSpinSize.Name), kSpinSize);
  c.spinSize->setFont(small);
  c.spinSize->resize(39, 16);
  c.spinSize->hide();
  // MakeSpin has already connected the common handler, and Qt calls slots in the order of
  // connection, so the rule is stored before this runs. It keeps the hidden size text equal to
  // SpinSize, and the text is therefore right when another class is selected and the spin edit
  // moves away.
  connect(c.spinSize, &TSpinEdit::Changed, this, [this](std::int32_t value) {
    if (!ptrRuleNodePlacePop1_) return;
    c_->editPop[static_cast<std::size_t>(std::clamp(place_.Row, 0, 3) + 4)]->setText(QString::number(value));
  });
  return c.panel11;
}

// --- Opening and loading --------------------------------------------------------------------

QTabWidget* TFormHSV::PageControl(TTypeFeatures kind) const noexcept {
  switch (kind) {
    case TTypeFeatures::TArea1:
      return c_->pageControl2;
    case TTypeFeatures::TLine1:
      return c_->pageControl1;
    case TTypeFeatures::TNode1:
      return c_->pageControl3;
    case TTypeFeatures::TNone1:
      break;
  }
  return nullptr;
}

// Zoom 3 is entry 0 and zoom 20 entry 17; a zoom outside the strip gives null instead of an index
// past the array.
QToolButton* TFormHSV::ZoomButton(std::int32_t z) const noexcept {
  if (z < kRuleMinZoom || z > kRuleMaxZoom) return nullptr;
  return speedButtons_[static_cast<std::size_t>(z - kRuleMinZoom)];
}

// The map is asked on each call and nothing is kept, so two calls can differ when the map moves in
// between. A method that loads or stores takes the zoom once and passes it on. Without a hook the
// lowest rule zoom is used.
std::int32_t TFormHSV::Zoom() const {
  return EditorZoom(host_.ActiveZoom ? host_.ActiveZoom() : kRuleMinZoom);
}

// Each kind remembers its own group, so changing from a line to an area does not disturb the
// line's choice. PushHisto saves the result with the snapshot.
TeditActif TFormHSV::TabGroup() const noexcept {
  switch (TypeFeatures) {
    case TTypeFeatures::TArea1:
      return editActifArea_;
    case TTypeFeatures::TLine1:
      return editActifLine_;
    default:
      return editActifNode_;
  }
}

// Worked out anew on each call from PtrJosm and StrVal, so both have to belong to the rule being
// shown. Without an entry the result is a default kind.
TLineRuleKind TFormHSV::LineKind() const {
  if (!PtrJosm) return {};
  return LineRuleKind(PtrJosm->TypeKVSpecial.Has(TTypeKVSpecial::typewayboundary), PtrJosm->Idx, StrVal);
}

// The text goes into the Filter of the record itself and replaces what was there; LoadControls
// shows it in the memo later. It therefore needs the record pointers that InitShow sets just
// before the call.
void TFormHSV::InfoText() {
  if (!PtrJosm) return;
  std::string kv, hint;
  if (PtrJosm->IndexAbsolute < FeatureBaseTable.size()) {
    const TFeatureBase& f = FeatureBaseTable[PtrJosm->IndexAbsolute];
    kv = f.KV;
    // From a hint such as "Count: 12" the part after the first colon is kept, here " 12" with its
    // space. A hint without a colon counts as empty, and an entry outside the table leaves both
    // texts empty.
    const std::size_t colon = f.StrHint.find(':');
    hint = colon == std::string::npos ? std::string() : f.StrHint.substr(colon + 1);
  }
  std::string* filter = nullptr;
  int minZoomExtract = 0;
  // InitShow and PopHisto leave at most one of the four pointers set, so at most one of these
  // assignments takes effect and their order does not matter.
  if (ptrRuleArea1_) filter = &ptrRuleArea1_->Filter, minZoomExtract = ptrRuleArea1_->MinZoomExtract;
  if (ptrRuleLine1_) filter = &ptrRuleLine1_->Filter, minZoomExtract = ptrRuleLine1_->MinZoomExtract;
  if (ptrRuleNode1_) filter = &ptrRuleNode1_->Filter, minZoomExtract = ptrRuleNode1_->MinZoomExtract;
  if (ptrRuleNodePlacePop1_)
    filter = &ptrRuleNodePlacePop1_->Filter, minZoomExtract = ptrRuleNodePlacePop1_->MinZoomExtract;
  if (!filter) return;
  std::string text = "Tag : " + kv + "\r\nIndex : " + std::to_string(PtrJosm->Idx) +
                     "\r\nIndex absolute : " + std::to_string(PtrJosm->IndexAbsolute) +
                     "\r\nMin Zoom : " + std::to_string(minZoomExtract) + "\r\n\r\nTotal number " + hint;
  if (text.size() > kFilterCapacity) text.resize(kFilterCapacity);
  *filter = text;
}

// Puts the three kinds back on their default pages and takes the record pointers from PtrJosm. The
// pointers are cleared first, so that at most one is set afterwards; none is set when the entry
// has no record of its kind, and FormUpdate then loads nothing.
void TFormHSV::InitShow() {
  editActifArea_ = TeditActif::AreaLineSymbol;
  editActifLine_ = TeditActif::AreaLineSymbol;
  editActifNode_ = TeditActif::NameLabel;
  c_->pageControl2->setCurrentIndex(kTabSheetArea);
  c_->pageControl1->setCurrentIndex(kTabSheetLine);
  c_->pageControl3->setCurrentIndex(kTabSheetNodeLabel);
  ptrRuleArea1_ = nullptr;
  ptrRuleLine1_ = nullptr;
  ptrRuleNode1_ = nullptr;
  ptrRuleNodePlacePop1_ = nullptr;
  if (!PtrJosm) return;
  switch (TypeFeatures) {
    case TTypeFeatures::TArea1:
      ptrRuleArea1_ = PtrJosm->RuleArea;
      break;
    case TTypeFeatures::TLine1:
      ptrRuleLine1_ = PtrJosm->RuleLine;
      break;
    case TTypeFeatures::TNode1:
      // A population place has its own record type, and placePop_ tells the later code which of
      // the two node pointers counts. The group set here is NameLabel; LoadControls turns it into
      // PopulationPlace when it finds the place record.
      if (PtrJosm->TypeKVSpecial.Has(TTypeKVSpecial::typenodeplacepop)) {
        editActifNode_ = TeditActif::NameLabel;
        placePop_ = true;
        ptrRuleNodePlacePop1_ = PtrJosm->RuleNodePlacePop;
      } else {
        editActifNode_ = TeditActif::AreaLineSymbol;
        placePop_ = false;
        ptrRuleNode1_ = PtrJosm->RuleNode;
      }
      break;
    case TTypeFeatures::TNone1:
      break;
  }
  // Both calls need the switch above to be done: InfoText writes into the record just found, and
  // InitMenus reads placePop_ to decide which node entries to show.
  InfoText();
  InitMenus();
}

void TFormHSV::InitMenus() {
  const bool area = TypeFeatures == TTypeFeatures::TArea1, line = TypeFeatures == TTypeFeatures::TLine1;
  const bool node = TypeFeatures == TTypeFeatures::TNode1;
  // A boundary line offers no name, reference, tunnel or bridge page, so beside the infos it keeps
  // the feature entry alone. Its style list is different as well.
  const bool boundary = line && LineKind().Boundary;
  lineAreaNode1_->setVisible(!(node && placePop_));
  lineAreaNode1_->setText(QString::fromLatin1(area ? "Feature Area" : line ? "Feature Line" : "Symbol Node"));
  name1_->setVisible(!(node && placePop_) && !boundary);
  name1_->setText(QString::fromLatin1(area ? "Label Area" : line ? "Name Line" : "Label Node"));
  populationPlace1_->setVisible(node && placePop_);
  populationPlace1_->setText(QStringLiteral("Place Node"));
  reference1_->setVisible(line && !boundary);
  reference1_->setText(QStringLiteral("Reference Line"));
  tunnel1_->setVisible(line && !boundary);
  bridge1_->setVisible(line && !boundary);
  filters1_->setText(QStringLiteral("Infos"));
  if (line) {
    // Clearing the list and adding the first item both move the current index, which would store
    // the rule with a wrong style, so the signals are blocked. An index means different things in
    // the two lists: item 0 is the pattern for a boundary and the solid line otherwise.
    // LineStyleOfItem is given the boundary flag for this reason.
    const QSignalBlocker block(c_->comboBox2);
    c_->comboBox2->clear();
    if (boundary) {
      for (const char* s : {"Pattern  (P)", "Transparent  (T)", "T + P", "Nothing"})
        c_->comboBox2->addItem(QString::fromLatin1(s));
    } else {
      for (const char* s : {"Solid  (S)", "Pattern  (P)", "S + P", "Transparent  (T)", "T + P"})
        c_->comboBox2->addItem(QString::fromLatin1(s));
    }
  }
}

// True when zoom, kind and record are those of the last load. FormUpdate then leaves the controls
// alone, so a posted zoom event costs nothing if the map has only been moved.
bool TFormHSV::SameRuleAndZoom() const {
  if (oldZoomActif_ != Zoom() || TypeFeatures != lastTypeFeatures_ || !PtrJosm) return false;
  switch (TypeFeatures) {
    case TTypeFeatures::TArea1:
      return ptrRuleArea1_ == PtrJosm->RuleArea;
    case TTypeFeatures::TLine1:
      return ptrRuleLine1_ == PtrJosm->RuleLine;
    case TTypeFeatures::TNode1:
      return placePop_ ? ptrRuleNodePlacePop1_ == PtrJosm->RuleNodePlacePop : ptrRuleNode1_ == PtrJosm->RuleNode;
    case TTypeFeatures::TNone1:
      break;
  }
  return false;
}

// Brings record, controls and strip into line, in that order. Callers pass force when the record
// or the page has changed under the same zoom, as after an undo, because SameRuleAndZoom would see
// no difference and skip the reload.
void TFormHSV::FormUpdate(bool force) {
  if (!PtrJosm) return;
  if (!force && SameRuleAndZoom()) return;
  // An entry without the record of its kind shows nothing, as no entry does.
  const bool record = (TypeFeatures == TTypeFeatures::TArea1 && ptrRuleArea1_) ||
                      (TypeFeatures == TTypeFeatures::TLine1 && ptrRuleLine1_) ||
                      (TypeFeatures == TTypeFeatures::TNode1 && (ptrRuleNode1_ || ptrRuleNodePlacePop1_));
  if (!record) return;
  // The strip shows the zooms from 3 to 20 together, so a new map zoom alone does not make it
  // stale. Another kind does, since a different page control then decides what is drawn.
  if (TypeFeatures != lastTypeFeatures_) previewDirty_ = true;
  lastTypeFeatures_ = TypeFeatures;
  const std::int32_t z = Zoom();
  if (QToolButton* b = ZoomButton(z)) b->setChecked(true);
  oldZoomActif_ = static_cast<std::uint8_t>(z);
  // For zoom 10 this is 14 + 560 - 81 = 493, and the row's centre line at 614 appears 121 pixels
  // below the top of the view. For zoom 3 the result is -67, which the scroll bar limits to its
  // minimum.
  scrollBox1_->verticalScrollBar()->setValue(PreviewScrollPosition(z));
  {
    // Inside this block nothing is written to the record, even if a widget reports a change. The
    // enabling rules and the repaint come after it, when the flag is true again.
    const TLoadingScope loading(loadTerminate_);
    static constexpr std::array<const char*, 3> kCaptions{"  AREA  Zoom : ", "  LINE  Zoom : ", "  NODE  Zoom : "};
    // TypeFeatures itself is the index into the captions, so their order has to follow the enum.
    // TNone1 does not get this far, because it fails the record test above.
    setWindowTitle(QString::fromLatin1(kCaptions[static_cast<std::size_t>(TypeFeatures)]) + QString::number(z));
    panel2_->setText(QString::fromStdString(StrKey));
    panel3_->setText(QString::fromStdString(StrVal));
    for (TTypeFeatures k : {TTypeFeatures::TArea1, TTypeFeatures::TLine1, TTypeFeatures::TNode1})
      PageControl(k)->setVisible(k == TypeFeatures);
    LoadControls();
    // A newly loaded record has no chosen colour panel. Until one is clicked UpdateColorOSM finds
    // no target, so a colour meant for the rule shown before cannot land in this one.
    lowered_.fill(false);
    for (TColorPanelWidget* p : panels_)
      if (p) p->SetLowered(false);
    ++loads_;
  }
  UpdateAreaLineNode();
  Image1Paint();
}

void TFormHSV::LoadControls() {
  TControls& c = *c_;
  const std::int32_t z = Zoom();
  // Puts the conditions of a filter on lines of their own: " or " in upper or lower case first
  // becomes ";", and the text is then split there, so "a or b;c" gives three lines. The record's
  // text is not changed.
  const auto memoText = [](QPlainTextEdit* memo, const std::string& filter) {
    QString text = QString::fromStdString(filter);
    text.replace(QRegularExpression(QStringLiteral(" or "), QRegularExpression::CaseInsensitiveOption),
                 QStringLiteral(";"));
    memo->setPlainText(text.split(QLatin1Char(';')).join(QLatin1Char('\n')));
  };
  if (TypeFeatures == TTypeFeatures::TArea1 && ptrRuleArea1_) {
    area_ = LoadArea(*ptrRuleArea1_, z);
    LoadFields(c, kAreaPages, area_, 0);
    SetCheck(c.checkBox1, area_.Relief == 1);
    c.edit3->setText(QString::fromStdString(SymbolName(area_.ImageIndex)));
    c.label29->setText(QString::fromLatin1(AreaContourCaption(area_.StyleItem)));
    memoText(c.memo5, ptrRuleArea1_->Filter);
    DrawPatternCells();
  } else if (TypeFeatures == TTypeFeatures::TLine1 && ptrRuleLine1_) {
    const TLineRuleKind kind = LineKind();
    // Runs before LoadLine, so that whatever it changes in the record is already in the values
    // that are shown.
    ApplyWaterwayRule(*ptrRuleLine1_, z, kind);
    memoText(c.memo1, ptrRuleLine1_->Filter);
    line_ = LoadLine(*ptrRuleLine1_, z, kind);
    LoadFields(c, kLinePages, line_, 0);
    // With a fixed brush the list shows item 0, "Square", whatever the record holds.
    if (kind.FixedBrush) SetCombo(c.comboBox12, 0);
  } else if (TypeFeatures == TTypeFeatures::TNode1) {
    const bool place = ptrRuleNodePlacePop1_ != nullptr;
    // A place has no label page and a plain node has no place page. The two lines after these
    // translate a remembered group of the other sort, so that the page opened later exists for
    // this record.
    c.pageControl3->setTabVisible(kTabSheetPop, place);
    c.pageControl3->setTabVisible(kTabSheetNodeLabel, !place);
    if (place && editActifNode_ == TeditActif::NameLabel) editActifNode_ = TeditActif::PopulationPlace;
    if (!place && editActifNode_ == TeditActif::PopulationPlace) editActifNode_ = TeditActif::NameLabel;
    place_.Shown = editActifNode_ == TeditActif::PopulationPlace;
    if (place) {
      // Has to come before LoadPlace: it selects class 0 in place_, and LoadPlace is given place_
      // to know which class to read.
      InitPopulationEdits();
      node_ = LoadPlace(*ptrRuleNodePlacePop1_, z, place_);
      memoText(c.memo3, ptrRuleNodePlacePop1_->Filter);
    } else if (ptrRuleNode1_) {
      node_ = LoadNode(*ptrRuleNode1_, z);
      memoText(c.memo3, ptrRuleNode1_->Filter);
    }
    c.editPngName->setText(QString::fromStdString(SymbolName(node_.ImageIndex)));
    c.editSizePng->setText(QString::fromStdString(SymbolSizeText(node_.ImageIndex)));
    // The place page is shown only for a place record.
    LoadFields(c, kNodePages, node_, place_.Shown ? kNodeLabelOnly : kPlaceOnly);
  }
  SetPanelColors();
  // The loads above block the signals, so no change handler has applied the ranges or enabled the
  // bridge centre line's controls. They are brought up to date here.
  KeepRanges();
}

// The threshold of a class as its edit shows it (class 3 after "> ").
void TFormHSV::ShowThreshold(std::size_t row) {
  // Needs a place record. The last row has no threshold of its own and repeats that of class 2:
  // thresholds 100, 200 and 300 stand for up to 100, up to 200, up to 300 and above 300. A change
  // to class 2 therefore has to refresh row 3 too.
  const auto& classes = ptrRuleNodePlacePop1_->Pop[ZoomSlot(Zoom())];
  const QString text = QString::fromStdString(FormatThreshold(row < 3 ? classes[row].Pop : classes[2].Pop));
  QLineEdit* threshold = c_->editPop[row];
  const QSignalBlocker block(threshold);
  threshold->setText(row < 3 ? text : QStringLiteral("> ") + text);
  if (row < 3) threshold->setToolTip(QStringLiteral("Population <= ") + text);
}

// Lays SpinSize over the size text of the selected class, which it hides.
void TFormHSV::PlaceSpinSize() {
  TControls& c = *c_;
  const auto row = static_cast<std::size_t>(std::clamp(place_.Row, 0, 3));
  for (std::size_t r = 0; r < 4; ++r) c.editPop[r + 4]->setVisible(!place_.UsePopulation || r != row);
  QLineEdit* size = c.editPop[row + 4];
  // SpinSize is 16 high and the size edit 20, so it sits 2 pixels lower than the edit it covers.
  // With row 2 selected that edit is editPop[6], hidden just above.
  c.spinSize->move(size->x(), size->y() + (size->height() - c.spinSize->height()) / 2);
  SetSpin(c.spinSize, ptrRuleNodePlacePop1_->Pop[ZoomSlot(Zoom())][row].Size);
  c.spinSize->setVisible(place_.UsePopulation);
  c.spinSize->raise();
}

void TFormHSV::HighlightThreshold(std::int32_t row, bool on) {
  if (row < 0 || row > 3) return;
  c_->editPop[static_cast<std::size_t>(row)]->setStyleSheet(on ? QStringLiteral("background: palette(highlight)")
                                                               : QString());
}

void TFormHSV::InitPopulationEdits() {
  if (!ptrRuleNodePlacePop1_) return;
  TControls& c = *c_;
  const auto& classes = ptrRuleNodePlacePop1_->Pop[ZoomSlot(Zoom())];
  for (std::size_t row = 0; row < 4; ++row) {
    ShowThreshold(row);
    QLineEdit* threshold = c.editPop[row];
    // Row 3 cannot be typed into, since its number is the threshold of class 2 and is changed
    // there.
    threshold->setReadOnly(row == 3);
    threshold->setEnabled(place_.UsePopulation);
    HighlightThreshold(static_cast<std::int32_t>(row), false);
    c.editPop[row + 4]->setText(QString::number(classes[row].Size));
    c.editPop[row + 4]->setEnabled(false);
  }
  // Class 0 is selected.
  place_.Row = 0;
  if (place_.UsePopulation) HighlightThreshold(0, true);
  PlaceSpinSize();
}

// Moves the selection to another class of the current zoom. The settings of the class go into
// node_ and from there to the panels, edits and SpinSize. The helpers block the signals, so
// selecting a class neither stores anything nor leaves an undo step; without population settings
// the call does nothing.
void TFormHSV::Edit2Click(std::int32_t row) {
  if (!ptrRuleNodePlacePop1_ || !place_.UsePopulation || row < 0 || row > 3) return;
  TControls& c = *c_;
  HighlightThreshold(place_.Row, false);
  place_.Row = row;
  const auto& cls = ptrRuleNodePlacePop1_->Pop[ZoomSlot(Zoom())][static_cast<std::size_t>(row)];
  // The class's settings are shown, not stored again.
  node_.Label = cls.FontColor;
  node_.HaloColor = cls.HaloColor;
  // The limits here and for the size below are the ranges of SpinEdit26 and SpinSize, so node_
  // holds what those controls can show.
  node_.Halo = KeepInRange(cls.HaloSize, 0, 3);
  // The record counts font styles from 1 and the list from 0, so FontStyle 4 becomes item 3. A
  // number outside the known styles gives -1, which leaves the list without a selection.
  node_.StyleItem = cls.FontStyle >= 1 && cls.FontStyle <= kFontStyleCount ? cls.FontStyle - 1 : -1;
  node_.ClassSize = KeepInRange(cls.Size, 3, 25);
  SetPanelColors();
  SetSpin(c.spinEdit26, node_.Halo);
  SetCombo(c.comboBox14, node_.StyleItem);
  HighlightThreshold(row, true);
  PlaceSpinSize();
  // The threshold of row 3 is read-only, so the size is the one number the user can change there
  // and gets the focus.
  if (row == 3) c.spinSize->setFocus();
}

bool TFormHSV::StorePopulation(std::int32_t row, bool enter) {
  if (!ptrRuleNodePlacePop1_ || !loadTerminate_ || row < 0 || row > 2 || storingPopulation_) return true;
  // Guards against coming back in: the message box below takes the focus from the edit, which
  // sends FocusOut, and eventFilter would then store and warn a second time. Such a nested call
  // returns true without doing anything.
  storingPopulation_ = true;
  QLineEdit* edit = c_->editPop[static_cast<std::size_t>(row)];
  // An emptied edit counts as the threshold 0. It still goes through the check below like a typed
  // number.
  if (edit->text().isEmpty()) edit->setText(QStringLiteral("0"));
  const bool valid = StorePopulationThreshold(*ptrRuleNodePlacePop1_, Zoom(), row, edit->text().toStdString());
  // Valid: the value reformatted (class 2 also shown after "> "); invalid: the stored value again.
  ShowThreshold(static_cast<std::size_t>(row));
  if (row == 2) ShowThreshold(3);
  if (valid) {
    // The place marks are reset after Enter, and only when the host says that the map is not
    // showing the globe. Leaving the edit just redraws.
    if (enter && host_.Globe && !host_.Globe() && host_.ResetPlaceMarks) host_.ResetPlaceMarks();
    if (host_.Redraw) host_.Redraw();
  } else {
    Message(QStringLiteral("Warning"), QString::fromLatin1(kThresholdWarning));
    // After Enter the edit still has the focus. When the user was leaving it, the focus is brought
    // back so that the number can be corrected.
    if (!enter) edit->setFocus();
  }
  storingPopulation_ = false;
  return valid;
}

void TFormHSV::CheckBox4Click(bool on) {
  // Leaves when the setting is already in force, so the stores and the change of focus below
  // happen for real switches.
  if (on == place_.UsePopulation) return;
  TControls& c = *c_;
  // Set before the calls below, which depend on it: Edit2Click returns at once while it is false,
  // and PlaceSpinSize shows or hides SpinSize by it.
  place_.UsePopulation = on;
  populationPlace1_->setVisible(on);
  c.label28->setEnabled(!on);
  c.spinEdit16->setEnabled(!on);
  for (std::size_t row = 0; row < 4; ++row) c.editPop[row]->setEnabled(on);
  if (on) {
    Edit2Click(place_.Row);
    c.spinSize->setFocus();
  } else {
    // One size text may still be hidden under SpinSize, so the four are shown again before the
    // spin edit disappears.
    for (std::size_t row = 4; row < 8; ++row) c.editPop[row]->show();
    HighlightThreshold(place_.Row, false);
    c.spinEdit16->setFocus();
    c.spinSize->hide();
  }
  // Loads the controls from the record under the new setting, which also selects class 0 again.
  // The store that follows writes these loaded values and passes false, so switching leaves no
  // undo step.
  FormUpdate(true);
  if (loadTerminate_) {
    StoreZoom(Zoom(), false);
    UpdateAreaLineNode();
    previewDirty_ = true;
    Image1Paint();
  }
  if (host_.Redraw) host_.Redraw();
}

// Copies the colours of the three value structs to the panels, whichever kind is shown. The label
// page and the place page have panels of their own but share two colours in node_, so both pairs
// are set from the same fields.
void TFormHSV::SetPanelColors() {
  const auto set = [this](TColorPanel p, const TRgbQuad& c) {
    if (TColorPanelWidget* w = Panel(p)) w->SetColor(PanelColor(c));
  };
  set(TColorPanel::AreaCoulFill, area_.Fill);
  set(TColorPanel::AreaCoulLabel, area_.Label);
  set(TColorPanel::AreaHaloLabel, area_.Halo);
  set(TColorPanel::LineCoulSolid, line_.Fill);
  set(TColorPanel::LineCoulPattern, line_.Dot);
  set(TColorPanel::LineCoulRef, line_.Ref);
  set(TColorPanel::LineCoulFontRef, line_.FontRef);
  set(TColorPanel::LineCoulName, line_.Name);
  set(TColorPanel::LineHaloName, line_.Halo);
  set(TColorPanel::CoulTunnelCasing, line_.TunnelCasingColor);
  set(TColorPanel::BridgeColorLineCenter, line_.BridgeCenter);
  set(TColorPanel::ColorBridge, line_.Bridge);
  set(TColorPanel::NodeCoulLabel, node_.Label);
  set(TColorPanel::PlaceCoulLabel, node_.Label);
  set(TColorPanel::NodeCoulHalo, node_.HaloColor);
  set(TColorPanel::PlaceCoulHalo, node_.HaloColor);
}

// The flag in lowered_ and the bevel of the widget change together here; the flag is set even if
// the panel has no widget.
void TFormHSV::RaisePanels(std::initializer_list<TColorPanel> panels) {
  for (TColorPanel p : panels) {
    lowered_[static_cast<std::size_t>(p)] = false;
    if (TColorPanelWidget* w = Panel(p)) w->SetLowered(false);
  }
}

// The controls' values into the value structs (the colour fields stay as they are).
void TFormHSV::ReadControls() {
  const TControls& c = *c_;
  switch (TypeFeatures) {
    case TTypeFeatures::TArea1:
      ReadFields(c, kAreaPages, area_, kShownOnly);
      break;
    case TTypeFeatures::TLine1:
      ReadFields(c, kLinePages, line_, kShownOnly);
      break;
    case TTypeFeatures::TNode1:
      // MinZoomLabel, StyleItem, FontSize and Halo each have a widget on the label page and one on
      // the place page. The widget on the page not in use holds an old number and must not be
      // read, so its flag is added to the skipped ones.
      ReadFields(c, kNodePages, node_, kShownOnly | (place_.Shown ? kNodeLabelOnly : kPlaceOnly));
      // The selected class's size, shown by the population classes.
      if (place_.Shown) node_.ClassSize = c.spinSize->Value();
      break;
    case TTypeFeatures::TNone1:
      break;
  }
}

// --- Storing ------------------------------------------------------------------------------------

void TFormHSV::StoreZoom(std::int32_t z, bool stock) {
  if (!PtrJosm) return;
  z = EditorZoom(z);
  dialog_.Model().CoulRGB = dialog_.Model().MakeTrackBarRGB();
  const bool record = ptrRuleArea1_ || ptrRuleLine1_ || ptrRuleNode1_ || ptrRuleNodePlacePop1_;
  if (!record) return;
  // The snapshot copies the record, so it has to be taken before the store functions below write
  // to it. Reading the controls afterwards changes the value structs only.
  if (stock) PushHisto();
  ReadControls();
  switch (TypeFeatures) {
    case TTypeFeatures::TArea1:
      if (!ptrRuleArea1_) return;
      c_->label29->setText(QString::fromLatin1(AreaContourCaption(area_.StyleItem)));
      StoreArea(area_, *ptrRuleArea1_, z);
      // The cells are drawn from area_.Pattern, which ReadControls has just refreshed, so the
      // picture follows an edit of the four numbers.
      DrawPatternCells();
      break;
    case TTypeFeatures::TLine1:
      if (!ptrRuleLine1_) return;
      StoreLine(line_, *ptrRuleLine1_, z, LineKind());
      break;
    case TTypeFeatures::TNode1:
      if (ptrRuleNodePlacePop1_) {
        // While classes are in use the size belongs to the selected class of this zoom and is
        // written here. The value comes from SpinSize, whose range of 3 to 25 fits the byte.
        if (place_.Shown && place_.UsePopulation)
          ptrRuleNodePlacePop1_->Pop[ZoomSlot(z)][static_cast<std::size_t>(std::clamp(place_.Row, 0, 3))].Size =
              static_cast<std::uint8_t>(node_.ClassSize);
        StorePlace(node_, *ptrRuleNodePlacePop1_, z, place_);
      } else if (ptrRuleNode1_) {
        StoreNode(node_, *ptrRuleNode1_, z);
      }
      c_->editPngName->setText(QString::fromStdString(SymbolName(node_.ImageIndex)));
      c_->editSizePng->setText(QString::fromStdString(SymbolSizeText(node_.ImageIndex)));
      break;
    case TTypeFeatures::TNone1:
      return;
  }
  ++stores_;
  // The marks are reset before the redraw, so that the drawing finds the places and labels of the
  // loaded tiles unmarked.
  if (host_.ResetPlaceMarks) host_.ResetPlaceMarks();
  if (host_.Redraw) host_.Redraw();
}

// The ranges the line pages keep, whatever the kind and also while loading
// (the loaded values' changes run it too): widths and casing percent within
// their ranges, dash patterns that are not all zero, the bridge centre line's
// controls enabled with it. Shown only: nothing is stored here.
void TFormHSV::KeepRanges() {
  TControls& c = *c_;
  // A scratch struct takes the numbers from the widgets, so line_ keeps its values until a store
  // reads the controls. Fields that are not copied stay at their defaults and are not looked at
  // afterwards.
  TLineValues kept;
  kept.WidthSolid = c.widthSolid->Value();
  kept.CasingPercent = c.casingBlend->Value();
  for (std::size_t i = 0; i < 4; ++i) {
    kept.Pattern[i] = c.p[i]->Value();
    kept.TunnelPattern[i] = c.tunnelP[i]->Value();
  }
  KeepLineRanges(kept);
  // SetSpin blocks the signals. With plain SetValue a corrected number would run SpinEditP1Change,
  // and through it this method, again.
  SetSpin(c.widthSolid, kept.WidthSolid);
  SetSpin(c.casingBlend, kept.CasingPercent);
  for (std::size_t i = 0; i < 4; ++i) {
    SetSpin(c.p[i], kept.Pattern[i]);
    SetSpin(c.tunnelP[i], kept.TunnelPattern[i]);
  }
  // Colour, caption and width of the bridge's centre line make sense only while that line is
  // switched on, so the three follow the check box.
  const bool centre = c.bridgeLineCenter->isChecked();
  for (QWidget* w :
       std::initializer_list<QWidget*>{Panel(TColorPanel::BridgeColorLineCenter), c.label23, c.bridgeWidth})
    w->setEnabled(centre);
}

// The common end of the controls' change signals. Ranges come first, so that the values stored are
// legal; then follow the store with its snapshot, the enabling rules and the width limits. The
// strip is painted last, when the record has its final values.
void TFormHSV::SpinEditP1Change() {
  if (!c_->pageControl3) return;  // still building
  TControls& c = *c_;
  KeepRanges();
  // During a load the method stops here: the ranges have been kept, but nothing is stored and no
  // snapshot is taken.
  if (!loadTerminate_ || !PtrJosm) return;
  const std::int32_t z = Zoom();
  StoreZoom(z, true);
  UpdateAreaLineNode();
  if (TypeFeatures == TTypeFeatures::TLine1 && ptrRuleLine1_) {
    // The signals are not blocked here, so setting the third number of the pattern back to 1 runs
    // this handler again and the correction is stored as well.
    if (LineKind().FixedBrush) c.p[2]->SetValue(1);
    ApplyLineWidthLimits(z);
  }
  previewDirty_ = true;
  Image1Paint();
}

// Caps the solid and the dotted width twice: by the rule's own maximum in SpinEdit4, then, for
// certain rules, by the width of the line next to it in the rendering order.
void TFormHSV::ApplyLineWidthLimits(std::int32_t z) {
  TControls& c = *c_;
  const TLineRuleKind kind = LineKind();
  // Works on a copy of the values just read and answers whether something had to be lowered. The
  // new widths go through the spin edits, whose handler stores them and comes back to this method;
  // by then they are within the limit, which ends the recursion.
  const auto lower = [&](std::int32_t limit) {
    ReadControls();
    TLineValues v = line_;
    if (!CapLineWidths(v, ptrRuleLine1_->GraphStyle[ZoomSlot(z)], limit, kind)) return false;
    // Each lowered width goes through its spin edit's change and is stored.
    if (v.WidthSolid != c.widthSolid->Value()) c.widthSolid->SetValue(v.WidthSolid);
    if (v.WidthDot != c.widthDot->Value()) c.widthDot->SetValue(v.WidthDot);
    return true;
  };
  lower(c.spinEdit4->Value());
  // The second limit comes from the line one position earlier in the rendering order. Without the
  // hook, or for a rule that has no such limit, the rule's own maximum is the last word.
  if (!PtrJosm || !HasNeighbourWidthLimit(PtrJosm->Idx, PtrJosm->Ordre) || !host_.SearchRuleLine) return;
  const TJosm* neighbour = host_.SearchRuleLine(static_cast<int>(PtrJosm->Ordre) - 1);
  if (!neighbour || !neighbour->RuleLine || !ptrRuleLine1_) return;
  // The user gets a message for this limit, because the neighbour's width is not visible on the
  // page and the number would seem to change by itself.
  if (lower(neighbour->RuleLine->WidthSize[ZoomSlot(z)]))
    Message(QString(), QString::fromStdString(NeighbourWidthMessage(neighbour->StrKVOldTavra)));
}

// Another style can mean other colours, so the colour panels listed are raised first. A panel left
// lowered would still receive the next colour from the dialog.
void TFormHSV::ComboBoxChange() {
  RaisePanels({TColorPanel::LineCoulSolid, TColorPanel::LineCoulPattern, TColorPanel::AreaCoulFill,
               TColorPanel::LineCoulRef, TColorPanel::LineCoulName, TColorPanel::LineHaloName,
               TColorPanel::AreaCoulLabel, TColorPanel::NodeCoulLabel, TColorPanel::PlaceCoulLabel});
  SpinEditP1Change();
}

// --- Enabling and pages -------------------------------------------------------------------------

void TFormHSV::UpdateAreaLineNode() {
  if (TypeFeatures == TTypeFeatures::TArea1) AreaChange();
  if (TypeFeatures == TTypeFeatures::TLine1) LineChange();
}

void TFormHSV::AreaChange() {
  TControls& c = *c_;
  const std::int32_t item = c.comboBox1->currentIndex();
  // The item is taken from the list itself, not from area_, so the answer is right even before a
  // change has been stored.
  const TAreaEnabling e = AreaEnabling(item);
  Enable({c.label34, c.image2, c.spinEditA[0], c.spinEditA[1], c.spinEditA[2], c.spinEditA[3]}, e.Pattern);
  Enable({c.label4, c.label29, c.spinEdit3, c.spinEdit17}, e.Contour);
  Enable({c.button2, c.edit3}, e.Symbol);
  c.label29->setText(QString::fromLatin1(AreaContourCaption(item)));
}

void TFormHSV::LineChange() {
  TControls& c = *c_;
  // LineEnabling judges line_, so the controls are read into it first; a call after a mere change
  // of page would otherwise use older values.
  ReadControls();
  const TLineEnabling e = LineEnabling(line_, LineKind());
  Enable({c.label3, c.label17, c.widthSolid, c.casingBlend, c.spinEdit2, Panel(TColorPanel::LineCoulSolid)}, e.Solid);
  Enable({c.label13, c.p[3], c.widthDot, Panel(TColorPanel::LineCoulPattern)}, e.Pattern);
  Enable({c.p[0], c.p[1], c.p[2]}, e.FirstDashes);
  Enable({c.label22, c.comboBox12}, e.Brush);
  // Has to follow the call with e.Solid: these three widgets are in that list too, and an answer
  // other than Unchanged given here overrides the earlier one.
  Enable({c.casingBlend, c.spinEdit2, c.label17}, e.Casing);
  // An unset ShowCasing leaves the row as it is. When set, it shows either the percent and size
  // edits or the list ComboBox13; they share one row and take turns.
  if (e.ShowCasing) {
    c.casingBlend->setVisible(*e.ShowCasing);
    c.spinEdit2->setVisible(*e.ShowCasing);
    c.comboBox13->setVisible(!*e.ShowCasing);
  }
  if (e.CasingCaption) c.label17->setText(QString::fromLatin1(e.CasingCaption));
}

// Remembers the group for the current kind, then opens its page. A group the kind has no page for,
// such as Tunnel for an area, is dropped, and the page already open is shown again.
void TFormHSV::ShowTabGroup(TeditActif group) {
  switch (TypeFeatures) {
    case TTypeFeatures::TArea1:
      if (group == TeditActif::AreaLineSymbol || group == TeditActif::NameLabel || group == TeditActif::Infos)
        editActifArea_ = group;
      break;
    case TTypeFeatures::TLine1:
      if (group != TeditActif::PopulationPlace) editActifLine_ = group;
      break;
    case TTypeFeatures::TNode1:
      if (group != TeditActif::Reference && group != TeditActif::Tunnel && group != TeditActif::Bridge)
        editActifNode_ = group;
      break;
    case TTypeFeatures::TNone1:
      break;
  }
  ShowEditPage();
  // The node's label controls differ between the label and the place page.
  if (TypeFeatures == TTypeFeatures::TNode1) FormUpdate(true);
}

// Leaves a single tab of the kind's page control visible, the one that matches the remembered
// group. The user moves between pages through the View menu.
void TFormHSV::ShowEditPage() {
  QTabWidget* pages = PageControl(TypeFeatures);
  if (!pages) return;
  int shown = 0;
  switch (TypeFeatures) {
    case TTypeFeatures::TArea1:
      shown = editActifArea_ == TeditActif::NameLabel ? kTabSheetAreaName
              : editActifArea_ == TeditActif::Infos   ? kTabSheetAreaFilter
                                                      : kTabSheetArea;
      break;
    case TTypeFeatures::TLine1: {
      // Indexed by the group. kTabSheetLine stands in the table twice, so that the group without a
      // line page still gives a valid tab.
      static constexpr std::array<int, 7> kTabs{kTabSheetLine,   kTabSheetLineName, kTabSheetLineRef,   kTabSheetTunnel,
                                                kTabSheetBridge, kTabSheetLine,     kTabSheetLineFilter};
      shown = kTabs[static_cast<std::size_t>(editActifLine_)];
      break;
    }
    case TTypeFeatures::TNode1:
      shown = editActifNode_ == TeditActif::AreaLineSymbol    ? kTabSheetNodeSymbol
              : editActifNode_ == TeditActif::PopulationPlace ? kTabSheetPop
              : editActifNode_ == TeditActif::Infos           ? kTabSheetNodeFilter
                                                              : kTabSheetNodeLabel;
      break;
    case TTypeFeatures::TNone1:
      return;
  }
  {
    // Hiding tabs can move the current index several times. With the signals blocked
    // PageControl1Change does not run for those passing states; it is called once below for the
    // final page.
    const QSignalBlocker block(pages);
    for (int i = 0; i < pages->count(); ++i) pages->setTabVisible(i, i == shown);
    pages->setCurrentIndex(shown);
  }
  PageControl1Change();
}

// Serves the three page controls, not just the first. The visible tab decides what the strip
// draws, so a change of page makes the strip stale even though the record is the same.
void TFormHSV::PageControl1Change() {
  UpdateAreaLineNode();
  previewDirty_ = true;
  Image1Paint();
}

TPreviewTab TFormHSV::VisibleTab() const {
  QTabWidget* pages = PageControl(TypeFeatures);
  // Without a page control the tab is -1, which the branches below turn into Infos.
  const int tab = pages ? pages->currentIndex() : -1;
  switch (TypeFeatures) {
    case TTypeFeatures::TArea1:
      return tab == kTabSheetArea       ? TPreviewTab::FeatureArea
             : tab == kTabSheetAreaName ? TPreviewTab::LabelArea
                                        : TPreviewTab::Infos;
    case TTypeFeatures::TLine1: {
      // In the order of LineTab, where the name page comes before the reference page. TPreviewTab
      // has these two the other way round, so a plain offset would show the wrong sample.
      static constexpr std::array<TPreviewTab, 6> kTabs{TPreviewTab::FeatureLine,   TPreviewTab::NameLine,
                                                        TPreviewTab::ReferenceLine, TPreviewTab::Tunnel,
                                                        TPreviewTab::Bridge,        TPreviewTab::Infos};
      return tab >= 0 && tab < 6 ? kTabs[static_cast<std::size_t>(tab)] : TPreviewTab::Infos;
    }
    case TTypeFeatures::TNode1:
      return tab == kTabSheetNodeSymbol  ? TPreviewTab::SymbolNode
             : tab == kTabSheetNodeLabel ? TPreviewTab::LabelNode
             : tab == kTabSheetPop       ? TPreviewTab::PlaceNode
                                         : TPreviewTab::Infos;
    case TTypeFeatures::TNone1:
      break;
  }
  return TPreviewTab::Infos;
}

// --- Preview ---------------------------------------------------------------------------------------

void TFormHSV::Image1Paint() {
  if (!previewDirty_) return;
  previewDirty_ = false;
  TPreviewRule rule;
  rule.Tab = VisibleTab();
  rule.StrVal = StrVal;
  // The reference text colour comes from the editor's own values, while the other settings are
  // read from the record by the painter.
  rule.FontRef = line_.FontRef;
  if (PtrJosm) {
    switch (TypeFeatures) {
      case TTypeFeatures::TArea1:
        rule.Area = ptrRuleArea1_;
        break;
      case TTypeFeatures::TLine1:
        rule.Line = ptrRuleLine1_;
        break;
      case TTypeFeatures::TNode1:
        // At most one of these two pointers is set, so a place reaches the painter as Place alone
        // and is not drawn as a plain node too.
        rule.Node = ptrRuleNode1_;
        rule.Place = ptrRuleNodePlacePop1_;
        break;
      case TTypeFeatures::TNone1:
        break;
    }
  }
  preview_.PaintPreview(rule);
  // The block's first row is the bottom of the picture: shown flipped.
  previewImage_ = QImage(kPreviewWidth, kPreviewHeight, QImage::Format_RGB32);
  for (std::int32_t y = 0; y < kPreviewHeight; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(previewImage_.scanLine(y));
    // Format_RGB32 expects 0xFF in the top byte, while the strip's colours, like its background
    // 0x00F1EEE8, have 0 there.
    for (std::int32_t x = 0; x < kPreviewWidth; ++x) row[x] = 0xFF000000u | preview_.At(x, y);
  }
  image1_->setPixmap(QPixmap::fromImage(previewImage_));
  ++previewPaints_;
}

// A zoom button changes the map's scale and nothing in the editor. The controls follow when
// FormUpdate next runs and finds another zoom.
void TFormHSV::SpeedButtonClick(std::int32_t z) {
  if (host_.SetScale) host_.SetScale(ZoomButtonScale(z));
  if (host_.Redraw) host_.Redraw();
}

void TFormHSV::DrawPatternCells() {
  QImage cells(kPatternCells * kPatternCellWidth, 10, QImage::Format_RGB32);
  cells.fill(Qt::white);
  // Cell i starts at x = 6 * i with a line at its left edge, followed by five pixels inside; the
  // rows 0 and 9 close it at top and bottom. The left lines of cells 0, 8, 16 and 24 are grey and
  // divide the 32 cells among the four numbers of the pattern.
  for (int i = 0; i < kPatternCells; ++i) {
    const int left = kPatternCellWidth * i;
    for (int y = 0; y < 10; ++y)
      for (int x = left; x <= left + kPatternCellWidth; ++x)
        if (x < cells.width() && (y == 0 || y == 9 || x == left))
          cells.setPixel(x, y, (i % 8 == 0 && x == left) ? 0xFF808080u : 0xFF000000u);
    // A cell that is not set stays white inside. A set one is filled from left + 1 to left + 5 and
    // from y 1 to 8, so its border is left alone.
    if (!PatternCellSet(area_.Pattern, i)) continue;
    for (int y = 1; y < 9; ++y)
      for (int x = left + 1; x < left + kPatternCellWidth; ++x) cells.setPixel(x, y, 0xFF000000u);
  }
  c_->image2->setPixmap(QPixmap::fromImage(cells));
}

// --- Colours, symbols and undo -----------------------------------------------------------------

TRgbQuad* TFormHSV::ColorField(TColorPanel p) noexcept {
  switch (p) {
    case TColorPanel::AreaCoulFill:
      return &area_.Fill;
    case TColorPanel::AreaCoulLabel:
      return &area_.Label;
    case TColorPanel::AreaHaloLabel:
      return &area_.Halo;
    case TColorPanel::LineCoulSolid:
      return &line_.Fill;
    case TColorPanel::LineCoulPattern:
      return &line_.Dot;
    case TColorPanel::LineCoulRef:
      return &line_.Ref;
    case TColorPanel::LineCoulFontRef:
      return &line_.FontRef;
    case TColorPanel::LineCoulName:
      return &line_.Name;
    case TColorPanel::LineHaloName:
      return &line_.Halo;
    case TColorPanel::CoulTunnelCasing:
      return &line_.TunnelCasingColor;
    case TColorPanel::BridgeColorLineCenter:
      return &line_.BridgeCenter;
    case TColorPanel::ColorBridge:
      return &line_.Bridge;
    case TColorPanel::NodeCoulLabel:
    case TColorPanel::PlaceCoulLabel:
      return &node_.Label;
    case TColorPanel::NodeCoulHalo:
    case TColorPanel::PlaceCoulHalo:
      return &node_.HaloColor;
  }
  return nullptr;
}

// Lowers the panel, hands its colour to the dialog and waits for the dialog to end. While it is
// open, colours come back through UpdateColorOSM and go to the panel lowered here.
void TFormHSV::PanelClick(TColorPanel p) {
  if (!PtrJosm || !(ptrRuleArea1_ || ptrRuleLine1_ || ptrRuleNode1_ || ptrRuleNodePlacePop1_)) return;
  // The raising comes before the lowering, so that UpdateColorOSM, which takes the first lowered
  // panel it finds, does not pick an earlier choice.
  for (TColorPanel other : PanelsRaisedBy(p)) RaisePanels({other});
  lowered_[static_cast<std::size_t>(p)] = true;
  if (TColorPanelWidget* w = Panel(p)) w->SetLowered(true);
  dialog_.Model().UpdateTavra = false;
  dialog_.Model().CoulRGB = *ColorField(p);
  dialog_.UpdateTrackBarRGB();
  // One snapshot covers the whole stay in the dialog, however many colours are tried. It has to be
  // taken before the dialog opens, while the record still has the old colour.
  PushHisto();
  // The map is enabled again however the dialog ends.
  struct TMapEnabler {
    TStyleEditorHost& host;
    ~TMapEnabler() {
      if (host.EnableMap) host.EnableMap(true);
    }
  } enabler{host_};
  if (host_.EnableMap) host_.EnableMap(false);
  // Colours tried in the dialog are already in the record, so cancelling takes the snapshot from
  // above and puts it back. After acceptance it stays in the history as a normal undo step.
  if (dialog_.exec() != QDialog::Accepted) PopHisto();  // CancelColor
}

// Sends a colour to the first lowered panel of the kind and from there into the record. StoreZoom
// writes it for the current zoom; with allZoom the record's whole colour array is filled before
// that. If no panel is lowered, or the panel has no target, nothing changes.
void TFormHSV::UpdateColorOSM(const TRgbQuad& colour, bool allZoom, bool stock) {
  if (!PtrJosm) return;
  const std::int32_t z = Zoom();
  const auto firstLowered = [this](std::initializer_list<TColorPanel> order) -> std::optional<TColorPanel> {
    for (TColorPanel p : order)
      if (PanelLowered(p)) return p;
    return std::nullopt;
  };
  if (TypeFeatures == TTypeFeatures::TArea1 && ptrRuleArea1_) {
    const auto p = firstLowered({TColorPanel::AreaCoulFill, TColorPanel::AreaCoulLabel, TColorPanel::AreaHaloLabel});
    if (!p) return;
    const auto target = AreaColorTarget(*p);
    if (!target) return;
    *ColorField(*p) = colour;
    if (allZoom) SetAllZooms(ptrRuleArea1_->*(*target), colour);
  } else if (TypeFeatures == TTypeFeatures::TLine1 && ptrRuleLine1_) {
    // In the order of the tabs. The infos page, last in the list, is treated like the feature
    // page.
    static constexpr std::array<TLineColorTab, 6> kTabs{TLineColorTab::FeatureLine, TLineColorTab::Name,
                                                        TLineColorTab::Reference,   TLineColorTab::Tunnel,
                                                        TLineColorTab::Bridge,      TLineColorTab::FeatureLine};
    const int tab = c_->pageControl1->currentIndex();
    if (tab < 0 || tab >= static_cast<int>(kTabs.size())) return;
    const auto p =
        firstLowered({TColorPanel::LineCoulSolid, TColorPanel::LineCoulPattern, TColorPanel::LineCoulRef,
                      TColorPanel::LineCoulFontRef, TColorPanel::LineCoulName, TColorPanel::LineHaloName,
                      TColorPanel::CoulTunnelCasing, TColorPanel::BridgeColorLineCenter, TColorPanel::ColorBridge});
    if (!p) return;
    // The target below depends on the style item, so the controls are read first. The colours in
    // line_ are not touched by this.
    ReadControls();
    const auto target = LineColorTarget(kTabs[static_cast<std::size_t>(tab)], *p,
                                        LineStyleOfItem(line_.StyleItem, LineKind().Boundary));
    if (!target) return;
    // LineColorTarget answers with a colour array of the record, chosen by tab, panel and style
    // and not by the panel alone. This table finds the value field that belongs to the array, so
    // that the panels show and StoreZoom writes the same colour that went into the record.
    static const std::array<std::pair<TLineColors, TRgbQuad TLineValues::*>, 9> kFields{{
        {&Type_RuleLineNew::FillColor, &TLineValues::Fill},
        {&Type_RuleLineNew::DotFillColor, &TLineValues::Dot},
        {&Type_RuleLineNew::LabelColor, &TLineValues::Ref},
        {&Type_RuleLineNew::FontRefColor, &TLineValues::FontRef},
        {&Type_RuleLineNew::Label2Color, &TLineValues::Name},
        {&Type_RuleLineNew::HaloColor, &TLineValues::Halo},
        {&Type_RuleLineNew::TunnelCasingColor, &TLineValues::TunnelCasingColor},
        {&Type_RuleLineNew::BridgeColorCenterLine, &TLineValues::BridgeCenter},
        {&Type_RuleLineNew::BridgeColor, &TLineValues::Bridge},
    }};
    for (const auto& [array, field] : kFields)
      if (array == *target) line_.*field = colour;
    if (allZoom) SetAllZooms(ptrRuleLine1_->*(*target), colour);
  } else if (TypeFeatures == TTypeFeatures::TNode1) {
    const auto p = firstLowered({TColorPanel::NodeCoulLabel, TColorPanel::PlaceCoulLabel, TColorPanel::NodeCoulHalo,
                                 TColorPanel::PlaceCoulHalo});
    if (!p) return;
    const auto target = NodeColorTarget(*p);
    if (!target) return;
    *ColorField(*p) = colour;
    // A place record converts to the node record type, so both sorts of node share the code for
    // the colour arrays.
    Type_RuleNodeNew* record = ptrRuleNodePlacePop1_ ? ptrRuleNodePlacePop1_ : ptrRuleNode1_;
    if (allZoom && record) SetAllZooms(record->*(*target), colour);
  } else {
    return;
  }
  SetPanelColors();
  // Comes after the value field has been set, because the store writes the colours from the value
  // structs into the record. Without allZoom this is the step that changes the record.
  StoreZoom(z, stock);
  previewDirty_ = true;
  Image1Paint();
}

// Lets the user choose or build a symbol and stores its index for the current zoom. Areas and
// nodes keep their indexes in the same type of array, so one pointer serves both; a line has none,
// and the result is then ignored.
void TFormHSV::BuildfromSVG1Click() {
  if (!PtrJosm || !SymbolEditor) return;
  // Disabled while the symbol editor is open, and enabled again at the end of the method.
  c_->button8->setEnabled(false);
  const std::int32_t z = Zoom();
  TZoomImageIndex* indexes = nullptr;
  std::int32_t index = 0;
  if (TypeFeatures == TTypeFeatures::TArea1 && ptrRuleArea1_) {
    indexes = &ptrRuleArea1_->ImageIndex;
  } else if (TypeFeatures == TTypeFeatures::TNode1) {
    Type_RuleNodeNew* record = ptrRuleNodePlacePop1_ ? ptrRuleNodePlacePop1_ : ptrRuleNode1_;
    if (record) indexes = &record->ImageIndex;
  }
  if (indexes) index = (*indexes)[ZoomSlot(z)];
  const TSymbolEditResult result = SymbolEditor->ShowModal(SymbolEditStart(index));
  if (indexes && result.ValidTavra) {
    // The snapshot is passed as a callback, so ApplySymbolChoice can take it before it changes the
    // indexes. A choice that was not valid does not get here and leaves no undo step.
    ApplySymbolChoice(result, *indexes, z, [this] { PushHisto(); });
    c_->editSizePng->setText(QString::fromStdString(SymbolSizeText(result.ImageIndex)));
    c_->editPngName->setText(QString::fromStdString(SymbolName(result.ImageIndex)));
    previewDirty_ = true;
    Image1Paint();
  }
  if (host_.Redraw) host_.Redraw();
  c_->button8->setEnabled(true);
}

// Saves a copy of the record together with the way back to it: page, zoom, map position, texts and
// entry. Call it before the record is changed. Without a record it returns and leaves the Undo
// entry as it was.
void TFormHSV::PushHisto() {
  Type_UneRuleZoom e;
  if (ptrRuleArea1_) {
    e = SaveRule(*ptrRuleArea1_);
  } else if (ptrRuleLine1_) {
    e = SaveRule(*ptrRuleLine1_);
  } else if (ptrRuleNodePlacePop1_) {
    e = SaveRule(*ptrRuleNodePlacePop1_);
  } else if (ptrRuleNode1_) {
    e = SaveRule(*ptrRuleNode1_);
  } else {
    return;
  }
  e.SEDitActif = TabGroup();
  e.SZoom = static_cast<std::uint8_t>(Zoom());
  if (host_.Place) {
    const TMapPlace place = host_.Place();
    e.SCenterLo = place.Longitude;
    e.SCenterLa = place.Latitude;
    e.SAltitude = place.Altitude;
  }
  e.SStrKey = StrKey;
  e.SStrVal = StrVal;
  e.SEditPngNameText = c_->editPngName->text().toStdString();
  e.SPtrJosm = PtrJosm;
  history_.Push(std::move(e));
  undo1_->setEnabled(true);
}

// Takes the newest snapshot and makes its rule the edited one again, even if another entry or
// another kind has been opened since. An empty history just disables the Undo entry.
void TFormHSV::PopHisto() {
  std::optional<Type_UneRuleZoom> e = history_.Pop();
  if (!e) {
    undo1_->setEnabled(false);
    return;
  }
  if (host_.SelectNone) host_.SelectNone();
  // The map goes back to its place before the controls are loaded, because FormUpdate below asks
  // the map for the zoom.
  if (host_.SetPlace) host_.SetPlace(TMapPlace{e->SCenterLo, e->SCenterLa, e->SAltitude});
  StrKey = e->SStrKey;
  StrVal = e->SStrVal;
  PtrJosm = e->SPtrJosm;
  // Writes the saved copy back into the live record. This precedes FormUpdate, which reads the
  // record to fill the controls.
  PutBack(*e);
  // Cleared together, so that the switch leaves exactly one pointer set and none still refers to
  // the rule shown before the undo.
  ptrRuleArea1_ = nullptr;
  ptrRuleLine1_ = nullptr;
  ptrRuleNode1_ = nullptr;
  ptrRuleNodePlacePop1_ = nullptr;
  switch (e->STypeFeatures()) {
    case TTypeFeaturesHisto::HArea:
      TypeFeatures = TTypeFeatures::TArea1;
      editActifArea_ = e->SEDitActif;
      // Live is the record the copy was taken from, not the copy itself, so later edits reach the
      // style again. The case has to match the type held in Saved, or std::get throws.
      ptrRuleArea1_ = std::get<TSavedRule<Type_RuleAreaNew>>(e->Saved).Live;
      break;
    case TTypeFeaturesHisto::HLine:
      TypeFeatures = TTypeFeatures::TLine1;
      editActifLine_ = e->SEDitActif;
      ptrRuleLine1_ = std::get<TSavedRule<Type_RuleLineNew>>(e->Saved).Live;
      break;
    case TTypeFeaturesHisto::HNode:
      TypeFeatures = TTypeFeatures::TNode1;
      editActifNode_ = e->SEDitActif;
      placePop_ = false;
      ptrRuleNode1_ = std::get<TSavedRule<Type_RuleNodeNew>>(e->Saved).Live;
      c_->editPngName->setText(QString::fromStdString(e->SEditPngNameText));
      break;
    case TTypeFeaturesHisto::HNodePlace:
      TypeFeatures = TTypeFeatures::TNode1;
      editActifNode_ = e->SEDitActif;
      placePop_ = true;
      ptrRuleNodePlacePop1_ = std::get<TSavedRule<Type_RuleNodePlaceNew>>(e->Saved).Live;
      c_->editPngName->setText(QString::fromStdString(e->SEditPngNameText));
      break;
  }
  if (history_.Empty()) undo1_->setEnabled(false);
  // Forced, because entry, kind and zoom can be the same as before while the values in the record
  // have changed.
  FormUpdate(true);
  previewDirty_ = true;
  Image1Paint();
  if (host_.Redraw) host_.Redraw();
}

bool TFormHSV::UndoEnabled() const {
  return undo1_->isEnabled();
}

// The history and the five pointers refer to records of the old rule set, so they are dropped
// together before anything can use them. The window closes, and the next showing takes its
// pointers from whatever entry has been set by then.
void TFormHSV::RulesReplaced() {
  history_.Clear();
  undo1_->setEnabled(false);
  PtrJosm = nullptr;
  ptrRuleArea1_ = nullptr;
  ptrRuleLine1_ = nullptr;
  ptrRuleNode1_ = nullptr;
  ptrRuleNodePlacePop1_ = nullptr;
  close();
}

// The event is queued, so the reload runs from the event loop and not in the middle of the
// caller's work on the map. postEvent takes ownership of the event.
void TFormHSV::PostUpdateZoom() {
  QCoreApplication::postEvent(this, new QEvent(kUpdateZoomEvent));
}

void TFormHSV::Message(const QString& title, const QString& text) {
  if (host_.Message) {
    host_.Message(title, text);
  } else if (title.isEmpty()) {
    QMessageBox::information(this, windowTitle(), text);
  } else {
    QMessageBox::warning(this, title, text);
  }
}

// --- Events ----------------------------------------------------------------------------------------

void TFormHSV::showEvent(QShowEvent* event) {
  InitShow();
  FormUpdate(true);
  ShowEditPage();
  QWidget::showEvent(event);
}

bool TFormHSV::event(QEvent* e) {
  if (e->type() == kUpdateZoomEvent) {
    // Not forced, so several queued events for the same zoom cause one reload at most.
    FormUpdate(false);
    return true;
  }
  return QWidget::event(e);
}

bool TFormHSV::eventFilter(QObject* watched, QEvent* e) {
  TControls& c = *c_;
  if (watched == c.image2 && e->type() == QEvent::MouseButtonPress) {
    // A click toggles the cell under the pointer; the spin edits store it.
    if (!c.image2->isEnabled()) return true;
    const int cell = static_cast<int>(static_cast<QMouseEvent*>(e)->position().x()) / kPatternCellWidth;
    if (cell < 0 || cell >= kPatternCells) return true;
    // Brings area_.Pattern up to the numbers now in the four edits before one of their bits is
    // changed.
    ReadControls();
    std::array<std::int32_t, 4> pattern = area_.Pattern;
    TogglePatternCell(pattern, cell);
    // SetValue is called without blocking, so the changed number goes through the common handler,
    // which stores the rule and redraws the cells. Numbers that stay the same are left out and
    // cause no store.
    for (std::size_t i = 0; i < 4; ++i)
      if (pattern[i] != c.spinEditA[i]->Value()) c.spinEditA[i]->SetValue(pattern[i]);
    return true;
  }
  for (int row = 0; row < 4; ++row) {
    if (watched != c.editPop[static_cast<std::size_t>(row)]) continue;
    // A click (or the focus) on a threshold selects its class; leaving it stores it.
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::FocusIn) Edit2Click(row);
    // The enter argument is false here, so a number that is refused brings the focus back to this
    // edit.
    if (e->type() == QEvent::FocusOut) StorePopulation(row, false);
  }
  // The edit still gets the event after the class has been selected or the threshold stored, so
  // caret and focus behave as usual. Presses on the pattern cells have returned true above and end
  // there.
  return QWidget::eventFilter(watched, e);
}

}  // namespace tavra::viewer::qt

// The meta-object code of TFormHSV.h, compiled with this source.
#include "moc_TFormHSV.cpp"
