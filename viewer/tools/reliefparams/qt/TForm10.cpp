/*
 * Builds the relief parameter window and ties its controls to a ReliefParamsModel, which holds the
 * values. A user's change calls a model setter, then ShowControls copies the model's values back
 * into the widgets, because one change may alter what other controls show or offer. Form10Init,
 * ReInit and FollowZoom take the same path: model first, widgets second. ShowControls blocks the
 * widgets' signals, so the copying does not come back as a user's change. Questions and failures
 * of a save go to the host's functions where these are set, otherwise to message boxes.
 */
#include "viewer/tools/reliefparams/qt/TForm10.h"

#include <QAction>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <exception>

#include "viewer/tools/qt/SpinEdit.h"

namespace tavra::viewer::qt {

namespace {

// Changes the text colour in a copy of the label's own palette, so the other widgets keep theirs.
// The parent owns the label.
QLabel* RedNote(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::red);
  label->setPalette(palette);
  return label;
}

}  // namespace

// Each widget gets a parent here, so Qt deletes it with the window and the raw pointer members
// must not be deleted.
TForm10::TForm10(TReliefParamsView view, TReliefParamsHost host, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), model_(std::move(view)), host_(std::move(host)) {
  setObjectName(QStringLiteral("Form10"));
  setWindowTitle(QString::fromLatin1(kReliefParamsCaption));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 0, 4, 4);
  auto* menu = new QMenuBar(this);
  menu->setObjectName(QStringLiteral("MainMenu1"));
  Save1_ = menu->addAction(QStringLiteral("Save"));
  Save1_->setObjectName(QStringLiteral("Save1"));
  connect(Save1_, &QAction::triggered, this, &TForm10::Save1Click);
  // Set as the layout's menu bar and not added as a row, the menu keeps its place above the rows.
  layout->setMenuBar(menu);

  Edit1_ = new QLineEdit(this);
  Edit1_->setObjectName(QStringLiteral("Edit1"));
  Edit1_->setReadOnly(true);
  Edit1_->setAlignment(Qt::AlignCenter);
  layout->addWidget(Edit1_);

  auto* byZoom = new QGroupBox(QStringLiteral("Parameters by zoom"), this);
  byZoom->setObjectName(QStringLiteral("GroupBox1"));
  auto* zoomForm = new QFormLayout(byZoom);
  zoomForm->addRow(new QLabel(QStringLiteral("Normal vector X Y Z"), byZoom));
  SpinEdit9_ = AddSpin("SpinEdit9", kXYRange, byZoom);
  zoomForm->addRow(QStringLiteral("X Y"), SpinEdit9_);
  SpinEdit8_ = AddSpin("SpinEdit8", kZRange, byZoom);
  SpinEdit8_->SetIncrement(kZIncrement);
  zoomForm->addRow(QStringLiteral("Z"), SpinEdit8_);
  SpinEdit23_ = AddSpin("SpinEdit23", kAdjustShadowRange, byZoom);
  zoomForm->addRow(QStringLiteral("Adjust shadow"), SpinEdit23_);
  layout->addWidget(byZoom);

  auto* byPart = new QGroupBox(QStringLiteral("Parameters by part of zoom"), this);
  byPart->setObjectName(QStringLiteral("GroupBox2"));
  auto* partForm = new QFormLayout(byPart);
  partForm->addRow(RedNote("Change the grid with", byPart));
  SpinEdit1_ = AddSpin("SpinEdit1", kGridRange, byPart);
  partForm->addRow(QStringLiteral("Grid"), SpinEdit1_);
  SpinEdit5_ = AddSpin("SpinEdit5", kShadingRange, byPart);
  partForm->addRow(QStringLiteral("Shading"), SpinEdit5_);
  partForm->addRow(RedNote("Sharpen or  Not Sharpen", byPart));
  CheckBox2_ = new QCheckBox(QStringLiteral("3S or 1S Sharpen"), byPart);
  CheckBox2_->setObjectName(QStringLiteral("CheckBox2"));
  partForm->addRow(CheckBox2_);
  CheckBox8_ = new QCheckBox(QStringLiteral("1S strength sharpen"), byPart);
  CheckBox8_->setObjectName(QStringLiteral("CheckBox8"));
  partForm->addRow(CheckBox8_);
  layout->addWidget(byPart);
  // The style-test mode: only the rule colours marked 99 are drawn.
  Only99_ = new QCheckBox(QStringLiteral("Only99"), this);
  Only99_->setObjectName(QStringLiteral("Only99"));
  layout->addWidget(Only99_);
  // The stretch takes the spare height, so the groups stay together at the top when the window is
  // made taller.
  layout->addStretch(1);

  // Held without being shown: the level lines and the shading's factor pair.
  auto* held = new QWidget(this);
  // This widget is a child of the window but in no layout. Its controls exist, can be reached
  // through the accessors and follow the model like the shown ones.
  held->setObjectName(QStringLiteral("HeldControls"));
  auto* heldLayout = new QVBoxLayout(held);
  CheckBox5_ = new QCheckBox(QStringLiteral("Level lines"), held);
  CheckBox5_->setObjectName(QStringLiteral("CheckBox5"));
  heldLayout->addWidget(CheckBox5_);
  for (std::size_t i = 0; i < choices_.size(); ++i) {
    auto* radio = new QRadioButton(QString::fromLatin1(kLevelLineTexts[i]), held);
    // Index 0 is named RadioButton4 and index 4 RadioButton8, in the order of kLevelLineTexts.
    radio->setObjectName(QStringLiteral("RadioButton%1").arg(4 + static_cast<int>(i)));
    heldLayout->addWidget(radio);
    choices_[i] = radio;
    // The index is captured by value, since the loop variable is gone when the click comes.
    connect(radio, &QRadioButton::clicked, this, [this, i] {
      model_.ChooseInterval(static_cast<int>(i));
      ShowControls();
    });
  }
  heldLayout->addWidget(new QLabel(QStringLiteral("Coeff Div"), held));
  SpinEdit2_ = AddSpin("SpinEdit2", kCoeffDivRange, held);
  heldLayout->addWidget(SpinEdit2_);
  heldLayout->addWidget(new QLabel(QStringLiteral("Coeff Multi"), held));
  SpinEdit3_ = AddSpin("SpinEdit3", kCoeffMultiRange, held);
  heldLayout->addWidget(SpinEdit3_);
  // An explicit hide is kept when the window itself is shown; without it the held controls would
  // appear over the others.
  held->hide();

  // Joins a spin edit to its model setter. The edit is passed on to ShowControls, which then
  // leaves that one alone and refreshes the other six. `edit` and `set` are captured by value
  // because they are parameters of this helper and end with its call.
  const auto spin = [this](TSpinEdit* edit, void (ReliefParamsModel::*set)(std::int32_t)) {
    connect(edit, &TSpinEdit::Changed, this, [this, edit, set](std::int32_t value) {
      (model_.*set)(value);
      ShowControls(edit);
    });
  };
  spin(SpinEdit9_, &ReliefParamsModel::SetXY);
  spin(SpinEdit8_, &ReliefParamsModel::SetZ);
  spin(SpinEdit23_, &ReliefParamsModel::SetAdjustShadow);
  spin(SpinEdit1_, &ReliefParamsModel::SetGrid);
  spin(SpinEdit5_, &ReliefParamsModel::SetShading);
  spin(SpinEdit2_, &ReliefParamsModel::SetCoeffDiv);
  spin(SpinEdit3_, &ReliefParamsModel::SetCoeffMulti);
  // The clicked signal comes from the user's action and not from setChecked, so ShowControls can
  // set the box without running the handler.
  connect(CheckBox2_, &QCheckBox::clicked, this, [this](bool ticked) {
    model_.SetSharpen3S(ticked);
    ShowControls();
  });
  connect(CheckBox8_, &QCheckBox::clicked, this, [this](bool ticked) {
    model_.SetStrength1S(ticked);
    ShowControls();
  });
  // Takes the same way as a call from the main window, so both have the same effect.
  connect(CheckBox5_, &QCheckBox::clicked, this, [this](bool ticked) { SetLevelLines(ticked); });
  // This switch bypasses the model: its state lives in the box alone, and ShowControls does not
  // touch it.
  connect(Only99_, &QCheckBox::clicked, this, [this](bool ticked) {
    if (host_.SetOnly99) host_.SetOnly99(ticked);
  });

  // Must come after all the controls are made, since ShowControls uses their pointers without
  // testing them.
  ShowControls();
  resize(kReliefParamsWidth, kReliefParamsHeight);
}

