/*
 * Runs the symbol editor dialog, in which a drawing is picked, recoloured, sized and turned into a
 * PNG symbol. ShowModal fills the fields and blocks in exec; showEvent then loads the list on
 * first use, chooses the text, parses it in StreamLOad and renders it in UpdatePng. Edits change
 * document_, and UpdatePng has to follow them, since it brings StreamSVG and the PNG back in step.
 * Validate passes those two on to the symbol table and closes the dialog, after which ShowModal
 * reads the result from the fields.
 */
#include "viewer/tools/symbols/qt/TForm25.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <utility>

#include "viewer/foundation/base/TavraGlobalCTV.h"
#include "viewer/tools/qt/SpinEdit.h"
#include "viewer/tools/symbols/SvgListPicker.h"
#include "viewer/tools/symbols/SvgSymbolRender.h"
#include "viewer/tools/symbols/SymbolValidation.h"
#include "viewer/tools/symbols/qt/SvgDrawingRender.h"

namespace tavra::viewer::qt {

namespace {

constexpr int kDrawingViewSide = 190;
constexpr int kElementViewSide = 150;
constexpr int kWaitHeight = 100;
constexpr double kViewFill = 0.9;
// The size a drawing opened from a file or picked from the list starts with.
constexpr std::int32_t kOpenedFileSide = 14;
constexpr std::int32_t kPickedItemSide = 16;
constexpr std::int32_t kSpinMax = 100;

// The values are the row numbers of comboBox6, and ButtonFillClick casts the row to
// TSvgFillChoice, so the rows, this enum and that type must keep the same order.
enum FillKindItem { kFillNone, kFillSolid, kFillRadial, kFillLinear };
enum StrokeKindItem { kStrokeNone, kStrokeSolid };

const char* const kColorBoxHint = "Change the color of the glass";

// A colour box's colour (red, green, blue) as a stored colour: opaque.
std::uint32_t StoredColour(const QColor& c) {
  // Red 255, green 128, blue 0 gives 0xFFFF8000.
  return 0xFF000000u | (static_cast<std::uint32_t>(c.red()) << 16) | (static_cast<std::uint32_t>(c.green()) << 8) |
         static_cast<std::uint32_t>(c.blue());
}
QColor ShownColour(std::uint32_t argb) {
  // The alpha byte is dropped, so 0x80FF0000 is shown as plain red.
  return QColor((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

// "####.##": at most two decimals, no trailing zeros, no leading zero.
QString HashFormat(double v) {
  // Gives 12.5 for 12.50, 16 for 16.00, .25 for 0.25 and -.5 for -0.5. Zero and values that are
  // not finite give an empty text.
  if (!std::isfinite(v)) return QString();
  QString s = QString::number(std::nearbyint(v * 100.0) / 100.0, 'f', 2);
  while (s.contains(QLatin1Char('.')) && (s.endsWith(QLatin1Char('0')) || s.endsWith(QLatin1Char('.')))) s.chop(1);
  if (s == QLatin1String("0")) return QString();
  if (s.startsWith(QLatin1String("0."))) s.remove(0, 1);
  if (s.startsWith(QLatin1String("-0."))) s.remove(1, 1);
  return s;
}

}  // namespace

// A colour box: the sixteen standard colours, and the colour last set when
// it is none of them.
class TSvgColorBox : public QComboBox {
 public:
  explicit TSvgColorBox(QWidget* parent) : QComboBox(parent) {
    static const std::array<std::pair<const char*, QRgb>, 16> kColours{{{"Black", 0x000000},
                                                                        {"Maroon", 0x800000},
                                                                        {"Green", 0x008000},
                                                                        {"Olive", 0x808000},
                                                                        {"Navy", 0x000080},
                                                                        {"Purple", 0x800080},
                                                                        {"Teal", 0x008080},
                                                                        {"Gray", 0x808080},
                                                                        {"Silver", 0xC0C0C0},
                                                                        {"Red", 0xFF0000},
                                                                        {"Lime", 0x00FF00},
                                                                        {"Yellow", 0xFFFF00},
                                                                        {"Blue", 0x0000FF},
                                                                        {"Fuchsia", 0xFF00FF},
                                                                        {"Aqua", 0x00FFFF},
                                                                        {"White", 0xFFFFFF}}};
    // QColor made from a QRgb ignores its alpha and is opaque, so the table can leave that byte
    // out and SetColour can still compare rgb() values.
    for (const auto& [name, rgb] : kColours) AddColour(QString::fromLatin1(name), QColor(rgb));
    setToolTip(QString::fromLatin1(kColorBoxHint));
  }
  QColor Colour() const { return currentData().value<QColor>(); }
  // Selects `colour` (added as a custom entry when it is no standard one), without signals.
  void SetColour(const QColor& colour) {
    // With signals on, the form's handler would store the shown colour again as opaque and lose
    // the alpha that ClickDrawing had just read from the drawing.
    const QSignalBlocker block(this);
    for (int i = 0; i < count(); ++i)
      if (itemData(i).value<QColor>().rgb() == colour.rgb()) {
        setCurrentIndex(i);
        return;
      }
    // A custom colour stays in the box under its hex name, so the loop above finds it the next
    // time instead of adding it twice.
    AddColour(colour.name(), colour);
    setCurrentIndex(count() - 1);
  }

 private:
  void AddColour(const QString& name, const QColor& colour) {
    QPixmap swatch(12, 12);
    swatch.fill(colour);
    // The colour travels as the item's data, which Colour() and SetColour read back.
    addItem(QIcon(swatch), name, colour);
  }
};

// The drawing view: the whole drawing, scaled to 0.9 of the view and centred.
class TSvgDrawingView : public QWidget {
 public:
  // Pressed fires when the button goes down, Clicked when it is released inside the view. The form
  // arms selection with the first and performs it with the second.
  std::function<void()> Pressed;
  std::function<void(QPointF)> Clicked;

  explicit TSvgDrawingView(QWidget* parent) : QWidget(parent) {
    setFixedSize(kDrawingViewSide, kDrawingViewSide);
    setToolTip(QStringLiteral("Click for select"));
  }
  // Keeps a pointer, not a copy, so the document must outlive its use here. A 24 x 12 drawing gets
  // the scale 0.9 x 190 / 24 = 7.125 and a frame of 171 x 85.5 at (9.5, 52.25). A drawing without
  // size gets an empty frame and is not painted.
  void SetDrawing(const SvgDocument* document, double width, double height) {
    document_ = document;
    const double longer = std::max(width, height);
    frame_ = longer > 0 ? SvgFitFrame(QSizeF(width, height), QSizeF(kDrawingViewSide, kDrawingViewSide),
                                      kViewFill * kDrawingViewSide / longer)
                        : QRectF();
    update();
  }
  // Where the drawing lies in the view.
  const QRectF& Frame() const noexcept { return frame_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (document_ && !frame_.isEmpty()) PaintSvgDrawing(p, *document_, frame_);
  }
  void mousePressEvent(QMouseEvent*) override {
    if (Pressed) Pressed();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (Clicked && rect().contains(event->position().toPoint())) Clicked(event->position());
  }

 private:
  const SvgDocument* document_ = nullptr;
  QRectF frame_;
};

// The selected-element view: one element alone, in place, the drawing scaled
// by 0.9 of the view over its width and centred.
class TSvgElementView : public QWidget {
 public:
  // Receives the position in the view's pixels and whether the left button was pressed.
  std::function<void(QPointF, bool)> Pressed;

  explicit TSvgElementView(QWidget* parent) : QWidget(parent) { setFixedSize(kElementViewSide, kElementViewSide); }
  void SetElement(const SvgDocument* document, std::optional<std::size_t> element, double width, double height) {
    document_ = document;
    element_ = element;
    // Only the width sets the scale, so a tall drawing is cut off: 10 x 20 is scaled by 13.5 to a
    // height of 270 and starts at -60 in the 150 high view.
    frame_ = width > 0 ? SvgFitFrame(QSizeF(width, height), QSizeF(kElementViewSide, kElementViewSide),
                                     kViewFill * kElementViewSide / width)
                       : QRectF();
    update();
  }
  void Clear() { SetElement(nullptr, std::nullopt, 0, 0); }
  bool Empty() const noexcept { return !element_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (document_ && element_ && !frame_.isEmpty()) PaintSvgElement(p, *document_, *element_, frame_);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (Pressed) Pressed(event->position(), event->button() == Qt::LeftButton);
  }

 private:
  const SvgDocument* document_ = nullptr;
  std::optional<std::size_t> element_;
  QRectF frame_;
};

// The PNG preview box: the button face, the PNG stretched into its rectangle.
class TPngPreview : public QWidget {
 public:
  explicit TPngPreview(QWidget* parent) : QWidget(parent) {
    setFixedSize(symbols::kPreviewBoxSide, symbols::kPreviewBoxSide);
  }
  void SetPicture(QImage image, QRect target) {
    image_ = std::move(image);
    target_ = target;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    // A null image, as after a failed render, leaves the bare button face.
    if (!image_.isNull()) p.drawImage(target_, image_);
  }

 private:
  QImage image_;
  QRect target_;
};

// Non-owning pointers to the dialog's widgets, which Qt's parents delete. They are null until
// BuildControls has run, so no handler that uses them may run before that.
struct TForm25::Controls {
  TSvgDrawingView* rssvgImage1;
  TSvgElementView* rssvgImage2;
  TSpinEdit* spinEdit1;
  TSpinEdit* spinEdit2;
  QCheckBox* checkBox1;
  TPngPreview* image2;
  QTabWidget* pageControl1;
  QWidget* brush;
  QWidget* xml;
  QWidget* info;
  QTreeWidget* treeView1;
  QPushButton* buttonFill;
  QComboBox* comboBox6;
  TSvgColorBox* colorBox4;
  TSvgColorBox* colorBox5;
  QPushButton* button7;
  QComboBox* comboBox7;
  TSvgColorBox* colorBox6;
  TSpinEdit* spinEdit4;
  QLineEdit* edit2;
  QLineEdit* edit3;
  QLineEdit* edit4;
  QLineEdit* edit5;
  QLineEdit* edit6;
  QLineEdit* edit7;
  QCheckBox* checkBox2;
  QCheckBox* checkBox3;
  QPushButton* button6;
  QMenu* svgMenu;
  QPushButton* button5;
  QMenu* validMenu;
  QLineEdit* edit8;
  QLineEdit* edit1;
};

TForm25::TForm25(TSymbolEditorHost host, QWidget* parent)
    : QDialog(parent), host_(std::move(host)), c_(std::make_unique<Controls>()) {
  // Later code dereferences Symbols without a check, so a host that gives none gets the global
  // table here.
  if (!host_.Symbols) host_.Symbols = &SymbolTable;
  setObjectName(QStringLiteral("Form25"));
  BuildControls();
}

// Defined here because the unique_ptr to Controls needs the complete type, which only this source
// has.
TForm25::~TForm25() = default;

void TForm25::BuildControls() {
  auto* top = new QHBoxLayout(this);
  top->addLayout(BuildDrawingViews());
  auto* right = new QVBoxLayout;
  BuildSizes(right);
  BuildPages(right);
  BuildButtons(right);
  top->addLayout(right);
}

// The drawing and, below it, the selected element.
QLayout* TForm25::BuildDrawingViews() {
  Controls& c = *c_;
  auto* left = new QVBoxLayout;
  c.rssvgImage1 = new TSvgDrawingView(this);
  c.rssvgImage1->setObjectName(QStringLiteral("RSSVGImage1"));
  // ClickDrawing ignores a release unless this press came first. A missed click or ResetSelection
  // disarms it again.
  c.rssvgImage1->Pressed = [this] { select_ = true; };
  c.rssvgImage1->Clicked = [this](QPointF at) { ClickDrawing(at.x(), at.y()); };
  left->addWidget(c.rssvgImage1);
  left->addWidget(new QLabel(QStringLiteral("Selected Element"), this));
  c.rssvgImage2 = new TSvgElementView(this);
  c.rssvgImage2->setObjectName(QStringLiteral("RSSVGImage2"));
  c.rssvgImage2->Pressed = [this](QPointF at, bool leftButton) {
    // Turns pixels into fractions of the view: a press at (75, 30) in the 150 wide view becomes
    // (0.5, 0.2).
    RSSVGImage2MouseDown(at.x() / kElementViewSide, at.y() / kElementViewSide, leftButton);
  };
  left->addWidget(c.rssvgImage2);
  left->addStretch();
  return left;
}

// The PNG's width and height, whether it is zoomed, and its preview.
void TForm25::BuildSizes(QVBoxLayout* right) {
  Controls& c = *c_;
  auto* sizes = new QFormLayout;
  const auto spin = [this](const char* name, std::int32_t start) {
    auto* s = new TSpinEdit(this);
    s->setObjectName(QString::fromLatin1(name));
    s->SetRange(0, kSpinMax);
    s->SetValue(start);
    return s;
  };
  // The start values are set before Changed is connected, so that building cannot run SpinChange;
  // its UpdatePng needs edit2 and image2, which are built later.
  c.spinEdit1 = spin("SpinEdit1", 100);
  c.spinEdit2 = spin("SpinEdit2", 16);
  connect(c.spinEdit1, &TSpinEdit::Changed, this, [this] { SpinChange(true); });
  connect(c.spinEdit2, &TSpinEdit::Changed, this, [this] { SpinChange(false); });
  sizes->addRow(QStringLiteral("Width"), c.spinEdit1);
  sizes->addRow(QStringLiteral("Height"), c.spinEdit2);
  c.checkBox1 = new QCheckBox(QStringLiteral("Zoom"), this);
  c.checkBox1->setObjectName(QStringLiteral("CheckBox1"));
  c.checkBox1->setChecked(true);
  connect(c.checkBox1, &QCheckBox::toggled, this, [this](bool on) {
    zoomPng_ = on;
    // Only the preview rectangle depends on the zoom; the PNG keeps its size.
    UpdatePng();
  });
  sizes->addRow(c.checkBox1);
  right->addLayout(sizes);
  c.image2 = new TPngPreview(this);
  c.image2->setObjectName(QStringLiteral("Image2"));
  right->addWidget(c.image2);
}

void TForm25::BuildPages(QVBoxLayout* right) {
  Controls& c = *c_;
  c.pageControl1 = new QTabWidget(this);
  c.pageControl1->setObjectName(QStringLiteral("PageControl1"));
  BuildFillAndStrokePage();
  BuildXmlPage();
  BuildInfoPage();
  c.pageControl1->addTab(c.xml, QStringLiteral("XML"));
  c.pageControl1->addTab(c.info, QStringLiteral("Info"));
  // "Fill and Stroke" is a tab only while an element is chosen; out of the tabs it is not drawn over them.
  c.brush->hide();
  right->addWidget(c.pageControl1);
}

// "Fill and Stroke"
void TForm25::BuildFillAndStrokePage() {
  Controls& c = *c_;
  // Child of the tab widget from the start, although it becomes a page only in ShowFillStroke.
  c.brush = new QWidget(c.pageControl1);
  c.brush->setObjectName(QStringLiteral("Brush"));
  {
    auto* form = new QFormLayout(c.brush);
    c.buttonFill = new QPushButton(QStringLiteral("Fill"), c.brush);
    c.buttonFill->setObjectName(QStringLiteral("ButtonFill"));
    connect(c.buttonFill, &QPushButton::clicked, this, [this] { ButtonFillClick(); });
    c.comboBox6 = new QComboBox(c.brush);
    c.comboBox6->setObjectName(QStringLiteral("ComboBox6"));
    c.comboBox6->addItems({QStringLiteral("None"), QStringLiteral("Solid"), QStringLiteral("Gradient Radial"),
                           QStringLiteral("Gradient Linear")});
    connect(c.comboBox6, &QComboBox::currentIndexChanged, this, [this] { ComboBox6Change(); });
    form->addRow(c.buttonFill, c.comboBox6);
    c.colorBox4 = new TSvgColorBox(c.brush);
    c.colorBox4->setObjectName(QStringLiteral("ColorBox4"));
    // Picking a colour only stores it for the next press of Fill, and the drawing stays as it is
    // until then. The other two colour boxes work the same way.
    connect(c.colorBox4, &QComboBox::currentIndexChanged, this,
            [this] { brushColor_ = StoredColour(c_->colorBox4->Colour()); });
    form->addRow(QStringLiteral("Color Brush"), c.colorBox4);
    c.colorBox5 = new TSvgColorBox(c.brush);
    c.colorBox5->setObjectName(QStringLiteral("ColorBox5"));
    connect(c.colorBox5, &QComboBox::currentIndexChanged, this,
            [this] { brushColor1_ = StoredColour(c_->colorBox5->Colour()); });
    form->addRow(QStringLiteral("Color Gradient"), c.colorBox5);
    c.button7 = new QPushButton(QStringLiteral("Stroke"), c.brush);
    c.button7->setObjectName(QStringLiteral("Button7"));
    connect(c.button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    c.comboBox7 = new QComboBox(c.brush);
    c.comboBox7->setObjectName(QStringLiteral("ComboBox7"));
    c.comboBox7->addItems({QStringLiteral("None"), QStringLiteral("Solid")});
    // Has no change handler: Button7Click reads the row when Stroke is pressed.
    form->addRow(c.button7, c.comboBox7);
    c.colorBox6 = new TSvgColorBox(c.brush);
    c.colorBox6->setObjectName(QStringLiteral("ColorBox6"));
    connect(c.colorBox6, &QComboBox::currentIndexChanged, this,
            [this] { penColor_ = StoredColour(c_->colorBox6->Colour()); });
    form->addRow(QStringLiteral("Color Stroke"), c.colorBox6);
    // Holds hundredths of a drawing unit, because the box takes whole numbers: a stroke of 1.5
    // shows as 150.
    c.spinEdit4 = new TSpinEdit(c.brush);
    c.spinEdit4->setObjectName(QStringLiteral("SpinEdit4"));
    c.spinEdit4->SetRange(0, 0);  // no limits
    form->addRow(QStringLiteral("Thickness  x 100"), c.spinEdit4);
  }
}

// "XML"
void TForm25::BuildXmlPage() {
  Controls& c = *c_;
  c.xml = new QWidget(c.pageControl1);
  c.xml->setObjectName(QStringLiteral("XML"));
  {
    auto* box = new QVBoxLayout(c.xml);
    c.treeView1 = new QTreeWidget(c.xml);
    c.treeView1->setObjectName(QStringLiteral("TreeView1"));
    c.treeView1->setHeaderHidden(true);
    box->addWidget(c.treeView1);
  }
}

// "Info"
void TForm25::BuildInfoPage() {
  Controls& c = *c_;
  c.info = new QWidget(c.pageControl1);
  c.info->setObjectName(QStringLiteral("info"));
  {
    auto* form = new QFormLayout(c.info);
    // Adds one read-only row. StreamLOad fills these fields from the drawing, except edit2, which
    // UpdatePng fills with the PNG size.
    const auto edit = [&](const char* name, const char* label) {
      auto* e = new QLineEdit(c.info);
      e->setObjectName(QString::fromLatin1(name));
      e->setReadOnly(true);
      form->addRow(QString::fromLatin1(label), e);
      return e;
    };
    c.edit3 = edit("Edit3", "Width");
    c.edit4 = edit("Edit4", "Height");
    c.edit5 = edit("Edit5", "WidthU.raw");
    c.edit6 = edit("Edit6", "HeightU.Raw");
    c.edit7 = edit("Edit7", "Units");
    c.edit2 = edit("Edit2", "Size PNG");
    c.checkBox2 = new QCheckBox(QStringLiteral("Inherited Fill "), c.info);
    c.checkBox2->setObjectName(QStringLiteral("CheckBox2"));
    c.checkBox2->setEnabled(false);
    form->addRow(c.checkBox2);
    c.checkBox3 = new QCheckBox(QStringLiteral("Inherited stroke "), c.info);
    c.checkBox3->setObjectName(QStringLiteral("CheckBox3"));
    c.checkBox3->setEnabled(false);
    form->addRow(c.checkBox3);
  }
}

// "SVG" and "Valid for Tavra" with their menus, and the symbol's name.
void TForm25::BuildButtons(QVBoxLayout* right) {
  Controls& c = *c_;
  auto* buttons = new QHBoxLayout;
  c.button6 = new QPushButton(QStringLiteral("SVG"), this);
  c.button6->setObjectName(QStringLiteral("Button6"));
  c.svgMenu = new QMenu(c.button6);
  c.svgMenu->setObjectName(QStringLiteral("SvgMenu"));
  c.svgMenu->addAction(QStringLiteral("Open New SVG"), this, [this] { Open1Click(); });
  c.svgMenu->addAction(QStringLiteral("Open SVG ImageList"), this, [this] { OpenSVGImageLIst1Click(); });
  // Opens the menu at the button's lower left corner.
  connect(c.button6, &QPushButton::clicked, this,
          [this] { c_->svgMenu->popup(c_->button6->mapToGlobal(QPoint(0, c_->button6->height()))); });
  c.button5 = new QPushButton(QStringLiteral("Valid for Tavra"), this);
  c.button5->setObjectName(QStringLiteral("Button5"));
  c.validMenu = new QMenu(c.button5);
  c.validMenu->setObjectName(QStringLiteral("ValidMenu"));
  c.validMenu->addAction(QStringLiteral("Zoom Actif"), this, [this] { ChangeZoomActif1Click(); });
  c.validMenu->addAction(QStringLiteral("All Zooms"), this, [this] { AllZooms1Click(); });
  connect(c.button5, &QPushButton::clicked, this, [this] { Button5Click(); });
  buttons->addWidget(c.button6);
  buttons->addWidget(c.button5);
  right->addLayout(buttons);
  c.edit8 = new QLineEdit(this);
  c.edit8->setObjectName(QStringLiteral("Edit8"));
  c.edit8->setReadOnly(true);
  right->addWidget(c.edit8);
  c.edit1 = new QLineEdit(this);
  c.edit1->setObjectName(QStringLiteral("Edit1"));
  c.edit1->hide();
}

// The fields must be set before exec, because showEvent reads them while the dialog opens.
// ImageIndex means something only when ValidTavra is true: showEvent clears that flag and Validate
// sets both, so a dialog closed without validation returns false.
styleeditor::TSymbolEditResult TForm25::ShowModal(const styleeditor::TSymbolEditStart& start) {
  c_->edit1->setText(QString::number(start.ImageIndex));
  StreamSVG.clear();
  ListIndex = start.ListIndex;
  WPng = symbols::OpeningSide(start.WPng);
  HPng = symbols::OpeningSide(start.HPng);
  NameSVG = start.NameSVG;
  exec();
  styleeditor::TSymbolEditResult result;
  result.ValidTavra = ValidTavra;
  result.AllZoom = AllZoom;
  result.ImageIndex = ImageIndex;
  result.WPng = WPng;
  result.HPng = HPng;
  return result;
}

// The list lives inside the picker, so the pointer is null before the first load and dangles once
// ReLoadSVG has destroyed the picker or LoadingSVG has replaced it.
TSvgImageList* TForm25::List() {
  return picker_ ? &picker_->SVGImageList1 : nullptr;
}

void TForm25::Message(const QString& text) {
  if (host_.Message)
    host_.Message(windowTitle(), text);
  else
    QMessageBox::warning(this, windowTitle(), text);
}

void TForm25::LoadingSVG() {
  QDialog wait(this, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  wait.setWindowTitle(QStringLiteral("Wait"));
  (new QVBoxLayout(&wait))->addWidget(new QLabel(QString::fromLatin1(kFirstLoadSvgWaitText), &wait));
  wait.resize(wait.sizeHint().width(), kWaitHeight);
  wait.show();
  // Lets the wait window paint itself before the load below blocks the event loop.
  QCoreApplication::processEvents();
  TSvgImageList editorList;
  editorList.Width = editorList.Height = 30;
  // The picker is made outside the try block, so it still exists when Initialize raises, and
  // List() is then not null.
  picker_ = std::make_unique<TSVGImageListDlg>(this, *host_.Symbols, host_.Style ? host_.Style() : nullptr,
                                               host_.DefaultStyleFolder, host_.PickerPrompts);
  try {
    picker_->Initialize(editorList);
    // Set only after a complete load, so that after a failure the next showEvent tries again.
    LoadSVG = true;
  } catch (const ETavraException& e) {
    Message(QString::fromStdString(e.Detail()));
  } catch (const std::exception& e) {
    Message(QString::fromStdString(e.what()));
  }
  wait.close();
}

// Drops the picker together with its list; the next showEvent loads both afresh. Does nothing when
// no load has succeeded.
void TForm25::ReLoadSVG() {
  if (!LoadSVG) return;
  picker_.reset();
  LoadSVG = false;
}

void TForm25::CleanSaveImageIndex(const std::filesystem::path& file) {
  TMapStyle* style = host_.Style ? host_.Style() : nullptr;
  TSvgImageList* list = List();
  // Without a style or a loaded list nothing is cleaned and no file is written.
  if (!style || !list) return;
  symbols::CleanSaveImageIndex(file, *host_.Symbols, *style, *list,
                               host_.OtherUsers ? host_.OtherUsers() : symbols::TSymbolUsers{});
}

// Must run before document_ is replaced or while it is, since selectElement_ is an index into the
// elements of the current document.
void TForm25::ResetSelection() {
  selectElement_.reset();
  select_ = false;
  c_->rssvgImage2->Clear();
}

void TForm25::ResetEditing() {
  ResetSelection();
  // SetColour sends no signal, so the stored colours have to be reset by hand along with the
  // boxes.
  brushColor_ = brushColor1_ = penColor_ = kSvgOpaqueBlack;
  for (TSvgColorBox* box : {c_->colorBox4, c_->colorBox5, c_->colorBox6}) box->SetColour(Qt::black);
  {
    // Blocked so that resetting the rows does not run ComboBox6Change.
    const QSignalBlocker b6(c_->comboBox6), b7(c_->comboBox7);
    c_->comboBox6->setCurrentIndex(kFillNone);
    c_->comboBox7->setCurrentIndex(kStrokeNone);
  }
  {
    const QSignalBlocker block(c_->spinEdit4);
    c_->spinEdit4->SetValue(0);
  }
}

// Safe to call repeatedly with the same value, because indexOf gives -1 while the page is not a
// tab. removeTab does not delete the page, so it can be inserted again later; it is hidden because
// it remains a child widget.
void TForm25::ShowFillStroke(bool shown) {
  const int at = c_->pageControl1->indexOf(c_->brush);
  if (shown && at < 0) {
    c_->pageControl1->insertTab(0, c_->brush, QStringLiteral("Fill and Stroke"));
  } else if (!shown && at >= 0) {
    c_->pageControl1->removeTab(at);
  }
  if (!shown) c_->brush->hide();
  // Comes after the insertion, since only a page that is in the tabs can be made current.
  if (shown) c_->pageControl1->setCurrentWidget(c_->brush);
}

// The order matters. The list must be loaded before OpenItemOrEmpty looks into it, modifSvg_ is
// cleared before that call may set it, and StreamLOad must parse StreamSVG before UpdatePng
// overwrites it with the text of document_.
void TForm25::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!LoadSVG) LoadingSVG();
  ResetEditing();
  modifSvg_ = false;
  ValidTavra = false;
  c_->edit8->setText(QStringLiteral("List index: ") + QString::number(ListIndex));
  OpenItemOrEmpty();
  StreamLOad();
  UpdatePng();
  ShowFillStroke(false);
  shown_ = true;
}

void TForm25::hideEvent(QHideEvent* event) {
  shown_ = false;
  QDialog::hideEvent(event);
}

// Chooses the text that StreamLOad will parse. A negative ListIndex, one past the end and a list
// that was never loaded all lead to the empty drawing, named "symbol" when NameSVG is empty.
void TForm25::OpenItemOrEmpty() {
  const TSvgImageList* list = List();
  if (list && ListIndex >= 0 && static_cast<std::size_t>(ListIndex) < list->Items.size()) {
    StreamSVG = symbols::SvgItemText(list->Items[static_cast<std::size_t>(ListIndex)]);
    return;
  }
  // No drawing at that position: an empty one, which validation appends to the list.
  StreamSVG = symbols::EmptySymbolDrawing(NameSVG.empty() ? std::string("symbol") : NameSVG);
  // Marks the drawing as changed even if the user draws nothing, so that validation treats it as a
  // new one.
  modifSvg_ = true;
}

// Parses StreamSVG into document_ and refreshes everything shown about it. Callers set StreamSVG,
// NameSVG, WPng and HPng first and call UpdatePng afterwards, as no PNG is made here.
void TForm25::StreamLOad() {
  // Keeps SpinChange from reacting while the size boxes are filled below.
  Loading = true;
  setWindowTitle(QString::fromStdString(NameSVG) + QStringLiteral(" ") + QString::number(WPng) + QStringLiteral("X") +
                 QString::number(HPng));
  zoomPng_ = true;
  {
    // Without the blocker, ticking a cleared box would run UpdatePng, which would replace
    // StreamSVG with the text of the previous document before it is parsed.
    const QSignalBlocker block(c_->checkBox1);
    c_->checkBox1->setChecked(true);
  }
  // The old PNG belongs to the previous drawing and must not be validated under the new name.
  imgPngNew_.clear();
  ResetSelection();
  try {
    document_ = SvgDocument::Parse(StreamSVG, NameSVG.empty() ? std::string_view("the drawing") : NameSVG);
  } catch (const ETavraException& e) {
    // A drawing that cannot be used is refused: an empty one takes its place.
    Message(QString::fromStdString(e.Detail()));
    StreamSVG = symbols::EmptySymbolDrawing(NameSVG.empty() ? std::string("symbol") : NameSVG);
    document_ = SvgDocument::Parse(StreamSVG);
    modifSvg_ = true;
  }
  // The size in drawing units; its proportions link the two size boxes from here on and also frame
  // both views.
  const TSvgSize size = document_.SettleSize();
  wp_ = static_cast<float>(size.Width);
  hp_ = static_cast<float>(size.Height);
  c_->edit3->setText(HashFormat(wp_));
  c_->edit4->setText(HashFormat(hp_));
  c_->edit5->setText(HashFormat(document_.WidthLength().Raw));
  c_->edit6->setText(HashFormat(document_.HeightLength().Raw));
  c_->edit7->setText(QString::fromUtf8(SvgUnitName(document_.WidthUnit()).data(),
                                       static_cast<qsizetype>(SvgUnitName(document_.WidthUnit()).size())));
  c_->spinEdit1->SetValue(WPng);
  // Width leads and height follows the drawing: with WPng 16 and a 24 x 12 drawing, HPng becomes 8
  // whatever it was before.
  c_->spinEdit2->SetValue(symbols::LinkedSide(c_->spinEdit1->Value(), wp_, hp_));
  HPng = c_->spinEdit2->Value();
  // The view points at the member document_, whose address stays the same when a new drawing is
  // assigned, so only the frame has to be worked out again.
  c_->rssvgImage1->SetDrawing(&document_, wp_, hp_);
  FillTreeView();
  c_->pageControl1->setCurrentWidget(c_->xml);
  Loading = false;
}

// Run this after a change to document_, WPng, HPng or zoomPng_. It writes the document back to
// StreamSVG, renders the PNG from that text and repaints, so the text and the PNG that Validate
// hands over match each other.
void TForm25::UpdatePng() {
  StreamSVG = document_.Write();
  c_->edit2->setText(QString::number(WPng) + QStringLiteral("  ") + QString::number(HPng));
  const symbols::TPreviewRect r = symbols::PreviewRect(WPng, HPng, zoomPng_);
  l_ = r.L;
  t_ = r.T;
  r_ = r.R;
  b_ = r.B;
  QImage picture;
  try {
    const TRenderedSymbol rendered = RenderSvgSymbol(StreamSVG, WPng, HPng);
    imgPngNew_ = rendered.Png;
    // This QImage only wraps the pixel buffer of rendered, which ends with the try block, so
    // copy() takes the pixels over while they still exist.
    picture = QImage(rendered.Raw.Pixels.data(), rendered.Raw.Width, rendered.Raw.Height, rendered.Raw.Width * 4,
                     QImage::Format_ARGB32)
                  .copy();
  } catch (const ETavraException&) {
    // A failed render leaves an empty PNG and no picture, rather than the image of an earlier
    // state.
    imgPngNew_.clear();
  }
  // A QRect built from two points includes both corners, hence the -1: left 0 and right 150 give
  // the points 0 and 149, a width of 150.
  c_->image2->SetPicture(std::move(picture), QRect(QPoint(l_, t_), QPoint(r_ - 1, b_ - 1)));
  // The view reads document_ when it paints, so a repaint is enough to show an edit.
  c_->rssvgImage1->update();
}

// Builds one node per element, in element order, so that nodes[i] belongs to element i. A child
// finds its parent there only if the parent came earlier; an element whose parent is negative or
// not yet built goes to the top level.
void TForm25::FillTreeView() {
  QTreeWidget* tree = c_->treeView1;
  const QSignalBlocker block(tree);
  tree->clear();
  std::vector<QTreeWidgetItem*> nodes;
  const auto& elements = document_.Elements();
  nodes.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const TSvgElement& e = elements[i];
    const QString text = QString::fromStdString(e.NodeText());
    QTreeWidgetItem* node = nullptr;
    if (e.Parent >= 0 && static_cast<std::size_t>(e.Parent) < nodes.size())
      node = new QTreeWidgetItem(nodes[static_cast<std::size_t>(e.Parent)], QStringList{text});
    else
      node = new QTreeWidgetItem(tree, QStringList{text});
    node->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
    nodes.push_back(node);
  }
  tree->expandAll();
}

// Also used after edits, to pass on a selection whose index may have changed. With nothing
// selected the view stays white.
void TForm25::ShowElement() {
  c_->rssvgImage2->SetElement(&document_, selectElement_, wp_, hp_);
}

// Takes a point in the drawing view's pixels and loads the paint of the element there into the
// Fill and Stroke page. The stored colours and the controls are set separately, because the
// controls are filled with their signals blocked.
void TForm25::ClickDrawing(double x, double y) {
  if (!select_) return;
  ShowFillStroke(true);
  selectElement_.reset();
  std::optional<std::size_t> hit;
  if (!c_->rssvgImage1->Frame().isEmpty()) hit = HitTestSvgElement(document_, c_->rssvgImage1->Frame(), QPointF(x, y));
  // A miss ends the selection and takes the Fill and Stroke page away again.
  if (!hit) {
    select_ = false;
    c_->rssvgImage2->Clear();
    ShowFillStroke(false);
    return;
  }
  const TSvgElement& element = document_.Elements()[*hit];
  QTreeWidget* tree = c_->treeView1;
  tree->clearSelection();
  const QString text = QString::fromStdString(element.NodeText());
  // Marks the first node whose text matches, ignoring case. This only moves the highlight in the
  // tree; edits go by the element index in selectElement_.
  for (QTreeWidgetItemIterator it(tree); *it; ++it)
    if ((*it)->text(0).compare(text, Qt::CaseInsensitive) == 0) {
      (*it)->setSelected(true);
      tree->scrollToItem(*it);
      break;
    }
  selectElement_ = hit;
  const TSvgPaint fill = document_.Fill(*hit);
  // The full stored value is kept, alpha included, while the box shows only red, green and blue.
  brushColor_ = fill.Colour;
  c_->colorBox4->SetColour(ShownColour(brushColor_));
  {
    // ComboBox6Change does not run while signals are blocked, so each case below sets the state of
    // colorBox5 itself.
    const QSignalBlocker block(c_->comboBox6);
    switch (fill.Kind) {
      case TSvgPaintKind::None:
        c_->comboBox6->setCurrentIndex(kFillNone);
        c_->colorBox5->setEnabled(false);
        break;
      case TSvgPaintKind::Solid:
        c_->comboBox6->setCurrentIndex(kFillSolid);
        c_->colorBox5->setEnabled(false);
        break;
      case TSvgPaintKind::Gradient:
        // A gradient has two colours, which replace the single one taken above, so colorBox4 is
        // set a second time.
        brushColor_ = fill.Gradient.Colour1;
        brushColor1_ = fill.Gradient.Colour2;
        c_->colorBox4->SetColour(ShownColour(brushColor_));
        c_->colorBox5->SetColour(ShownColour(brushColor1_));
        c_->comboBox6->setCurrentIndex(fill.Gradient.Style == TSvgGradientStyle::Radial ? kFillRadial : kFillLinear);
        c_->colorBox5->setEnabled(true);
        break;
      case TSvgPaintKind::Other:
        c_->comboBox6->setCurrentIndex(kFillNone);
        c_->colorBox5->setEnabled(true);
        break;
    }
  }
  const TSvgStroke stroke = document_.Stroke(*hit);
  penColor_ = stroke.Paint.Colour;
  c_->colorBox6->SetColour(ShownColour(penColor_));
  {
    const QSignalBlocker block(c_->spinEdit4);
    // A stroke width of 0.75 shows as 75; Button7Click divides by 100 again.
    c_->spinEdit4->SetValue(static_cast<std::int64_t>(std::nearbyint(stroke.Width * 100.0)));
  }
  // For a gradient or other stroke there is no matching row, and comboBox7 keeps the one it had.
  if (stroke.Paint.Kind == TSvgPaintKind::None || stroke.Paint.Kind == TSvgPaintKind::Solid) {
    const QSignalBlocker block(c_->comboBox7);
    c_->comboBox7->setCurrentIndex(stroke.Paint.Kind == TSvgPaintKind::None ? kStrokeNone : kStrokeSolid);
  }
  ShowElement();
  c_->checkBox2->setChecked(fill.Inherited);
  c_->checkBox3->setChecked(stroke.Paint.Inherited);
}

// Collects the points for the next gradient fill, as fractions of the view. Each press moves the
// centre; the left button also sets the start and another button the stop. A left press at (0.2,
// 0.5) and then a right one at (0.8, 0.5) leave the start at the first point, and the stop and
// centre at the second.
void TForm25::RSSVGImage2MouseDown(double x, double y, bool left) {
  pointCenter_ = TSvgPoint{static_cast<float>(x), static_cast<float>(y)};
  if (left)
    pointStart_ = pointCenter_;
  else
    pointStop_ = pointCenter_;
}

void TForm25::ComboBox6Change() {
  const int kind = c_->comboBox6->currentIndex();
  // The second colour matters for the two gradient rows only.
  c_->colorBox5->setEnabled(kind == kFillRadial || kind == kFillLinear);
}

void TForm25::ButtonFillClick() {
  if (selectElement_) {
    TSvgFillEdit edit;
    // A combo box without a current row reports -1, which the clamp turns into the first choice.
    edit.Kind = static_cast<TSvgFillChoice>(std::clamp(c_->comboBox6->currentIndex(), 0, 3));
    edit.Colour = brushColor_;
    edit.Colour2 = brushColor1_;
    edit.Start = pointStart_;
    edit.Stop = pointStop_;
    edit.Centre = pointCenter_;
    // The index that ApplyFill returns replaces the selection, so the views and later edits follow
    // the element to the position it reports.
    selectElement_ = document_.ApplyFill(*selectElement_, edit);
  }
  // The tree is rebuilt from the edited document, and UpdatePng must run before validation so that
  // StreamSVG holds the new fill.
  FillTreeView();
  UpdatePng();
  ShowElement();
  // Makes validation store the drawing under a numbered name as a new list item.
  modifSvg_ = true;
}

void TForm25::Button7Click() {
  if (selectElement_) {
    TSvgStrokeEdit edit;
    edit.Kind = c_->comboBox7->currentIndex() == kStrokeSolid ? TSvgStrokeChoice::Solid : TSvgStrokeChoice::None;
    edit.Colour = penColor_;
    // The box holds hundredths: 150 becomes a width of 1.5.
    edit.Width = c_->spinEdit4->Value() / 100.0;
    document_.ApplyStroke(*selectElement_, edit);
  }
  UpdatePng();
  ShowElement();
  modifSvg_ = true;
}

// Keeps the two size boxes in the drawing's proportions. For a 24 x 12 drawing, a width of 32 sets
// the height to 16, and a height of 10 sets the width to 20.
void TForm25::SpinChange(bool width) {
  // sizing_ stops the nested call that setting the other box below would cause; Loading does the
  // same for StreamLOad.
  if (Loading || sizing_) return;
  TSpinEdit* own = width ? c_->spinEdit1 : c_->spinEdit2;
  TSpinEdit* other = width ? c_->spinEdit2 : c_->spinEdit1;
  const std::int32_t value = own->Value();
  // Zero, which a box can hold while a number is being typed, and an unchanged value are ignored.
  if (value <= 0 || value == (width ? WPng : HPng)) return;
  sizing_ = true;
  other->SetValue(width ? symbols::LinkedSide(value, wp_, hp_) : symbols::LinkedSide(value, hp_, wp_));
  sizing_ = false;
  if (c_->spinEdit1->Value() == WPng && c_->spinEdit2->Value() == HPng) return;
  // The sizes are read back from the boxes, so the fields hold what the boxes really show.
  WPng = c_->spinEdit1->Value();
  HPng = c_->spinEdit2->Value();
  UpdatePng();
}

void TForm25::Open1Click() {
  std::optional<std::filesystem::path> file;
  if (host_.Files) {
    file = host_.Files->OpenSvgFile(this);
  } else {
    const QString chosen = QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("files (*.svg)"));
    if (!chosen.isEmpty()) file = std::filesystem::path(chosen.toStdString());
  }
  if (!file) return;
  // The file is parsed into a local document, so a failure leaves the current drawing and its name
  // untouched.
  SvgDocument opened;
  try {
    opened = SvgDocument::ParseLines(ReadSvgFileLines(*file), file->string());
    // The result is not needed; the call stands inside the try block so that a drawing whose size
    // raises is refused before anything is replaced.
    opened.Size();
  } catch (const std::exception&) {
    return;  // missing or no valid drawing: nothing happens
  }
  // Only the last extension goes: tree.v2.svg gives tree.v2.
  NameSVG = file->stem().string();
  document_ = std::move(opened);
  // StreamLOad parses StreamSVG, not document_, so the text must be written first.
  StreamSVG = document_.Write();
  ResetEditing();
  modifSvg_ = true;
  // Only the width lasts: StreamLOad works out the height from the drawing's proportions.
  WPng = HPng = kOpenedFileSide;
  StreamLOad();
  c_->edit8->setText(QString::fromStdString(NameSVG));
  UpdatePng();
  ShowFillStroke(false);
}

void TForm25::OpenSVGImageLIst1Click() {
  if (!picker_) return;
  // Marks that nothing is picked yet. If the mark is still there after exec, the method returns
  // and the editor keeps its drawing.
  picker_->IMageIndex = kNoPickedImage;
  picker_->IconView()->setCurrentRow(ListIndex);
  picker_->lvIconsClick();
  picker_->exec();
  const std::uint16_t picked = picker_->IMageIndex;
  const TSvgImageList* list = List();
  if (picked == kNoPickedImage || !list || picked >= list->Items.size()) return;
  StreamSVG.clear();
  c_->edit1->setText(QString::number(picked));
  const TSvgListItem& item = list->Items[picked];
  StreamSVG = symbols::SvgItemText(item);
  WPng = HPng = kPickedItemSide;
  NameSVG = SvgItemIdentifier(item);
  ResetSelection();
  // Cleared before StreamLOad, which sets it again when the item's text cannot be parsed and an
  // empty drawing takes its place.
  modifSvg_ = false;
  StreamLOad();
  UpdatePng();
  ShowFillStroke(false);
  // Looks the item up by its identifier, so the position found for the name wins over the picked
  // row. The row is used when the item has no name or the name is not found.
  const std::int32_t named = NameSVG.empty() ? -1 : picker_->Model().ItemOfName(NameSVG);
  ListIndex = named >= 0 ? named : picked;
  c_->edit8->setText(QStringLiteral("List index: ") + QString::number(ListIndex));
}

void TForm25::Button5Click() {
  StreamPng = imgPngNew_;
  c_->validMenu->popup(c_->button5->mapToGlobal(QPoint(0, c_->button5->height())));
}

void TForm25::ChangeZoomActif1Click() {
  Validate(false);
}
void TForm25::AllZooms1Click() {
  Validate(true);
}

// Turns the current drawing into a table entry for the active zoom or for all zooms. The choice is
// only passed back through AllZoom; the rules themselves are not touched here.
void TForm25::Validate(bool allZoom) {
  c_->validMenu->hide();
  StreamPng = imgPngNew_;
  // Gives ValidateSymbol a list to refer to when no picker exists. It ends with this call, along
  // with anything appended to it.
  TSvgImageList scratch;
  TSvgImageList* list = List();
  symbols::TValidationRequest request;
  request.Png = StreamPng;
  request.WPng = WPng;
  request.HPng = HPng;
  request.ModifSvg = modifSvg_;
  request.NameSVG = NameSVG;
  request.ListIndex = ListIndex;
  request.SvgText = StreamSVG;
  symbols::TValidationResult result;
  try {
    result = symbols::ValidateSymbol(request, *host_.Symbols, list ? *list : scratch);
  } catch (const ETavraException& e) {
    Message(QString::fromStdString(e.Detail()));
    // The dialog stays open with its fields unchanged, so the user can choose another size and try
    // again.
    return;
  }
  AllZoom = allZoom;
  // Set only after success. ShowModal passes it on, and it tells the caller that ImageIndex can be
  // used.
  ValidTavra = true;
  ImageIndex = result.ImageIndex;
  NameSVG = result.NameSVG;
  ListIndex = result.ListIndex;
  modifSvg_ = result.ModifSvg;
  // The picker shows icons of the list, which has just grown by one.
  if (result.NewListItem && picker_) picker_->UpdateListView();
  // Ends exec, so the result fields must all be set before this call.
  accept();
}

void TForm25::closeEvent(QCloseEvent* event) {
  // Drops the rendered PNG and the selection, which the next showEvent builds anew.
  imgPngNew_.clear();
  ResetSelection();
  QDialog::closeEvent(event);
}

}  // namespace tavra::viewer::qt

// The meta-object code of TForm25.h, compiled with this source.
#include "moc_TForm25.cpp"
