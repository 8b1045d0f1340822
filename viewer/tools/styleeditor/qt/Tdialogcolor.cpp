/*
 * Builds the colour dialog and keeps its controls in step with the colour model. A click or an
 * edit goes to a method of model_, which does the arithmetic, and Refresh() then copies the
 * model's state back into the sliders, edits, sample and blend field. Colours leave through
 * model_.Push, which hands them to the UpdateColorOSM callback if one is set. The refreshing_ flag
 * and the signal blockers stop the writes of Refresh() from coming back as edits. A blend text
 * that is no number takes another path: it is stored, an event is posted, and event() throws the
 * error.
 */
#include "viewer/tools/styleeditor/qt/Tdialogcolor.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <string>

#include "viewer/tools/qt/SpinEdit.h"
#include "viewer/tools/styleeditor/ColorModel.h"

namespace tavra::viewer::qt {

using namespace styleeditor;

namespace {

constexpr int kSliderHeight = 16;
constexpr int kTickHeight = 6;
constexpr int kPaletteCell = 8;
// The picture holds 32 columns by 8 rows of cells of kPaletteCell pixels: 32 * 8 = 256 wide and 8
// * 8 = 64 high. Change these numbers together with the loops in PaletteImage().
constexpr int kPaletteWidth = 256, kPaletteHeight = 64;
constexpr int kEditWidth = 43;
// Qt leaves the event types from QEvent::User upwards to applications, so this value does not
// clash with Qt's own events.
const QEvent::Type kBlendConvertError = static_cast<QEvent::Type>(QEvent::User + 1);
constexpr std::array<const char*, 6> kSliderHints{"Red", "Green", "Blue", "Hue", "Saturation", "Luminosity"};

std::array<std::uint32_t, 201> RowColors(const TSliderRow& row) {
  std::array<std::uint32_t, 201> out{};
  // Packs the columns as 0xRRGGBB with the top byte 0: red 255, green 128, blue 0 gives 0xFF8000.
  // SetRow() adds the opaque alpha.
  for (std::size_t x = 0; x < row.size(); ++x)
    out[x] = (std::uint32_t{row[x].rgbtRed} << 16) | (std::uint32_t{row[x].rgbtGreen} << 8) | row[x].rgbtBlue;
  return out;
}

QImage PaletteImage() {
  QImage image(kPaletteWidth, kPaletteHeight, QImage::Format_RGB32);
  const TPalette256 palette = Palette256();
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 32; ++c) {
      // The palette is laid out row by row. Entry 33 is row 1, column 1, and fills the pixels 8 to
      // 15 in both directions.
      const TPaletteColor p = palette[static_cast<std::size_t>(32 * r + c)];
      for (int y = 0; y < kPaletteCell; ++y)
        for (int x = 0; x < kPaletteCell; ++x)
          image.setPixel(kPaletteCell * c + x, kPaletteCell * r + y, qRgb(p.red, p.green, p.blue));
    }
  return image;
}

}  // namespace

// --- Slider pictures ---------------------------------------------------------------

TSliderImage::TSliderImage(int tag, QWidget* parent)
    : QWidget(parent), tag_(tag), image_(kSliderWidth, kSliderHeight, QImage::Format_RGB32) {
  // The widget is 2 pixels wider than its picture and has kTickHeight rows below it for the tick
  // mark, so the mouse can hit places that belong to no colour column.
  setFixedSize(kSliderWidth + 2, kSliderHeight + kTickHeight);
  image_.fill(Qt::black);
  // The hints cover the tags 0 to 5. The blend slider is built with tag 6 and gets its hint from
  // the dialog instead.
  if (tag >= 0 && tag < 6) setToolTip(QString::fromLatin1(kSliderHints[static_cast<std::size_t>(tag)]));
}

void TSliderImage::SetRow(const std::array<std::uint32_t, 201>& rgb) {
  // Every row of the picture gets the same colours, which is why ColumnColor() needs to read row 0
  // only. The alpha byte is set to 0xFF here and masked off again there.
  for (int y = 0; y < kSliderHeight; ++y)
    for (int x = 0; x < kSliderWidth; ++x) image_.setPixel(x, y, 0xFF000000u | rgb[static_cast<std::size_t>(x)]);
  update();
}

void TSliderImage::SetTick(int left) {
  tick_ = left;
  update();
}

