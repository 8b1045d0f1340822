// The style editor "Feature Chooser" and the colour chooser offscreen, on
// rules of their own with a map that records what it is asked: a change
// writes the active zoom only and redraws; the zoom message reloads once;
// colour changes cancelled put the record back byte for byte; "All Zooms"
// writes every zoom; symbol choices for every zoom undo in 18 steps; undo
// puts the map back where it was; the history never outlives the rules.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "viewer/foundation/control/qt/QtAppSupport.h"
#include "viewer/foundation/style/SymbolTable.h"
#include "viewer/render/raster/GRAPHPLOTNew.h"
#include "viewer/tools/qt/SpinEdit.h"
#include "viewer/tools/styleeditor/ColorModel.h"
#include "viewer/tools/styleeditor/qt/ColorPanel.h"
#include "viewer/tools/styleeditor/qt/TFormHSV.h"
#include "viewer/tools/styleeditor/qt/Tdialogcolor.h"

using namespace tavra::viewer;
using namespace tavra::viewer::qt;
using tavra::viewer::ProcessUntil;
using tavra::viewer::QtApp;
using tavra::viewer::styleeditor::kPreviewHeight;
using tavra::viewer::styleeditor::PreviewScrollPosition;
using tavra::viewer::styleeditor::TColorPanel;

namespace {

constexpr int kEditedZoom = 12;
constexpr std::size_t kSlot = kEditedZoom - kRuleMinZoom;

// A symbol editor that answers with a fixed choice and counts its showings.
class FakeSymbolEditor : public styleeditor::SymbolEditorPort {
 public:
  styleeditor::TSymbolEditResult answer;
  std::vector<styleeditor::TSymbolEditStart> shown;
  styleeditor::TSymbolEditResult ShowModal(const styleeditor::TSymbolEditStart& start) override {
    shown.push_back(start);
    return answer;
  }
};

// The rules of one entry of each kind and the map the editor talks to.
struct Editor {
  QtApp app;
  int zoom = kEditedZoom;
  int redraws = 0;
  int placeResets = 0;
  bool mapEnabled = true;
  std::vector<bool> mapEnabling;
  TMapPlace place{7.42L, 43.73L, 5000};
  std::vector<TMapPlace> placesSet;
  std::vector<QString> messages;
  std::unique_ptr<Type_RuleAreaNew> area = std::make_unique<Type_RuleAreaNew>();
  std::unique_ptr<Type_RuleLineNew> line = std::make_unique<Type_RuleLineNew>();
  std::unique_ptr<Type_RuleNodeNew> node = std::make_unique<Type_RuleNodeNew>();
  std::unique_ptr<Type_RuleNodePlaceNew> town = std::make_unique<Type_RuleNodePlaceNew>();
  TJosm areaEntry, lineEntry, nodeEntry, placeEntry;
  // The line rule before the edited one in the line rendering order.
  std::unique_ptr<Type_RuleLineNew> neighbourLine = std::make_unique<Type_RuleLineNew>();
  TJosm neighbour;
  std::vector<int> orderAsked;
  bool globe = true;
  FakeSymbolEditor symbols;
  std::vector<TSymbolPngRawSVG> keepSymbols = SymbolTable;
  Tdialogcolor dialog;
  std::unique_ptr<TFormHSV> form;

