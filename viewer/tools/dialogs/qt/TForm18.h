// The dialog "Miscellaneous": the label collision margins of the current zoom
// and projection class, with a switch that outlines the collision boxes on
// the map; the coordinate format of the status bar; parallel or sequential
// work of the map view; emptying the imagery cache; and restoring the default
// glyph files from the tile-data server (checked whole before anything in
// StartData/Fonts/ is replaced, see DefaultFonts.h).
#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/HttpClient.h"
#include "viewer/foundation/style/MarginsFile.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace tavra::viewer::qt {

class TSpinEdit;

inline constexpr const char* kMiscellaneousCaption = "Miscellaneous";
inline constexpr int kMiscellaneousWidth = 225;
inline constexpr int kMiscellaneousHeight = 295;
inline constexpr const char* kDegMinSecItem = "Deg Min Sec";
inline constexpr const char* kDecimalDegreesItem = "Decimal degrees";

struct TMiscellaneousHost {
  // The eight margin tables, read and written whole.
  std::function<TMarginTables()> Tables;
  std::function<void(const TMarginTables&)> SetTables;
  // The projection class (the globe, else the flat projections) and the tile zoom.
  std::function<bool()> Globe;
  std::function<int()> Zoom;
  // The margins the label placer uses now.
  std::function<int(TMarginKind kind)> CurrentMargin;
  std::function<void(TMarginKind kind, int value)> SetCurrentMargin;
  // The loaded tiles place their labels again.
  std::function<void()> ResetPlacedLabels;
  // The label placer outlines the collision boxes; on, the tile outlines go off.
  std::function<void(bool on)> SetCollisionDisplay;
  std::function<bool()> Dms;
  std::function<void(bool on)> SetDms;
  std::function<void(bool on)> SetParallelWork;
  std::function<void()> Redraw;
  // The main window enabled or disabled while the fonts are restored.
  std::function<void(bool enabled)> EnableMainWindow;
  // The Fonts dialog closed when visible, and the fonts read again from StartData/Fonts/.
  std::function<void()> CloseFontsDialog;
  std::function<void()> ReloadFonts;
  std::function<void(const QString& text)> Message;
  std::filesystem::path CacheFolder;  // CACHE_Tavra/
  std::filesystem::path FontsFolder;  // StartData/Fonts/
  std::filesystem::path TmpFolder;    // TMP/
  std::string Server;                 // the tile-data server; empty: off
  platform::HttpClient* Http = nullptr;
};

class TForm18 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm18(TMiscellaneousHost host, QWidget* parent = nullptr);

  // The main window keeps the margin boxes in step with the zoom, the
  // projection and the configuration (nothing is written back).
  void SetMargins(int ref, int text, int place, int icon);
  // "collision margin" unticked and the display off (also when the tile outlines close).
  void ClearCollision();
  // "Empty the cache" and "Restore default fonts".
  void Button1Click();
  void Button3Click();

  TSpinEdit* SpinEdit(TMarginKind kind) const noexcept;
  QCheckBox* CheckBox1() const noexcept { return CheckBox1_; }  // "Mode Multitask"
  QCheckBox* CheckBox2() const noexcept { return CheckBox2_; }  // "collision margin"
  QComboBox* ComboBox1() const noexcept { return ComboBox1_; }
  QPushButton* Button1() const noexcept { return Button1_; }
  QPushButton* Button3() const noexcept { return Button3_; }
  QLineEdit* Edit1() const noexcept { return Edit1_; }
  // Whether the last restore installed the fonts.
  bool FontsRestored() const noexcept { return fontsRestored_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void MarginChanged(TMarginKind kind, int value);
  void CollisionClick(bool on);

  TMiscellaneousHost host_;
  std::array<TSpinEdit*, 4> spin_{};  // by TMarginKind: SpinEdit4, SpinEdit1, SpinEdit2, SpinEdit3
  QCheckBox* CheckBox1_ = nullptr;
  QCheckBox* CheckBox2_ = nullptr;
  QComboBox* ComboBox1_ = nullptr;
  QPushButton* Button1_ = nullptr;
  QPushButton* Button3_ = nullptr;
  QLineEdit* Edit1_ = nullptr;
  bool loaded_ = true;  // false while the boxes are set from code
  bool fontsRestored_ = false;
};

}  // namespace tavra::viewer::qt