std::uint32_t TSliderImage::ColumnColor(int x) const {
  // x must be a column of the picture, from 0 to kSliderWidth - 1. Before the first SetRow() the
  // answer is 0, the black of the constructor.
  return image_.pixel(x, 0) & 0xFFFFFFu;
}

void TSliderImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, image_);
  // The tick is a triangle pointing up. Its tip touches the row just below the picture (y = 16)
  // and its base lies at y = 16 + 5 = 21, the last row of the widget.
  const QPoint tip(tick_, kSliderHeight);
  const QPoint triangle[3] = {tip, tip + QPoint(-3, kTickHeight - 1), tip + QPoint(3, kTickHeight - 1)};
  p.setBrush(Qt::black);
  p.drawPolygon(triangle, 3);
}

void TSliderImage::mousePressEvent(QMouseEvent* event) {
  const int x = static_cast<int>(event->position().x());
  // The extra columns at the right are ignored, so receivers can use x as an index into the colour
  // row. The height is not tested: a press on the tick mark counts as a press on the column above
  // it.
  if (x >= 0 && x < kSliderWidth) Q_EMIT Clicked(x);
}

// --- The dialog -------------------------------------------------------------------------

Tdialogcolor::Tdialogcolor(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("dialogcolor"));
  setWindowTitle(QStringLiteral("Color chooser"));
  setModal(true);
  resize(289, 470);
  auto* layout = new QVBoxLayout(this);

  auto* scope = new QHBoxLayout;
  zoomActif_ = new QRadioButton(QStringLiteral("Zoom Actif"), this);
  zoomActif_->setObjectName(QStringLiteral("RadioButton1"));
  allZooms_ = new QRadioButton(QStringLiteral("All Zooms"), this);
  allZooms_->setObjectName(QStringLiteral("RadioButton2"));
  zoomActif_->setChecked(true);
  // The scope and the colour system are two separate choices.
  auto* scopeGroup = new QButtonGroup(this);
  scopeGroup->addButton(zoomActif_);
  scopeGroup->addButton(allZooms_);
  scope->addWidget(zoomActif_);
  scope->addWidget(allZooms_);
  layout->addLayout(scope);

  sample_ = new QLabel(this);
  sample_->setObjectName(QStringLiteral("ImageRGB"));
  sample_->setFixedSize(kPaletteWidth, 30);
  sample_->setAutoFillBackground(true);
  // With this policy Qt delivers the context menu request to the label as an event, and that event
  // is what eventFilter() waits for.
  sample_->setContextMenuPolicy(Qt::DefaultContextMenu);
  sample_->installEventFilter(this);
  layout->addWidget(sample_);

  palette_ = new QLabel(this);
  palette_->setObjectName(QStringLiteral("Image2"));
  palette_->setFixedSize(kPaletteWidth, kPaletteHeight);
  palette_->setPixmap(QPixmap::fromImage(PaletteImage()));
  palette_->installEventFilter(this);
  layout->addWidget(palette_);

  auto* systems = new QHBoxLayout;
  auto* rgb = new QRadioButton(QStringLiteral("RGB"), this);
  rgb->setObjectName(QStringLiteral("rbStyle1"));
  auto* hsl = new QRadioButton(QStringLiteral("HSL"), this);
  hsl->setObjectName(QStringLiteral("rbStyle2"));
  rgb->setChecked(true);
  auto* systemGroup = new QButtonGroup(this);
  systemGroup->addButton(rgb);
  systemGroup->addButton(hsl);
  systems->addWidget(rgb);
  systems->addWidget(hsl);
  layout->addLayout(systems);

  notebook_ = new QStackedWidget(this);
  notebook_->setFixedWidth(264);
  static constexpr std::array<const char*, 6> kEditNames{"EditRed", "EditGreen",      "EditBlue",
                                                         "editHue", "editSaturation", "editValue"};
  // Page 0 holds the tags 0 to 2 (red, green, blue) and page 1 the tags 3 to 5 (hue, saturation,
  // value). The tag 3 * page + i is the index into edits_ and sliders_ and is also what the model
  // is told, so the order must stay the same everywhere.
  for (int page = 0; page < 2; ++page) {
    auto* w = new QWidget(notebook_);
    w->setObjectName(QString::fromLatin1(page == 0 ? "RGB" : "HSV"));
    auto* rows = new QVBoxLayout(w);
    for (int i = 0; i < 3; ++i) {
      const int tag = 3 * page + i;
      auto* row = new QHBoxLayout;
      auto* edit = new TSpinEdit(w);
      edit->setObjectName(QString::fromLatin1(kEditNames[static_cast<std::size_t>(tag)]));
      // Tag 3 is the hue, which has its own maximum. Refresh() makes the same distinction when it
      // places the tick.
      edit->SetRange(0, tag == 3 ? kHueMax : kComponentMax);
      edit->setFixedWidth(kEditWidth);
      auto* slider = new TSliderImage(tag, w);
      slider->setObjectName(QStringLiteral("Image") + QString::fromLatin1("RGBHSV").mid(tag, 1));
      edits_[static_cast<std::size_t>(tag)] = edit;
      sliders_[static_cast<std::size_t>(tag)] = slider;
      row->addWidget(edit);
      row->addWidget(slider);
      rows->addLayout(row);
      connect(edit, &TSpinEdit::Changed, this, [this, tag, edit](std::int32_t) {
        // Values that Refresh() writes into the edits are no input of the user. Without this test
        // they would go back to the model and start another Refresh().
        if (refreshing_) return;
        model_.EditChanged(tag, edit->text().toStdString());
        Refresh();
      });
      connect(slider, &TSliderImage::Clicked, this, [this, tag](int x) {
        model_.SliderClicked(tag, x);
        Refresh();
      });
    }
    notebook_->addWidget(w);
  }
  layout->addWidget(notebook_);
  // clicked is sent for user actions and not for setChecked(), so setting the buttons in code does
  // not run these handlers.
  connect(rgb, &QRadioButton::clicked, this, [this] { notebook_->setCurrentIndex(0); });
  connect(hsl, &QRadioButton::clicked, this, [this] { notebook_->setCurrentIndex(1); });

  auto* blendRow = new QHBoxLayout;
  editA_ = new QLineEdit(this);
  editA_->setObjectName(QStringLiteral("EditA"));
  editA_->setFixedWidth(kEditWidth);
  pnlA_ = new QWidget(this);
  pnlA_->setObjectName(QStringLiteral("PnlA"));
  auto* blendLayout = new QHBoxLayout(pnlA_);
  blendLayout->setContentsMargins(0, 0, 0, 0);
  blendSlider_ = new TSliderImage(6, pnlA_);
  blendSlider_->setObjectName(QStringLiteral("ImageA"));
  blendSlider_->setToolTip(QStringLiteral("Blend halo"));
  blendLayout->addWidget(blendSlider_);
  blendRow->addWidget(editA_);
  blendRow->addWidget(pnlA_);
  layout->addLayout(blendRow);
  // textEdited is sent for typing and not for setText(), so the text that Refresh() writes does
  // not come back here.
  connect(editA_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // A text that is no number changes nothing and raises the conversion
    // error, which the program's general handler reports.
    // The error is raised from the dialog's own event, so that it leaves no
    // handler of the edit half done on its way to the general handler.
    const std::string typed = text.toStdString();
    if (!model_.BlendEdited(typed)) {
      // The text is stored before the event is posted because event() builds its message from
      // badBlend_.
      badBlend_ = typed;
      QCoreApplication::postEvent(this, new QEvent(kBlendConvertError));
      return;
    }
    Refresh();
  });
  connect(blendSlider_, &TSliderImage::Clicked, this, [this](int x) {
    model_.BlendSliderClicked(x);
    Refresh();
  });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  connect(zoomActif_, &QRadioButton::clicked, this, [this] {
    model_.ScopeClicked(false);
    Refresh();
  });
  connect(allZooms_, &QRadioButton::clicked, this, [this] {
    model_.ScopeClicked(true);
    Refresh();
  });

  // UpdateColorOSM is tested at the time of the push, so the owner may set or replace it after
  // construction. The lambda holds this dialog's pointer, so model_ must not be moved or copied
  // out with its Push still set.
  model_.Push = [this](const TRgbQuad& colour, bool all) {
    if (UpdateColorOSM) UpdateColorOSM(colour, all);
  };
  // The red, green and blue sliders are fixed ramps.
  for (int tag = 0; tag < 3; ++tag)
    sliders_[static_cast<std::size_t>(tag)]->SetRow(RowColors(SliderRow(static_cast<TSlider>(tag), 0, 0, 0)));
  // The dialog starts with all three components at their maximum, which is white. Refresh() comes
  // last because it shows what the model has worked out.
  model_.Red = model_.Green = model_.Blue = kComponentMax;
  model_.TrackBarRGBChange();
  Refresh();
}

