/*
 * Shows the import window and drives one build from it. The constructor lays out the widgets,
 * works out the paths and, unless it is a first run, fills in the estimates and the disk check.
 * StartRun hands a copy of the settings to a worker thread; the worker posts log lines and at last
 * RunFinished to the window's event queue, so widgets are touched on the GUI thread alone. The two
 * threads share the atomic cancel_, which the window sets and the worker reads. The state flags
 * running_ and failed_ decide what Cancel and closing the window do.
 */
#include "builder/gui/TForm1.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

#include "builder/BuildEstimates.h"
#include "builder/BuildHost.h"
#include "builder/BuildPipeline.h"
#include "builder/workfiles/WorkFiles.h"
#include "platform/OwnedFolder.h"

namespace tavra::builder {
namespace {

constexpr int kWindowLeft = 300;
constexpr int kWindowTop = 200;
constexpr int kClientWidth = 332;
constexpr int kClientHeight = 614;
constexpr int kTileSizeDefault = kTileSizeDefaultKiB;
constexpr int kTileSizeMin = 100;
constexpr int kTileSizeMax = kTileSizeMaxKiB;
constexpr int kTileSizeStep = 500;

QString FromStd(const std::string& s) {
  return QString::fromStdString(s);
}

// Posts the run's log lines to the window; reads the cancel request.
class WindowHost final : public BuildHost {
 public:
  // The host keeps a pointer and a reference into the window. Both stay valid for the whole run
  // because the window's destructor joins the worker first.
  WindowHost(TForm1* form, const std::atomic<bool>& cancel) : form_(form), cancel_(cancel) {}
  void Log(std::string_view line) override {
    // The text is copied here because the posted call runs later, when the bytes behind the view
    // may be gone.
    const QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    QMetaObject::invokeMethod(
        form_, [form = form_, text] { form->AppendLog(text); }, Qt::QueuedConnection);
  }
  void ReplaceLastLog(std::string_view line) override {
    const QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    QMetaObject::invokeMethod(
        form_, [form = form_, text] { form->ReplaceLastLog(text); }, Qt::QueuedConnection);
  }
  void Progress(int) override {}
  bool Cancelled() const override { return cancel_.load(); }

