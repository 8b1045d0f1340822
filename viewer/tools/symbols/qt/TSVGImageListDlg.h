// The SVG symbol list picker " SVG Image List": the drawings of the symbol
// list as icons, four previews of the current one (16, 32, 64 and 128
// pixels), the usage report of the current drawing, and the buttons that add,
// replace, delete (unused drawings only) and clear drawings. A drawing dragged
// onto another moves to its place; "Select" or a double click picks one.
//
// The symbol editor creates and owns the picker, loads it with Initialize,
// reads and extends its list (SVGImageList1), and shows it to pick a drawing
// (IMageIndex, 65535 for none). What the dialog does with the list is the
// model's (TSvgListPicker); the file dialog is a prompt that tests answer.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QListWidget>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "viewer/tools/symbols/SvgListPicker.h"

class QPlainTextEdit;
class QPushButton;
class QSvgRenderer;

namespace tavra::viewer::qt {

inline constexpr const char* kSvgImageListCaption = " SVG Image List";
inline constexpr const char* kSvgOpenFilter = "Scalable Vector Graphics (*.svg)";
inline constexpr const char* kSvgOpenExtension = "svg";
inline constexpr const char* kSelectText = "Select";
inline constexpr const char* kCancelText = "Cancel";
inline constexpr const char* kAddText = "&Add";
inline constexpr const char* kReplaceText = "&Replace";
inline constexpr const char* kDeleteUnusedText = "delete the selected item from the list (not used only)";
inline constexpr const char* kClearText = "&Clear";
// The previews show the placeholder at half opacity, a drawing at full.
inline constexpr double kPlaceholderOpacity = 0.5;
// The placeholder drawing shown when no drawing is current (256 x 256).
extern const char* const kSvgEmptyDrawing;

struct TSvgPickerPrompts {
  // Asks for an existing SVG file; empty text when cancelled. Empty: QFileDialog.
  std::function<QString(const QString& filter)> ChooseSvgFile;
};

// The icon view: a drag starts from an entry and is accepted only when it
// comes from this view; a drop hands the dragged position and the position
// dropped on (-1 for empty space) to `OnDrop`.
class TSvgIconView : public QListWidget {
 public:
  explicit TSvgIconView(QWidget* parent = nullptr);

  // The MIME type of a drag from this view; its data names the view.
  static constexpr const char* kDragMimeType = "application/x-tavra-svg-list-entry";
  std::function<void(int from, int to)> OnDrop;
  std::function<void()> OnDoubleClick;

  // The drag data of the selected entry, as a drag from this view carries it.
  QMimeData* DragData() const;
  // The position of the selected entry, -1 when none is selected.
  int SelectedIndex() const;

 protected:
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool FromHere(const QMimeData* drag) const;
};

// One preview: the dialog's preview drawing, kept in proportion, at its
// opacity, inside a focus rectangle.
class TSvgPreview : public QWidget {
 public:
  TSvgPreview(int side, QSvgRenderer* renderer, QWidget* parent = nullptr);
  void SetOpacity(double opacity);
  double Opacity() const noexcept { return opacity_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSvgRenderer* renderer_;
  double opacity_ = kPlaceholderOpacity;
};

class TSVGImageListDlg : public QDialog {
  Q_OBJECT

  // First: the public list below is the model's.
  TSvgListPicker model_;

 public:
  // `symbols` and `style` are what the usage report reads and the re-linking
  // changes; `defaultStyleFolder` is the folder whose "ImageListSVG"
  // Initialize reads (empty: the program's default style folder).
  explicit TSVGImageListDlg(QWidget* parent = nullptr, std::vector<TSymbolPngRawSVG>& symbols = SymbolTable,
                            const TMapStyle* style = nullptr, std::filesystem::path defaultStyleFolder = {},
                            TSvgPickerPrompts prompts = {});
  ~TSVGImageListDlg() override;

  // Takes `aImageList`'s size, then reads the default style folder's
  // "ImageListSVG" into the list and shows it. A missing or damaged file
  // raises (TavraError) and leaves the list without items.
  void Initialize(const TSvgImageList& aImageList);
  // Rebuilds the icon view: one entry per item, captioned with its position,
  // the entry at Current selected.
  void UpdateListView();

  std::int32_t Current() const noexcept { return model_.Current(); }
  // Clamped to -1 .. item count - 1; the same value does nothing.
  void SetCurrent(std::int32_t value);

  // The list the symbol editor reads and extends (rebuild the view after).
  TSvgImageList& SVGImageList1;
  // The position picked by "Select" or a double click; 65535 for none.
  std::uint16_t IMageIndex = kNoPickedImage;

  TSvgListPicker& Model() noexcept { return model_; }
  TSvgIconView* IconView() const noexcept { return lvIcons_; }

  // The form's handlers, for the symbol editor and the tests.
  void lvIconsClick();  // the usage report of the selected entry
  void lvIconsDblClick();
  void OKBtnClick();
  void actAddExecute();
  void actReplaceExecute();
  void actDeleteExecute();
  void actClearExecute();
  void lvIconsDragDrop(int from, int to);

 private:
  // The folder given at creation, else the program's default style folder.
  std::filesystem::path DefaultStyleFolder() const;
  void ShowCurrent();
  void ShowReport();
  void SetPreviewOpacity(double opacity);
  QIcon ItemIcon(const TSvgListItem& item);
  QString ChooseFile();

  std::filesystem::path defaultStyleFolder_;
  TSvgPickerPrompts prompts_;
  std::unique_ptr<QSvgRenderer> SVG1_;
  // Icons rendered at 128 pixels, by the item's text; only the list's own are kept.
  QHash<QByteArray, QIcon> icons_;
  TSvgIconView* lvIcons_ = nullptr;
  QPlainTextEdit* Memo1_ = nullptr;
  std::vector<TSvgPreview*> previews_;
  QPushButton* OKBtn_ = nullptr;
  QPushButton* CancelBtn_ = nullptr;
  QPushButton* Button1_ = nullptr;
  QPushButton* Button2_ = nullptr;
  QPushButton* Button3_ = nullptr;
  QPushButton* Button4_ = nullptr;
};

}  // namespace tavra::viewer::qt