void Tdialogcolor::UpdateTrackBarRGB() {
  model_.UpdateTrackBarRGB();
  Refresh();
}

void Tdialogcolor::Copy() {
  model_.Copy();
}

void Tdialogcolor::Paste() {
  model_.Paste();
  Refresh();
}

// Copies the whole state of the model into the controls. Each handler calls it after changing the
// model, so a control may also change because of an edit made in another one.
void Tdialogcolor::Refresh() {
  refreshing_ = true;
  const std::array<std::int32_t, 6> positions{model_.Red, model_.Green,      model_.Blue,
                                              model_.Hue, model_.Saturation, model_.Value};
  for (std::size_t tag = 0; tag < 6; ++tag) {
    const int max = tag == 3 ? kHueMax : kComponentMax;
    sliders_[tag]->SetTick(SliderTickLeft(positions[tag], max));
    // Saturation 0: the hue edit shows 0 whatever the hue position.
    const std::int32_t shown = tag == 3 && model_.Saturation == 0 ? 0 : positions[tag];
    // Stops the edit's signals while its value is set. Together with refreshing_ this keeps the
    // value from being taken as typed.
    const QSignalBlocker block(edits_[tag]);
    edits_[tag]->SetValue(shown);
  }
  // The ramps of hue, saturation and value depend on the current colour and are rebuilt each time.
  // Those of red, green and blue are fixed and were set once in the constructor.
  for (int tag = 3; tag < 6; ++tag)
    sliders_[static_cast<std::size_t>(tag)]->SetRow(
        RowColors(SliderRow(static_cast<TSlider>(tag), model_.Hue, model_.Saturation, model_.Value)));
  QPalette p = sample_->palette();
  p.setColor(QPalette::Window, QColor(model_.Red, model_.Green, model_.Blue));
  sample_->setPalette(p);
  // setText() moves the cursor to the end. Leaving an equal text alone keeps the cursor where the
  // user is typing.
  if (editA_->text() != QString::number(model_.Blend)) editA_->setText(QString::number(model_.Blend));
  blendSlider_->SetRow(
      RowColors(BlendSliderRow(static_cast<std::uint8_t>(model_.Red), static_cast<std::uint8_t>(model_.Green),
                               static_cast<std::uint8_t>(model_.Blue))));
  blendSlider_->SetTick(SliderTickLeft(model_.Blend, kComponentMax));
  refreshing_ = false;
}

