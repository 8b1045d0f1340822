#include "viewer/tools/symbols/qt/TSVGImageListDlg.h"

#include <QBoxLayout>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QSvgRenderer>

#include <utility>

#include "platform/PathNoCase.h"
#include "viewer/foundation/base/ProgramFolders.h"

namespace tavra::viewer::qt {

const char* const kSvgEmptyDrawing =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"SVGEmpty\" width=\"256\" height=\"256\" "
    "viewBox=\"0 0 256 256\">\n"
    "<rect x=\"16\" y=\"16\" width=\"224\" height=\"224\" rx=\"24\" fill=\"#e6e6e6\" stroke=\"#8c8c8c\" "
    "stroke-width=\"8\"/>\n"
    "<circle cx=\"176\" cy=\"84\" r=\"24\" fill=\"#8c8c8c\"/>\n"
    "<path d=\"M40 208 L104 120 L152 176 L176 148 L216 208 Z\" fill=\"#8c8c8c\"/>\n"
    "</svg>\n";

namespace {

QByteArray ItemText(const TSvgListItem& item) {
  QByteArray text;
  for (const std::string& line : item.Lines) {
    text.append(line.data(), static_cast<qsizetype>(line.size()));
    text.append('\n');
  }
  return text;
}

}  // namespace

// --- The icon view ----------------------------------------------------------

TSvgIconView::TSvgIconView(QWidget* parent) : QListWidget(parent) {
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

int TSvgIconView::SelectedIndex() const {
  const QList<QListWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? -1 : row(selected.front());
}

QStringList TSvgIconView::mimeTypes() const {
  return {QString::fromLatin1(kDragMimeType)};
}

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
  event->accept();
  const QListWidgetItem* target = itemAt(event->position().toPoint());
  const int from = SelectedIndex();
  if (from >= 0 && OnDrop) OnDrop(from, target != nullptr ? row(target) : -1);
}

void TSvgIconView::mouseDoubleClickEvent(QMouseEvent* event) {
  QListWidget::mouseDoubleClickEvent(event);
  if (OnDoubleClick) OnDoubleClick();
}

// --- The previews -------------------------------------------------------------

TSvgPreview::TSvgPreview(int side, QSvgRenderer* renderer, QWidget* parent) : QWidget(parent), renderer_(renderer) {
  setFixedSize(side, side);
}

void TSvgPreview::SetOpacity(double opacity) {
  opacity_ = opacity;
  update();
}

void TSvgPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (renderer_->isValid()) {
    painter.setOpacity(opacity_);
    renderer_->render(&painter, QRectF(rect()));
    painter.setOpacity(1);
  }
  QStyleOptionFocusRect focus;
  focus.initFrom(this);
  focus.rect = rect();
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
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
    preview->setObjectName(QStringLiteral("RSSVGImage%1x%1").arg(side));
    previewRow->addWidget(preview, 0, Qt::AlignBottom);
    previews_.push_back(preview);
  }
  previewRow->addStretch(1);

  lvIcons_ = new TSvgIconView(this);
  lvIcons_->setObjectName(QStringLiteral("lvIcons"));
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

  connect(lvIcons_, &QListWidget::itemSelectionChanged, this, [this] { lvIconsClick(); });
  lvIcons_->OnDoubleClick = [this] { lvIconsDblClick(); };
  lvIcons_->OnDrop = [this](int from, int to) { lvIconsDragDrop(from, to); };
  connect(OKBtn_, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(CancelBtn_, &QPushButton::clicked, this, &QDialog::reject);
  connect(Button1_, &QPushButton::clicked, this, [this] { actAddExecute(); });
  connect(Button2_, &QPushButton::clicked, this, [this] { actReplaceExecute(); });
  connect(Button3_, &QPushButton::clicked, this, [this] { actDeleteExecute(); });
  connect(Button4_, &QPushButton::clicked, this, [this] { actClearExecute(); });

  ShowCurrent();
}

TSVGImageListDlg::~TSVGImageListDlg() = default;