TSpinEdit* TForm10::AddSpin(const char* name, TSpinRange range, QWidget* parent) {
  auto* edit = new TSpinEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->SetRange(range.Min, range.Max);
  return edit;
}

// Writes from the model to the widgets and never the other way, so a handler can end with it
// without starting a loop. With the default null, no spin edit matches `editing` and all seven are
// written.
void TForm10::ShowControls(const QObject* editing) {
  const TReliefParamsControls& c = model_.Controls();
  Edit1_->setText(QString::fromStdString(c.Edit1));
  const std::array<std::pair<TSpinEdit*, std::int32_t>, 7> spins{{{SpinEdit9_, c.XY},
                                                                  {SpinEdit8_, c.Z},
                                                                  {SpinEdit23_, c.AdjustShadow},
                                                                  {SpinEdit1_, c.Grid},
                                                                  {SpinEdit5_, c.Shading},
                                                                  {SpinEdit2_, c.CoeffDiv},
                                                                  {SpinEdit3_, c.CoeffMulti}}};
  for (const auto& [edit, value] : spins) {
    if (edit == editing) continue;
    // Lasts for this turn of the loop only. Without it a value set here could emit Changed and
    // call the setter again as if the user had typed it.
    const QSignalBlocker block(edit);
    edit->SetValue(value);
  }
  const auto box = [](QCheckBox* b, bool ticked, bool enabled) {
    const QSignalBlocker block(b);
    b->setChecked(ticked);
    b->setEnabled(enabled);
  };
  box(CheckBox2_, c.Sharpen3S, c.Sharpen3SEnabled);
  box(CheckBox8_, c.Strength1S, c.Strength1SEnabled);
  box(CheckBox5_, c.LevelLines, true);
  for (std::size_t i = 0; i < choices_.size(); ++i) {
    // A choice can be disabled and still be the ticked one, as the two states are set
    // independently.
    const QSignalBlocker block(choices_[i]);
    choices_[i]->setEnabled(c.ChoiceEnabled[i]);
    // Only the chosen button is set: radio buttons with the same parent exclude each other, so
    // ticking one unticks the last. Choice 2 ticks RadioButton6, "100 m".
    if (static_cast<int>(i) == c.Choice) choices_[i]->setChecked(true);
  }
}

