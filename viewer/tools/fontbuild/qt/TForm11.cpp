/*
 * Builds the fonts window and passes the user's actions to the model, which does the font work. A
 * state from the model flows through ShowState into the widgets; a row chosen in the list flows
 * back through ListBox1Click and Button1Click, after which the host is asked to rebuild its labels
 * and redraw. Building, saving and reloading run synchronously under a wait box, and the
 * exceptions they raise end in the host's Error callback. List rows and script entries are
 * exchanged with the model as plain indices, so their order must stay the model's.
 */
#include "viewer/tools/fontbuild/qt/TForm11.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QColor>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <exception>
#include <utility>

namespace tavra::viewer::qt {

namespace {

constexpr int kWaitBoxHeight = 100;

// The message window of a long operation, shown until it goes out of scope.
class TWaitBox {
 public:
  // The hints leave out a close button, so ending the box is left to the destructor.
  TWaitBox(QWidget* parent, const char* text)
      : box_(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    box_.setWindowTitle(QStringLiteral("Wait"));
    (new QVBoxLayout(&box_))->addWidget(new QLabel(QString::fromUtf8(text), &box_));
    box_.resize(box_.sizeHint().width(), kWaitBoxHeight);
    box_.show();
    // The box paints before the work starts; what the user does meanwhile waits.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  ~TWaitBox() { box_.close(); }
  TWaitBox(const TWaitBox&) = delete;
  TWaitBox& operator=(const TWaitBox&) = delete;

 private:
  QDialog box_;
};

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

// The model is created in the initializer list because the body fills the script and family lists
// from it. Signals are connected after the first entries are selected, so filling the widgets runs
// no handler.
TForm11::TForm11(TFontsHost host, const std::filesystem::path& fontsFolder, std::vector<std::string> families,
                 QWidget* parent)
    : QWidget(parent, Qt::Tool),
      host_(std::move(host)),
      model_(std::make_unique<fontbuild::TFontsDialogModel>(fontsFolder, std::move(families))) {
  setObjectName(QStringLiteral("Form11"));
  setWindowTitle(QStringLiteral("Fonts"));
  auto* outer = new QVBoxLayout(this);
  MainMenu1_ = new QMenuBar(this);
  MainMenu1_->setObjectName(QStringLiteral("MainMenu1"));
  QMenu* file = MainMenu1_->addMenu(QStringLiteral("File"));
  file->setObjectName(QStringLiteral("File1"));
  QAction* save = file->addAction(QStringLiteral("Save changes in files fonts"));
  save->setObjectName(QStringLiteral("Savechangesinfilesfonts1"));
  connect(save, &QAction::triggered, this, [this] { Button2Click(); });
  QAction* reload = file->addAction(QStringLiteral("Reload default files fonts"));
  reload->setObjectName(QStringLiteral("Reloaddefaultfilesfonts1"));
  connect(reload, &QAction::triggered, this, [this] { Reloaddefaultfilesfonts1Click(); });
  QAction* view = file->addAction(QStringLiteral("View Character"));
  view->setObjectName(QStringLiteral("ViewCharacter1"));
  outer->setMenuBar(MainMenu1_);

  auto* grid = new QGridLayout();
  outer->addLayout(grid);
  auto label = [&](const char* text, int row) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    grid->addWidget(l, row, 0, Qt::AlignRight | Qt::AlignTop);
    return l;
  };
  label("Name Select : ", 0);
  Edit1_ = new QLineEdit(QStringLiteral("No select"), this);
  Edit1_->setObjectName(QStringLiteral("Edit1"));
  Edit1_->setReadOnly(true);
  QPalette grey = Edit1_->palette();
  grey.setColor(QPalette::Base, QColor(0xE0, 0xE0, 0xE0));
  Edit1_->setPalette(grey);
  grid->addWidget(Edit1_, 0, 1);

