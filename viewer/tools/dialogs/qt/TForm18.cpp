/*
 * Builds a settings window and passes each action on to host callbacks, skipping those that aren't
 * set. Values flow from the host into the controls when the window is shown, and from the controls
 * back to the host when the user changes them; the flag loaded_ keeps the first direction from
 * triggering the second. Turning the collision display off goes through ClearCollision, which the
 * close handler and both buttons share. The long actions disable the window while they run, and
 * the font restore also allows for the window being destroyed meanwhile.
 */
#include "viewer/tools/dialogs/qt/TForm18.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "viewer/foundation/base/UtilSansTG.h"
#include "viewer/tools/downloads/DefaultFonts.h"
#include "viewer/tools/qt/SpinEdit.h"

namespace tavra::viewer::qt {

namespace {

// These limits also fix the table positions: zoom 3 is entry 0 and zoom 20 is entry 17.
constexpr int kFirstZoom = 3;
constexpr int kLastZoom = 20;

struct MarginBox {
  TMarginKind Kind;
  const char* Name;
  const char* Label;
  // Start is what the box holds until SetMargins replaces it, which happens on show if the host
  // supplies current margins.
  int Min, Max, Start;
};

// In the order they stand in the dialog.
constexpr std::array<MarginBox, 4> kMarginBoxes{{
    {TMarginKind::Ref, "SpinEdit4", "Ref", 1, 20, 1},
    {TMarginKind::Text, "SpinEdit1", "Text", 1, 20, 3},
    {TMarginKind::Place, "SpinEdit2", "Place", 1, 20, 5},
    {TMarginKind::Icon, "SpinEdit3", "Icon", 0, 20, 2},
}};

// The enumerator's value is the slot in spin_, so a new kind needs a slot there and a row in
// kMarginBoxes, or its pointer is never filled by the constructor.
std::size_t Index(TMarginKind kind) {
  return static_cast<std::size_t>(kind);
}

}  // namespace

TForm18::TForm18(TMiscellaneousHost host, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), host_(std::move(host)) {
  setObjectName(QStringLiteral("Form18"));
  setWindowTitle(QString::fromUtf8(kMiscellaneousCaption));
  setFixedSize(kMiscellaneousWidth, kMiscellaneousHeight);
  auto* layout = new QVBoxLayout(this);

  auto* group = new QGroupBox(this);
  group->setObjectName(QStringLiteral("GroupBox1"));
  auto* grid = new QGridLayout(group);
  CheckBox2_ = new QCheckBox(QStringLiteral("collision margin"), group);
  CheckBox2_->setObjectName(QStringLiteral("CheckBox2"));
  grid->addWidget(CheckBox2_, 0, 0, 1, 4);
  for (std::size_t i = 0; i < kMarginBoxes.size(); ++i) {
    const MarginBox& box = kMarginBoxes[i];
    auto* label = new QLabel(QString::fromUtf8(box.Label), group);
    auto* spin = new TSpinEdit(group);
    spin->setObjectName(QString::fromUtf8(box.Name));
    spin->SetRange(box.Min, box.Max);
    spin->SetValue(box.Start);
    // "Text", "Place" and "Icon" follow "collision margin"; "Ref" is always open.
    spin->setEnabled(box.Kind == TMarginKind::Ref);
    grid->addWidget(label, 1, static_cast<int>(i));
    grid->addWidget(spin, 2, static_cast<int>(i));
    // Stored by kind, not by loop position, so the order in the dialog can change without
    // affecting the lookups.
    spin_[Index(box.Kind)] = spin;
    // While loaded_ is false, changes are ignored, so values set by SetMargins are not taken for
    // the user's edits.
    connect(spin, &TSpinEdit::Changed, this, [this, kind = box.Kind](std::int32_t value) {
      if (loaded_) MarginChanged(kind, value);
    });
  }
  layout->addWidget(group);
  // The clicked signal isn't sent by setChecked, so ClearCollision can untick the box without
  // running CollisionClick.
  connect(CheckBox2_, &QCheckBox::clicked, this, &TForm18::CollisionClick);

  ComboBox1_ = new QComboBox(this);
  ComboBox1_->setObjectName(QStringLiteral("ComboBox1"));
  // The order matters: position 0 means degrees, minutes and seconds, both in the handler below
  // and in showEvent.
  ComboBox1_->addItems({QString::fromUtf8(kDegMinSecItem), QString::fromUtf8(kDecimalDegreesItem)});
  layout->addWidget(ComboBox1_);
  connect(ComboBox1_, &QComboBox::activated, this, [this](int index) {
    if (host_.SetDms) host_.SetDms(index == 0);
    if (host_.Redraw) host_.Redraw();
  });

  Button1_ = new QPushButton(QStringLiteral("Empty the cache"), this);
  Button1_->setObjectName(QStringLiteral("Button1"));
  layout->addWidget(Button1_);
  connect(Button1_, &QPushButton::clicked, this, [this] { Button1Click(); });

  CheckBox1_ = new QCheckBox(QStringLiteral("Mode Multitask"), this);
  CheckBox1_->setObjectName(QStringLiteral("CheckBox1"));
  // This sets the tick alone; the host hears nothing about parallel work until the user clicks the
  // box.
  CheckBox1_->setChecked(true);
  layout->addWidget(CheckBox1_);
  connect(CheckBox1_, &QCheckBox::clicked, this, [this](bool on) {
    if (host_.SetParallelWork) host_.SetParallelWork(on);
    if (host_.Redraw) host_.Redraw();
  });

  Button3_ = new QPushButton(QStringLiteral("Restore default fonts"), this);
  Button3_->setObjectName(QStringLiteral("Button3"));
  layout->addWidget(Button3_);
  connect(Button3_, &QPushButton::clicked, this, [this] { Button3Click(); });

  Edit1_ = new QLineEdit(this);
  Edit1_->setObjectName(QStringLiteral("Edit1"));
  Edit1_->setReadOnly(true);
  layout->addWidget(Edit1_);
  layout->addStretch(1);
}

TSpinEdit* TForm18::SpinEdit(TMarginKind kind) const noexcept {
  return spin_[Index(kind)];
}

void TForm18::SetMargins(int ref, int text, int place, int icon) {
  // Without this, a Changed signal from any SetValue below would reach MarginChanged and write
  // into the tables at the current zoom, with a redraw for each box.
  loaded_ = false;
  spin_[Index(TMarginKind::Ref)]->SetValue(ref);
  spin_[Index(TMarginKind::Text)]->SetValue(text);
  spin_[Index(TMarginKind::Place)]->SetValue(place);
  spin_[Index(TMarginKind::Icon)]->SetValue(icon);
  loaded_ = true;
}

void TForm18::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Margins are fetched again at each show, so the boxes don't keep values from an earlier
  // opening.
  if (host_.CurrentMargin)
    SetMargins(host_.CurrentMargin(TMarginKind::Ref), host_.CurrentMargin(TMarginKind::Text),
               host_.CurrentMargin(TMarginKind::Place), host_.CurrentMargin(TMarginKind::Icon));
  if (host_.Dms) ComboBox1_->setCurrentIndex(host_.Dms() ? 0 : 1);
}

