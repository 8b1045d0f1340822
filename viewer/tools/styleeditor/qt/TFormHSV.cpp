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

#include "viewer/tools/qt/SpinEdit.h"
#include "viewer/tools/styleeditor/ColorModel.h"
#include "viewer/tools/styleeditor/qt/ColorPanel.h"
#include "viewer/tools/styleeditor/qt/Tdialogcolor.h"

namespace tavra::viewer::qt {

using namespace styleeditor;

namespace {

constexpr std::int32_t kFilterCapacity = 255;
constexpr int kPatternCellWidth = 6;
constexpr int kPatternCells = 32;
// The population panel: its width and the rows of the four classes.
constexpr int kPanel11Width = 210;
constexpr int kPopRowTop = 32, kPopRowStep = 21;
const QEvent::Type kUpdateZoomEvent = static_cast<QEvent::Type>(QEvent::User);

const std::array<const char*, 6> kFontStyles{"Normal", "Bold", "Italic", "BoldItalic", "SemiBold", "SemiBoldItalic"};

// Tabs of the three page controls, in their order.
enum AreaTab { kTabSheetArea, kTabSheetAreaName, kTabSheetAreaFilter };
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
  explicit TLoadingScope(bool& loadTerminate) noexcept : flag_(loadTerminate) { flag_ = false; }
  ~TLoadingScope() { flag_ = true; }
  TLoadingScope(const TLoadingScope&) = delete;
  TLoadingScope& operator=(const TLoadingScope&) = delete;

 private:
  bool& flag_;
};

void SetSpin(TSpinEdit* spin, std::int64_t value) {
  const QSignalBlocker block(spin);
  spin->SetValue(value);
}
void SetCombo(QComboBox* box, std::int32_t item) {
  const QSignalBlocker block(box);
  box->setCurrentIndex(item >= 0 && item < box->count() ? item : -1);
}
void SetCheck(QCheckBox* box, bool on) {
  const QSignalBlocker block(box);
  box->setChecked(on);
}
void Enable(std::initializer_list<QWidget*> widgets, TEnable e) {
  if (e == TEnable::Unchanged) return;
  for (QWidget* w : widgets)
    if (w) w->setEnabled(e == TEnable::Enabled);
}

QComboBox* FontStyleBox(QWidget* parent, const char* name) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  for (const char* s : kFontStyles) box->addItem(QString::fromLatin1(s));
  return box;
}

}  // namespace

struct TFormHSV::TControls {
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
  BuildPages();
  for (QTabWidget* t : {c_->pageControl2, c_->pageControl1, c_->pageControl3}) {
    t->setParent(pages);
    stack->addWidget(t);
    t->hide();
    connect(t, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
  }
  stack->addStretch(1);
  body->addWidget(pages, 1);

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
  previewDirty_ = true;
  Image1Paint();
}

TFormHSV::~TFormHSV() {
  dialog_.UpdateColorOSM = nullptr;
  dialog_.HaloPanelLowered = nullptr;
  dialog_.Hidden = nullptr;
}

// --- Building the window ----------------------------------------------------------------

void TFormHSV::BuildMenus() {
  menuBar_ = new QMenuBar(this);
  QMenu* view = menuBar_->addMenu(QStringLiteral("View"));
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
  strip->setFixedSize(222, kPreviewHeight);
  image1_ = new QLabel(strip);
  image1_->setObjectName(QStringLiteral("Image1"));
  image1_->setGeometry(0, 0, kPreviewWidth, kPreviewHeight);
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  for (std::int32_t z = kRuleMinZoom; z <= kRuleMaxZoom; ++z) {
    auto* b = new QToolButton(strip);
    b->setObjectName(QStringLiteral("SpeedButton%1").arg(z - kRuleMinZoom + 1));
    b->setText(QString::number(z));
    b->setCheckable(true);
    b->setGeometry(222 - 50, ZoomButtonTop(z), 40, kZoomButtonHeight);
    group->addButton(b);
    speedButtons_[static_cast<std::size_t>(z - kRuleMinZoom)] = b;
    connect(b, &QToolButton::clicked, this, [this, z] { SpeedButtonClick(z); });
  }
  scrollBox1_->setWidget(strip);
  scrollBox1_->verticalScrollBar()->setSingleStep(1);
  scrollBox1_->verticalScrollBar()->setTracking(true);
}

void TFormHSV::BuildPages() {
  TControls& c = *c_;
  const auto spin = [this](QWidget* page, QFormLayout* form, const char* name, const char* caption, int lo, int hi) {
    auto* s = new TSpinEdit(page);
    s->setObjectName(QString::fromLatin1(name));
    s->SetRange(lo, hi);
    if (form) form->addRow(QString::fromLatin1(caption), s);
    connect(s, &TSpinEdit::Changed, this, [this](std::int32_t) { SpinEditP1Change(); });
    return s;
  };
  const auto panel = [this](QWidget* page, TColorPanel which, const char* name, const char* hint) {
    auto* p = new TColorPanelWidget(page);
    p->setObjectName(QString::fromLatin1(name));
    if (hint) p->setToolTip(QString::fromLatin1(hint));
    panels_[static_cast<std::size_t>(which)] = p;
    connect(p, &TColorPanelWidget::Clicked, this, [this, which] { PanelClick(which); });
    return p;
  };
  const auto memo = [](QWidget* page, const char* name) {
    auto* m = new QPlainTextEdit(page);
    m->setObjectName(QString::fromLatin1(name));
    m->setReadOnly(true);
    auto* l = new QVBoxLayout(page);
    l->addWidget(m);
    return m;
  };
  const auto connectCombo = [this](QComboBox* box, void (TFormHSV::*handler)()) {
    connect(box, &QComboBox::currentIndexChanged, this, [this, handler](int) { (this->*handler)(); });
  };

  // --- Areas ---
  c.pageControl2 = new QTabWidget(this);
  c.pageControl2->setObjectName(QStringLiteral("PageControl2"));
  {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheetArea"));
    auto* form = new QFormLayout(page);
    c.spinEdit1 = spin(page, form, "SpinEdit1", "Min zoom", kRuleMinZoom, kRuleMaxZoom);
    c.checkBox1 = new QCheckBox(QStringLiteral("Relief"), page);
    c.checkBox1->setObjectName(QStringLiteral("CheckBox1"));
    form->addRow(c.checkBox1);
    c.comboBox1 = new QComboBox(page);
    c.comboBox1->setObjectName(QStringLiteral("ComboBox1"));
    for (const char* s :
         {"Fill  (F)", "Contour  (C)", "Hash  (H)", "Symbol  (S)", "F + C", "F + S", "Nothing", "Contour On Top", ""})
      c.comboBox1->addItem(QString::fromLatin1(s));
    form->addRow(QStringLiteral("Style"), c.comboBox1);
    form->addRow(QStringLiteral("Color"), panel(page, TColorPanel::AreaCoulFill, "PanelAreaCoulFill", nullptr));
    c.label34 = new QLabel(QStringLiteral("Pattern"), page);
    c.image2 = new QLabel(page);
    c.image2->setObjectName(QStringLiteral("Image2"));
    c.image2->setFixedSize(kPatternCells * kPatternCellWidth, 10);
    c.image2->installEventFilter(this);
    form->addRow(c.label34, c.image2);
    auto* bytes = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
      c.spinEditA[static_cast<std::size_t>(i)] =
          spin(page, nullptr, QStringLiteral("SpinEditA%1").arg(i + 1).toLatin1().constData(), "", 0, 255);
      bytes->addWidget(c.spinEditA[static_cast<std::size_t>(i)]);
    }
    form->addRow(bytes);
    c.spinEdit12 = spin(page, nullptr, "SpinEdit12", "", 0, 0);
    c.spinEdit12->hide();
    c.edit3 = new QLineEdit(page);
    c.edit3->setObjectName(QStringLiteral("Edit3"));
    c.edit3->setReadOnly(true);
    c.button2 = new QPushButton(QStringLiteral("SVG"), page);
    c.button2->setObjectName(QStringLiteral("Button2"));
    connect(c.button2, &QPushButton::clicked, this, [this] { BuildfromSVG1Click(); });
    form->addRow(c.button2, c.edit3);
    c.label4 = new QLabel(QStringLiteral("Contour width"), page);
    c.spinEdit3 = spin(page, nullptr, "SpinEdit3", "", 1, 3);
    form->addRow(c.label4, c.spinEdit3);
    c.label29 = new QLabel(QStringLiteral("Contour % Dark"), page);
    c.label29->setObjectName(QStringLiteral("Label29"));
    c.spinEdit17 = spin(page, nullptr, "SpinEdit17", "", 0, 100);
    form->addRow(c.label29, c.spinEdit17);
    c.pageControl2->addTab(page, QStringLiteral("Feature Area"));
    connect(c.checkBox1, &QCheckBox::clicked, this, [this](bool on) { c_->spinEdit19->SetValue(on ? 1 : 0); });
    connectCombo(c.comboBox1, &TFormHSV::ComboBoxChange);
  }
  {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheetAreaName"));
    auto* form = new QFormLayout(page);
    c.spinEdit8 = spin(page, form, "SpinEdit8", "Min zoom", kRuleMinZoom, kRuleMaxZoom);
    c.comboBox3 = FontStyleBox(page, "ComboBox3");
    form->addRow(QStringLiteral("Style Name"), c.comboBox3);
    c.spinEdit9 = spin(page, form, "SpinEdit9", "Font Size Name", 3, 20);
    c.spinEdit35 = spin(page, form, "SpinEdit35", "Size Halo", 0, 5);
    form->addRow(QStringLiteral("Font color"), panel(page, TColorPanel::AreaCoulLabel, "PanelAreaCoulLabel", nullptr));
    form->addRow(QStringLiteral("Halo color"), panel(page, TColorPanel::AreaHaloLabel, "PanelAreaHaloLabel", nullptr));
    c.spinEdit19 = spin(page, nullptr, "SpinEdit19", "", 0, 1);
    c.spinEdit19->hide();
    c.pageControl2->addTab(page, QStringLiteral("Label Area"));
    connectCombo(c.comboBox3, &TFormHSV::SpinEditP1Change);
  }
  {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheetAreaFilter"));
    c.memo5 = memo(page, "Memo5");
    c.pageControl2->addTab(page, QStringLiteral("Infos"));
  }

