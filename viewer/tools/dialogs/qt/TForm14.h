// The label-language chooser "Language": the first and the second language
// of the map's labels. A change re-picks the names of the loaded tiles,
// captions the main window's language button and redraws the map.
#pragma once

#include <QWidget>

#include <functional>

class QComboBox;

namespace tavra::viewer::qt {

inline constexpr const char* kWaitBuildPbfText = "Please Wait... Build PBF";

struct TLanguageHost {
  // The label-language choice (indexes into the language table).
  std::function<void(int& first, int& second)> Choice;
  // Stores the choice and re-picks the label names of all loaded tiles.
  std::function<void(int first, int second)> SetChoice;
  std::function<void(const QString& caption)> SetButtonCaption;
  std::function<void()> Redraw;
  // The place search, when open, searches again.
  std::function<void()> SearchAgain;
};

class TForm14 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm14(TLanguageHost host, QWidget* parent = nullptr);
  // The language change (either box changed).
  void LanguageChange();
  QComboBox* ComboBox1() const noexcept { return ComboBox1_; }
  QComboBox* ComboBox2() const noexcept { return ComboBox2_; }

 private:
  TLanguageHost host_;
  QComboBox* ComboBox1_ = nullptr;
  QComboBox* ComboBox2_ = nullptr;
};

}  // namespace tavra::viewer::qt