  label("Unicode Scripts : ", 1);
  ComboBox2_ = new QComboBox(this);
  ComboBox2_->setObjectName(QStringLiteral("ComboBox2"));
  // Entries keep the order of Scripts(), because ShowState selects one by the model's ScriptIndex.
  for (const std::string& script : model_->Scripts()) ComboBox2_->addItem(Text(fontbuild::ScriptCaption(script)));
  grid->addWidget(ComboBox2_, 1, 1);

  label("Block Unicode : ", 2);
  ComboBox1_ = new QComboBox(this);
  ComboBox1_->setObjectName(QStringLiteral("ComboBox1"));
  grid->addWidget(ComboBox1_, 2, 1);

  label("Font : ", 3);
  Edit4_ = new QLineEdit(this);
  Edit4_->setObjectName(QStringLiteral("Edit4"));
  grid->addWidget(Edit4_, 3, 1);
  ListBox1_ = new QListWidget(this);
  ListBox1_->setObjectName(QStringLiteral("ListBox1"));
  ListBox1_->setSelectionMode(QAbstractItemView::SingleSelection);
  // A row number here is also an index into Families(): SearchFamilyRow returns one and
  // ChooseFamily takes one. Sorting or filtering the list would choose the wrong family.
  for (const std::string& family : model_->Families()) ListBox1_->addItem(Text(family));
  grid->addWidget(ListBox1_, 4, 1);

  Label2_ = new QLabel(QStringLiteral("Character exist %"), this);
  Label2_->setObjectName(QStringLiteral("Label2"));
  grid->addWidget(Label2_, 5, 0, Qt::AlignRight);
  Edit7_ = new QLineEdit(this);
  Edit7_->setObjectName(QStringLiteral("Edit7"));
  Edit7_->setReadOnly(true);
  grid->addWidget(Edit7_, 5, 1);
  Label2_->hide();
  Edit7_->hide();

  if (ComboBox2_->count() > 0) ComboBox2_->setCurrentIndex(0);
  if (ListBox1_->count() > 0) ListBox1_->setCurrentRow(0);

  // The activated signal comes only from a choice by the user, so the setCurrentIndex calls in
  // ShowState and ComboChange do not lead back here.
  connect(ComboBox1_, &QComboBox::activated, this, [this](int) { ComboChange(); });
  connect(ComboBox2_, &QComboBox::activated, this, [this](int) { ComboChange(); });
  connect(Edit4_, &QLineEdit::textChanged, this, &TForm11::Edit4Change);
  connect(ListBox1_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    if (item != nullptr) ListBox1Click(ListBox1_->row(item));
  });
  // From the keyboard, Enter chooses the current row.
  ListBox1_->installEventFilter(this);
  resize(360, 420);
}

TForm11::~TForm11() = default;

// Enter on the list does the same as a click on the current row. Returning true consumes the key;
// other events go on to the base class.
bool TForm11::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ListBox1_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      ListBox1Click(ListBox1_->currentRow());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The focus goes to the family search field, so the user can type a name at once.
void TForm11::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Edit4_->setFocus();
}

// Copies a model state into the widgets without building anything. The block list is refilled and
// its first entry selected; setting the family text also runs Edit4Change, which scrolls the list
// to the match.
void TForm11::ShowState(const fontbuild::TFontsFormState& state) {
  ComboBox1_->clear();
  for (const std::string& name : state.BlockNames) ComboBox1_->addItem(Text(name));
  if (ComboBox1_->count() > 0) ComboBox1_->setCurrentIndex(0);
  ComboBox2_->setCurrentIndex(state.ScriptIndex);
  if (state.FamilyRow < ListBox1_->count()) ListBox1_->setCurrentRow(state.FamilyRow);
  Edit4_->setText(Text(state.Family));
  Edit1_->setText(Text(state.Text));
}

// The coverage shown belongs to the last build, so it is hidden first, even when kk is outside 0
// to kUnicodeBlockCount - 1 and the rest of the form stays as it was.
void TForm11::FormUpdate(std::int32_t kk, const QString& TextSelect) {
  Edit7_->hide();
  Label2_->hide();
  if (kk < 0 || kk >= kUnicodeBlockCount) return;
  ShowState(model_->FormUpdate(kk, TextSelect.toStdString()));
}