bool Tdialogcolor::event(QEvent* event) {
  if (event->type() == kBlendConvertError) {
    // Reached from the event that the blend field's handler posted, once that handler has
    // returned.
    throw EConvertError("the colour chooser's blend \"" + badBlend_ + "\" is not a number from 0 to 255");
  }
  return QDialog::event(event);
}

void Tdialogcolor::showEvent(QShowEvent* event) {
  {
    // Each showing starts again at the active zoom. AllZooms is set directly and not through
    // ScopeClicked(), so showing the dialog does not count as a choice of the user.
    const QSignalBlocker block(zoomActif_);
    zoomActif_->setChecked(true);
  }
  model_.AllZooms = false;
  // The blend slider appears only when the callback is set and reports a lowered halo panel. The
  // answer is taken once per showing.
  pnlA_->setVisible(HaloPanelLowered && HaloPanelLowered());
  QDialog::showEvent(event);
}

void Tdialogcolor::hideEvent(QHideEvent* event) {
  if (Hidden) Hidden();
  QDialog::hideEvent(event);
}

bool Tdialogcolor::eventFilter(QObject* watched, QEvent* event) {
  // A press on the palette goes to the model in the label's own pixel coordinates. Returning true
  // ends the event here.
  if (watched == palette_ && event->type() == QEvent::MouseButtonPress) {
    const auto* m = static_cast<QMouseEvent*>(event);
    model_.PaletteClicked(static_cast<int>(m->position().x()), static_cast<int>(m->position().y()));
    Refresh();
    return true;
  }
  if (watched == sample_ && event->type() == QEvent::ContextMenu) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("Copy"), this, [this] { Copy(); });
    menu.addAction(QStringLiteral("Paste"), this, [this] { Paste(); });
    // exec() blocks until the menu is closed, and the chosen action runs before it returns. The
    // menu can therefore live on the stack.
    menu.exec(static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace tavra::viewer::qt

// The meta-object code of Tdialogcolor.h, compiled with this source.
#include "moc_Tdialogcolor.cpp"