void TForm18::closeEvent(QCloseEvent* event) {
  // The collision display ends with the window; the redraw has to come after it to take the marks
  // off the map.
  ClearCollision();
  if (host_.Redraw) host_.Redraw();
  QWidget::closeEvent(event);
}

// Stores the margin for the current zoom and map form, then makes it the current one. At zoom 12
// it goes into entry 9; zoom 2 is clamped to entry 0 and zoom 22 to entry 17. Without a Zoom
// callback the first entry is used, and without a Globe callback the globe's table.
void TForm18::MarginChanged(TMarginKind kind, int value) {
  const TSpinEdit& spin = *spin_[Index(kind)];
  // A value being typed may stand outside the range until the box is left.
  const int margin = std::clamp(value, spin.MinValue(), spin.MaxValue());
  if (host_.Tables && host_.SetTables) {
    // The host's tables are changed through a local copy: one entry is replaced and the whole set
    // is handed back.
    TMarginTables tables = host_.Tables();
    const int zoom = std::clamp(host_.Zoom ? host_.Zoom() : kFirstZoom, kFirstZoom, kLastZoom);
    const bool globe = !host_.Globe || host_.Globe();
    MarginTableOf(tables, kind, globe)[static_cast<std::size_t>(zoom - kFirstZoom)] = static_cast<std::uint8_t>(margin);
    host_.SetTables(tables);
  }
  if (host_.SetCurrentMargin) host_.SetCurrentMargin(kind, margin);
  // The reset must come before the redraw, or the map would be drawn with labels placed under the
  // former margin.
  if (host_.ResetPlacedLabels) host_.ResetPlacedLabels();
  if (host_.Redraw) host_.Redraw();
}