  Editor() {
    InitRasterTables();
    styleeditor::InitAlphaTable();
    SymbolTable.assign(3, TSymbolPngRawSVG{});
    SymbolTable[1].Name = "shop";
    for (std::size_t s = 0; s < kRuleZoomCount; ++s) {
      area->GraphStyle[s] = Enum_AreaGraphStyle::EFill;
      area->FillColor[s] = TRgbQuad{90, 170, 120, 0};
      area->LabelSize[s] = 9;
      area->LabelStyle[s] = 1;
      area->WidthContour[s] = 1;
      line->GraphStyle[s] = Enum_LineGraphStyle::ESolid;
      line->WidthSize[s] = 4;
      line->Uint64Usablesur8Bytes[s] = 20;
      line->FillColor[s] = TRgbQuad{40, 120, 230, 0};
      line->PatternUint64[s] = 0x04040404;
      line->LabelSize[s] = 8;
      line->Label2Size[s] = 8;
      line->DotWidthSize[s] = 2;
      line->BridgeWidthCenterLine[s] = 1;
      node->FontSize[s] = 10;
      node->FontStyle[s] = 1;
      node->ImageIndex[s] = 2;
      node->LabelColor[s] = TRgbQuad{0, 0, 160, 0};
      town->FontSize[s] = 10;
      town->FontStyle[s] = 2;
      const std::array<std::uint64_t, 4> thresholds{1'000, 10'000, 100'000, 100'000};
      for (std::size_t c = 0; c < kPlacePopClasses; ++c) {
        auto& cls = town->Pop[s][c];
        cls.Pop = thresholds[c];
        cls.Size = static_cast<std::uint8_t>(8 + 2 * c);
        cls.HaloSize = static_cast<std::uint8_t>(c % 4);
        cls.FontStyle = static_cast<std::uint8_t>(1 + c);
        cls.FontColor = TRgbQuad{static_cast<std::uint8_t>(40 * c), 0, 0, 0};
        cls.HaloColor = TRgbQuad{255, 255, 255, 0};
      }
      neighbourLine->WidthSize[s] = 5;
    }
    town->MinZoomSymbol = 3;
    town->MinZoomLabel = 3;
    placeEntry.RuleNodePlacePop = town.get();
    placeEntry.TypeKVSpecial.Include(TTypeKVSpecial::typenodeplacepop);
    neighbour.RuleLine = neighbourLine.get();
    neighbour.StrKVOldTavra = "L_highway_secondary";
    area->MinZoomFill = 3;
    area->MinZoomLabel = 3;
    line->MinZoom = 3;
    line->MinZoomLabel = 3;
    line->MinZoomLabel2 = 3;
    node->MinZoomSymbol = 3;
    node->MinZoomLabel = 3;
    areaEntry.RuleArea = area.get();
    areaEntry.StrKVOldTavra = "A_landuse_forest";
    lineEntry.RuleLine = line.get();
    lineEntry.Idx = 50;
    nodeEntry.RuleNode = node.get();
    TStyleEditorHost host;
    host.ActiveZoom = [this] { return zoom; };
    host.Redraw = [this] { ++redraws; };
    host.ResetPlaceMarks = [this] { ++placeResets; };
    host.Place = [this] { return place; };
    host.SetPlace = [this](const TMapPlace& p) {
      placesSet.push_back(p);
      place = p;
    };
    host.EnableMap = [this](bool on) {
      mapEnabled = on;
      mapEnabling.push_back(on);
    };
    host.Message = [this](const QString&, const QString& text) { messages.push_back(text); };
    host.Globe = [this] { return globe; };
    host.SearchRuleLine = [this](int position) -> const TJosm* {
      orderAsked.push_back(position);
      return &neighbour;
    };
    form = std::make_unique<TFormHSV>(std::move(host), dialog);
    form->SymbolEditor = &symbols;
  }
  ~Editor() {
    form.reset();
    SymbolTable = keepSymbols;
  }

