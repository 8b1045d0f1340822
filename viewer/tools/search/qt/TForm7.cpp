/*
 * Builds the search window and carries a result from the grid to the map. A search starts from the
 * button, the return key, the language box or "More results", and its reply comes back to Answered
 * on the GUI thread. Answered fills the grid from the results held by search_ and passes the
 * selected row to Button3Click, which drives the map through the host's callbacks. Grid rows and
 * results share the same index, and nearly every host callback is tested before use because it may
 * be unset.
 */
#include "viewer/tools/search/qt/TForm7.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>

#include "viewer/foundation/style/LabelLanguages.h"

namespace tavra::viewer::qt {

namespace {

// Besides being shown, this prefix marks the button's caption as holding an object path, which
// Button6Click cuts out again.
constexpr const char* kViewInOsm = "View in OSM: ";
const QColor kHighlightRow(0xF7, 0xFF, 0xBA);

}  // namespace

TForm7::TForm7(TNominatimSearch::Settings search, std::string webSite, TSearchHost host, QWidget* parent)
    : QWidget(parent, Qt::Tool), webSite_(std::move(webSite)), host_(std::move(host)) {
  setObjectName(QStringLiteral("Form7"));
  setWindowTitle(QStringLiteral("Nominatim Search"));
  setGeometry(350, 70, 540, 255);
  // Answers come back on the GUI thread; once the window is gone Qt drops them.
  QPointer<TForm7> self(this);
  search_ = std::make_unique<TNominatimSearch>(std::move(search), [self](std::function<void()> work) {
    if (self) QMetaObject::invokeMethod(self.data(), std::move(work), Qt::QueuedConnection);
  });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* bar = new QHBoxLayout;
  Edit7_ = new QLineEdit(QStringLiteral("Enter address and search"), this);
  Edit7_->setObjectName(QStringLiteral("Edit7"));
  Edit7_->installEventFilter(this);
  searchButton_ = new QToolButton(this);
  searchButton_->setObjectName(QStringLiteral("ToolButtonSearch"));
  searchButton_->setToolTip(QStringLiteral("Search"));
  if (host_.SearchIcon.isNull())
    searchButton_->setText(QStringLiteral("Search"));
  else
    searchButton_->setIcon(host_.SearchIcon);
  ComboBox1_ = new QComboBox(this);
  ComboBox1_->setObjectName(QStringLiteral("ComboBox1"));
  // The entries keep the order of LangPays, since the box's index is passed on as the language
  // index of the search.
  for (const TLangPays& l : LangPays) ComboBox1_->addItem(QString::fromUtf8(l.Pays));
  bar->addWidget(Edit7_, 1);
  bar->addWidget(searchButton_);
  bar->addWidget(ComboBox1_);
  layout->addLayout(bar);

  StringGrid1_ = new QTableWidget(0, 4, this);
  StringGrid1_->setObjectName(QStringLiteral("StringGrid1"));
  QFont small = StringGrid1_->font();
  small.setPointSize(8);
  StringGrid1_->setFont(small);
  StringGrid1_->horizontalHeader()->hide();
  StringGrid1_->verticalHeader()->hide();
  StringGrid1_->verticalHeader()->setDefaultSectionSize(16);
  StringGrid1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Qt's own selection is off; the chosen row is tracked in ArowSelect_ and coloured by PaintRows.
  StringGrid1_->setSelectionMode(QAbstractItemView::NoSelection);
  StringGrid1_->setMouseTracking(true);
  const QFontMetrics metrics(small);
  // The sample words are measured in the grid's small font, so the first three columns follow its
  // size while the last takes the remaining width.
  StringGrid1_->setColumnWidth(0, metrics.horizontalAdvance(QStringLiteral("RelationX")));
  StringGrid1_->setColumnWidth(1, metrics.horizontalAdvance(QStringLiteral("RelationXXX")));
  StringGrid1_->setColumnWidth(2, metrics.horizontalAdvance(QStringLiteral("RelationXXXXXX")));
  StringGrid1_->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(StringGrid1_, 1);

  auto* foot = new QHBoxLayout;
  Edit3_ = new QLineEdit(QString::fromUtf8(kNoResultText), this);
  Edit3_->setObjectName(QStringLiteral("Edit3"));
  Edit3_->setReadOnly(true);
  Button5_ = new QPushButton(QStringLiteral("More results"), this);
  Button5_->setObjectName(QStringLiteral("Button5"));
  Button6_ = new QPushButton(QString::fromUtf8(kNoResultText), this);
  Button6_->setObjectName(QStringLiteral("Button6"));
  Button5_->setEnabled(false);
  Button6_->setEnabled(false);
  foot->addWidget(Edit3_);
  foot->addWidget(Button5_);
  foot->addWidget(Button6_, 1);
  layout->addLayout(foot);

  // Connected only after the language box is filled: adding its first entry changes the current
  // index, which would otherwise start a search during construction.
  connect(searchButton_, &QToolButton::clicked, this, [this] { SearchClick(); });
  connect(Edit7_, &QLineEdit::returnPressed, this, [this] { SearchClick(); });
  connect(ComboBox1_, &QComboBox::currentIndexChanged, this, [this](int) { SearchClick(); });
  connect(Button5_, &QPushButton::clicked, this, [this] { Button5Click(); });
  connect(Button6_, &QPushButton::clicked, this, [this] { Button6Click(); });
  connect(StringGrid1_, &QTableWidget::cellClicked, this, [this](int row, int) { CellClicked(row); });
}

TForm7::~TForm7() = default;

// Clearing the excluded ids is what makes this a new search; Button5Click differs only in leaving
// them in place.
void TForm7::SearchClick() {
  search_->ClearExcludePlaceIds();
  NominatimSearchAddress(Edit7_->text().toStdString());
}

void TForm7::Button5Click() {
  NominatimSearchAddress(Edit7_->text().toStdString());
}

void TForm7::SearchAgain() {
  if (isVisible()) SearchClick();
}

// The count drops to 0 at once for a new search, as the results do, while the grid keeps its old
// rows until the reply arrives.
void TForm7::NominatimSearchAddress(const std::string& strAddress) {
  if (search_->ExcludePlaceIds().empty()) NbPlace_ = 0;
  search_->Search(strAddress, ComboBox1_->currentIndex(), [this](const TSearchOutcome& outcome) { Answered(outcome); });
}

void TForm7::Answered(const TSearchOutcome& outcome) {
  ++answers_;
  const auto& results = search_->Results();
  NbPlace_ = static_cast<int>(results.size());
  StringGrid1_->setRowCount(NbPlace_);
  // Only rows from FirstNew on are filled. With 10 results shown and 8 added, rows 10 to 17 get
  // items and rows 0 to 9 keep theirs. The grid owns the items and deletes one that is replaced.
  for (std::size_t i = outcome.FirstNew; i < results.size(); ++i) {
    const PlaceNominatim& p = results[i];
    const QString texts[4] = {QString::fromStdString(p.OsmType), QString::fromStdString(p.Class),
                              QString::fromStdString(p.Type), QString::fromStdString(p.Country + " " + p.DisplayName)};
    for (int c = 0; c < 4; ++c) {
      auto* item = new QTableWidgetItem(texts[c]);
      item->setToolTip(QStringLiteral(" ") + texts[3] + QStringLiteral(" "));
      StringGrid1_->setItem(static_cast<int>(i), c, item);
    }
  }
  // A new search selects its first result, or -1 when there is none; "More results" leaves the
  // selection where it was.
  if (outcome.NewSearch) ArowSelect_ = NbPlace_ > 0 ? 0 : -1;
  if (NbPlace_ == 0) {
    ClearGrid();
    ShowNoResult();
  } else {
    Edit3_->setText(QString::fromStdString(ResultCountText(results.size())));
    Button5_->setEnabled(true);
    Button6_->setEnabled(true);
    StringGrid1_->setEnabled(true);
    PaintRows();
    Button3Click(outcome.NewSearch ? 0 : ArowSelect_);
  }
  // Reported last, when the grid and buttons already match the results, since a failed "More
  // results" can leave earlier ones on show.
  if (!outcome.Error.empty() && host_.Error) host_.Error(outcome.Error);
}

// Replacing the caption also removes the link prefix, so Button6Click finds no object to open.
void TForm7::ShowNoResult() {
  Edit3_->setText(QString::fromUtf8(kNoResultText));
  Button6_->setText(QString::fromUtf8(kNoResultText));
  Button5_->setEnabled(false);
  Button6_->setEnabled(false);
}

void TForm7::ClearGrid() {
  StringGrid1_->setRowCount(0);
  ArowSelect_ = -1;
}

// With ArowSelect_ at -1 no row matches and all of them turn white.
void TForm7::PaintRows() {
  for (int r = 0; r < StringGrid1_->rowCount(); ++r)
    for (int c = 0; c < 4; ++c)
      if (QTableWidgetItem* item = StringGrid1_->item(r, c))
        item->setBackground(r == ArowSelect_ ? QBrush(kHighlightRow) : QBrush(Qt::white));
}

void TForm7::CellClicked(int row) {
  ArowSelect_ = row;
  PaintRows();
  Button3Click(row);
}

// Drops the previous selection before asking for the new one, then sets scale or altitude, then
// the centre, and redraws once at the end so the map is drawn with all the changes in place.
void TForm7::Button3Click(int idx) {
  const auto& results = search_->Results();
  // This also catches a click on an old row while a new search is running: the results are already
  // empty although the grid still shows them.
  if (idx < 0 || static_cast<std::size_t>(idx) >= results.size()) return;
  const PlaceNominatim& p = results[static_cast<std::size_t>(idx)];
  if (host_.CancelSelectById) host_.CancelSelectById();
  Button6_->setText(QString::fromStdString(kViewInOsm + p.OsmType + "/" + p.OsmID));
  if (p.OsmType == "node" || p.OsmType == "way" || p.OsmType == "relation") {
    std::int64_t id = 0;
    std::from_chars(p.OsmID.data(), p.OsmID.data() + p.OsmID.size(), id);
    // Degrees become global units: 2.5 degrees gives 13,500,000. Even 180 degrees gives
    // 972,000,000, which fits in 32 bits.
    const auto lo = static_cast<std::int32_t>(std::nearbyint(static_cast<double>(p.Lon) * 5'400'000.0));
    const auto la = static_cast<std::int32_t>(std::nearbyint(static_cast<double>(p.Lat) * 5'400'000.0));
    if (host_.SelectById) host_.SelectById(p.OsmType, id, lo, la);
  }
  int width = 0, height = 0;
  if (host_.CanvasSize) host_.CanvasSize(width, height);
  if (const auto scale = PlaceScaleFactor(p, width, height)) {
    if (host_.SetScaleFactor) host_.SetScaleFactor(*scale);
    // The altitude is read after the scale is set and raised to 5 if it is lower, which limits how
    // close a very small box can bring the map.
    if (host_.Altitude && host_.SetAltitude && host_.Altitude() < 5) host_.SetAltitude(5);
  } else if (host_.SetAltitude) {
    host_.SetAltitude(100);
  }
  if (host_.SetCenter) host_.SetCenter(p.Lon, p.Lat);
  if (host_.Redraw) host_.Redraw();
}

// Opens the path held in the caption: "View in OSM: way/123" gives the web site's address followed
// by "/way/123". Without a web site, or with the "No Result" caption, nothing happens.
void TForm7::Button6Click() {
  const QString caption = Button6_->text();
  if (!caption.startsWith(QString::fromUtf8(kViewInOsm)) || webSite_.empty()) return;
  const QString path = caption.mid(static_cast<int>(std::char_traits<char>::length(kViewInOsm)));
  if (host_.OpenIE) host_.OpenIE(QString::fromStdString(webSite_) + QStringLiteral("/") + path);
}

void TForm7::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Focus with all text selected lets the user type over the old query at once.
  Edit7_->setFocus();
  Edit7_->selectAll();
}

void TForm7::closeEvent(QCloseEvent* event) {
  // Cancelled first, so that a late reply cannot refill the closed window or move the map. The
  // object's selection is dropped before the redraw for the same reason of order: the redraw then
  // shows the map without it.
  search_->Cancel();
  if (host_.CancelSelectById) host_.CancelSelectById();
  ClearGrid();
  ShowNoResult();
  if (host_.Redraw) host_.Redraw();
  QWidget::closeEvent(event);
}

bool TForm7::eventFilter(QObject* watched, QEvent* event) {
  // The filter sees the release before the line edit does. Queuing the call makes the selection
  // happen after the edit has handled the click, which could otherwise undo it. The event itself
  // is passed on.
  if (watched == Edit7_ && event->type() == QEvent::MouseButtonRelease)
    QMetaObject::invokeMethod(Edit7_, &QLineEdit::selectAll, Qt::QueuedConnection);
  return QWidget::eventFilter(watched, event);
}

}  // namespace tavra::viewer::qt

// The meta-object code of TForm7.h, compiled with this source.
#include "moc_TForm7.cpp"