void TSVGImageListDlg::Initialize(const TSvgImageList& aImageList) {
  model_.SVGImageList1 = aImageList;
  setWindowTitle(QString::fromLatin1(kSvgImageListCaption));
  model_.SVGImageList1.Items.clear();
  model_.SetCurrent(-1);
  lvIcons_->clear();
  std::filesystem::path folder = defaultStyleFolder_;
  if (folder.empty()) {
    const TProgramFolders& folders = ProgramFolders();
    folder = platform::ResolveNoCase(
        folders.RepRoot, std::filesystem::path(folders.RepDefaultCfg).lexically_relative(folders.RepRoot).string());
  }
  try {
    LoadSvgImageList(platform::ResolveNoCase(folder, kSvgImageListFileName), model_.SVGImageList1);
  } catch (...) {
    ShowCurrent();
    UpdateListView();
    throw;
  }
  ShowCurrent();
  UpdateListView();
}

void TSVGImageListDlg::UpdateListView() {
  const QSignalBlocker blocker(lvIcons_);
  lvIcons_->clear();
  QHash<QByteArray, QIcon> kept;
  for (std::size_t i = 0; i < model_.SVGImageList1.Items.size(); ++i) {
    const TSvgListItem& item = model_.SVGImageList1.Items[i];
    const QByteArray key = ItemText(item);
    if (!kept.contains(key)) kept.insert(key, ItemIcon(item));
    lvIcons_->addItem(new QListWidgetItem(kept.value(key), QString::number(i)));
  }
  icons_ = std::move(kept);
  lvIcons_->setCurrentRow(model_.Current());
  if (model_.Current() < 0) lvIcons_->clearSelection();
}

QIcon TSVGImageListDlg::ItemIcon(const TSvgListItem& item) {
  const QByteArray key = ItemText(item);
  if (const auto found = icons_.constFind(key); found != icons_.constEnd()) return found.value();
  QImage image(kPickerImageSize, kPickerImageSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QSvgRenderer renderer(key);
  if (renderer.isValid()) {
    renderer.setAspectRatioMode(item.Proportional ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio);
    QPainter painter(&image);
    renderer.render(&painter);
  }
  QIcon icon(QPixmap::fromImage(image));
  icons_.insert(key, icon);
  return icon;
}

void TSVGImageListDlg::SetCurrent(std::int32_t value) {
  if (model_.SetCurrent(value)) ShowCurrent();
}

void TSVGImageListDlg::ShowCurrent() {
  const std::int32_t current = model_.Current();
  if (current < 0) {
    SVG1_->load(QByteArray(kSvgEmptyDrawing));
    SetPreviewOpacity(kPlaceholderOpacity);
  } else {
    SVG1_->load(ItemText(model_.SVGImageList1.Items[static_cast<std::size_t>(current)]));
    SetPreviewOpacity(1);
  }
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
  SetCurrent(lvIcons_->SelectedIndex());
  ShowReport();
}

void TSVGImageListDlg::lvIconsDblClick() {
  OKBtnClick();
}

void TSVGImageListDlg::OKBtnClick() {
  const int selected = lvIcons_->SelectedIndex();
  IMageIndex = selected < 0 ? kNoPickedImage : static_cast<std::uint16_t>(selected);
  accept();
}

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
  model_.Add(ReadSvgFileLines(path), path.string());
  ShowCurrent();
  UpdateListView();
  ShowReport();
}

void TSVGImageListDlg::actReplaceExecute() {
  if (model_.Current() < 0) return;
  const QString file = ChooseFile();
  if (file.isEmpty()) return;
  const std::filesystem::path path(QFile::encodeName(file).toStdString());
  model_.Replace(ReadSvgFileLines(path), path.string());
  ShowCurrent();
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
  Memo1_->clear();
}

void TSVGImageListDlg::lvIconsDragDrop(int from, int to) {
  if (!model_.Move(from, to)) return;
  ShowCurrent();
  UpdateListView();
  ShowReport();
}

}  // namespace tavra::viewer::qt
