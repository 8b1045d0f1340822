/*
 * Lets the user pick one kind of tile outline and passes the choice to the map through the
 * callbacks in TTilesHost. The constructor wires three radio buttons to RadioClick, which turns
 * the checked button into a kind, hands it to SetOutline and then asks for a redraw. Closing
 * unchecks the buttons and sends None, so the outline choice does not outlast the window.
 * Callbacks left empty are skipped.
 */
#include "viewer/tools/dialogs/qt/TForm2.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tavra::viewer::qt {

TForm2::TForm2(TTilesHost host, QWidget* parent) : QWidget(parent, Qt::Tool), host_(std::move(host)) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("Tiles"));
  setGeometry(914, 80, 120, 130);
  auto* layout = new QVBoxLayout(this);
  auto add = [&](const char* name, const char* caption) {
    auto* b = new QRadioButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromUtf8(name));
    layout->addWidget(b);
    connect(b, &QRadioButton::clicked, this, [this] { RadioClick(); });
    return b;
  };
  RadioButton2_ = add("RadioButton2", "Relief");
  RadioButton3_ = add("RadioButton3", "Imagery");
  RadioButton4_ = add("RadioButton4", "Tavra OSM");
}

QRadioButton* TForm2::RadioButton(TTileOutlineKind kind) const {
  switch (kind) {
    case TTileOutlineKind::Relief:
      return RadioButton2_;
    case TTileOutlineKind::Imagery:
      return RadioButton3_;
    case TTileOutlineKind::Osm:
      return RadioButton4_;
    case TTileOutlineKind::None:
      break;
  }
  return nullptr;
}

void TForm2::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Availability is read at each show, not while the window stays open; without an ImageryShown
  // callback the button is disabled.
  RadioButton3_->setEnabled(host_.ImageryShown && host_.ImageryShown());
}

void TForm2::RadioClick() {
  TTileOutlineKind kind = TTileOutlineKind::None;
  if (RadioButton4_->isChecked())
    kind = TTileOutlineKind::Osm;
  else if (RadioButton3_->isChecked())
    kind = TTileOutlineKind::Imagery;
  else if (RadioButton2_->isChecked())
    kind = TTileOutlineKind::Relief;
  if (host_.SetOutline) host_.SetOutline(kind);
  if (host_.Redraw) host_.Redraw();
}

void TForm2::closeEvent(QCloseEvent* event) {
  for (QRadioButton* b : {RadioButton2_, RadioButton3_, RadioButton4_}) {
    // An auto-exclusive group refuses to uncheck its checked button, so exclusivity is lifted for
    // the reset. setChecked emits no clicked signal, so RadioClick does not run here.
    b->setAutoExclusive(false);
    b->setChecked(false);
    b->setAutoExclusive(true);
  }
  if (host_.SetOutline) host_.SetOutline(TTileOutlineKind::None);
  if (host_.Closed) host_.Closed();
  if (host_.Redraw) host_.Redraw();
  QWidget::closeEvent(event);
}

}  // namespace tavra::viewer::qt

// The meta-object code of TForm2.h, compiled with this source.
#include "moc_TForm2.cpp"