  // --- Lines ---
  c.pageControl1 = new QTabWidget(this);
  c.pageControl1->setObjectName(QStringLiteral("PageControl1"));
  {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheetLine"));
    auto* form = new QFormLayout(page);
    c.lineMinZoom = spin(page, form, "SpinEditLineMinZoom", "Min zoom", kRuleMinZoom, kRuleMaxZoom);
    c.spinEdit4 = spin(page, nullptr, "SpinEdit4", "", 1, 40);
    form->addRow(QString(), c.spinEdit4);
    c.comboBox2 = new QComboBox(page);
    c.comboBox2->setObjectName(QStringLiteral("ComboBox2"));
    form->addRow(QStringLiteral("Style"), c.comboBox2);
    c.label3 = new QLabel(QStringLiteral("Width"), page);
    c.widthSolid = spin(page, nullptr, "SpinEditLineWidthSolid", "", 1, 30);
    c.widthSolid->SetTypingAllowed(false);
    c.widthSolid->setToolTip(QStringLiteral("Width of Solid line"));
    form->addRow(c.label3, c.widthSolid);
    form->addRow(QStringLiteral("Color"),
                 panel(page, TColorPanel::LineCoulSolid, "PanelLineCoulSolid", "Color of Solid line"));
    c.label17 = new QLabel(QStringLiteral("   Casing   "), page);
    c.label17->setObjectName(QStringLiteral("Label17"));
    auto* casing = new QHBoxLayout;
    c.casingBlend = spin(page, nullptr, "SpinEditLineCasingBlend", "", 0, 100);
    c.casingBlend->SetIncrement(5);
    c.casingBlend->setToolTip(QStringLiteral(" % Darker Color Casing"));
    c.spinEdit2 = spin(page, nullptr, "SpinEdit2", "", 0, 1);
    c.spinEdit2->setToolTip(QStringLiteral(" Size Casing"));
    c.comboBox13 = new QComboBox(page);
    c.comboBox13->setObjectName(QStringLiteral("ComboBox13"));
    for (const char* s : {"Light", "Medium", "Heavy"}) c.comboBox13->addItem(QString::fromLatin1(s));
    casing->addWidget(c.casingBlend);
    casing->addWidget(c.spinEdit2);
    casing->addWidget(c.comboBox13);
    form->addRow(c.label17, casing);
    c.label13 = new QLabel(QStringLiteral("   dot    space   dot    space"), page);
    form->addRow(c.label13);
    auto* dashes = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
      c.p[static_cast<std::size_t>(i)] =
          spin(page, nullptr, QStringLiteral("SpinEditP%1").arg(i + 1).toLatin1().constData(), "", 0, 40);
      dashes->addWidget(c.p[static_cast<std::size_t>(i)]);
    }
    form->addRow(dashes);
    c.widthDot = spin(page, form, "SpinEditLineWidthDot", "Pattern width", 1, 30);
    c.label22 = new QLabel(QStringLiteral("Brush"), page);
    c.comboBox12 = new QComboBox(page);
    c.comboBox12->setObjectName(QStringLiteral("ComboBox12"));
    c.comboBox12->addItems({QStringLiteral("Square"), QStringLiteral("Round")});
    form->addRow(c.label22, c.comboBox12);
    form->addRow(QStringLiteral("Pattern color"),
                 panel(page, TColorPanel::LineCoulPattern, "PanelLineCoulPattern", nullptr));
    c.pageControl1->addTab(page, QStringLiteral("Feature Line"));
    connectCombo(c.comboBox2, &TFormHSV::ComboBoxChange);
    connectCombo(c.comboBox13, &TFormHSV::SpinEditP1Change);
    connectCombo(c.comboBox12, &TFormHSV::SpinEditP1Change);
  }
  {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheetLineName"));
    auto* form = new QFormLayout(page);
    c.spinEdit13 = spin(page, form, "SpinEdit13", "Min zoom", kRuleMinZoom, kRuleMaxZoom);
    c.comboBox9 = FontStyleBox(page, "ComboBox9");
    form->addRow(QStringLiteral("Style Name"), c.comboBox9);
    c.spinEdit14 = spin(page, form, "SpinEdit14", "Font Size Name", 3, 20);
    c.spinEdit34 = spin(page, form, "SpinEdit34", "Size Halo", 0, 2);
    form->addRow(QStringLiteral("Font color"), panel(page, TColorPanel::LineCoulName, "PanelLineCoulName", nullptr));
    form->addRow(QStringLiteral("Halo color"), panel(page, TColorPanel::LineHaloName, "PanelLineHaloName", nullptr));
    c.pageControl1->addTab(page, QStringLiteral("Name line"));
    connectCombo(c.comboBox9, &TFormHSV::SpinEditP1Change);
  }
  {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheetLineRef"));
    auto* form = new QFormLayout(page);
    c.spinEdit18 = spin(page, form, "SpinEdit18", "Min zoom", kRuleMinZoom, kRuleMaxZoom);
    c.comboBox7 = FontStyleBox(page, "ComboBox7");
    form->addRow(QStringLiteral(" Font Style"), c.comboBox7);
    c.spinEdit22 = spin(page, form, "SpinEdit22", "Font Size", 3, 20);
    form->addRow(QStringLiteral("Font :"), panel(page, TColorPanel::LineCoulFontRef, "PanelLineCoulFontRef", nullptr));
    form->addRow(QStringLiteral("Rect :"), panel(page, TColorPanel::LineCoulRef, "PanelLineCoulRef", nullptr));
    c.pageControl1->addTab(page, QStringLiteral("Reference line"));
    connectCombo(c.comboBox7, &TFormHSV::SpinEditP1Change);
  }
  {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheetTunnel"));
    auto* form = new QFormLayout(page);
    c.checkBox3 = new QCheckBox(QStringLiteral("Casing with Pattern"), page);
    c.checkBox3->setObjectName(QStringLiteral("CheckBox3"));
    form->addRow(c.checkBox3);
    c.comboBox11 = new QComboBox(page);
    c.comboBox11->setObjectName(QStringLiteral("ComboBox11"));
    for (const char* s : {"Transparent Light", "Transparent Medium", "Transparent Heavy"})
      c.comboBox11->addItem(QString::fromLatin1(s));
    c.comboBox11->hide();
    auto* dashes = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
      c.tunnelP[static_cast<std::size_t>(i)] =
          spin(page, nullptr, QStringLiteral("SpinEdit%1").arg(27 + i).toLatin1().constData(), "", 0, 40);
      dashes->addWidget(c.tunnelP[static_cast<std::size_t>(i)]);
    }
    form->addRow(dashes);
    form->addRow(QStringLiteral("Casing color"),
                 panel(page, TColorPanel::CoulTunnelCasing, "PanelCoulTunnelCasing", nullptr));
    c.checkBox2 = new QCheckBox(QStringLiteral("Casing transparent"), page);
    c.checkBox2->setObjectName(QStringLiteral("CheckBox2"));
    form->addRow(c.checkBox2);
    c.pageControl1->addTab(page, QStringLiteral("Tunnel"));
    for (QCheckBox* b : {c.checkBox3, c.checkBox2})
      connect(b, &QCheckBox::toggled, this, [this](bool) { SpinEditP1Change(); });
    connectCombo(c.comboBox11, &TFormHSV::SpinEditP1Change);
  }
  {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheetBridge"));
    auto* form = new QFormLayout(page);
    form->addRow(QStringLiteral("Casing color"), panel(page, TColorPanel::ColorBridge, "PanelColorBridge", nullptr));
    auto* casing = new QHBoxLayout;
    c.spinEdit32 = spin(page, nullptr, "SpinEdit32", "", 0, 100);
    c.spinEdit32->SetIncrement(5);
    c.spinEdit33 = spin(page, nullptr, "SpinEdit33", "", 0, 5);
    casing->addWidget(c.spinEdit32);
    casing->addWidget(c.spinEdit33);
    form->addRow(QStringLiteral("   Casing   "), casing);
    c.bridgeLineCenter = new QCheckBox(QStringLiteral("transparent line above"), page);
    c.bridgeLineCenter->setObjectName(QStringLiteral("BridgeLineCenter"));
    form->addRow(c.bridgeLineCenter);
    c.label23 = new QLabel(QStringLiteral("Width"), page);
    c.bridgeWidth = spin(page, nullptr, "BridgeWidthLineCenter", "", 1, 30);
    c.bridgeWidth->SetTypingAllowed(false);
    form->addRow(c.label23, c.bridgeWidth);
    form->addRow(QStringLiteral("Line color"),
                 panel(page, TColorPanel::BridgeColorLineCenter, "PanelBridgeColorLineCenter", nullptr));
    c.pageControl1->addTab(page, QStringLiteral("Bridge"));
    connect(c.bridgeLineCenter, &QCheckBox::toggled, this, [this](bool) { SpinEditP1Change(); });
  }
  {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheetLineFilter"));
    c.memo1 = memo(page, "Memo1");
    c.pageControl1->addTab(page, QStringLiteral("Infos"));
  }

  // --- Nodes and places ---
  c.pageControl3 = new QTabWidget(this);
  c.pageControl3->setObjectName(QStringLiteral("PageControl3"));
  {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheetNodeSymbol"));
    auto* form = new QFormLayout(page);
    c.spinEdit6 = spin(page, form, "SpinEdit6", "Min zoom", kRuleMinZoom, kRuleMaxZoom + 1);
    c.editPngName = new QLineEdit(page);
    c.editPngName->setObjectName(QStringLiteral("EditPngName"));
    c.editPngName->setReadOnly(true);
    form->addRow(QStringLiteral("SVG name"), c.editPngName);
    c.editSizePng = new QLineEdit(page);
    c.editSizePng->setObjectName(QStringLiteral("EditSizePng"));
    c.editSizePng->setReadOnly(true);
    form->addRow(QStringLiteral("Image Size"), c.editSizePng);
    c.spinEdit5 = spin(page, nullptr, "SpinEdit5", "", 0, 0);
    c.spinEdit5->hide();
    c.button8 = new QPushButton(QStringLiteral("SVG"), page);
    c.button8->setObjectName(QStringLiteral("Button8"));
    form->addRow(c.button8);
    connect(c.button8, &QPushButton::clicked, this, [this] { BuildfromSVG1Click(); });
    c.pageControl3->addTab(page, QStringLiteral("Symbol Node"));
  }
  {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheetNodeLabel"));
    auto* form = new QFormLayout(page);
    c.spinEdit10 = spin(page, form, "SpinEdit10", "Min zoom", kRuleMinZoom, kRuleMaxZoom);
    c.spinEdit21 = spin(page, nullptr, "SpinEdit21", "", 0, 0);
    c.spinEdit21->hide();
    c.comboBox5 = FontStyleBox(page, "ComboBox5");
    form->addRow(QStringLiteral("Style Name"), c.comboBox5);
    c.spinEdit11 = spin(page, form, "SpinEdit11", "Font Size Name", 3, 20);
    c.spinEdit25 = spin(page, form, "SpinEdit25", "Size Halo", 0, 3);
    form->addRow(QStringLiteral("Font color"), panel(page, TColorPanel::NodeCoulLabel, "PanelNodeCoulLabel", nullptr));
    form->addRow(QStringLiteral("Halo Color"), panel(page, TColorPanel::NodeCoulHalo, "PanelNodeCoulHalo", nullptr));
    c.pageControl3->addTab(page, QStringLiteral("Label Node"));
    connectCombo(c.comboBox5, &TFormHSV::SpinEditP1Change);
  }
  {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheetPop"));
    auto* form = new QFormLayout(page);
    c.spinEdit24 = spin(page, form, "SpinEdit24", "Min zoom", kRuleMinZoom, kRuleMaxZoom);
    c.comboBox14 = FontStyleBox(page, "ComboBox14");
    form->addRow(QStringLiteral("Style"), c.comboBox14);
    c.label28 = new QLabel(QStringLiteral("One size"), page);
    c.label28->setObjectName(QStringLiteral("Label28"));
    c.spinEdit16 = spin(page, nullptr, "SpinEdit16", "", 3, 20);
    form->addRow(c.label28, c.spinEdit16);
    c.label28->setEnabled(false);
    c.spinEdit16->setEnabled(false);
    c.spinEdit26 = spin(page, form, "SpinEdit26", "SizeHalo", 0, 3);
    auto* colours = new QHBoxLayout;
    colours->addWidget(panel(page, TColorPanel::PlaceCoulLabel, "PanelPlaceCoulLabel", "Font color"));
    colours->addWidget(panel(page, TColorPanel::PlaceCoulHalo, "PanelPlaceCoulHalo", "Halo color"));
    form->addRow(QStringLiteral("Colors"), colours);
    c.checkBox4 = new QCheckBox(QStringLiteral("Settings use population"), page);
    c.checkBox4->setObjectName(QStringLiteral("CheckBox4"));
    c.checkBox4->setChecked(true);
    form->addRow(c.checkBox4);
    // The population classes: a threshold and a text size per class, the
    // selected class's size edited by SpinSize laid over its size text.
    c.panel11 = new QWidget(page);
    c.panel11->setObjectName(QStringLiteral("Panel11"));
    c.panel11->setFixedSize(kPanel11Width, kPopRowTop + 4 * kPopRowStep + 4);
    form->addRow(c.panel11);
    QFont small = c.panel11->font();
    small.setPointSize(7);
    const int thresholdLeft = (kPanel11Width - 140) / 2 + 27, sizeLeft = (kPanel11Width - 140) / 2 + 127;
    for (int row = 0; row < 4; ++row) {
      auto* label = new QLabel(QString::fromLatin1(row < 3 ? "Pop <=" : "Pop >"), c.panel11);
      label->move(5, kPopRowStep * row + kPopRowTop + 2);
      auto* threshold = new QLineEdit(c.panel11);
      threshold->setObjectName(QStringLiteral("EditPop%1").arg(row));
      threshold->setToolTip(QStringLiteral("Population <="));
      threshold->setGeometry(thresholdLeft, kPopRowStep * row + kPopRowTop, 100, 20);
      threshold->setFont(small);
      // Digits and "." only, so that formatted numbers can be typed.
      threshold->setValidator(
          new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), threshold));
      threshold->setProperty("Tag", row);
      threshold->installEventFilter(this);
      auto* size = new QLineEdit(c.panel11);
      size->setObjectName(QStringLiteral("EditPop%1").arg(row + 4));
      size->setGeometry(sizeLeft, kPopRowStep * row + kPopRowTop, 40, 20);
      size->setFont(small);
      size->setReadOnly(true);
      size->setEnabled(false);
      c.editPop[static_cast<std::size_t>(row)] = threshold;
      c.editPop[static_cast<std::size_t>(row + 4)] = size;
      connect(threshold, &QLineEdit::returnPressed, this, [this, row] { StorePopulation(row, true); });
    }
    c.spinSize = spin(c.panel11, nullptr, "SpinSize", "", 3, 25);
    c.spinSize->setFont(small);
    c.spinSize->resize(39, 16);
    c.spinSize->hide();
    connect(c.spinSize, &TSpinEdit::Changed, this, [this](std::int32_t value) {
      if (!ptrRuleNodePlacePop1_) return;
      c_->editPop[static_cast<std::size_t>(std::clamp(place_.Row, 0, 3) + 4)]->setText(QString::number(value));
    });
    c.pageControl3->addTab(page, QStringLiteral("Place Node"));
    connectCombo(c.comboBox14, &TFormHSV::SpinEditP1Change);
    connect(c.checkBox4, &QCheckBox::clicked, this, [this](bool on) { CheckBox4Click(on); });
  }
  {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheetNodeFilter"));
    c.memo3 = memo(page, "Memo3");
    c.pageControl3->addTab(page, QStringLiteral("Infos"));
  }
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

