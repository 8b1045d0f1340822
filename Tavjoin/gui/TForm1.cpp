/*
 * Runs one extraction behind a window: the GUI thread draws and asks, a worker thread does the
 * work. Start copies the request and settings and launches the worker; what the worker has to show
 * goes through a host object that queues calls on the GUI thread, where Qt handles them in order,
 * and a last queued call ends the run. Widgets are therefore touched on the GUI thread only. In
 * the other direction the atomic `cancel_` asks the worker to stop, and `running_` keeps the
 * window open until it has.
 */
#include "Tavjoin/gui/TForm1.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <exception>
#include <future>
#include <memory>

#include "Tavjoin/pipeline/RunFigures.h"
#include "Tavjoin/tiles/TileSource.h"
#include "platform/ProgramSettings.h"

namespace tavra::tavjoin {

namespace {

constexpr int kImageWidth = 323;
constexpr int kImageHeight = 21;
constexpr int kStepRows = 24;
constexpr int kStepCount = 23;
const QColor kSkyBlue(166, 202, 240);
const QColor kPaleYellow(247, 255, 155);

// The worker's side of the window. It lives on the worker's stack and can be gone while its calls
// still wait in the queue, so nothing queued may refer to it.
class WindowHost final : public ExtractHost {
 public:
  WindowHost(TForm1* form, std::atomic<bool>& cancel) : form_(form), cancel_(cancel) {}
  void StatusEtape(const std::string& title, int step) override {
    // The text is converted and captured by value, because the reference is good only during this
    // call while the drawing happens later.
    Post([title = QString::fromStdString(title), step](TForm1* f) { f->DrawStep(title, step); });
  }
  void StatusEtapeFin(const std::string& name, int step, double seconds) override {
    Post([name = QString::fromStdString(name), step, seconds](TForm1* f) { f->StepDone(name, step, seconds); });
  }
  void StatusCompt(const std::string& title, std::uint64_t count, std::uint64_t total) override {
    Post([title = QString::fromStdString(title), count, total](TForm1* f) { f->DrawCount(title, count, total); });
  }
  void StatusPC(const std::string& text) override {
    Post([text = QString::fromStdString(text)](TForm1* f) { f->DrawText(text); });
  }
  void StatusTile(std::uint64_t done, std::uint64_t tiles) override {
    if (tiles == 0) return;
    Post([done, tiles](TForm1* f) {
      f->DrawCount(QString::number(done) + " / " + QString::number(tiles) + " tiles", done, tiles);
    });
  }
  bool Cancelled() override { return cancel_.load(); }
  // The question every 500 files, asked on the GUI thread; the worker waits
  // for the answer and gives up (stops) when the run is cancelled meanwhile.
  bool ContinueDownloads(std::size_t remaining) override {
    return Ask([remaining](TForm1* f) { return f->AskContinueDownloads(remaining); });
  }
  bool FetchBeyondLimit(std::size_t files, std::uint64_t bytes) override {
    return Ask([files, bytes](TForm1* f) { return f->AskFetchBeyondLimit(files, bytes); });
  }
  void Log(const std::string& line) override {
    Post([line = QString::fromStdString(line)](TForm1* f) { f->AppendLog(line); });
  }

