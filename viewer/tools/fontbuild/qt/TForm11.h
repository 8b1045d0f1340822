// The "Fonts" dialog: for the Unicode script of a selected label, the user
// chooses an installed font family; every block of that script is rebuilt
// from it in the six styles and the map shows the new glyphs. The menu "File"
// saves the glyph files or reloads them from disk.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "viewer/tools/fontbuild/FontsDialogModel.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QAction;

namespace tavra::viewer::qt {

inline constexpr const char* kWaitBuildFontText = "Please Wait... build font";
inline constexpr const char* kWaitSaveFontsText = "Please Wait... Save fonts";
inline constexpr const char* kWaitLoadFontsText = "Please Wait... Load default fonts";
inline constexpr const char* kSaveFontsQuestion = "Save changes in files Fonts before closing ?";

struct TFontsHost {
  // The loaded tiles pick their node labels again (after new outlines).
  std::function<void()> RebuildNodeLabels;
  std::function<void()> Redraw;
  // A build, save or reload that failed, with the reason.
  std::function<void(const QString& text)> Error;
};

class TForm11 : public QWidget {
  Q_OBJECT

 public:
  // Reads the block fonts of `fontsFolder`; `families` are the offered
  // families ("Default" among them).
  TForm11(TFontsHost host, const std::filesystem::path& fontsFolder, std::vector<std::string> families,
          QWidget* parent = nullptr);
  ~TForm11() override;

  // Shows block `kk` with the label `TextSelect`.
  void FormUpdate(std::int32_t kk, const QString& TextSelect);
  // Builds for the family chosen in the list.
  void Button1Click();
  // Saves the glyph files ("Save changes in files fonts"); the main window calls it at closing.
  void Button2Click();
  // Reloads the glyph files from disk ("Reload default files fonts"); also
  // called after the default fonts were restored.
  void Reloaddefaultfilesfonts1Click();

  bool FontsChanged() const noexcept { return model_->FontsChanged(); }
  fontbuild::TFontsDialogModel& Model() noexcept { return *model_; }

  QLineEdit* Edit1() const noexcept { return Edit1_; }
  QComboBox* ComboBox1() const noexcept { return ComboBox1_; }
  QComboBox* ComboBox2() const noexcept { return ComboBox2_; }
  QLineEdit* Edit4() const noexcept { return Edit4_; }
  QListWidget* ListBox1() const noexcept { return ListBox1_; }
  QLabel* Label2() const noexcept { return Label2_; }
  QLineEdit* Edit7() const noexcept { return Edit7_; }
  QMenuBar* MainMenu1() const noexcept { return MainMenu1_; }
  // The wait texts shown so far, oldest first.
  const std::vector<QString>& WaitTexts() const noexcept { return waitTexts_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowState(const fontbuild::TFontsFormState& state);
  void ListBox1Click(int row);
  void Edit4Change(const QString& text);
  void ComboChange();
  void Fail(const char* what, const std::exception& e);

  TFontsHost host_;
  std::unique_ptr<fontbuild::TFontsDialogModel> model_;
  std::vector<QString> waitTexts_;
  QMenuBar* MainMenu1_ = nullptr;
  QLineEdit* Edit1_ = nullptr;
  QComboBox* ComboBox2_ = nullptr;
  QComboBox* ComboBox1_ = nullptr;
  QLineEdit* Edit4_ = nullptr;
  QListWidget* ListBox1_ = nullptr;
  QLabel* Label2_ = nullptr;
  QLineEdit* Edit7_ = nullptr;
};

}  // namespace tavra::viewer::qt