QToolButton* TFormHSV::ZoomButton(std::int32_t z) const noexcept {
  if (z < kRuleMinZoom || z > kRuleMaxZoom) return nullptr;
  return speedButtons_[static_cast<std::size_t>(z - kRuleMinZoom)];
}

std::int32_t TFormHSV::Zoom() const {
  return EditorZoom(host_.ActiveZoom ? host_.ActiveZoom() : kRuleMinZoom);
}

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

TLineRuleKind TFormHSV::LineKind() const {
  if (!PtrJosm) return {};
  return LineRuleKind(PtrJosm->TypeKVSpecial.Has(TTypeKVSpecial::typewayboundary), PtrJosm->Idx, StrVal);
}

void TFormHSV::InfoText() {
  if (!PtrJosm) return;
  std::string kv, hint;
  if (PtrJosm->IndexAbsolute < FeatureBaseTable.size()) {
    const TFeatureBase& f = FeatureBaseTable[PtrJosm->IndexAbsolute];
    kv = f.KV;
    const std::size_t colon = f.StrHint.find(':');
    hint = colon == std::string::npos ? std::string() : f.StrHint.substr(colon + 1);
  }
  std::string* filter = nullptr;
  int minZoomExtract = 0;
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
  InfoText();
  InitMenus();
}

