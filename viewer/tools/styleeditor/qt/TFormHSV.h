// The feature style editor "Feature Chooser": one rule entry edited at a
// time, through its area, line, node or place record, at the map's active
// zoom. Every change is written straight into the live record with an undo
// entry first, the map redrawn and the preview strip repainted. Colours are
// picked in the colour chooser, symbols through the symbol editor's port.
// The pages' values, their ranges and enabling rules, the colour targets and
// the undo history are the window-free models of the style editor; this
// window binds them to its controls.
#pragma once

#include <QLabel>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "viewer/foundation/style/JosmRules.h"
#include "viewer/tools/styleeditor/ColorTargets.h"
#include "viewer/tools/styleeditor/StylePages.h"
#include "viewer/tools/styleeditor/SymbolEditorPort.h"
#include "viewer/tools/styleeditor/UndoHistory.h"
#include "viewer/tools/styleeditor/preview/PaintPreview.h"
#include "viewer/tools/styleeditor/qt/StyleEditorHost.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QScrollArea;
class QTabWidget;
class QToolButton;

namespace tavra::viewer::qt {

class TSpinEdit;
class TColorPanelWidget;
class Tdialogcolor;
// The window's controls, and the tables describing its pages (TFormHSV.cpp).
struct TFormHSVControls;
struct TStylePageSpec;
struct TStyleControlSpec;

using styleeditor::TColorPanel;
using styleeditor::TeditActif;

// The message the main window posts after a paint in which the zoom changed.
inline constexpr int kWMUpdateZoom = 0x0400;

class TFormHSV : public QWidget {
  Q_OBJECT

 public:
  TFormHSV(TStyleEditorHost host, Tdialogcolor& colorDialog, QWidget* parent = nullptr);
  ~TFormHSV() override;

  // Public fields the main window sets before showing the window.
  TTypeFeatures TypeFeatures = TTypeFeatures::TNone1;
  TJosm* PtrJosm = nullptr;
  std::string StrKey, StrVal;
  // The symbol editor (not owned); without one the "SVG" buttons do nothing.
  styleeditor::SymbolEditorPort* SymbolEditor = nullptr;

  // Prepares the window for PtrJosm (run when the window is shown).
  void InitShow();
  // Loads the controls from the rule at the active zoom; unforced, only when
  // the zoom, the kind or the record changed.
  void FormUpdate(bool force);
  // The rule tables were replaced: the history points into freed records, so
  // it is emptied and "Undo" disabled; the window forgets its entry and closes.
  void RulesReplaced();
  // Posts the zoom message (handled as an unforced FormUpdate from the event loop).
  void PostUpdateZoom();

  // Undo.
  void PushHisto();
  void PopHisto();
  bool UndoEnabled() const;
  const styleeditor::TUndoHistory& History() const noexcept { return history_; }
  styleeditor::TUndoHistory& History() noexcept { return history_; }
  // The colour chooser's colour taken into the active panel and the rule.
  void UpdateColorOSM(const TRgbQuad& colour, bool allZoom, bool stock);
  // Writes every control of the kind into the record at zoom z.
  void StoreZoom(std::int32_t z, bool stock);
  // The "View" menu's tab groups.
  void ShowTabGroup(TeditActif group);

