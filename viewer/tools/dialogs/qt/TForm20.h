// The style-configuration chooser: "Save to File" or "Load from File" with
// the configuration names of StartData/Config/ and the name box, which takes
// only letters, digits and "_".
#pragma once

#include <QDialog>

#include <filesystem>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tavra::viewer::qt {

struct TConfigHost {
  std::filesystem::path ConfigFolder;  // StartData/Config/
  std::function<QString()> CurrentName;
  std::function<void(const QString& name)> SaveConfig;
  std::function<void(const QString& name)> Loadconfig;
};

class TForm20 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm20(TConfigHost host, QWidget* parent = nullptr);
  // Sets the dialog up for saving or loading before it is shown.
  void Prepare(bool save);
  // The action button.
  void Button2Click();
  QListWidget* ListBox1() const noexcept { return ListBox1_; }
  QLineEdit* Edit1() const noexcept { return Edit1_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TConfigHost host_;
  QListWidget* ListBox1_ = nullptr;
  QLabel* Label1_ = nullptr;
  QLineEdit* Edit1_ = nullptr;
  QPushButton* Button1_ = nullptr;
  QPushButton* Button2_ = nullptr;
};

}  // namespace tavra::viewer::qt