void TForm10::Form10Init() {
  model_.Form10Init();
  ShowControls();
}

void TForm10::ReInit() {
  model_.ReInit();
  ShowControls();
}

void TForm10::FollowZoom() {
  model_.FollowZoom();
  ShowControls();
}

// The box ends up showing the model's switch, not the click: if the model leaves the switch as it
// was, the tick goes back.
void TForm10::SetLevelLines(bool ticked) {
  model_.SetLevelLines(ticked);
  ShowControls();
}

void TForm10::Save1Click() {
  const QString question = QString::fromLatin1(kReliefParamsOverwrite);
  // Closing the message box with Escape counts as Cancel, so nothing is written.
  const bool ok = host_.Confirm ? host_.Confirm(question)
                                : QMessageBox::question(this, windowTitle(), question,
                                                        QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
  if (!ok) return;
  // Qt does not support exceptions that leave a slot, so a failed save has to be turned into a
  // message here.
  try {
    model_.Save(host_.UtilsFolder);
  } catch (const std::exception& e) {
    const QString text = QString::fromStdString(e.what());
    if (host_.Error)
      host_.Error(text);
    else
      QMessageBox::critical(this, windowTitle(), text);
  }
}

}  // namespace tavra::viewer::qt

// The meta-object code of TForm10.h, compiled with this source.
#include "moc_TForm10.cpp"