 private:
  // A question asked on the GUI thread; the worker waits for the answer and
  // gives up (false) when the run is cancelled meanwhile.
  template <class Question>
  bool Ask(Question question) {
    // Shared between the worker and the queued call: after a cancel the worker leaves without the
    // answer, and a question answered later must still find a promise to set.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> reply = answer->get_future();
    Post([answer, question](TForm1* f) { answer->set_value(question(f)); });
    // Waiting in slices of 100 ms instead of blocking for good matters at shutdown: the destructor
    // holds the GUI thread in join(), so the question would never be answered and only `cancel_`
    // can free the worker.
    while (reply.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
      if (cancel_.load()) return false;
    }
    return reply.get() && !cancel_.load();
  }
  template <class F>
  void Post(F f) {
    // Copies the form pointer rather than capturing `this`. With form_ as context, Qt runs the
    // call in the form's thread and drops it if the form has been destroyed.
    QMetaObject::invokeMethod(
        form_, [form = form_, f] { f(form); }, Qt::QueuedConnection);
  }
  TForm1* form_;
  std::atomic<bool>& cancel_;
};

void DrawBar(QLabel* image, const QColor& colour, double fraction, const QString& text) {
  QPixmap pixmap(kImageWidth, kImageHeight);
  pixmap.fill(Qt::white);
  QPainter p(&pixmap);
  if (fraction > 0) {
    // min() keeps a count above its total inside the frame. A fraction of 0.5 fills 161 of the 323
    // pixels, the half pixel being cut off.
    p.fillRect(QRect(0, 0, static_cast<int>(kImageWidth * std::min(fraction, 1.0)), kImageHeight), colour);
  }
  p.setPen(Qt::black);
  p.drawRect(0, 0, kImageWidth - 1, kImageHeight - 1);
  p.drawText(QRect(0, 2, kImageWidth, kImageHeight - 2), Qt::AlignHCenter | Qt::AlignTop, text);
  p.end();
  image->setPixmap(pixmap);
  image->setToolTip(text);
}

}  // namespace

TForm1::TForm1(QStringList arguments, std::filesystem::path root, QWidget* parent)
    : QWidget(parent), root_(std::move(root)) {
  // The controls must exist first, since FormCreate writes to them.
  BuildControls();
  FormCreate(arguments);
}

TForm1::~TForm1() {
  // Destroying a joinable std::thread terminates the program, so the worker is joined here, after
  // the flag that asks it to stop. It also uses `cancel_` and `disk_`, which must outlive it.
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

void TForm1::BuildControls() {
  setWindowTitle("Extract to Pbf");
  setObjectName("Form1");
  setFixedSize(332, 608);
  move(300, 200);
  auto* layout = new QVBoxLayout(this);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setReadOnly(true);
  Edit1->setAlignment(Qt::AlignCenter);
  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setFixedSize(kImageWidth, kImageHeight);
  Image2 = new QLabel(this);
  Image2->setObjectName("Image2");
  Image2->setFixedSize(kImageWidth, kImageHeight);
  StringGrid1 = new QTableWidget(kStepRows, 3, this);
  StringGrid1->setObjectName("StringGrid1");
  StringGrid1->horizontalHeader()->hide();
  StringGrid1->verticalHeader()->hide();
  StringGrid1->setColumnWidth(0, 80);
  StringGrid1->setColumnWidth(1, 150);
  StringGrid1->setColumnWidth(2, 65);
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid1->setSelectionMode(QAbstractItemView::NoSelection);
  StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Edit2 = new QLineEdit(this);
  Edit2->setObjectName("Edit2");
  Edit2->setReadOnly(true);
  Edit2->setAlignment(Qt::AlignCenter);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Button3 = new QPushButton("Start", this);
  Button3->setObjectName("Button3");
  ButtonClose = new QPushButton("Close", this);
  ButtonClose->setObjectName("ButtonClose");
  ButtonCancel = new QPushButton("Cancel", this);
  ButtonCancel->setObjectName("ButtonCancel");
  Timer1 = new QTimer(this);
  Timer1->setInterval(500);
  for (QWidget* w : std::initializer_list<QWidget*>{Edit1, Image1, Image2, StringGrid1, Edit2, Memo1, Button3,
                                                    ButtonClose, ButtonCancel}) {
    layout->addWidget(w);
  }
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(ButtonClose, &QPushButton::clicked, this, &TForm1::ButtonCloseClick);
  connect(ButtonCancel, &QPushButton::clicked, this, &TForm1::ButtonCancelClick);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
}

// Leaves the window in one of three states: first run (showEvent closes it), Start disabled
// because there is no request or the set-up failed, or ready with `request_` set. An argument that
// is not given reads as an empty string and selects the default folder.
void TForm1::FormCreate(const QStringList& arguments) {
  const QString cacheArgument = arguments.value(0);
  const QString outputArgument = arguments.value(1);
  if (cacheArgument == QLatin1String(kFirstRunArgument)) {
    firstRun_ = true;
    return;
  }
  const std::filesystem::path requestFile = root_ / kRequestFolder / std::string(pbf::kRequestFileName);
  std::error_code ec;
  if (!std::filesystem::exists(requestFile, ec)) {
    Button3->setEnabled(false);  // no request: Start stays off, the work folder is left alone
    return;
  }
  try {
    request_ = pbf::ReadExtractionRequest(requestFile.string());
    settings_.root = root_;
    // A pointer, so the copy of the settings that the worker gets still refers to the `disk_` that
    // Timer1Timer reads.
    settings_.disk = &disk_;
    settings_.server = platform::ReadTileDataServer(root_);
    settings_.cacheRoot =
        cacheArgument.isEmpty() ? root_ / kTileCacheFolder : std::filesystem::path(cacheArgument.toStdString());
    settings_.outputBase = outputArgument.isEmpty() ? root_ / kRequestFolder / request_->SelectionLabel
                                                    : std::filesystem::path(outputArgument.toStdString());
    // Last, so that a request that cannot be read leaves the work folder as it was.
    PrepareWorkFolder(root_);
  } catch (const std::exception& e) {
    // The request may already be set when a later step throws; without the reset `request_` would
    // still pass the test in Button3Click.
    request_.reset();
    Memo1->appendPlainText(QString::fromStdString(e.what()));
    Button3->setEnabled(false);
    return;
  }
  Edit1->setText(QString::fromStdString(ExtractBaseLabel(*request_)) + " Base: " +
                 QString::fromUtf8(pbf::BandNameOfZoomCode(request_->ZoomCode).data(),
                                   static_cast<int>(pbf::BandNameOfZoomCode(request_->ZoomCode).size())));
  // Close comes back through Cancel or the end of the run.
  ButtonClose->setEnabled(false);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (firstRun_) {
    QTimer::singleShot(0, this, &QWidget::close);
    return;
  }
  ClearImage(Image1);
  ClearImage(Image2);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (running_) {
    cancel_ = true;  // the run stops at its next test; the window closes when it has
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void TForm1::ClearImage(QLabel* image) {
  DrawBar(image, Qt::white, 0, QString());
}

void TForm1::DrawStep(const QString& title, int step) {
  ClearImage(Image1);
  DrawBar(Image2, kSkyBlue, static_cast<double>(step) / kStepRows,
          title + " Step " + QString::number(step) + "/" + QString::number(kStepRows));
}

void TForm1::StepDone(const QString& name, int step, double seconds) {
  // `rows_` counts finished steps, independently of `step`; past the last row of the grid only the
  // bar moves on.
  const int row = rows_++;
  if (row < StringGrid1->rowCount()) {
    StringGrid1->setItem(row, 0, new QTableWidgetItem(" " + QString::number(step) + "/" + QString::number(kStepCount)));
    StringGrid1->setItem(row, 1, new QTableWidgetItem(name));
    StringGrid1->setItem(row, 2, new QTableWidgetItem(QString::number(seconds, 'f', 1) + " s"));
    // Keeps the newest rows in view: when row 11 is filled, row 11 - 10 = 1 goes to the top.
    if (row > 10) StringGrid1->scrollToItem(StringGrid1->item(row - 10, 0), QAbstractItemView::PositionAtTop);
  }
  ClearImage(Image1);
  DrawBar(Image2, kSkyBlue, static_cast<double>(row + 1) / kStepRows, QString());
}

void TForm1::DrawCount(const QString& title, quint64 count, quint64 total) {
  // A total of 0 gives an empty bar instead of a division by zero.
  const double fraction = total == 0 ? 0.0 : static_cast<double>(count) / static_cast<double>(total);
  DrawBar(Image1, kPaleYellow, fraction, title);
}

void TForm1::DrawText(const QString& text) {
  DrawBar(Image1, kPaleYellow, 1.0, text);
}

void TForm1::AppendLog(const QString& line) {
  Memo1->appendPlainText(line);
}

void TForm1::Button3Click() {
  if (running_ || !request_) return;
  // Cancel was clicked before any start: Start then closes the window instead of launching a run.
  if (cancel_) {
    close();
    return;
  }
  running_ = true;
  Button3->setEnabled(false);
  ButtonCancel->setFocus();
  startMs_ = QDateTime::currentMSecsSinceEpoch();
  Timer1->start();
  const QTime now = QTime::currentTime();
  setWindowTitle(" Zoom " + QString::number(request_->ZoomCode) + " Extract to pbf at  " + QString::number(now.hour()) +
                 "h " + QString::number(now.minute()) + "mn");
  Edit1->setText(QString::fromStdString(ExtractBaseLabel(*request_)));
  Memo1->clear();
  const pbf::TExtractionRequest request = *request_;
  const ExtractSettings settings = settings_;
  worker_ = std::thread([this, request, settings] {
    ExtractResult result;
    QString error;
    try {
      WindowHost host(this, cancel_);
      result = RunExtract(request, settings, host);
    } catch (const std::exception& e) {
      error = QString::fromStdString(e.what());
    }
    // Queued behind the host's calls, so the progress and log lines already sent are handled
    // before RunFinished.
    QMetaObject::invokeMethod(
        this, [this, result, error] { RunFinished(result, error); }, Qt::QueuedConnection);
  });
}

void TForm1::RunFinished(const ExtractResult& result, const QString& error) {
  if (worker_.joinable()) worker_.join();
  running_ = false;
  Timer1->stop();
  // One more update by hand, as the last tick may lie up to half a second back, or further after a
  // cancel.
  Timer1Timer();
  exit_ = error.isEmpty() ? result.exit : ExtractExit::Failed;
  for (const std::string& line : result.report) Memo1->appendPlainText(QString::fromStdString(line));
  if (!error.isEmpty()) Memo1->appendPlainText("Error: " + error);
  StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  const double seconds = static_cast<double>(QDateTime::currentMSecsSinceEpoch() - startMs_) / 1000.0;
  DrawBar(Image2, kSkyBlue, 1.0, "Done in " + QString::number(seconds, 'f', 1) + " Sec");
  Button3->setEnabled(false);
  ButtonCancel->setEnabled(false);
  ButtonClose->setEnabled(true);  // also after an error: the report shows it and the window can be closed
  // Needs `running_` to be false already, or closeEvent would refuse again. Covers both the Cancel
  // button and a close attempted during the run.
  if (cancel_) close();
}

void TForm1::Timer1Timer() {
  const std::string text = RunFiguresText(QDateTime::currentMSecsSinceEpoch() - startMs_, MemoryInUseMB(), disk_.KiB());
  Edit2->setText(QString::fromStdString(text));
}

bool TForm1::AskContinueDownloads(std::size_t remaining) {
  // A function set here answers in place of the message box.
  if (downloadQuestion) return downloadQuestion(remaining);
  const QString text =
      " " + QString::number(remaining) + " Tiles not finished" + "\n\r" + " Timeout to avoid saturating the server";
  // The box runs its own event loop, so queued progress calls and timer ticks go on while the
  // worker waits in Ask.
  return QMessageBox::question(this, "   Continue (Yes) or Close (No) ?", text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

bool TForm1::AskFetchBeyondLimit(std::size_t files, std::uint64_t bytes) {
  if (largeFetchQuestion) return largeFetchQuestion(files, bytes);
  return QMessageBox::question(this, "   Download (Yes) or Close (No) ?",
                               QString::fromStdString(LargeFetchText(files, bytes, settings_.downloads.stopAt)),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TForm1::ButtonCancelClick() {
  // During a run the figures freeze here until RunFinished draws them a last time.
  Timer1->stop();
  cancel_ = true;
  // Without a run no RunFinished will come to enable Close.
  if (!running_) ButtonClose->setEnabled(true);
}

void TForm1::ButtonCloseClick() {
  close();
}

}  // namespace tavra::tavjoin

// The meta-object code of TForm1.h, compiled with this source.
#include "moc_TForm1.cpp"