  // State for the main window and tests.
  int Loads() const noexcept { return loads_; }
  int Stores() const noexcept { return stores_; }
  int PreviewPaints() const noexcept { return previewPaints_; }
  bool LoadTerminate() const noexcept { return loadTerminate_; }
  TeditActif TabGroup() const noexcept;
  bool PanelLowered(TColorPanel p) const noexcept { return lowered_[static_cast<std::size_t>(p)]; }
  TColorPanelWidget* Panel(TColorPanel p) const noexcept { return panels_[static_cast<std::size_t>(p)]; }
  // Clicks a colour panel: the colour chooser opens modally on its colour.
  void PanelClick(TColorPanel p);
  // The "SVG" buttons.
  void BuildfromSVG1Click();
  QAction* UndoAction() const noexcept { return undo1_; }
  QTabWidget* PageControl(TTypeFeatures kind) const noexcept;
  const styleeditor::TPreviewPainter& Preview() const noexcept { return preview_; }
  QLabel* PreviewImage() const noexcept { return image1_; }
  QScrollArea* ScrollBox() const noexcept { return scrollBox1_; }
  QToolButton* ZoomButton(std::int32_t z) const noexcept;
  Type_RuleAreaNew* RuleArea() const noexcept { return ptrRuleArea1_; }
  Type_RuleLineNew* RuleLine() const noexcept { return ptrRuleLine1_; }
  Type_RuleNodeNew* RuleNode() const noexcept { return ptrRuleNode1_; }
  Type_RuleNodePlaceNew* RulePlace() const noexcept { return ptrRuleNodePlacePop1_; }
  // The preview strip repainted when a change asked for it.
  void Image1Paint();

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using TControls = TFormHSVControls;
  void BuildPages();
  QWidget* BuildPage(const TStylePageSpec& spec);
  std::vector<QWidget*> BuildControl(QWidget* page, const TStyleControlSpec& spec);
  TSpinEdit* MakeSpin(QWidget* parent, const QString& name, const TStyleControlSpec& spec);
  QWidget* BuildPopulationClasses(QWidget* page);
  void BuildPreview();
  void BuildMenus();
  void InitMenus();
  void ShowEditPage();
  void PageControl1Change();
  void UpdateAreaLineNode();
  void AreaChange();
  void LineChange();
  void SpinEditP1Change();
  void ComboBoxChange();
  void LoadControls();
  void ReadControls();
  void InitPopulationEdits();
  void ShowThreshold(std::size_t row);
  void PlaceSpinSize();
  void HighlightThreshold(std::int32_t row, bool on);
  void Edit2Click(std::int32_t row);
  bool StorePopulation(std::int32_t row, bool enter);
  void CheckBox4Click(bool on);
  void KeepRanges();
  void ApplyLineWidthLimits(std::int32_t z);
  void DrawPatternCells();
  void SetPanelColors();
  void RaisePanels(std::initializer_list<TColorPanel> panels);
  bool SameRuleAndZoom() const;
  std::int32_t Zoom() const;
  styleeditor::TLineRuleKind LineKind() const;
  styleeditor::TPreviewTab VisibleTab() const;
  TRgbQuad* ColorField(TColorPanel p) noexcept;
  void Message(const QString& title, const QString& text);
  void SpeedButtonClick(std::int32_t z);
  void InfoText();

  TStyleEditorHost host_;
  Tdialogcolor& dialog_;
  std::unique_ptr<TControls> c_;
  styleeditor::TUndoHistory history_;
  styleeditor::TPreviewPainter preview_;
  QImage previewImage_;

  styleeditor::TAreaValues area_;
  styleeditor::TLineValues line_;
  styleeditor::TNodeValues node_;
  styleeditor::TPlacePage place_;

  Type_RuleAreaNew* ptrRuleArea1_ = nullptr;
  Type_RuleLineNew* ptrRuleLine1_ = nullptr;
  Type_RuleNodeNew* ptrRuleNode1_ = nullptr;
  Type_RuleNodePlaceNew* ptrRuleNodePlacePop1_ = nullptr;
  bool placePop_ = false;
  bool loadTerminate_ = false;
  bool inChange_ = false;
  bool storingPopulation_ = false;
  std::uint8_t oldZoomActif_ = 0;
  TTypeFeatures lastTypeFeatures_ = TTypeFeatures::TNone1;
  TeditActif editActifArea_ = TeditActif::AreaLineSymbol;
  TeditActif editActifLine_ = TeditActif::AreaLineSymbol;
  TeditActif editActifNode_ = TeditActif::NameLabel;
  bool previewDirty_ = true;
  bool updatePosted_ = false;
  std::array<bool, 16> lowered_{};
  std::array<TColorPanelWidget*, 16> panels_{};
  int loads_ = 0;
  int stores_ = 0;
  int previewPaints_ = 0;

  QMenuBar* menuBar_ = nullptr;
  QAction* lineAreaNode1_ = nullptr;
  QAction* name1_ = nullptr;
  QAction* reference1_ = nullptr;
  QAction* tunnel1_ = nullptr;
  QAction* bridge1_ = nullptr;
  QAction* populationPlace1_ = nullptr;
  QAction* filters1_ = nullptr;
  QAction* undo1_ = nullptr;
  QLabel* panel2_ = nullptr;
  QLabel* panel3_ = nullptr;
  QScrollArea* scrollBox1_ = nullptr;
  QLabel* image1_ = nullptr;
  std::array<QToolButton*, kRuleZoomCount> speedButtons_{};
};

}  // namespace tavra::viewer::qt
