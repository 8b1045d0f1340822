/*
 * Lets the user browse an ordered list of SVG drawings as icons, preview the current one at four
 * sizes, edit the list and pick an entry. The model owns the list and the current index; a handler
 * changes the model first, then refreshes the previews, the icon view and the report from it. The
 * icon view does not reorder anything itself: it passes drops and double-clicks to the dialog
 * through callbacks. Selection signals are blocked while the dialog rebuilds or selects rows, so
 * that its own updates do not come back as clicks.
 */
#include "viewer/tools/symbols/qt/TSVGImageListDlg.h"

#include <QBoxLayout>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QIconEngine>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPen>
#include <QSvgRenderer>

#include <utility>

#include "platform/PathNoCase.h"
#include "viewer/foundation/base/ProgramFolders.h"

namespace tavra::viewer::qt {

// Loaded into the previews when no item is current.
const char* const kSvgEmptyDrawing =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"SVGEmpty\" width=\"256\" height=\"256\" "
    "viewBox=\"0 0 256 256\">\n"
    "<rect x=\"16\" y=\"16\" width=\"224\" height=\"224\" rx=\"24\" fill=\"#e6e6e6\" stroke=\"#8c8c8c\" "
    "stroke-width=\"8\"/>\n"
    "<circle cx=\"176\" cy=\"84\" r=\"24\" fill=\"#8c8c8c\"/>\n"
    "<path d=\"M40 208 L104 120 L152 176 L176 148 L216 208 Z\" fill=\"#8c8c8c\"/>\n"
    "</svg>\n";

namespace {

// Joins the lines with a newline after each, the last included: lines a and b give "a\nb\n". The
// result is both the source given to the renderer and the key of the icon cache, so two items with
// equal lines have equal keys.
QByteArray ItemText(const TSvgListItem& item) {
  QByteArray text;
  for (const std::string& line : item.Lines) {
    text.append(line.data(), static_cast<qsizetype>(line.size()));
    text.append('\n');
  }
  return text;
}

// An item's icon: its drawing rendered at 128 pixels the first time the icon
// is drawn, then kept, so a long list costs only what the view has shown.
class SvgIconEngine : public QIconEngine {
 public:
  SvgIconEngine(QByteArray text, bool proportional) : text_(std::move(text)), proportional_(proportional) {}

  // The pixmap is stretched to fill rect. Modes other than Selected draw the plain rendering.
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    painter->drawPixmap(rect, mode == QIcon::Selected ? Selected() : Rendered());
  }
  // The result can be smaller than asked, because the square rendering keeps its shape: a request
  // for 200x100 returns 100x100.
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    const QPixmap& rendered = mode == QIcon::Selected ? Selected() : Rendered();
    return size == rendered.size() ? rendered : rendered.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    return QSize(kPickerImageSize, kPickerImageSize).scaled(size, Qt::KeepAspectRatio);
  }
  // The copy shares the pixmaps already made, so cloning an icon does not render its drawing
  // again.
  QIconEngine* clone() const override { return new SvgIconEngine(*this); }

 private:
  // A null pixmap means "not rendered yet". Text that is not valid SVG still yields a transparent
  // pixmap, which is not null, so it is not parsed again at each paint.
  const QPixmap& Rendered() {
    if (!rendered_.isNull()) return rendered_;
    QImage image(kPickerImageSize, kPickerImageSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; they must be cleared before the drawing is painted over
    // them.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(text_);
    if (renderer.isValid()) {
      // A 256x128 drawing fills 128x64 of the icon when proportional, and is stretched over all
      // 128x128 otherwise.
      renderer.setAspectRatioMode(proportional_ ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio);
      QPainter painter(&image);
      renderer.render(&painter);
    }
    rendered_ = QPixmap::fromImage(image);
    return rendered_;
  }
  // The drawing tinted with the selection colour where it is not transparent.
  const QPixmap& Selected() {
    if (!selected_.isNull()) return selected_;
    QImage image = Rendered().toImage();
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    QColor tint = QGuiApplication::palette().color(QPalette::Highlight);
    // 110 of 255 is about 43 % tint, so the drawing stays visible beneath it.
    tint.setAlpha(110);
    painter.fillRect(image.rect(), tint);
    painter.end();
    selected_ = QPixmap::fromImage(image);
    return selected_;
  }

  QByteArray text_;
  bool proportional_;
  QPixmap rendered_;
  QPixmap selected_;
};

}  // namespace