 private:
  TForm1* form_;
  const std::atomic<bool>& cancel_;
};

// Passed as a plain int, since RunFinished is declared in the header, where this enum is not
// known.
enum RunOutcome { kRunCompleted = 0, kRunCancelled = 1, kRunFailed = 2 };

}  // namespace

TForm1::TForm1(QStringList arguments, std::filesystem::path root, QWidget* parent, FreeSpaceProbe freeSpace)
    : QWidget(parent), arguments_(std::move(arguments)), freeSpace_(std::move(freeSpace)) {
  firstRun_ = !arguments_.isEmpty() && arguments_.first() == QLatin1String(kFirstRunArgument.data());
  BuildControls();
  const std::filesystem::path input =
      arguments_.isEmpty() ? std::filesystem::path() : std::filesystem::path(arguments_.at(0).toStdString());
  // Must stand before FormCreate, which reads the input and work folder from paths_.
  paths_ = MakeBuildPaths(root, input);
  if (arguments_.size() > 1) outputBase_ = arguments_.at(1).toStdString();
  if (!firstRun_) FormCreate();
}

// The worker uses this window and cancel_, so it has to end before the members go. Destroying a
// std::thread that is still joinable would also end the program. The wait lasts until the run sees
// the cancel request.
TForm1::~TForm1() {
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

void TForm1::BuildControls() {
  setObjectName("TForm1");
  setWindowTitle("Import PBF Standard");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
  QFont font("Tahoma");
  font.setPixelSize(13);
  setFont(font);

  auto* layout = new QVBoxLayout(this);
  Button1 = new QPushButton("Start Import osm.pbf", this);
  Edit26 = new QLineEdit(this);
  Edit26->setReadOnly(true);
  layout->addWidget(Button1);
  layout->addWidget(Edit26);

  Panel2 = new QFrame(this);
  Panel2->setFrameShape(QFrame::StyledPanel);
  auto* panel2Layout = new QVBoxLayout(Panel2);
  Label2 = new QLabel("Taille : ", Panel2);
  Label4 = new QLabel("Estimate time :", Panel2);
  Label3 = new QLabel("Infos", Panel2);
  for (QLabel* label : {Label2, Label4, Label3}) panel2Layout->addWidget(label);
  layout->addWidget(Panel2);

  Panel1 = new QFrame(this);
  Panel1->setFrameShape(QFrame::StyledPanel);
  auto* panel1Layout = new QVBoxLayout(Panel1);
  Label1 = new QLabel("Tmp Directory", Panel1);
  Label1->setStyleSheet("font-weight: bold; color: blue;");
  Edit27 = new QLineEdit(Panel1);
  Edit27->setReadOnly(true);
  Label7 = new QLabel(Panel1);
  Label8 = new QLabel(Panel1);
  Label8->setStyleSheet("color: red;");
  Button2 = new QPushButton("Change Tmp Directory", Panel1);
  panel1Layout->addWidget(Label1);
  panel1Layout->addWidget(Edit27);
  panel1Layout->addWidget(Label7);
  panel1Layout->addWidget(Label8);
  panel1Layout->addWidget(Button2);
  layout->addWidget(Panel1);

  auto* sizeRow = new QHBoxLayout;
  Label6 = new QLabel("Choose size tile pbf", this);
  SpinEdit1 = new QSpinBox(this);
  SpinEdit1->setRange(kTileSizeMin, kTileSizeMax);
  SpinEdit1->setSingleStep(kTileSizeStep);
  SpinEdit1->setValue(kTileSizeDefault);
  Label5 = new QLabel("Ko", this);
  sizeRow->addWidget(Label6);
  sizeRow->addWidget(SpinEdit1);
  sizeRow->addWidget(Label5);
  layout->addLayout(sizeRow);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(Memo1, 1);

  auto* buttons = new QHBoxLayout;
  Button3 = new QPushButton("Start", this);
  ButtonClose = new QPushButton("Close", this);
  ButtonCancel = new QPushButton("Cancel", this);
  // Stays off until StartRun turns it on, since there is nothing to cancel before a run.
  ButtonCancel->setEnabled(false);
  buttons->addWidget(Button3);
  buttons->addWidget(ButtonClose);
  buttons->addWidget(ButtonCancel);
  layout->addLayout(buttons);

  // Object names let findChild reach the widgets from outside the class.
  Button1->setObjectName("Button1");
  Edit26->setObjectName("Edit26");
  Label2->setObjectName("Label2");
  Label3->setObjectName("Label3");
  Label4->setObjectName("Label4");
  Label6->setObjectName("Label6");
  Label7->setObjectName("Label7");
  Label8->setObjectName("Label8");
  Edit27->setObjectName("Edit27");
  Button2->setObjectName("Button2");
  SpinEdit1->setObjectName("SpinEdit1");
  Memo1->setObjectName("Memo1");
  Button3->setObjectName("Button3");
  ButtonClose->setObjectName("ButtonClose");
  ButtonCancel->setObjectName("ButtonCancel");

  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(ButtonCancel, &QPushButton::clicked, this, &TForm1::ButtonCancelClick);
  connect(ButtonClose, &QPushButton::clicked, this, &TForm1::ButtonCloseClick);

  setFixedSize(kClientWidth, kClientHeight);
  move(kWindowLeft, kWindowTop);
}

// Fills the window from paths_. Anything that throws on the way, such as an unreadable input, ends
// the filling and is shown in a message box once the event loop runs.
void TForm1::FormCreate() {
  setCursor(Qt::ArrowCursor);
  Memo1->clear();
  move(kWindowLeft, kWindowTop);
  Edit26->setText(QString::fromStdString(paths_.FichierImport.string()));
  Edit27->setText(QString::fromStdString(paths_.RepTmp.string()));
  try {
    const RunEstimates estimates = EstimateRun(FileSizeOf(paths_.FichierImport));
    Label2->setText(FromStd(estimates.sizeText));
    Label4->setText(FromStd(estimates.timeText));
    // Stored before CheckDiskSpace is called, which compares it with the free space.
    tailleNeeded_ = estimates.TailleNeeded;
    Label3->setText(FromStd(estimates.spaceText));
    CheckDiskSpace();
    Label6->setText(Label6->text() + QString::fromUtf8("   \u2248 "));
    // From here the button stays off until RunFinished turns it on again. The close button of the
    // window frame still works and goes through closeEvent.
    ButtonClose->setEnabled(false);
  } catch (const std::exception& e) {
    // The input cannot be read: the estimates keep their design texts and
    // "Start" stays off (no disk check has passed).
    QTimer::singleShot(
        0, this, [this, text = QString::fromStdString(e.what())] { QMessageBox::critical(this, windowTitle(), text); });
  }
}

// Compares the space needed with the free space of the current work folder and keeps the verdict
// in goodTest_ for Button3Click. The namespace prefix picks the free function; without it the
// member would be named.
void TForm1::CheckDiskSpace() {
  const DiskCheckResult check = builder::CheckDiskSpace(tailleNeeded_, freeSpace_(paths_.RepTmp));
  goodTest_ = check.GoodTest;
  Label7->setText(FromStd(check.freeText));
  Label8->setText(FromStd(check.adviceText));
}

// The folder used is the one ChosenWorkFolder derives from the picked one. The disk is checked
// again because the new folder may lie on another volume, which can turn goodTest_ either way.
void TForm1::ChooseWorkFolder(const std::filesystem::path& picked) {
  paths_.RepTmp = ChosenWorkFolder(picked);
  Edit27->setText(QString::fromStdString(paths_.RepTmp.string()));
  CheckDiskSpace();
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Closing waits for the event loop, so the show event is finished before the window goes.
  if (firstRun_) QTimer::singleShot(0, this, &QWidget::close);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (running_) {
    // A run ends at its next cancel point; the window closes then.
    cancel_ = true;
    event->ignore();
    return;
  }
  event->accept();
}

void TForm1::Button1Click() {
  StartRun();
}

void TForm1::Button2Click() {
  const QString picked = QFileDialog::getExistingDirectory(this, "Change Tmp Directory");
  // An empty answer means that the dialog was cancelled; the work folder then stays as it is.
  if (picked.isEmpty()) return;
  ChooseWorkFolder(picked.toStdString());
}

// Asks for a passed disk check, whereas Button1Click starts without looking at goodTest_.
void TForm1::Button3Click() {
  if (!goodTest_) return;
  StartRun();
}

// During a run this just sets the flag, and RunFinished closes the window later. After a failed
// run it deletes the work folder and closes if that worked.
void TForm1::ButtonCancelClick() {
  if (running_) {
    cancel_ = true;
    return;
  }
  // After a failed run, Cancel abandons the import: the work folder goes too.
  // A folder that stays, and why, is said in the log, which the window keeps
  // open for the user to read.
  if (failed_ && DeleteWorkFolder()) close();
}

bool TForm1::DeleteWorkFolder() {
  try {
    // A run refuses an input or a store file inside its work folder: such a
    // folder holds the user's file, which no run wrote, and stays.
    const std::filesystem::path store = StoreFilePath(paths_.RepSortie, outputBase_);
    // Both files are tested before anything is deleted, so one of them inside the folder is enough
    // to keep the whole folder.
    for (const std::filesystem::path& file : {paths_.FichierImport, store}) {
      if (platform::IsInsideFolder(file, paths_.RepTmp)) {
        AppendLog(QString::fromStdString("The work folder " + paths_.RepTmp.string() + " holds " + file.string() +
                                         ": it is kept"));
        return false;
      }
    }
    // A folder that is already gone counts as deleted. After "Yes" in the error box, a later
    // Cancel therefore finds nothing to remove and closes the window.
    if (std::filesystem::exists(paths_.RepTmp)) RemoveWorkFolder(paths_.RepTmp);
    AppendLog(QString::fromStdString("Work folder deleted: " + paths_.RepTmp.string()));
    return true;
  } catch (const std::exception& e) {
    AppendLog(QString::fromStdString(e.what()));
    return false;
  }
}

void TForm1::ButtonCloseClick() {
  close();
}

void TForm1::AppendLog(const QString& line) {
  Memo1->appendPlainText(line);
}

// Swaps the text of the last line without adding a line. The block selection can take in the break
// before the line, so the cursor is set again from the start to the end of the block; inserting
// then replaces that text and leaves the break alone.
void TForm1::ReplaceLastLog(const QString& line) {
  QTextCursor cursor(Memo1->document()->lastBlock());
  cursor.select(QTextCursor::BlockUnderCursor);
  cursor.movePosition(QTextCursor::StartOfBlock);
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  cursor.insertText(line);
}

void TForm1::StartRun() {
  // Both start buttons end up here, and this test keeps a second run from starting while one is
  // going.
  if (running_) return;
  if (paths_.FichierImport.empty() || outputBase_.empty()) {
    QMessageBox::critical(this, windowTitle(), "The input file and the output base are both needed.");
    return;
  }
  // Set on the GUI thread before the worker exists, so a close or cancel that follows already sees
  // a run.
  running_ = true;
  failed_ = false;
  Button1->setEnabled(false);
  Button3->setEnabled(false);
  Panel1->setEnabled(false);
  SpinEdit1->setEnabled(false);
  Button2->setEnabled(false);
  ButtonCancel->setEnabled(true);
  Memo1->clear();

  BuildRequest request;
  request.paths = paths_;
  request.outputBase = outputBase_;
  request.TailleMaxTileKo = SpinEdit1->value();
  // Assigning to a std::thread that is still joinable ends the program, so an earlier worker is
  // joined first.
  if (worker_.joinable()) worker_.join();
  // The request is captured by value: the worker has its own copy of the paths and the tile size
  // and does not read the window's members for them.
  worker_ = std::thread([this, request] {
    WindowHost host(this, cancel_);
    int outcome = kRunCompleted;
    QString error;
    try {
      const BuildResult result = RunBuild(request, host);
      outcome = result.outcome == BuildOutcome::Cancelled ? kRunCancelled : kRunCompleted;
    } catch (const std::exception& e) {
      // An exception that left the thread function would end the program, so its text is carried
      // to the GUI thread instead.
      outcome = kRunFailed;
      error = QString::fromStdString(e.what());
    }
    // Queued behind the log lines this thread posted before, so those are in the log when the
    // outcome is handled.
    QMetaObject::invokeMethod(
        this, [this, outcome, error] { RunFinished(outcome, error); }, Qt::QueuedConnection);
  });
}

// Runs on the GUI thread as the worker's last posted call, so the join waits for little more than
// the thread's exit.
void TForm1::RunFinished(int outcome, const QString& error) {
  if (worker_.joinable()) worker_.join();
  // Must be cleared before close(), since closeEvent refuses to close while running_ is set.
  running_ = false;
  // A run can complete although Cancel or the window's close button was pressed too late for it to
  // stop. The wish to leave still counts, so the window closes in that case too.
  if (outcome == kRunCancelled || (outcome == kRunCompleted && cancel_)) {
    close();
    return;
  }
  ButtonClose->setEnabled(true);
  // After a completed run the window stays open with its log. The start buttons are not turned on
  // again, so a window carries out one run.
  if (outcome != kRunFailed) {
    ButtonCancel->setEnabled(false);
    return;
  }
  // The work folder keeps what was written (it can be huge): it is offered
  // for deletion, and Cancel stays on to abandon the import with it.
  failed_ = true;
  AppendLog(error);
  AppendLog("No store file was written.");
  auto* box = new QMessageBox(QMessageBox::Critical, windowTitle(),
                              error + "\n\nNo store file was written. Delete the work folder " +
                                  QString::fromStdString(paths_.RepTmp.string()) + " and what it holds?",
                              QMessageBox::Yes | QMessageBox::No, this);
  box->setObjectName("RunError");
  // The box is opened without blocking and outlives this method, so it deletes itself when it is
  // closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  connect(box, &QMessageBox::finished, this, [this](int answer) {
    if (answer == QMessageBox::Yes) DeleteWorkFolder();
  });
  // Returns at once; the answer arrives through the finished signal connected above.
  box->open();
}

}  // namespace tavra::builder

// The meta-object code of TForm1.h, compiled with this source.
#include "moc_TForm1.cpp"