void TFormHSV::InitMenus() {
  const bool area = TypeFeatures == TTypeFeatures::TArea1, line = TypeFeatures == TTypeFeatures::TLine1;
  const bool node = TypeFeatures == TTypeFeatures::TNode1;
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

void TFormHSV::FormUpdate(bool force) {
  if (!PtrJosm) return;
  if (!force && SameRuleAndZoom()) return;
  // An entry without the record of its kind shows nothing, as no entry does.
  const bool record = (TypeFeatures == TTypeFeatures::TArea1 && ptrRuleArea1_) ||
                      (TypeFeatures == TTypeFeatures::TLine1 && ptrRuleLine1_) ||
                      (TypeFeatures == TTypeFeatures::TNode1 && (ptrRuleNode1_ || ptrRuleNodePlacePop1_));
  if (!record) return;
  if (TypeFeatures != lastTypeFeatures_) previewDirty_ = true;
  lastTypeFeatures_ = TypeFeatures;
  const std::int32_t z = Zoom();
  if (QToolButton* b = ZoomButton(z)) b->setChecked(true);
  oldZoomActif_ = static_cast<std::uint8_t>(z);
  scrollBox1_->verticalScrollBar()->setValue(PreviewScrollPosition(z));
  {
    const TLoadingScope loading(loadTerminate_);
    static constexpr std::array<const char*, 3> kCaptions{"  AREA  Zoom : ", "  LINE  Zoom : ", "  NODE  Zoom : "};
    setWindowTitle(QString::fromLatin1(kCaptions[static_cast<std::size_t>(TypeFeatures)]) + QString::number(z));
    panel2_->setText(QString::fromStdString(StrKey));
    panel3_->setText(QString::fromStdString(StrVal));
    for (TTypeFeatures k : {TTypeFeatures::TArea1, TTypeFeatures::TLine1, TTypeFeatures::TNode1})
      PageControl(k)->setVisible(k == TypeFeatures);
    LoadControls();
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
  const auto memoText = [](QPlainTextEdit* memo, const std::string& filter) {
    QString text = QString::fromStdString(filter);
    text.replace(QRegularExpression(QStringLiteral(" or "), QRegularExpression::CaseInsensitiveOption),
                 QStringLiteral(";"));
    memo->setPlainText(text.split(QLatin1Char(';')).join(QLatin1Char('\n')));
  };
  if (TypeFeatures == TTypeFeatures::TArea1 && ptrRuleArea1_) {
    area_ = LoadArea(*ptrRuleArea1_, z);
    SetSpin(c.spinEdit1, area_.MinZoomFill);
    SetSpin(c.spinEdit19, area_.Relief);
    SetCheck(c.checkBox1, area_.Relief == 1);
    SetCombo(c.comboBox1, area_.StyleItem);
    for (std::size_t i = 0; i < 4; ++i) SetSpin(c.spinEditA[i], area_.Pattern[i]);
    SetSpin(c.spinEdit12, area_.ImageIndex);
    c.edit3->setText(QString::fromStdString(SymbolName(area_.ImageIndex)));
    SetSpin(c.spinEdit3, area_.WidthContour);
    SetSpin(c.spinEdit17, area_.DarkLight);
    SetSpin(c.spinEdit8, area_.MinZoomLabel);
    SetCombo(c.comboBox3, area_.LabelStyleItem);
    SetSpin(c.spinEdit9, area_.LabelSize);
    SetSpin(c.spinEdit35, area_.LabelHalo);
    c.label29->setText(QString::fromLatin1(AreaContourCaption(area_.StyleItem)));
    memoText(c.memo5, ptrRuleArea1_->Filter);
    DrawPatternCells();
  } else if (TypeFeatures == TTypeFeatures::TLine1 && ptrRuleLine1_) {
    const TLineRuleKind kind = LineKind();
    ApplyWaterwayRule(*ptrRuleLine1_, z, kind);
    memoText(c.memo1, ptrRuleLine1_->Filter);
    line_ = LoadLine(*ptrRuleLine1_, z, kind);
    SetCheck(c.checkBox2, line_.TunnelCasingTransparent);
    SetSpin(c.bridgeWidth, line_.BridgeCenterWidth);
    SetCheck(c.bridgeLineCenter, line_.BridgeCenterLine);
    SetSpin(c.spinEdit4, line_.MaxWidth);
    SetSpin(c.spinEdit32, line_.BridgePercent);
    SetSpin(c.spinEdit33, line_.BridgeSize);
    SetSpin(c.widthSolid, line_.WidthSolid);
    SetSpin(c.widthDot, line_.WidthDot);
    SetCombo(c.comboBox2, line_.StyleItem);
    SetSpin(c.lineMinZoom, line_.MinZoom);
    SetSpin(c.casingBlend, line_.CasingPercent);
    SetSpin(c.spinEdit2, line_.CasingSize);
    SetCombo(c.comboBox13, line_.TransparencyItem);
    SetCombo(c.comboBox12, kind.FixedBrush ? 0 : line_.BrushItem);
    for (std::size_t i = 0; i < 4; ++i) SetSpin(c.p[i], line_.Pattern[i]);
    SetSpin(c.spinEdit13, line_.MinZoomName);
    SetCombo(c.comboBox9, line_.NameStyleItem);
    SetSpin(c.spinEdit14, line_.NameSize);
    SetSpin(c.spinEdit34, line_.NameHalo);
    SetSpin(c.spinEdit18, line_.MinZoomRef);
    SetCombo(c.comboBox7, line_.RefStyleItem);
    SetSpin(c.spinEdit22, line_.RefSize);
    SetCheck(c.checkBox3, line_.TunnelCasing);
    SetCombo(c.comboBox11, line_.TunnelTransparencyItem);
    for (std::size_t i = 0; i < 4; ++i) SetSpin(c.tunnelP[i], line_.TunnelPattern[i]);
  } else if (TypeFeatures == TTypeFeatures::TNode1) {
    const bool place = ptrRuleNodePlacePop1_ != nullptr;
    c.pageControl3->setTabVisible(kTabSheetPop, place);
    c.pageControl3->setTabVisible(kTabSheetNodeLabel, !place);
    if (place && editActifNode_ == TeditActif::NameLabel) editActifNode_ = TeditActif::PopulationPlace;
    if (!place && editActifNode_ == TeditActif::PopulationPlace) editActifNode_ = TeditActif::NameLabel;
    place_.Shown = editActifNode_ == TeditActif::PopulationPlace;
    if (place) {
      InitPopulationEdits();
      node_ = LoadPlace(*ptrRuleNodePlacePop1_, z, place_);
      memoText(c.memo3, ptrRuleNodePlacePop1_->Filter);
    } else if (ptrRuleNode1_) {
      node_ = LoadNode(*ptrRuleNode1_, z);
      memoText(c.memo3, ptrRuleNode1_->Filter);
    }
    SetSpin(c.spinEdit5, node_.ImageIndex);
    c.editPngName->setText(QString::fromStdString(SymbolName(node_.ImageIndex)));
    c.editSizePng->setText(QString::fromStdString(SymbolSizeText(node_.ImageIndex)));
    SetSpin(c.spinEdit6, node_.MinZoomSymbol);
    SetSpin(place_.Shown ? c.spinEdit24 : c.spinEdit10, node_.MinZoomLabel);
    SetSpin(c.spinEdit21, node_.MaxZoomLabel);
    if (place && place_.Shown) {
      SetSpin(c.spinEdit16, node_.FontSize);
      SetCombo(c.comboBox14, node_.StyleItem);
      SetSpin(c.spinEdit26, node_.Halo);
    } else {
      SetSpin(c.spinEdit11, node_.FontSize);
      SetCombo(c.comboBox5, node_.StyleItem);
      SetSpin(c.spinEdit25, node_.Halo);
    }
  }
  SetPanelColors();
  KeepRanges();
}

// The threshold of a class as its edit shows it (class 3 after "> ").
void TFormHSV::ShowThreshold(std::size_t row) {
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

void TFormHSV::Edit2Click(std::int32_t row) {
  if (!ptrRuleNodePlacePop1_ || !place_.UsePopulation || row < 0 || row > 3) return;
  TControls& c = *c_;
  HighlightThreshold(place_.Row, false);
  place_.Row = row;
  const auto& cls = ptrRuleNodePlacePop1_->Pop[ZoomSlot(Zoom())][static_cast<std::size_t>(row)];
  // The class's settings are shown, not stored again.
  node_.Label = cls.FontColor;
  node_.HaloColor = cls.HaloColor;
  node_.Halo = KeepInRange(cls.HaloSize, 0, 3);
  node_.StyleItem = cls.FontStyle >= 1 && cls.FontStyle <= kFontStyleCount ? cls.FontStyle - 1 : -1;
  node_.ClassSize = KeepInRange(cls.Size, 3, 25);
  SetPanelColors();
  SetSpin(c.spinEdit26, node_.Halo);
  SetCombo(c.comboBox14, node_.StyleItem);
  HighlightThreshold(row, true);
  PlaceSpinSize();
  if (row == 3) c.spinSize->setFocus();
}

bool TFormHSV::StorePopulation(std::int32_t row, bool enter) {
  if (!ptrRuleNodePlacePop1_ || !loadTerminate_ || row < 0 || row > 2 || storingPopulation_) return true;
  storingPopulation_ = true;
  QLineEdit* edit = c_->editPop[static_cast<std::size_t>(row)];
  if (edit->text().isEmpty()) edit->setText(QStringLiteral("0"));
  const bool valid = StorePopulationThreshold(*ptrRuleNodePlacePop1_, Zoom(), row, edit->text().toStdString());
  // Valid: the value reformatted (class 2 also shown after "> "); invalid: the stored value again.
  ShowThreshold(static_cast<std::size_t>(row));
  if (row == 2) ShowThreshold(3);
  if (valid) {
    if (enter && host_.Globe && !host_.Globe() && host_.ResetPlaceMarks) host_.ResetPlaceMarks();
    if (host_.Redraw) host_.Redraw();
  } else {
    Message(QStringLiteral("Warning"), QString::fromLatin1(kThresholdWarning));
    if (!enter) edit->setFocus();
  }
  storingPopulation_ = false;
  return valid;
}

void TFormHSV::CheckBox4Click(bool on) {
  if (on == place_.UsePopulation) return;
  TControls& c = *c_;
  place_.UsePopulation = on;
  populationPlace1_->setVisible(on);
  c.label28->setEnabled(!on);
  c.spinEdit16->setEnabled(!on);
  for (std::size_t row = 0; row < 4; ++row) c.editPop[row]->setEnabled(on);
  if (on) {
    Edit2Click(place_.Row);
    c.spinSize->setFocus();
  } else {
    for (std::size_t row = 4; row < 8; ++row) c.editPop[row]->show();
    HighlightThreshold(place_.Row, false);
    c.spinEdit16->setFocus();
    c.spinSize->hide();
  }
  FormUpdate(true);
  if (loadTerminate_) {
    StoreZoom(Zoom(), false);
    UpdateAreaLineNode();
    previewDirty_ = true;
    Image1Paint();
  }
  if (host_.Redraw) host_.Redraw();
}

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

void TFormHSV::RaisePanels(std::initializer_list<TColorPanel> panels) {
  for (TColorPanel p : panels) {
    lowered_[static_cast<std::size_t>(p)] = false;
    if (TColorPanelWidget* w = Panel(p)) w->SetLowered(false);
  }
}

// The controls' values into the value structs (the colour fields stay as they are).
void TFormHSV::ReadControls() {
  TControls& c = *c_;
  switch (TypeFeatures) {
    case TTypeFeatures::TArea1:
      area_.MinZoomFill = c.spinEdit1->Value();
      area_.Relief = c.spinEdit19->Value();
      area_.StyleItem = c.comboBox1->currentIndex();
      for (std::size_t i = 0; i < 4; ++i) area_.Pattern[i] = c.spinEditA[i]->Value();
      area_.WidthContour = c.spinEdit3->Value();
      area_.DarkLight = c.spinEdit17->Value();
      area_.MinZoomLabel = c.spinEdit8->Value();
      area_.LabelStyleItem = c.comboBox3->currentIndex();
      area_.LabelSize = c.spinEdit9->Value();
      area_.LabelHalo = c.spinEdit35->Value();
      break;
    case TTypeFeatures::TLine1:
      line_.MinZoom = c.lineMinZoom->Value();
      line_.MaxWidth = c.spinEdit4->Value();
      line_.StyleItem = c.comboBox2->currentIndex();
      line_.WidthSolid = c.widthSolid->Value();
      line_.CasingPercent = c.casingBlend->Value();
      line_.CasingSize = c.spinEdit2->Value();
      line_.TransparencyItem = c.comboBox13->currentIndex();
      for (std::size_t i = 0; i < 4; ++i) line_.Pattern[i] = c.p[i]->Value();
      line_.WidthDot = c.widthDot->Value();
      line_.BrushItem = c.comboBox12->currentIndex();
      line_.MinZoomRef = c.spinEdit18->Value();
      line_.RefStyleItem = c.comboBox7->currentIndex();
      line_.RefSize = c.spinEdit22->Value();
      line_.MinZoomName = c.spinEdit13->Value();
      line_.NameStyleItem = c.comboBox9->currentIndex();
      line_.NameSize = c.spinEdit14->Value();
      line_.NameHalo = c.spinEdit34->Value();
      line_.TunnelCasing = c.checkBox3->isChecked();
      line_.TunnelTransparencyItem = c.comboBox11->currentIndex();
      for (std::size_t i = 0; i < 4; ++i) line_.TunnelPattern[i] = c.tunnelP[i]->Value();
      line_.TunnelCasingTransparent = c.checkBox2->isChecked();
      line_.BridgePercent = c.spinEdit32->Value();
      line_.BridgeSize = c.spinEdit33->Value();
      line_.BridgeCenterLine = c.bridgeLineCenter->isChecked();
      line_.BridgeCenterWidth = c.bridgeWidth->Value();
      break;
    case TTypeFeatures::TNode1:
      node_.MinZoomSymbol = c.spinEdit6->Value();
      node_.MaxZoomLabel = c.spinEdit21->Value();
      if (place_.Shown) {
        node_.MinZoomLabel = c.spinEdit24->Value();
        node_.StyleItem = c.comboBox14->currentIndex();
        node_.FontSize = c.spinEdit16->Value();
        node_.Halo = c.spinEdit26->Value();
        node_.ClassSize = c.spinSize->Value();
      } else {
        node_.MinZoomLabel = c.spinEdit10->Value();
        node_.StyleItem = c.comboBox5->currentIndex();
        node_.FontSize = c.spinEdit11->Value();
        node_.Halo = c.spinEdit25->Value();
      }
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
  if (stock) PushHisto();
  ReadControls();
  switch (TypeFeatures) {
    case TTypeFeatures::TArea1:
      if (!ptrRuleArea1_) return;
      c_->label29->setText(QString::fromLatin1(AreaContourCaption(area_.StyleItem)));
      StoreArea(area_, *ptrRuleArea1_, z);
      DrawPatternCells();
      break;
    case TTypeFeatures::TLine1:
      if (!ptrRuleLine1_) return;
      StoreLine(line_, *ptrRuleLine1_, z, LineKind());
      break;
    case TTypeFeatures::TNode1:
      if (ptrRuleNodePlacePop1_) {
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
  if (host_.ResetPlaceMarks) host_.ResetPlaceMarks();
  if (host_.Redraw) host_.Redraw();
}

// The ranges the line pages keep, whatever the kind and also while loading
// (the loaded values' changes run it too): widths and casing percent within
// their ranges, dash patterns that are not all zero, the bridge centre line's
// controls enabled with it. Shown only: nothing is stored here.
void TFormHSV::KeepRanges() {
  TControls& c = *c_;
  TLineValues kept;
  kept.WidthSolid = c.widthSolid->Value();
  kept.CasingPercent = c.casingBlend->Value();
  for (std::size_t i = 0; i < 4; ++i) {
    kept.Pattern[i] = c.p[i]->Value();
    kept.TunnelPattern[i] = c.tunnelP[i]->Value();
  }
  KeepLineRanges(kept);
  SetSpin(c.widthSolid, kept.WidthSolid);
  SetSpin(c.casingBlend, kept.CasingPercent);
  for (std::size_t i = 0; i < 4; ++i) {
    SetSpin(c.p[i], kept.Pattern[i]);
    SetSpin(c.tunnelP[i], kept.TunnelPattern[i]);
  }
  const bool centre = c.bridgeLineCenter->isChecked();
  for (QWidget* w :
       std::initializer_list<QWidget*>{Panel(TColorPanel::BridgeColorLineCenter), c.label23, c.bridgeWidth})
    w->setEnabled(centre);
}

void TFormHSV::SpinEditP1Change() {
  if (!c_->pageControl3) return;  // still building
  TControls& c = *c_;
  KeepRanges();
  if (!loadTerminate_ || !PtrJosm) return;
  const std::int32_t z = Zoom();
  StoreZoom(z, true);
  UpdateAreaLineNode();
  if (TypeFeatures == TTypeFeatures::TLine1 && ptrRuleLine1_) {
    if (LineKind().FixedBrush) c.p[2]->SetValue(1);
    ApplyLineWidthLimits(z);
  }
  previewDirty_ = true;
  Image1Paint();
}

void TFormHSV::ApplyLineWidthLimits(std::int32_t z) {
  TControls& c = *c_;
  const TLineRuleKind kind = LineKind();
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
  if (!PtrJosm || !HasNeighbourWidthLimit(PtrJosm->Idx, PtrJosm->Ordre) || !host_.SearchRuleLine) return;
  const TJosm* neighbour = host_.SearchRuleLine(static_cast<int>(PtrJosm->Ordre) - 1);
  if (!neighbour || !neighbour->RuleLine || !ptrRuleLine1_) return;
  if (lower(neighbour->RuleLine->WidthSize[ZoomSlot(z)]))
    Message(QString(), QString::fromStdString(NeighbourWidthMessage(neighbour->StrKVOldTavra)));
}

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
  const TAreaEnabling e = AreaEnabling(item);
  Enable({c.label34, c.image2, c.spinEditA[0], c.spinEditA[1], c.spinEditA[2], c.spinEditA[3]}, e.Pattern);
  Enable({c.label4, c.label29, c.spinEdit3, c.spinEdit17}, e.Contour);
  Enable({c.button2, c.edit3}, e.Symbol);
  c.label29->setText(QString::fromLatin1(AreaContourCaption(item)));
}

void TFormHSV::LineChange() {
  TControls& c = *c_;
  ReadControls();
  const TLineEnabling e = LineEnabling(line_, LineKind());
  Enable({c.label3, c.label17, c.widthSolid, c.casingBlend, c.spinEdit2, Panel(TColorPanel::LineCoulSolid)}, e.Solid);
  Enable({c.label13, c.p[3], c.widthDot, Panel(TColorPanel::LineCoulPattern)}, e.Pattern);
  Enable({c.p[0], c.p[1], c.p[2]}, e.FirstDashes);
  Enable({c.label22, c.comboBox12}, e.Brush);
  Enable({c.casingBlend, c.spinEdit2, c.label17}, e.Casing);
  if (e.ShowCasing) {
    c.casingBlend->setVisible(*e.ShowCasing);
    c.spinEdit2->setVisible(*e.ShowCasing);
    c.comboBox13->setVisible(!*e.ShowCasing);
  }
  if (e.CasingCaption) c.label17->setText(QString::fromLatin1(e.CasingCaption));
}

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
    const QSignalBlocker block(pages);
    for (int i = 0; i < pages->count(); ++i) pages->setTabVisible(i, i == shown);
    pages->setCurrentIndex(shown);
  }
  PageControl1Change();
}

void TFormHSV::PageControl1Change() {
  UpdateAreaLineNode();
  previewDirty_ = true;
  Image1Paint();
}

TPreviewTab TFormHSV::VisibleTab() const {
  QTabWidget* pages = PageControl(TypeFeatures);
  const int tab = pages ? pages->currentIndex() : -1;
  switch (TypeFeatures) {
    case TTypeFeatures::TArea1:
      return tab == kTabSheetArea       ? TPreviewTab::FeatureArea
             : tab == kTabSheetAreaName ? TPreviewTab::LabelArea
                                        : TPreviewTab::Infos;
    case TTypeFeatures::TLine1: {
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
    for (std::int32_t x = 0; x < kPreviewWidth; ++x) row[x] = 0xFF000000u | preview_.At(x, y);
  }
  image1_->setPixmap(QPixmap::fromImage(previewImage_));
  ++previewPaints_;
}

void TFormHSV::SpeedButtonClick(std::int32_t z) {
  if (host_.SetScale) host_.SetScale(ZoomButtonScale(z));
  if (host_.Redraw) host_.Redraw();
}

void TFormHSV::DrawPatternCells() {
  QImage cells(kPatternCells * kPatternCellWidth, 10, QImage::Format_RGB32);
  cells.fill(Qt::white);
  for (int i = 0; i < kPatternCells; ++i) {
    const int left = kPatternCellWidth * i;
    for (int y = 0; y < 10; ++y)
      for (int x = left; x <= left + kPatternCellWidth; ++x)
        if (x < cells.width() && (y == 0 || y == 9 || x == left))
          cells.setPixel(x, y, (i % 8 == 0 && x == left) ? 0xFF808080u : 0xFF000000u);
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

void TFormHSV::PanelClick(TColorPanel p) {
  if (!PtrJosm || !(ptrRuleArea1_ || ptrRuleLine1_ || ptrRuleNode1_ || ptrRuleNodePlacePop1_)) return;
  for (TColorPanel other : PanelsRaisedBy(p)) RaisePanels({other});
  lowered_[static_cast<std::size_t>(p)] = true;
  if (TColorPanelWidget* w = Panel(p)) w->SetLowered(true);
  dialog_.Model().UpdateTavra = false;
  dialog_.Model().CoulRGB = *ColorField(p);
  dialog_.UpdateTrackBarRGB();
  PushHisto();
  // The map is enabled again however the dialog ends.
  struct TMapEnabler {
    TStyleEditorHost& host;
    ~TMapEnabler() {
      if (host.EnableMap) host.EnableMap(true);
    }
  } enabler{host_};
  if (host_.EnableMap) host_.EnableMap(false);
  if (dialog_.exec() != QDialog::Accepted) PopHisto();  // CancelColor
}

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
    ReadControls();
    const auto target = LineColorTarget(kTabs[static_cast<std::size_t>(tab)], *p,
                                        LineStyleOfItem(line_.StyleItem, LineKind().Boundary));
    if (!target) return;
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
    Type_RuleNodeNew* record = ptrRuleNodePlacePop1_ ? ptrRuleNodePlacePop1_ : ptrRuleNode1_;
    if (allZoom && record) SetAllZooms(record->*(*target), colour);
  } else {
    return;
  }
  SetPanelColors();
  StoreZoom(z, stock);
  previewDirty_ = true;
  Image1Paint();
}

void TFormHSV::BuildfromSVG1Click() {
  if (!PtrJosm || !SymbolEditor) return;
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
    ApplySymbolChoice(result, *indexes, z, [this] { PushHisto(); });
    c_->editSizePng->setText(QString::fromStdString(SymbolSizeText(result.ImageIndex)));
    c_->editPngName->setText(QString::fromStdString(SymbolName(result.ImageIndex)));
    previewDirty_ = true;
    Image1Paint();
  }
  if (host_.Redraw) host_.Redraw();
  c_->button8->setEnabled(true);
}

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

void TFormHSV::PopHisto() {
  std::optional<Type_UneRuleZoom> e = history_.Pop();
  if (!e) {
    undo1_->setEnabled(false);
    return;
  }
  if (host_.SelectNone) host_.SelectNone();
  if (host_.SetPlace) host_.SetPlace(TMapPlace{e->SCenterLo, e->SCenterLa, e->SAltitude});
  StrKey = e->SStrKey;
  StrVal = e->SStrVal;
  PtrJosm = e->SPtrJosm;
  PutBack(*e);
  ptrRuleArea1_ = nullptr;
  ptrRuleLine1_ = nullptr;
  ptrRuleNode1_ = nullptr;
  ptrRuleNodePlacePop1_ = nullptr;
  switch (e->STypeFeatures()) {
    case TTypeFeaturesHisto::HArea:
      TypeFeatures = TTypeFeatures::TArea1;
      editActifArea_ = e->SEDitActif;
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
  FormUpdate(true);
  previewDirty_ = true;
  Image1Paint();
  if (host_.Redraw) host_.Redraw();
}

bool TFormHSV::UndoEnabled() const {
  return undo1_->isEnabled();
}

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
    ReadControls();
    std::array<std::int32_t, 4> pattern = area_.Pattern;
    TogglePatternCell(pattern, cell);
    for (std::size_t i = 0; i < 4; ++i)
      if (pattern[i] != c.spinEditA[i]->Value()) c.spinEditA[i]->SetValue(pattern[i]);
    return true;
  }
  for (int row = 0; row < 4; ++row) {
    if (watched != c.editPop[static_cast<std::size_t>(row)]) continue;
    // A click (or the focus) on a threshold selects its class; leaving it stores it.
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::FocusIn) Edit2Click(row);
    if (e->type() == QEvent::FocusOut) StorePopulation(row, false);
  }
  return QWidget::eventFilter(watched, e);
}

}  // namespace tavra::viewer::qt

// The meta-object code of TFormHSV.h, compiled with this source.
#include "moc_TFormHSV.cpp"