// --- The icon view ----------------------------------------------------------

TSvgIconView::TSvgIconView(QWidget* parent) : QListWidget(parent) {
  // Setting the view mode also switches drag and drop and movement to that mode's defaults, so it
  // comes before the settings below.
  setViewMode(QListView::IconMode);
  setIconSize(QSize(kPickerImageSize, kPickerImageSize));
  setGridSize(QSize(kPickerImageSize + 24, kPickerImageSize + 28));
  setResizeMode(QListView::Adjust);
  setMovement(QListView::Snap);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
}

// Returns -1 when nothing is selected; selection is single, so the first entry is the only one.
int TSvgIconView::SelectedIndex() const {
  const QList<QListWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? -1 : row(selected.front());
}

QStringList TSvgIconView::mimeTypes() const {
  return {QString::fromLatin1(kDragMimeType)};
}

// The data is this view's address and the row, separated by a space. FromHere reads only the
// address; the drop takes its row from the selection.
QMimeData* TSvgIconView::mimeData(const QList<QListWidgetItem*>& items) const {
  auto* drag = new QMimeData;
  const QByteArray origin = QByteArray::number(reinterpret_cast<quintptr>(this));
  drag->setData(QString::fromLatin1(kDragMimeType),
                origin + ' ' + QByteArray::number(items.isEmpty() ? -1 : row(items.front())));
  return drag;
}

QMimeData* TSvgIconView::DragData() const {
  return mimeData(selectedItems());
}

// Accepts only a drag begun in this very view: another picker uses the same format but writes a
// different address.
bool TSvgIconView::FromHere(const QMimeData* drag) const {
  if (drag == nullptr || !drag->hasFormat(QString::fromLatin1(kDragMimeType))) return false;
  const QList<QByteArray> parts = drag->data(QString::fromLatin1(kDragMimeType)).split(' ');
  return !parts.isEmpty() && parts.front() == QByteArray::number(reinterpret_cast<quintptr>(this));
}

