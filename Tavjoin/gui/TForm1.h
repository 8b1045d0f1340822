// The extractor's window "Extract to Pbf": the selection label, two bars
// (detail and step), the step grid, the elapsed time, the end-of-run report
// and the Start, Close and Cancel buttons. The run goes on a worker thread
// that posts its status back; Start is off while it runs, and after an
// error the report shows it and Close is on.
#pragma once

#include <QWidget>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "Tavjoin/pipeline/ExtractPipeline.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace tavra::tavjoin {

inline constexpr const char* kFirstRunArgument = "FirstRUN";
inline constexpr const char* kRequestFolder = "FilePbf";

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // `arguments`: the tile cache root (or "FirstRUN") and the output base.
  TForm1(QStringList arguments, std::filesystem::path root, QWidget* parent = nullptr);
  ~TForm1() override;

  bool Running() const { return running_; }
  bool HasRequest() const { return request_.has_value(); }
  std::optional<ExtractExit> Exit() const { return exit_; }
  const ExtractSettings& Settings() const { return settings_; }
  // Settings a test adjusts before Start (server, limits, client).
  ExtractSettings& MutableSettings() { return settings_; }
  // The question asked every so many downloads (GUI thread); true goes on.
  // By default a Yes/No message box; a test puts its own answer here.
  std::function<bool(std::size_t remaining)> downloadQuestion;
  bool AskContinueDownloads(std::size_t remaining);
  // The question asked before any download when the selection needs more
  // files than one run extracts (GUI thread); true fetches them for a later
  // run. By default a Yes/No message box of LargeFetchText; a test puts its
  // own answer here.
  std::function<bool(std::size_t files, std::uint64_t bytes)> largeFetchQuestion;
  bool AskFetchBeyondLimit(std::size_t files, std::uint64_t bytes);

  // Status drawing (GUI thread).
  void DrawStep(const QString& title, int step);
  void StepDone(const QString& name, int step, double seconds);
  void DrawCount(const QString& title, quint64 count, quint64 total);
  void DrawText(const QString& text);
  void AppendLog(const QString& line);

 public Q_SLOTS:
  void Button3Click();       // "Start"
  void ButtonCancelClick();  // "Cancel"
  void ButtonCloseClick();   // "Close"

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void FormCreate(const QStringList& arguments);
  void RunFinished(const ExtractResult& result, const QString& error);
  void Timer1Timer();  // elapsed time, memory in use and work-file space
  void ClearImage(QLabel* image);

  std::filesystem::path root_;
  bool firstRun_ = false;
  std::optional<pbf::TExtractionRequest> request_;
  ExtractSettings settings_;
  std::optional<ExtractExit> exit_;
  bool running_ = false;
  int rows_ = 0;
  std::atomic<bool> cancel_{false};
  DiskUsage disk_;  // work-file space of the run, read by the timer
  std::thread worker_;
  qint64 startMs_ = 0;

  QLineEdit* Edit1 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Image2 = nullptr;
  QTableWidget* StringGrid1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* ButtonClose = nullptr;
  QPushButton* ButtonCancel = nullptr;
  QTimer* Timer1 = nullptr;
};

}  // namespace tavra::tavjoin
