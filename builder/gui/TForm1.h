// The builder's window "Import PBF Standard": the input, its estimates, the work
// folder with its disk check, the tile-size limit, the step log and the start,
// close and cancel buttons. A run goes on a worker thread that posts its log
// lines back; the window stays responsive and cannot start a second run.
#pragma once

#include <QWidget>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "builder/BuildPaths.h"
#include "builder/workfiles/WorkFiles.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QFrame;

namespace tavra::builder {

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Free space in MiB on the volume of a folder, -1 when it cannot be read.
  using FreeSpaceProbe = std::function<std::int64_t(const std::filesystem::path&)>;

  // `arguments` are the program's arguments without the program name;
  // `root` the program root; `freeSpace` asks the volume of the work folder
  // (tests give their own answer).
  TForm1(QStringList arguments, std::filesystem::path root, QWidget* parent = nullptr,
         FreeSpaceProbe freeSpace = FreeDiskMB);
  ~TForm1() override;

  // State for tests and the program entry.
  bool GoodTest() const { return goodTest_; }
  std::int64_t TailleNeeded() const { return tailleNeeded_; }
  bool Running() const { return running_; }
  const BuildPaths& Paths() const { return paths_; }
  bool IsFirstRun() const { return firstRun_; }

  // Sets the work folder below a picked folder and checks the disk again.
  void ChooseWorkFolder(const std::filesystem::path& picked);

  // Log lines from the run (GUI thread).
  void AppendLog(const QString& line);
  void ReplaceLastLog(const QString& line);

 public Q_SLOTS:
  void Button1Click();       // "Start Import osm.pbf"
  void Button2Click();       // "Change Tmp Directory"
  void Button3Click();       // "Start"
  void ButtonCancelClick();  // "Cancel": ends a run at its next cancel point; after an error, abandons it
  void ButtonCloseClick();   // "Close"

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void FormCreate();
  void CheckDiskSpace();
  void StartRun();
  void RunFinished(int outcome, const QString& error);
  // Deletes the work folder when the builder marked it as its own.
  // True when the work folder is gone; else the log says why it stays.
  bool DeleteWorkFolder();

  QStringList arguments_;
  FreeSpaceProbe freeSpace_;
  bool firstRun_ = false;
  BuildPaths paths_;
  std::filesystem::path outputBase_;
  std::int64_t tailleNeeded_ = 0;
  bool goodTest_ = false;
  bool running_ = false;
  bool failed_ = false;              // the last run ended with an error
  std::atomic<bool> cancel_{false};  // BCancel
  std::thread worker_;

  QPushButton* Button1 = nullptr;
  QLineEdit* Edit26 = nullptr;
  QFrame* Panel2 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label3 = nullptr;
  QFrame* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* Edit27 = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Label8 = nullptr;
  QPushButton* Button2 = nullptr;
  QLabel* Label6 = nullptr;
  QSpinBox* SpinEdit1 = nullptr;
  QLabel* Label5 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* ButtonClose = nullptr;
  QPushButton* ButtonCancel = nullptr;
};

}  // namespace tavra::builder
