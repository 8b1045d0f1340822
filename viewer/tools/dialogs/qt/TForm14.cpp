/*
 * Shows two language lists and passes a change on to the host's callbacks. The constructor fills
 * both lists from the same table, so a list position is also the language index the host works
 * with. LanguageChange then reads both positions and runs the callbacks in a fixed order behind a
 * wait window. A callback that isn't set is skipped.
 */
#include "viewer/tools/dialogs/qt/TForm14.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include "viewer/foundation/style/LabelLanguages.h"
#include "viewer/tools/dialogs/SmallDialogs.h"

namespace tavra::viewer::qt {

TForm14::TForm14(TLanguageHost host, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), host_(std::move(host)) {
  setObjectName(QStringLiteral("Form14"));
  setWindowTitle(QStringLiteral("Language"));
  setGeometry(900, 80, 175, 175);
  auto* layout = new QVBoxLayout(this);
  int first = kDefaultLabelLanguage1, second = kDefaultLabelLanguage2;
  // The defaults stand unless the host overwrites them through the references.
  if (host_.Choice) host_.Choice(first, second);
  auto add = [&](const char* name, const char* caption, int index) {
    layout->addWidget(new QLabel(QString::fromUtf8(caption), this));
    auto* box = new QComboBox(this);
    box->setObjectName(QString::fromUtf8(name));
    for (const TLangPays& l : LangPays) box->addItem(QString::fromUtf8(l.Pays));
    box->setCurrentIndex(index);
    layout->addWidget(box);
    // The activated signal comes from the user's choice, not from setCurrentIndex, so filling the
    // lists starts no language change.
    connect(box, &QComboBox::activated, this, [this](int) { LanguageChange(); });
    return box;
  };
  ComboBox1_ = add("ComboBox1", "First Language", first);
  ComboBox2_ = add("ComboBox2", "Second Language", second);
}

void TForm14::LanguageChange() {
  QDialog wait(this, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  wait.setWindowTitle(QStringLiteral("Wait"));
  (new QVBoxLayout(&wait))->addWidget(new QLabel(QString::fromUtf8(kWaitBuildPbfText), &wait));
  wait.resize(wait.sizeHint().width(), 100);
  wait.show();
  // The callbacks below block the event loop; without this call the wait window might not be
  // painted before they run.
  QCoreApplication::processEvents();
  const int first = ComboBox1_->currentIndex(), second = ComboBox2_->currentIndex();
  if (host_.SetChoice) host_.SetChoice(first, second);
  if (host_.SetButtonCaption) host_.SetButtonCaption(QString::fromStdString(LanguageButtonCaption(first, second)));
  // The redraw must follow SetChoice, or the map would be drawn with the previous labels.
  if (host_.Redraw) host_.Redraw();
  wait.close();
  activateWindow();
  if (host_.SearchAgain) host_.SearchAgain();
}

}  // namespace tavra::viewer::qt

// The meta-object code of TForm14.h, compiled with this source.
#include "moc_TForm14.cpp"