void TForm18::CollisionClick(bool on) {
  for (const TMarginKind kind : {TMarginKind::Text, TMarginKind::Place, TMarginKind::Icon})
    spin_[Index(kind)]->setEnabled(on);
  if (host_.SetCollisionDisplay) host_.SetCollisionDisplay(on);
  if (host_.Redraw) host_.Redraw();
}

// Does by hand what a click would do, as setChecked doesn't send clicked. It doesn't redraw; that
// is left to the caller, which may have more to change first.
void TForm18::ClearCollision() {
  CheckBox2_->setChecked(false);
  for (const TMarginKind kind : {TMarginKind::Text, TMarginKind::Place, TMarginKind::Icon})
    spin_[Index(kind)]->setEnabled(false);
  if (host_.SetCollisionDisplay) host_.SetCollisionDisplay(false);
}

void TForm18::Button1Click() {
  // Disabled before events are processed, so the window can be painted grey and a second click
  // can't start the deletion again.
  setEnabled(false);
  ClearCollision();
  QCoreApplication::processEvents();
  DeleteFolderFiles(host_.CacheFolder);
  // Drawing after the deletion makes the map work with the emptied cache folder.
  if (host_.Redraw) host_.Redraw();
  setEnabled(true);
}

// Fetches and installs the default fonts while the event loop keeps running through the callback.
// The main window and this dialog are disabled meanwhile, so the user can't start a second restore
// from them. Until the end fontsRestored_ stays false.
void TForm18::Button3Click() {
  fontsRestored_ = false;
  ClearCollision();
  QCoreApplication::processEvents();
  // Messages are processed while the files arrive: the dialog could go
  // meanwhile (the program closing), so the restore works on copies.
  const QPointer<TForm18> self(this);
  const TMiscellaneousHost host = host_;
  if (host.EnableMainWindow) host.EnableMainWindow(false);
  setEnabled(false);
  if (host.CloseFontsDialog) host.CloseFontsDialog();
  const TDefaultFontsRestore restore = RestoreDefaultFonts(
      host.FontsFolder, host.TmpFolder, host.Server,
      [self](const std::string& text) {
        if (self) self->Edit1_->setText(QString::fromStdString(text));
      },
      [] { QCoreApplication::processEvents(); }, host.Http);
  std::string problem = restore.Message;
  if (restore.Installed) {
    if (self) Edit1_->setText(QString::fromUtf8(kDownloadCompleteText));
    // A failed reload is reported but doesn't undo the installation: fontsRestored_ still becomes
    // true below.
    try {
      if (host.ReloadFonts) host.ReloadFonts();
    } catch (const std::exception& e) {
      problem = std::string("the default fonts were installed but could not be read: ") + e.what();
    }
    if (host.Redraw) host.Redraw();
  }
  // Placed before the return, so the main window is enabled again even if the dialog no longer
  // exists.
  if (host.EnableMainWindow) host.EnableMainWindow(true);
  if (!self) return;
  fontsRestored_ = restore.Installed;
  setEnabled(true);
  activateWindow();
  // The message comes last, when the dialog is usable again, and no member is touched after the
  // callback returns.
  if (!problem.empty() && host_.Message) host_.Message(QString::fromStdString(problem));
}

}  // namespace tavra::viewer::qt

// The meta-object code of TForm18.h, compiled with this source.
#include "moc_TForm18.cpp"