  void Open(TTypeFeatures kind, TJosm& entry, std::string key, std::string value) {
    form->close();
    form->TypeFeatures = kind;
    form->PtrJosm = &entry;
    form->StrKey = std::move(key);
    form->StrVal = std::move(value);
    form->show();
    ProcessUntil([] { return false; }, 20);
  }
  TSpinEdit* Spin(const char* name) const { return form->findChild<TSpinEdit*>(QString::fromLatin1(name)); }
  template <typename W>
  W* Child(const char* name) const {
    return form->findChild<W*>(QString::fromLatin1(name));
  }
  // Runs `inside` while the colour chooser is open on `panel`, then closes it with `result`.
  void WithChooser(TColorPanel panel, const std::function<void()>& inside, int result) {
    QTimer::singleShot(0, &dialog, [&] {
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_FALSE(mapEnabled) << "the map stays enabled while the chooser is open";
      inside();
      dialog.done(result);
    });
    form->PanelClick(panel);
  }
};

TEST(StyleEditorWindow, ASpinChangeWritesTheActiveZoomOnlyAndRedraws) {
  Editor e;
  struct Case {
    const char* name;
    TTypeFeatures kind;
    TJosm* entry;
    const char* spin;
    int value;
    std::function<int(int slot)> stored;
  };
  const std::vector<Case> cases{
      {"area label size", TTypeFeatures::TArea1, &e.areaEntry, "SpinEdit9", 14,
       [&](int s) { return e.area->LabelSize[static_cast<std::size_t>(s)]; }},
      {"line width", TTypeFeatures::TLine1, &e.lineEntry, "SpinEditLineWidthSolid", 7,
       [&](int s) { return e.line->WidthSize[static_cast<std::size_t>(s)]; }},
      {"node font size", TTypeFeatures::TNode1, &e.nodeEntry, "SpinEdit11", 16,
       [&](int s) { return e.node->FontSize[static_cast<std::size_t>(s)]; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e.Open(c.kind, *c.entry, "k", "v");
    std::vector<int> before;
    for (int s = 0; s < static_cast<int>(kRuleZoomCount); ++s) before.push_back(c.stored(s));
    const int redraws = e.redraws, paints = e.form->PreviewPaints();
    const std::size_t undo = e.form->History().Size();
    ASSERT_NE(e.Spin(c.spin), nullptr);
    e.Spin(c.spin)->SetValue(c.value);
    for (int s = 0; s < static_cast<int>(kRuleZoomCount); ++s)
      EXPECT_EQ(c.stored(s), s == static_cast<int>(kSlot) ? c.value : before[static_cast<std::size_t>(s)]) << s;
    EXPECT_GT(e.redraws, redraws);
    EXPECT_GT(e.form->PreviewPaints(), paints);
    EXPECT_EQ(e.form->History().Size(), undo + 1);
    EXPECT_TRUE(e.form->UndoAction()->isEnabled());
  }
}

TEST(StyleEditorWindow, TheZoomMessageTwiceReloadsOnceAndAForcedUpdateAlways) {
  Editor e;
  e.Open(TTypeFeatures::TArea1, e.areaEntry, "landuse", "forest");
  EXPECT_EQ(e.form->windowTitle(), QStringLiteral("  AREA  Zoom : 12"));
  const int loads = e.form->Loads();
  e.zoom = 8;
  e.form->PostUpdateZoom();
  e.form->PostUpdateZoom();
  ProcessUntil([] { return false; }, 50);
  EXPECT_EQ(e.form->Loads(), loads + 1);
  EXPECT_EQ(e.form->windowTitle(), QStringLiteral("  AREA  Zoom : 8"));
  EXPECT_TRUE(e.form->ZoomButton(8)->isChecked());
  // The active row's centre line sits 121 pixels below the top of the view.
  EXPECT_EQ(e.form->ScrollBox()->verticalScrollBar()->value(), PreviewScrollPosition(8));
  e.form->FormUpdate(true);
  EXPECT_EQ(e.form->Loads(), loads + 2);
  // An active zoom outside 3 to 20 is kept within them.
  e.zoom = 25;
  e.form->FormUpdate(true);
  EXPECT_EQ(e.form->windowTitle(), QStringLiteral("  AREA  Zoom : 20"));
}

TEST(StyleEditorWindow, ColourChangesThenCancelPutTheRecordBackByteForByte) {
  Editor e;
  e.Open(TTypeFeatures::TArea1, e.areaEntry, "landuse", "forest");
  const TRuleAreaImage before = WriteRuleArea(*e.area);
  const std::size_t undo = e.form->History().Size();
  e.WithChooser(
      TColorPanel::AreaCoulFill,
      [&] {
        Q_EMIT e.dialog.Slider(0)->Clicked(40);  // red
        QTest::mouseClick(e.dialog.Palette(), Qt::LeftButton, {}, QPoint(8 * 7 + 2, 8 * 7 + 2));
        EXPECT_EQ(e.area->FillColor[kSlot], (TRgbQuad{0, 255, 128, 0})) << "the palette's hue 90 reached the rule";
        e.dialog.Copy();
        Q_EMIT e.dialog.Slider(5)->Clicked(10);  // value
        e.dialog.Paste();
        e.dialog.RadioButton2()->click();  // every zoom
        EXPECT_EQ(e.area->FillColor[0], (TRgbQuad{0, 255, 128, 0}));
      },
      QDialog::Rejected);
  EXPECT_EQ(WriteRuleArea(*e.area), before);
  EXPECT_EQ(e.form->History().Size(), undo);
  EXPECT_TRUE(e.mapEnabled);
  EXPECT_EQ(e.mapEnabling, (std::vector<bool>{false, true}));
  EXPECT_FALSE(e.form->PanelLowered(TColorPanel::AreaCoulFill)) << "hiding the chooser raises the panels";
}

TEST(StyleEditorWindow, ZoomActifWritesOneEntryAndAllZoomsEighteen) {
  Editor e;
  e.Open(TTypeFeatures::TLine1, e.lineEntry, "highway", "primary");
  const TRgbQuad old = e.line->FillColor[0];
  const TRgbQuad red{0, 0, 255, 0};
  e.WithChooser(
      TColorPanel::LineCoulSolid,
      [&] {
        // The scope and the colour system are separate choices: both shown checked.
        EXPECT_TRUE(e.dialog.RadioButton1()->isChecked());
        EXPECT_TRUE(e.dialog.findChild<QRadioButton*>(QStringLiteral("rbStyle1"))->isChecked());
        e.dialog.Edit(1)->SetValue(0);  // green
        e.dialog.Edit(0)->SetValue(255);
        e.dialog.Edit(2)->SetValue(0);
      },
      QDialog::Accepted);
  for (std::size_t s = 0; s < kRuleZoomCount; ++s) EXPECT_EQ(e.line->FillColor[s], s == kSlot ? red : old) << s;
  // "All Zooms" with the colour unchanged writes it into all 18 entries.
  e.WithChooser(
      TColorPanel::LineCoulSolid, [&] { e.dialog.RadioButton2()->click(); }, QDialog::Accepted);
  for (std::size_t s = 0; s < kRuleZoomCount; ++s) EXPECT_EQ(e.line->FillColor[s], red) << s;
}

TEST(StyleEditorWindow, ASymbolForEveryZoomUndoesInEighteenSteps) {
  Editor e;
  e.Open(TTypeFeatures::TNode1, e.nodeEntry, "shop", "bakery");
  e.form->ShowTabGroup(styleeditor::TeditActif::AreaLineSymbol);
  e.symbols.answer = {true, true, 1, 24, 20};
  const std::size_t undo = e.form->History().Size();
  e.form->BuildfromSVG1Click();
  ASSERT_EQ(e.symbols.shown.size(), 1u);
  EXPECT_EQ(e.symbols.shown[0].ImageIndex, 2);
  for (std::size_t s = 0; s < kRuleZoomCount; ++s) EXPECT_EQ(e.node->ImageIndex[s], 1) << s;
  EXPECT_EQ(SymbolTable[1].pngWidth, 24);
  EXPECT_EQ(e.form->History().Size(), undo + 18);
  for (int i = 0; i < 18; ++i) e.form->UndoAction()->trigger();
  for (std::size_t s = 0; s < kRuleZoomCount; ++s) EXPECT_EQ(e.node->ImageIndex[s], 2) << s;
  EXPECT_FALSE(e.form->UndoAction()->isEnabled());
  // With an empty history "Undo" only stays disabled.
  e.form->PopHisto();
  EXPECT_FALSE(e.form->UndoAction()->isEnabled());
  // A symbol for the active zoom writes that zoom only, after one undo entry.
  e.symbols.answer = {true, false, 0, 10, 10};
  e.form->BuildfromSVG1Click();
  EXPECT_EQ(e.node->ImageIndex[kSlot], 0);
  EXPECT_EQ(e.node->ImageIndex[0], 2);
  EXPECT_EQ(e.form->History().Size(), 1u);
}

TEST(StyleEditorWindow, UndoPutsTheMapBackWhereTheChangeWasMade) {
  Editor e;
  e.Open(TTypeFeatures::TArea1, e.areaEntry, "landuse", "forest");
  const TMapPlace there = e.place;
  e.Spin("SpinEdit9")->SetValue(15);
  e.place = TMapPlace{2.35L, 48.85L, 900};  // the user pans away
  e.zoom = 14;
  e.form->UndoAction()->trigger();
  ASSERT_EQ(e.placesSet.size(), 1u);
  EXPECT_EQ(e.placesSet[0].Longitude, there.Longitude);
  EXPECT_EQ(e.placesSet[0].Latitude, there.Latitude);
  EXPECT_EQ(e.placesSet[0].Altitude, there.Altitude);
  EXPECT_EQ(e.area->LabelSize[kSlot], 9);
}

TEST(StyleEditorWindow, TheHistoryIsEmptiedWhenTheRulesAreReplaced) {
  Editor e;
  e.Open(TTypeFeatures::TArea1, e.areaEntry, "landuse", "forest");
  e.Spin("SpinEdit9")->SetValue(15);
  ASSERT_TRUE(e.form->UndoAction()->isEnabled());
  // A style load replaces the rule tables: the old records are freed.
  e.form->RulesReplaced();
  e.area.reset();
  e.areaEntry.RuleArea = nullptr;
  EXPECT_FALSE(e.form->UndoAction()->isEnabled());
  EXPECT_TRUE(e.form->History().Empty());
  EXPECT_FALSE(e.form->isVisible());
  e.form->UndoAction()->trigger();  // harmless: nothing points into the freed records
  e.form->PopHisto();
  EXPECT_EQ(e.form->PtrJosm, nullptr);
}

TEST(StyleEditorWindow, AnEntryWithoutTheRecordOfItsKindShowsNothing) {
  Editor e;
  // A line editor opened on an area entry, and an entry of no kind.
  e.Open(TTypeFeatures::TLine1, e.areaEntry, "landuse", "forest");
  EXPECT_EQ(e.form->Loads(), 0);
  e.Spin("SpinEditLineWidthSolid")->SetValue(9);
  e.form->PanelClick(TColorPanel::LineCoulSolid);
  EXPECT_TRUE(e.form->History().Empty());
  EXPECT_EQ(e.redraws, 0);
}

TEST(StyleEditorWindow, TheViewMenuShowsOneTabOfTheKindAndThePreviewFollows) {
  Editor e;
  e.Open(TTypeFeatures::TLine1, e.lineEntry, "highway", "primary");
  QTabWidget* lines = e.form->PageControl(TTypeFeatures::TLine1);
  EXPECT_TRUE(lines->isVisible());
  EXPECT_FALSE(e.form->PageControl(TTypeFeatures::TArea1)->isVisible());
  const int paints = e.form->PreviewPaints();
  e.form->ShowTabGroup(styleeditor::TeditActif::Reference);
  EXPECT_EQ(lines->tabText(lines->currentIndex()), QStringLiteral("Reference line"));
  for (int i = 0; i < lines->count(); ++i) EXPECT_EQ(lines->isTabVisible(i), i == lines->currentIndex()) << i;
  EXPECT_GT(e.form->PreviewPaints(), paints);
  ASSERT_FALSE(e.form->PreviewImage()->pixmap().isNull());
  EXPECT_EQ(e.form->PreviewImage()->pixmap().height(), kPreviewHeight);
  // The zoom buttons set the map's scale.
}

TEST(StyleEditorWindow, LoadingKeepsTheLineRangesOnScreenWithoutStoring) {
  Editor e;
  // A dash pattern and a tunnel pattern of all zeros, no bridge centre line.
  e.line->PatternUint64[kSlot] = 0;
  e.line->TunnelCasingPatternUint64[kSlot] = 0;
  e.line->BridgeCenterLine[kSlot] = false;
  e.Open(TTypeFeatures::TLine1, e.lineEntry, "highway", "primary");
  EXPECT_EQ(e.line->PatternUint64[kSlot], 0u);
  EXPECT_EQ(e.line->TunnelCasingPatternUint64[kSlot], 0u);
  const TRuleLineImage before = WriteRuleLine(*e.line);
  e.form->FormUpdate(true);
  EXPECT_EQ(e.Spin("SpinEditP4")->text(), QStringLiteral("1")) << "an all-zero pattern shows 1 as its last length";
  EXPECT_EQ(e.Spin("SpinEdit30")->text(), QStringLiteral("1"));
  EXPECT_FALSE(e.Spin("BridgeWidthLineCenter")->isEnabled());
  EXPECT_EQ(WriteRuleLine(*e.line), before) << "loading stored something";
  EXPECT_TRUE(e.form->History().Empty());
  // The centre line's controls follow its check, on any kind's change.
  e.Child<QCheckBox>("BridgeLineCenter")->click();
  EXPECT_TRUE(e.Spin("BridgeWidthLineCenter")->isEnabled());
  EXPECT_EQ(e.line->PatternUint64[kSlot], 1u) << "the next store writes the pattern shown";
}

TEST(StyleEditorWindow, TheNeighbourWidthLimitStopsAWideningWithOneMessage) {
  Editor e;
  // A road of the listed indexes in the rendering order: its neighbour is 5 wide at every zoom.
  e.lineEntry.Idx = 100;
  e.lineEntry.Ordre = 145;
  e.Open(TTypeFeatures::TLine1, e.lineEntry, "highway", "tertiary");
  e.Spin("SpinEditLineWidthSolid")->SetValue(9);
  EXPECT_EQ(e.line->WidthSize[kSlot], 5);
  EXPECT_EQ(e.Spin("SpinEditLineWidthSolid")->Value(), 5);
  ASSERT_EQ(e.messages.size(), 1u);
  EXPECT_EQ(e.messages[0], QStringLiteral("Width greater than width of L_highway_secondary"));
  ASSERT_FALSE(e.orderAsked.empty());
  EXPECT_EQ(e.orderAsked[0], 144);
  // A width within the neighbour's says nothing.
  e.Spin("SpinEditLineWidthSolid")->SetValue(3);
  EXPECT_EQ(e.line->WidthSize[kSlot], 3);
  EXPECT_EQ(e.messages.size(), 1u);
  // A rule outside the listed ones is held only by its own maximum.
  e.lineEntry.Idx = 50;
  e.Open(TTypeFeatures::TLine1, e.lineEntry, "highway", "primary");
  e.Spin("SpinEditLineWidthSolid")->SetValue(9);
  EXPECT_EQ(e.line->WidthSize[kSlot], 9);
  EXPECT_EQ(e.messages.size(), 1u);
}

TEST(StyleEditorWindow, ThePlacePageEditsClassesThresholdsAndSizes) {
  Editor e;
  e.Open(TTypeFeatures::TNode1, e.placeEntry, "place", "town");
  QTabWidget* nodes = e.form->PageControl(TTypeFeatures::TNode1);
  ASSERT_EQ(nodes->tabText(nodes->currentIndex()), QStringLiteral("Place Node"));
  const auto edit = [&](int i) {
    return e.Child<QLineEdit>(QStringLiteral("EditPop%1").arg(i).toLatin1().constData());
  };
  TSpinEdit* spinSize = e.Spin("SpinSize");
  const std::vector<QString> shown{"1.000", "10.000", "100.000", "> 100.000"};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(edit(c)->text(), shown[static_cast<std::size_t>(c)]) << c;
    EXPECT_EQ(edit(c)->isReadOnly(), c == 3) << c;
    EXPECT_EQ(edit(c + 4)->text(), QString::number(8 + 2 * c)) << c;
    EXPECT_FALSE(edit(c + 4)->isEnabled()) << "the size texts are shown only";
  }
  // Class 0 is selected: SpinSize lies over its size text, which it hides.
  EXPECT_TRUE(spinSize->isVisible());
  EXPECT_EQ(spinSize->x(), edit(4)->x());
  EXPECT_FALSE(edit(4)->isVisible());
  EXPECT_EQ(spinSize->Value(), 8);

  // A click on class 2 shows its settings without storing anything.
  const TRuleNodePlaceImage before = WriteRuleNodePlace(*e.town);
  QTest::mouseClick(edit(2), Qt::LeftButton);
  EXPECT_EQ(spinSize->x(), edit(6)->x());
  EXPECT_TRUE(edit(4)->isVisible());
  EXPECT_FALSE(edit(6)->isVisible());
  EXPECT_EQ(spinSize->Value(), 12);
  EXPECT_EQ(e.Child<QComboBox>("ComboBox14")->currentIndex(), 2);
  EXPECT_EQ(e.Spin("SpinEdit26")->Value(), 2);
  EXPECT_EQ(e.form->Panel(TColorPanel::PlaceCoulLabel)->Color(),
            styleeditor::PanelColor(e.town->Pop[kSlot][2].FontColor));
  EXPECT_EQ(WriteRuleNodePlace(*e.town), before);
  EXPECT_TRUE(e.form->History().Empty());

  // A threshold below class 1 is refused with the warning; the stored value comes back.
  edit(2)->selectAll();
  QTest::keyClicks(edit(2), QStringLiteral("5.000"));
  QTest::keyClick(edit(2), Qt::Key_Return);
  ASSERT_EQ(e.messages.size(), 1u);
  EXPECT_EQ(e.messages[0], QStringLiteral("Wrong order or > 2 billion !"));
  EXPECT_EQ(edit(2)->text(), QStringLiteral("100.000"));
  EXPECT_EQ(WriteRuleNodePlace(*e.town), before);
  // Beyond 2 billion, and beyond 64 bits, likewise.
  for (const char* typed : {"3.000.000.000", "99999999999999999999999"}) {
    edit(2)->selectAll();
    QTest::keyClicks(edit(2), QString::fromLatin1(typed));
    QTest::keyClick(edit(2), Qt::Key_Return);
    EXPECT_EQ(edit(2)->text(), QStringLiteral("100.000")) << typed;
  }
  EXPECT_EQ(e.messages.size(), 3u);
  // A valid one is stored, formatted, and class 3 follows class 2; off the globe the place marks are reset.
  e.globe = false;
  const int resets = e.placeResets;
  edit(2)->selectAll();
  QTest::keyClicks(edit(2), QStringLiteral("250000"));
  QTest::keyClick(edit(2), Qt::Key_Return);
  EXPECT_EQ(e.town->Pop[kSlot][2].Pop, 250'000u);
  EXPECT_EQ(e.town->Pop[kSlot][3].Pop, 250'000u);
  EXPECT_EQ(edit(2)->text(), QStringLiteral("250.000"));
  EXPECT_EQ(edit(3)->text(), QStringLiteral("> 250.000"));
  EXPECT_GT(e.placeResets, resets);
  EXPECT_EQ(e.messages.size(), 3u);
  EXPECT_EQ(e.town->Pop[kSlot + 1][2].Pop, 100'000u) << "another zoom changed";

  // The selected class's size: stored with an undo entry, its size text following.
  spinSize->SetValue(15);
  EXPECT_EQ(e.town->Pop[kSlot][2].Size, 15);
  EXPECT_EQ(edit(6)->text(), QStringLiteral("15"));
  EXPECT_EQ(e.form->History().Size(), 1u);

  // "Settings use population" off: one size and style for all places of the rule.
  e.Child<QCheckBox>("CheckBox4")->click();
  EXPECT_TRUE(e.Spin("SpinEdit16")->isEnabled());
  EXPECT_FALSE(spinSize->isVisible());
  EXPECT_FALSE(edit(0)->isEnabled());
  for (int c = 4; c < 8; ++c) EXPECT_TRUE(edit(c)->isVisible()) << c;
  const auto classes = e.town->Pop[kSlot];
  e.Child<QComboBox>("ComboBox14")->setCurrentIndex(4);
  EXPECT_EQ(e.town->FontStyle[kSlot] % 10, 5);
  for (std::size_t c = 0; c < kPlacePopClasses; ++c)
    EXPECT_EQ(e.town->Pop[kSlot][c].FontStyle, classes[c].FontStyle) << "a class changed with the setting off";
  // On again: the classes kept their values.
  e.Child<QCheckBox>("CheckBox4")->click();
  EXPECT_TRUE(spinSize->isVisible());
  EXPECT_FALSE(e.Spin("SpinEdit16")->isEnabled());
  EXPECT_EQ(spinSize->Value(), e.town->Pop[kSlot][0].Size);
  EXPECT_EQ(e.town->Pop[kSlot][2].Size, 15);
}

}  // namespace
