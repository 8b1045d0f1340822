// The symbol editor: one SVG drawing made into one raster map symbol. The
// style editor opens it modally (through its SymbolEditorPort) with the
// symbol a rule shows at the active zoom; the user may pick another drawing
// from the SVG symbol list or open an SVG file, click an element of the
// drawing, change its fill and stroke, set the symbol's size and validate:
// an identical symbol is reused, else a new one (and, for a changed drawing,
// a new list item) is appended. The editor owns the SVG symbol list in use
// (its picker) and writes it when a style configuration is saved.
#pragma once

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "viewer/foundation/style/MapStyle.h"
#include "viewer/foundation/style/SvgImageListFile.h"
#include "viewer/foundation/style/SymbolTable.h"
#include "viewer/tools/styleeditor/SymbolEditorPort.h"
#include "viewer/tools/symbols/SvgDocument.h"
#include "viewer/tools/symbols/SymbolValidation.h"
#include "viewer/tools/symbols/qt/TSVGImageListDlg.h"

class QCheckBox;
class QComboBox;
class QLayout;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class QWidget;

namespace tavra::viewer::qt {

class TSpinEdit;
class TSvgColorBox;
class TSvgDrawingView;
class TSvgElementView;
class TPngPreview;

inline constexpr const char* kFirstLoadSvgWaitText = "Please Wait... First Load SVG list";

// The file dialog of "Open New SVG"; tests answer it.
class TSymbolEditorFiles {
 public:
  virtual ~TSymbolEditorFiles() = default;
  // The SVG file chosen (filter "files (*.svg)|*.svg"); none when cancelled.
  virtual std::optional<std::filesystem::path> OpenSvgFile(QWidget* parent) = 0;
};

// What the editor is given by the program.
struct TSymbolEditorHost {
  // The symbol table validation searches and extends.
  std::vector<TSymbolPngRawSVG>* Symbols = &SymbolTable;
  // The rules whose symbols are kept on a save (and reported by the picker).
  std::function<TMapStyle*()> Style;
  // Copies of rules kept elsewhere (the style editor's undo history) whose
  // symbols a save keeps and renumbers with the style's.
  std::function<symbols::TSymbolUsers()> OtherUsers;
  // The folder whose "ImageListSVG" the first showing reads (empty: the
  // program's default style folder).
  std::filesystem::path DefaultStyleFolder;
  // The file dialogs of the editor and of its picker; none: the system's.
  std::shared_ptr<TSymbolEditorFiles> Files;
  TSvgPickerPrompts PickerPrompts;
  // A message box (title, text); none: the system's.
  std::function<void(const QString& title, const QString& text)> Message;
};

class TForm25 : public QDialog, public styleeditor::SymbolEditorPort {
  Q_OBJECT

 public:
  explicit TForm25(TSymbolEditorHost host, QWidget* parent = nullptr);
  ~TForm25() override;

  // The style editor's call: the start values, the modal showing, the result.
  styleeditor::TSymbolEditResult ShowModal(const styleeditor::TSymbolEditStart& start) override;

  // After a style configuration was loaded: the list and its picker are
  // dropped, so the next showing reads the new default list.
  void ReLoadSVG();
  // When a style configuration is saved and the list is loaded: the symbols
  // no rule uses are removed and the SVG list written to `file`.
  void CleanSaveImageIndex(const std::filesystem::path& file);

  // Public fields.
  bool LoadSVG = false;
  std::string NameSVG;
  std::int32_t HPng = 0, WPng = 0;
  std::int32_t ImageIndex = 0;
  std::string StreamSVG;
  std::vector<std::uint8_t> StreamPng;
  bool AllZoom = false;
  bool ValidTavra = false;
  bool Loading = false;
  std::int32_t ListIndex = 0;

  // The picker (none before the first showing and after ReLoadSVG).
  TSVGImageListDlg* Picker() const noexcept { return picker_.get(); }
  // The drawing being edited, the selected element, the last rendering.
  const SvgDocument& Document() const noexcept { return document_; }
  std::optional<std::size_t> SelectedElement() const noexcept { return selectElement_; }
  const std::vector<std::uint8_t>& ImgPngNew() const noexcept { return imgPngNew_; }
  bool ModifSvg() const noexcept { return modifSvg_; }
  // The showing has loaded its drawing (until the editor is hidden).
  bool Shown() const noexcept { return shown_; }
  std::int32_t L() const noexcept { return l_; }
  std::int32_t T() const noexcept { return t_; }
  std::int32_t R() const noexcept { return r_; }
  std::int32_t B() const noexcept { return b_; }

  // The form's handlers (the controls call them; tests may too).
  void LoadingSVG();
  void StreamLOad();
  void UpdatePng();
  void FillTreeView();
  // A click at (x, y) of the drawing view, after a button went down on it.
  void ClickDrawing(double x, double y);
  void RSSVGImage2MouseDown(double x, double y, bool left);
  void ButtonFillClick();
  void Button7Click();
  void ComboBox6Change();
  void Open1Click();
  void OpenSVGImageLIst1Click();
  void Button5Click();
  void ChangeZoomActif1Click();
  void AllZooms1Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct Controls;
  void BuildControls();
  QLayout* BuildDrawingViews();
  void BuildSizes(QVBoxLayout* right);
  void BuildPages(QVBoxLayout* right);
  void BuildFillAndStrokePage();
  void BuildXmlPage();
  void BuildInfoPage();
  void BuildButtons(QVBoxLayout* right);
  void ResetSelection();
  void ResetEditing();
  void ShowFillStroke(bool shown);
  void SpinChange(bool width);
  void Validate(bool allZoom);
  void OpenItemOrEmpty();
  void Message(const QString& text);
  TSvgImageList* List();
  void ShowElement();

  TSymbolEditorHost host_;
  std::unique_ptr<Controls> c_;
  std::unique_ptr<TSVGImageListDlg> picker_;
  SvgDocument document_;
  std::optional<std::size_t> selectElement_;
  std::vector<std::uint8_t> imgPngNew_;
  std::int32_t l_ = 0, r_ = 0, b_ = 0, t_ = 0;
  float wp_ = 0, hp_ = 0;
  std::uint32_t brushColor_ = kSvgOpaqueBlack, brushColor1_ = kSvgOpaqueBlack, penColor_ = kSvgOpaqueBlack;
  TSvgPoint pointStart_, pointStop_, pointCenter_;
  bool select_ = false;
  bool zoomPng_ = true;
  bool modifSvg_ = false;
  bool sizing_ = false;  // one spin edit follows the other
  bool shown_ = false;
};

}  // namespace tavra::viewer::qt
