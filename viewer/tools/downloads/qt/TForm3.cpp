/*
 * Builds the About box and runs its "Load" button. A click checks the set on disk, fetches it if
 * needed behind a wait box, then closes the box and asks the host to show the result. The fetch
 * blocks inside the click handler, and the window stays alive only because the pump processes Qt
 * events. Those events can destroy the form, so it is tested again before any member is used.
 */
#include "viewer/tools/downloads/qt/TForm3.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "viewer/tools/downloads/ErrorShapefile.h"

namespace tavra::viewer::qt {

namespace {

// The label belongs to `parent`, which deletes it; the object name lets it be found with
// findChild.
QLabel* AddLabel(QVBoxLayout& layout, const char* name, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromUtf8(name));
  label->setWordWrap(true);
  layout.addWidget(label);
  return label;
}

}  // namespace

TForm3::TForm3(TAboutHost host, QWidget* parent) : QWidget(parent, Qt::Tool), host_(std::move(host)) {
  setObjectName(QStringLiteral("Form3"));
  setWindowTitle(QStringLiteral("About"));
  resize(524, 265);
  auto* layout = new QVBoxLayout(this);
  Label1_ = AddLabel(*layout, "Label1", QString::fromUtf8(kAboutProductText), this);
  QFont big = Label1_->font();
  big.setBold(true);
  Label1_->setFont(big);
  AddLabel(*layout, "Label2", QString::fromUtf8(kAboutRightsText), this);
  AddLabel(*layout, "Label6", QString::fromUtf8(kAboutCreditText1), this);
  AddLabel(*layout, "Label7", QString::fromUtf8(kAboutCreditText2), this);
  // Left empty here and filled each time the box is shown.
  Label3_ = AddLabel(*layout, "Label3", QString(), this);
  AddLabel(*layout, "Label4", QString::fromUtf8(kErrorShapefileLabel), this);
  Button1_ = new QPushButton(QStringLiteral("Load"), this);
  Button1_->setObjectName(QStringLiteral("Button1"));
  CheckBox2_ = new QCheckBox(QStringLiteral("Admin_level"), this);
  CheckBox2_->setObjectName(QStringLiteral("CheckBox2"));
  CheckBox2_->setChecked(true);
  layout->addWidget(Button1_);
  layout->addWidget(CheckBox2_);
  connect(Button1_, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TForm3::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Label3_->setText(host_.VersionLine ? host_.VersionLine() : QString());
  // Centres the box across the primary screen only and keeps its height: with an available area
  // 1920 wide starting at 0 the centre is 959, so a box 524 wide goes to x = 697.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center().x() - width() / 2, y());
}

void TForm3::Button1Click() {
  waitShown_ = false;
  TErrorShapefileFetch fetch;
  // A set that is already whole needs neither wait box nor network, and waitShown_ stays false.
  if (ErrorShapefileWhole(host_.OsmFolder)) {
    fetch.Whole = true;
  } else {
    // Messages are processed while the files arrive: the box could go meanwhile (the main window
    // closing), so the fetch works on copies and the wait box is no child of it.
    const QPointer<TForm3> self(this);
    const TAboutHost host = host_;
    QDialog wait(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    wait.setWindowTitle(QStringLiteral("Wait"));
    wait.setObjectName(QStringLiteral("WaitBox"));
    (new QVBoxLayout(&wait))->addWidget(new QLabel(QString::fromUtf8(kWaitShpText), &wait));
    wait.resize(wait.sizeHint().width(), 100);
    wait.show();
    waitShown_ = true;
    Button1_->setEnabled(false);  // the messages processed below could press it again
    // Takes its folders, server and client from the local copy, since host_ may be gone before
    // this call returns.
    fetch = FetchErrorShapefile(
        host.OsmFolder, host.TmpFolder, host.Server, [] { QCoreApplication::processEvents(); }, host.Http);
    wait.close();
    // From here on `this` may be dangling, so nothing of the form may be touched when the pointer
    // is null; the files may be in place by then, but they are not shown.
    if (!self) return;
    Button1_->setEnabled(true);
    activateWindow();
    // Gives one message for each failed file, such as "err404 ErrorsMultiBound.dbf". The general
    // problem text is shown only when no single download failed.
    for (const auto& [file, code] : fetch.Failed)
      if (host_.Message) host_.Message(QStringLiteral("err%1 %2").arg(code).arg(QString::fromStdString(file)));
    if (fetch.Failed.empty() && !fetch.Problem.empty() && host_.Message)
      host_.Message(QString::fromStdString(fetch.Problem));
  }
  // The box closes after a failed fetch too; only the loading depends on a whole set.
  close();
  if (fetch.Whole && host_.LoadError) host_.LoadError(CheckBox2_->isChecked());
}

}  // namespace tavra::viewer::qt

// The meta-object code of TForm3.h, compiled with this source.
#include "moc_TForm3.cpp"