void TSvgIconView::dragEnterEvent(QDragEnterEvent* event) {
  if (!FromHere(event->mimeData())) {
    event->ignore();
    return;
  }
  // Forces a move whatever action the modifier keys propose.
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

void TSvgIconView::dragMoveEvent(QDragMoveEvent* event) {
  if (!FromHere(event->mimeData())) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

void TSvgIconView::dropEvent(QDropEvent* event) {
  if (!FromHere(event->mimeData())) {
    event->ignore();
    return;
  }
  // The list is rebuilt from the model: the view moves nothing itself.
  event->setDropAction(Qt::IgnoreAction);
  // Qt can remove the source row when a drag ends as a move; the ignore action prevents that,
  // while accepting marks the drop as handled.
  event->accept();
  const QListWidgetItem* target = itemAt(event->position().toPoint());
  const int from = SelectedIndex();
  // A drop on empty space is reported as -1. The target's row is worked out before the call, since
  // the handler clears the list and deletes its items.
  if (from >= 0 && OnDrop) OnDrop(from, target != nullptr ? row(target) : -1);
}

void TSvgIconView::mouseDoubleClickEvent(QMouseEvent* event) {
  QListWidget::mouseDoubleClickEvent(event);
  // Called wherever the double-click lands, on an item or not; OKBtnClick handles an empty
  // selection.
  if (OnDoubleClick) OnDoubleClick();
}

// --- The previews -------------------------------------------------------------

TSvgPreview::TSvgPreview(int side, QSvgRenderer* renderer, QWidget* parent) : QWidget(parent), renderer_(renderer) {
  setFixedSize(side, side);
}

// Repaints even when the opacity is unchanged: ShowCurrent relies on this to show a newly loaded
// drawing.
void TSvgPreview::SetOpacity(double opacity) {
  opacity_ = opacity;
  update();
}

void TSvgPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (renderer_->isValid()) {
    painter.setOpacity(opacity_);
    renderer_->render(&painter, QRectF(rect()));
    // Back to full opacity, so the frame is not faded along with the placeholder.
    painter.setOpacity(1);
  }
  // A dotted focus rectangle around the client area, whatever the style draws for focus.
  painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
  painter.setBrush(Qt::NoBrush);
  // A one-pixel outline extends one pixel past its rectangle's size, so a 16-pixel preview draws a
  // 15x15 rectangle to keep the right and bottom edges visible.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// --- The dialog ---------------------------------------------------------------

TSVGImageListDlg::TSVGImageListDlg(QWidget* parent, std::vector<TSymbolPngRawSVG>& symbols, const TMapStyle* style,
                                   std::filesystem::path defaultStyleFolder, TSvgPickerPrompts prompts)
    : QDialog(parent),
      model_(symbols, style),
      SVGImageList1(model_.SVGImageList1),
      defaultStyleFolder_(std::move(defaultStyleFolder)),
      prompts_(std::move(prompts)),
      SVG1_(std::make_unique<QSvgRenderer>()) {
  setObjectName(QStringLiteral("SVGImageListDlg"));
  setWindowTitle(QString::fromLatin1(kSvgImageListCaption));
  SVG1_->setAspectRatioMode(Qt::KeepAspectRatio);

  auto* previewRow = new QHBoxLayout;
  for (const int side : {16, 32, 64, 128}) {
    auto* preview = new TSvgPreview(side, SVG1_.get(), this);
    // Both %1 marks take the same number, giving names such as RSSVGImage16x16.
    preview->setObjectName(QStringLiteral("RSSVGImage%1x%1").arg(side));
    previewRow->addWidget(preview, 0, Qt::AlignBottom);
    previews_.push_back(preview);
  }
  previewRow->addStretch(1);

  lvIcons_ = new TSvgIconView(this);
  lvIcons_->setObjectName(QStringLiteral("lvIcons"));
  // Room for four columns and two rows of grid cells, plus 8 pixels. With 128-pixel icons that is
  // 4 * 152 + 8 = 616 by 2 * 156 + 8 = 320.
  lvIcons_->setMinimumSize(4 * (kPickerImageSize + 24) + 8, 2 * (kPickerImageSize + 28) + 8);
  Memo1_ = new QPlainTextEdit(this);
  Memo1_->setObjectName(QStringLiteral("Memo1"));
  Memo1_->setReadOnly(true);
  auto* middle = new QHBoxLayout;
  middle->addWidget(lvIcons_, 3);
  middle->addWidget(Memo1_, 2);

  const auto button = [this](const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);
    b->setObjectName(QString::fromLatin1(name));
    // Buttons in a dialog are auto-default, so a focused one would take the Enter key from OKBtn.
    b->setAutoDefault(false);
    return b;
  };
  Button1_ = button("Button1", kAddText);
  Button2_ = button("Button2", kReplaceText);
  Button3_ = button("Button3", kDeleteUnusedText);
  Button4_ = button("Button4", kClearText);
  OKBtn_ = button("OKBtn", kSelectText);
  CancelBtn_ = button("CancelBtn", kCancelText);
  OKBtn_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {Button1_, Button2_, Button3_, Button4_}) buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(OKBtn_);
  buttons->addWidget(CancelBtn_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(previewRow);
  layout->addLayout(middle, 1);
  layout->addLayout(buttons);

  // Follows the selection rather than the mouse, so moving with the keyboard updates the previews
  // and the report too.
  connect(lvIcons_, &QListWidget::itemSelectionChanged, this, [this] { lvIconsClick(); });
  lvIcons_->OnDoubleClick = [this] { lvIconsDblClick(); };
  lvIcons_->OnDrop = [this](int from, int to) { lvIconsDragDrop(from, to); };
  connect(OKBtn_, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(CancelBtn_, &QPushButton::clicked, this, &QDialog::reject);
  connect(Button1_, &QPushButton::clicked, this, [this] { actAddExecute(); });
  connect(Button2_, &QPushButton::clicked, this, [this] { actReplaceExecute(); });
  connect(Button3_, &QPushButton::clicked, this, [this] { actDeleteExecute(); });
  connect(Button4_, &QPushButton::clicked, this, [this] { actClearExecute(); });

  // Needs the previews and the icon view, so it comes after both are built.
  ShowCurrent();
}

TSVGImageListDlg::~TSVGImageListDlg() = default;

// Takes over aImageList without its items, which are read from the list file in the default style
// folder instead. If loading throws, the views are first brought in line with whatever the model
// then holds, and the exception goes on to the caller.
void TSVGImageListDlg::Initialize(const TSvgImageList& aImageList) {
  model_.SVGImageList1 = aImageList;
  setWindowTitle(QString::fromLatin1(kSvgImageListCaption));
  model_.SVGImageList1.Items.clear();
  // Done before the view is cleared, because clearing can signal a selection change, which leads
  // to lvIconsClick.
  model_.SetCurrent(-1);
  lvIcons_->clear();
  try {
    LoadSvgImageList(platform::ResolveNoCase(DefaultStyleFolder(), kSvgImageListFileName), model_.SVGImageList1);
  } catch (...) {
    ShowCurrent();
    UpdateListView();
    throw;
  }
  ShowCurrent();
  UpdateListView();
}

// A folder given to the constructor wins; otherwise the folder is derived from the program's
// folders.
std::filesystem::path TSVGImageListDlg::DefaultStyleFolder() const {
  if (!defaultStyleFolder_.empty()) return defaultStyleFolder_;
  // The program's default style folder, each of its names matched without regard to case.
  const TProgramFolders& folders = ProgramFolders();
  // Drops a trailing separator: "/prog/" has no file name, so its parent "/prog" is returned,
  // while "/prog" is returned as it is.
  const auto bare = [](const std::string& path) {
    const std::filesystem::path p(path);
    return p.has_filename() ? p : p.parent_path();
  };
  const std::filesystem::path root = bare(folders.RepRoot);
  // Only the part below the root is resolved: root "/prog" and configuration "/prog/Cfg/Default/"
  // give "Cfg/Default" to look up under "/prog".
  return platform::ResolveNoCase(root, bare(folders.RepDefaultCfg).lexically_relative(root).generic_string());
}

void TSVGImageListDlg::UpdateListView() {
  // Without this, clearing the view would reach lvIconsClick with nothing selected and reset the
  // model's current item to -1 in the middle of the rebuild.
  const QSignalBlocker blocker(lvIcons_);
  lvIcons_->clear();
  // Collects the icons still in use. ItemIcon takes them from the old cache where it can, so their
  // renderings survive the rebuild; replacing icons_ at the end drops those whose text has left
  // the list.
  QHash<QByteArray, QIcon> kept;
  for (std::size_t i = 0; i < model_.SVGImageList1.Items.size(); ++i) {
    const TSvgListItem& item = model_.SVGImageList1.Items[i];
    const QByteArray key = ItemText(item);
    if (!kept.contains(key)) kept.insert(key, ItemIcon(item));
    // The label is the item's position, which is why a move or a deletion needs all items rebuilt.
    lvIcons_->addItem(new QListWidgetItem(kept.value(key), QString::number(i)));
  }
  icons_ = std::move(kept);
  lvIcons_->setCurrentRow(model_.Current());
  if (model_.Current() < 0) lvIcons_->clearSelection();
}

// Creating an icon is cheap, as its drawing is rendered only when painted. The QIcon takes
// ownership of the engine.
QIcon TSVGImageListDlg::ItemIcon(const TSvgListItem& item) {
  QByteArray key = ItemText(item);
  if (const auto found = icons_.constFind(key); found != icons_.constEnd()) return found.value();
  QIcon icon(new SvgIconEngine(key, item.Proportional));
  icons_.insert(std::move(key), icon);
  return icon;
}

void TSVGImageListDlg::SetCurrent(std::int32_t value) {
  if (model_.SetCurrent(value)) ShowCurrent();
}

// Adding an item calls this before UpdateListView, so the current index may name a row the view
// does not have yet; UpdateListView selects it again once the rows exist.
void TSVGImageListDlg::ShowCurrent() {
  const std::int32_t current = model_.Current();
  if (current < 0) {
    SVG1_->load(QByteArray(kSvgEmptyDrawing));
    SetPreviewOpacity(kPlaceholderOpacity);
  } else {
    SVG1_->load(ItemText(model_.SVGImageList1.Items[static_cast<std::size_t>(current)]));
    SetPreviewOpacity(1);
  }
  // The aspect ratio mode belongs to the loaded document, so it is set again after each load. The
  // previews keep the drawing's shape even for an item whose icon is stretched.
  SVG1_->setAspectRatioMode(Qt::KeepAspectRatio);
  const QSignalBlocker blocker(lvIcons_);
  lvIcons_->setCurrentRow(current);
  if (current < 0) lvIcons_->clearSelection();
}

void TSVGImageListDlg::SetPreviewOpacity(double opacity) {
  for (TSvgPreview* preview : previews_) preview->SetOpacity(opacity);
}

void TSVGImageListDlg::ShowReport() {
  QStringList lines;
  for (const std::string& line : model_.RunReport())
    lines.append(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
  Memo1_->setPlainText(lines.join(QLatin1Char('\n')));
}

void TSVGImageListDlg::lvIconsClick() {
  // With nothing selected this passes -1, which brings up the placeholder.
  SetCurrent(lvIcons_->SelectedIndex());
  ShowReport();
}

void TSVGImageListDlg::lvIconsDblClick() {
  OKBtnClick();
}

void TSVGImageListDlg::OKBtnClick() {
  const int selected = lvIcons_->SelectedIndex();
  // Stored before accept() ends the modal showing, so the caller can read it. Cancelling goes
  // straight to reject and leaves IMageIndex as it was.
  IMageIndex = selected < 0 ? kNoPickedImage : static_cast<std::uint16_t>(selected);
  accept();
}

// Returns an empty string when the user cancels. A chooser supplied in prompts_ replaces the file
// dialog entirely.
QString TSVGImageListDlg::ChooseFile() {
  const QString filter = QString::fromLatin1(kSvgOpenFilter);
  if (prompts_.ChooseSvgFile) return prompts_.ChooseSvgFile(filter);
  QFileDialog dialog(this);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(filter);
  dialog.setDefaultSuffix(QString::fromLatin1(kSvgOpenExtension));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

void TSVGImageListDlg::actAddExecute() {
  const QString file = ChooseFile();
  if (file.isEmpty()) return;
  const std::filesystem::path path(QFile::encodeName(file).toStdString());
  // The file is read before the model is called, so a read that throws leaves the list and the
  // views unchanged.
  model_.Add(ReadSvgFileLines(path), path.string());
  ShowCurrent();
  UpdateListView();
  ShowReport();
}

void TSVGImageListDlg::actReplaceExecute() {
  // Checked before the file dialog opens, so the user is not asked for a file that has no item to
  // replace.
  if (model_.Current() < 0) return;
  const QString file = ChooseFile();
  if (file.isEmpty()) return;
  const std::filesystem::path path(QFile::encodeName(file).toStdString());
  model_.Replace(ReadSvgFileLines(path), path.string());
  ShowCurrent();
  // The icon cache is keyed by text, so the new drawing gets a new icon and the old one is dropped
  // unless another item still uses it.
  UpdateListView();
  ShowReport();
}

void TSVGImageListDlg::actDeleteExecute() {
  if (!model_.Delete()) return;
  ShowCurrent();
  UpdateListView();
  ShowReport();
}

void TSVGImageListDlg::actClearExecute() {
  model_.Clear();
  ShowCurrent();
  UpdateListView();
  // The report is emptied here instead of being run again.
  Memo1_->clear();
}

// Here `to` is -1 for a drop on empty space. When the model refuses the move nothing is refreshed;
// after a move the icons come from the cache and only their numbers change.
void TSVGImageListDlg::lvIconsDragDrop(int from, int to) {
  if (!model_.Move(from, to)) return;
  ShowCurrent();
  UpdateListView();
  ShowReport();
}

}  // namespace tavra::viewer::qt

// The meta-object code of TSVGImageListDlg.h, compiled with this source.
#include "moc_TSVGImageListDlg.cpp"