// Undoes the user's choice: both boxes jump back to the entries that belong to the label.
void TForm11::ComboChange() {
  // The block and the script follow the selected label only.
  if (ComboBox1_->count() > 0) ComboBox1_->setCurrentIndex(0);
  ComboBox2_->setCurrentIndex(model_->ScriptSelect());
  Edit4_->setFocus();
}

// Typing only scrolls the match to the top of the list. The current row does not move and nothing
// is built; a negative row means no match and leaves the list alone.
void TForm11::Edit4Change(const QString& text) {
  const std::int32_t row = fontbuild::SearchFamilyRow(model_->Families(), text.toStdString());
  if (row >= 0) ListBox1_->scrollToItem(ListBox1_->item(row), QAbstractItemView::PositionAtTop);
}

void TForm11::ListBox1Click(int row) {
  if (row < 0 || row >= ListBox1_->count()) return;
  // Without the blocker, setText would run Edit4Change and scroll the list away under the user's
  // click.
  const QSignalBlocker quiet(Edit4_);
  Edit4_->setText(ListBox1_->item(row)->text());
  // Button1Click reads the family from the current row, so the row must be set before the call.
  ListBox1_->setCurrentRow(row);
  Button1Click();
}

void TForm11::Button1Click() {
  const int row = ListBox1_->currentRow();
  if (row < 0) return;
  // The box lives to the end of the method, so it also covers the label rebuild and the redraw.
  const TWaitBox wait(this, kWaitBuildFontText);
  waitTexts_.push_back(QString::fromUtf8(kWaitBuildFontText));
  Edit7_->show();
  Label2_->show();
  try {
    const fontbuild::TBlockCoverage coverage = model_->ChooseFamily(row);
    Edit7_->setText(QString::number(coverage.Percent()) + QStringLiteral("%"));
  } catch (const std::exception& e) {
    Fail("build", e);
  }
  // These calls run after a failed build too, since the catch block does not return.
  if (host_.RebuildNodeLabels) host_.RebuildNodeLabels();
  if (host_.Redraw) host_.Redraw();
}

// The inner block closes the wait box before this window is activated again. The window may be
// hidden when the main window saves at closing, hence the isVisible test.
void TForm11::Button2Click() {
  {
    const TWaitBox wait(this, kWaitSaveFontsText);
    waitTexts_.push_back(QString::fromUtf8(kWaitSaveFontsText));
    try {
      model_->Save();
    } catch (const std::exception& e) {
      Fail("save", e);
    }
  }
  if (isVisible()) activateWindow();
}

// Shows the state the model returns after reloading. The host callbacks run inside the block, so
// the wait box stays up until the map has been asked to redraw, also after a failure.
void TForm11::Reloaddefaultfilesfonts1Click() {
  {
    const TWaitBox wait(this, kWaitLoadFontsText);
    waitTexts_.push_back(QString::fromUtf8(kWaitLoadFontsText));
    try {
      ShowState(model_->Reload());
    } catch (const std::exception& e) {
      Fail("reload", e);
    }
    if (host_.RebuildNodeLabels) host_.RebuildNodeLabels();
    if (host_.Redraw) host_.Redraw();
  }
}

// With "save" and the reason "disk full" the host gets "Fonts save failed: disk full". Both
// arguments go into one arg call, so a "%1" inside the reason is not replaced.
void TForm11::Fail(const char* what, const std::exception& e) {
  const QString text = QStringLiteral("Fonts %1 failed: %2").arg(QString::fromUtf8(what), QString::fromUtf8(e.what()));
  if (host_.Error) host_.Error(text);
}

}  // namespace tavra::viewer::qt

// The meta-object code of TForm11.h, compiled with this source.
#include "moc_TForm11.cpp"
