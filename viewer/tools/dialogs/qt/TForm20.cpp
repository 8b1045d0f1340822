/*
 * Runs one dialog in two modes, loading or saving a named configuration through the callbacks in
 * TConfigHost. Prepare sets the mode and must come before the dialog is shown, because showEvent
 * reads it back from the window title and Button2Click from the button's text. Each show refills
 * the name box and the list; a click on a list entry copies its name into the box. The action then
 * calls the host with that name and accepts the dialog.
 */
#include "viewer/tools/dialogs/qt/TForm20.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "viewer/tools/dialogs/SmallDialogs.h"

namespace tavra::viewer::qt {

namespace {
// Serves as caption and as mode marker: Prepare sets it as the title and showEvent compares the
// title with it, so both must use this one text.
constexpr const char* kSaveCaption = "Save to File";
}

TForm20::TForm20(TConfigHost host, QWidget* parent) : QDialog(parent), host_(std::move(host)) {
  setObjectName(QStringLiteral("Form20"));
  auto* layout = new QVBoxLayout(this);
  ListBox1_ = new QListWidget(this);
  ListBox1_->setObjectName(QStringLiteral("ListBox1"));
  Label1_ = new QLabel(this);
  Label1_->setObjectName(QStringLiteral("Label1"));
  Edit1_ = new QLineEdit(this);
  Edit1_->setObjectName(QStringLiteral("Edit1"));
  Edit1_->installEventFilter(this);
  Button1_ = new QPushButton(QStringLiteral("OK"), this);
  Button1_->setObjectName(QStringLiteral("Button1"));
  Button2_ = new QPushButton(this);
  Button2_->setObjectName(QStringLiteral("Button2"));
  for (QWidget* w : std::initializer_list<QWidget*>{ListBox1_, Label1_, Edit1_, Button1_, Button2_})
    layout->addWidget(w);
  connect(ListBox1_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { Edit1_->setText(item->text()); });
  connect(Button1_, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2_, &QPushButton::clicked, this, [this] { Button2Click(); });
  Prepare(false);
}

void TForm20::Prepare(bool save) {
  setWindowTitle(QString::fromUtf8(save ? kSaveCaption : "Load from File"));
  Button2_->setText(save ? QStringLiteral("Save") : QStringLiteral("Load"));
  Edit1_->setReadOnly(!save);
  Label1_->setText(save ? QStringLiteral("Enter or click file name") : QStringLiteral("choose a file"));
  Button1_->show();
}

void TForm20::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Button2Click hides OK, so a dialog that is shown again needs it back.
  Button1_->show();
  Edit1_->setText(host_.CurrentName ? host_.CurrentName() : QString());
  ListBox1_->clear();
  for (const std::string& name : ConfigNames(host_.ConfigFolder, windowTitle() == QString::fromUtf8(kSaveCaption)))
    ListBox1_->addItem(QString::fromStdString(name));
}

bool TForm20::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Selecting and copying the name stay the field's own (their keys carry control characters).
    if (key->matches(QKeySequence::SelectAll) || key->matches(QKeySequence::Copy))
      return QDialog::eventFilter(watched, event);
    if (key->key() == Qt::Key_Backspace) return true;
    const QString text = key->text();
    // Keys that give no text, such as the arrows, skip this loop and reach the field; one refused
    // character drops the whole key event.
    for (const QChar c : text)
      if (!ConfigNameChar(c.unicode())) return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TForm20::Button2Click() {
  // The name is copied first, since the waiting text replaces it in the box below.
  const QString name = Edit1_->text();
  if (name.isEmpty()) return;
  Button1_->hide();
  if (Button2_->text() == QStringLiteral("Load")) {
    Edit1_->setText(QStringLiteral("Please Wait.. Load settings"));
    if (host_.Loadconfig) host_.Loadconfig(name);
  } else {
    Edit1_->setText(QStringLiteral("Please Wait.. save settings"));
    if (host_.SaveConfig) host_.SaveConfig(name);
  }
  // click() works on a hidden button as long as it is enabled, so this closes the dialog through
  // accept.
  Button1_->click();
}

}  // namespace tavra::viewer::qt

// The meta-object code of TForm20.h, compiled with this source.
#include "moc_TForm20.cpp"
