// The window "Nominatim Search" as the main window opens it from its search
// button, offscreen, against a loopback search service with canned replies:
// the first result moves the map and marks its object for selection, a
// result without a box goes to altitude 100, "More results" appends, "View
// in OSM" opens the object's page, no result and a failing service, and
// closing clears the window and the pending selection.
#include "viewer/tools/search/qt/TForm7.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/LoopbackHttpServer.h"
#include "ViewerStartSupport.h"
#include "viewer/foundation/control/qt/QtAppSupport.h"
#include "viewer/mainwindow/trees/qt/ViewOptionsToolBar.h"
#include "viewer/mapview/Ttavra.h"
#include "viewer/tools/search/OsmObjectKind.h"

namespace tavra::viewer::test {
namespace {

// Three places that differ in what they carry: a relation with a box, a node without one, and a
// way with a box but no country. A box lists its two latitudes first, then its two longitudes. The
// ids 101 to 103 come back in the follow-up request that asks for more.
const char* const kThree = R"(<searchresults>
<place place_id="101" osm_type="relation" osm_id="1124039" lat="43.7384" lon="7.4246"
  boundingbox="43.72,43.75,7.40,7.44" display_name="Monaco" class="boundary" type="administrative">
  <country>Monaco</country></place>
<place place_id="102" osm_type="node" osm_id="21990" lat="43.73" lon="7.42"
  display_name="Monaco-Ville" class="place" type="suburb"><country>Monaco</country></place>
<place place_id="103" osm_type="way" osm_id="33" lat="43.7" lon="7.4"
  boundingbox="43.69,43.71,7.39,7.41" display_name="Rue" class="highway" type="residential"/>
</searchresults>)";

// The place has an id that kThree lacks, so appending it to those three rows gives four.
const char* const kMore = R"(<searchresults>
<place place_id="104" osm_type="node" osm_id="5" lat="43.5" lon="7.1" display_name="Beausoleil" class="place"
  type="town"><country>France</country></place>
</searchresults>)";

// Builds the request target that a canned reply is registered under, so parameters and their order
// must match what the window sends. The text goes in unescaped, so use only words that need no URL
// encoding.
std::string Query(const std::string& q, const char* language = "*") {
  return "/search?q=" + q + "&format=xml&addressdetails=1&namedetails=0&accept-language=" + language;
}

// Starts a complete viewer for each test, with its place search and OSM server settings pointing
// at the loopback server. The tests drive the search window through its named child widgets and
// read the outcome from the grid, the map projection, the pending selection and the recorded
// messages.
class PlaceSearchWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Appending keeps the settings already in the file. This has to happen before StartViewer
    // below, so that the viewer finds the loopback addresses when it starts.
    std::ofstream(root_.Root() / "StartData" / "Settings.txt", std::ios::app)
        << "NominatimServer=" << server_.Url("/") << "\nOsmWebSite=https://osm.example.org\n"
        << "OsmApiServer=" << server_.Url("") << "\n";
    server_.Respond(Query("Monaco"), "200 OK", kThree);
    // The request for more results names the places already listed, in their row order, so that
    // the service leaves them out.
    server_.Respond(Query("Monaco") + "&exclude_place_ids=101,102,103", "200 OK", kMore);
    server_.Respond(Query("Nowhere"), "200 OK", "<searchresults></searchresults>");
    // The body is a good reply with three places. An empty grid after this search therefore shows
    // that the status decides, not the body.
    server_.Respond(Query("Broken"), "500 Internal Server Error", kThree);
    // The handler is set on the application class and captures this fixture, so TearDown must take
    // it away again before the fixture goes.
    TavraApplication::SetExceptionBox([this](const std::string& what) { boxes_.push_back(what); });
    window_ = StartViewer(root_, prompts_);
    ASSERT_NE(window_->Tavra1(), nullptr) << window_->InitResult().Message();
  }
  void TearDown() override {
    TavraApplication::SetExceptionBox({});
    // TearDown also runs when SetUp stopped early, so there may be no window to close.
    if (window_) window_->close();
  }
  // Finds a widget of the search window by its Qt object name. The type must fit too: findChild
  // returns null when the name belongs to a widget of another class.
  template <typename T>
  T* Child(const char* name) {
    T* w = window_->Form7()->findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Types the query and presses the search button; waits for the answer.
  void SearchFor(const char* text) {
    qt::TForm7& form = *window_->Form7();
    // The count is read before the click, and the wait is for it to grow. A second search in the
    // same test therefore can't be satisfied by the answer to the first.
    const int before = form.Answers();
    Child<QLineEdit>("Edit7")->setText(QString::fromUtf8(text));
    Child<QToolButton>("ToolButtonSearch")->click();
    // A fatal assertion in a helper leaves only the helper; the test body that called it goes on.
    ASSERT_TRUE(ProcessUntil([&] { return form.Answers() > before; }, 10'000));
  }
  double CenterLon() { return static_cast<double>(window_->Tavra1()->Projection().CenterLongitude()); }
  double CenterLat() { return static_cast<double>(window_->Tavra1()->Projection().CenterLatitude()); }

  // Members are destroyed in reverse order: the window goes first, while the prompts, the server,
  // the root folder and the application still exist. Keep window_ last and app_ first.
  ViewerApp app_;
  ViewerRoot root_;
  testing::LoopbackHttpServer server_;
  RecordedPrompts prompts_;
  std::vector<std::string> boxes_;
  std::unique_ptr<TForm1> window_;
};

// One continuous session in which each step builds on the state the previous one left: search,
// choose another row, append, open the page, close.
TEST_F(PlaceSearchWindow, SearchMovesTheMapMoreResultsAppendAndClosingClears) {
  TForm1& w = *window_;
  auto* button = w.ViewOptionsBar()->findChild<QToolButton*>(QStringLiteral("ToolButton10"));
  ASSERT_NE(button, nullptr);
  button->click();
  qt::TForm7& form = *w.Form7();
  ASSERT_TRUE(form.isVisible());
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Nominatim Search"));
  EXPECT_EQ(Child<QLineEdit>("Edit3")->text(), QStringLiteral("No Result"));
  EXPECT_FALSE(Child<QPushButton>("Button5")->isEnabled());

  SearchFor("Monaco");
  auto* grid = Child<QTableWidget>("StringGrid1");
  ASSERT_EQ(grid->rowCount(), 3);
  EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("relation"));
  // Column 3 joins the country and the display name, so the country Monaco and the place Monaco
  // give the word twice.
  EXPECT_EQ(grid->item(0, 3)->text(), QStringLiteral("Monaco Monaco"));
  EXPECT_EQ(grid->item(1, 3)->toolTip(), QStringLiteral(" Monaco Monaco-Ville "));
  EXPECT_EQ(Child<QLineEdit>("Edit3")->text(), QStringLiteral("3 results"));
  EXPECT_EQ(Child<QPushButton>("Button6")->text(), QStringLiteral("View in OSM: relation/1124039"));
  EXPECT_TRUE(Child<QPushButton>("Button5")->isEnabled());
  // The first row is chosen without a click. The map centres on the place's own position, 7.4246
  // and 43.7384, not on the middle of its box, which would be 7.42 and 43.735.
  EXPECT_EQ(form.ArowSelect(), 0);
  EXPECT_NEAR(CenterLon(), 7.4246, 1e-4);
  EXPECT_NEAR(CenterLat(), 43.7384, 1e-4);
  TMapSelection* selection = w.Tavra1()->Selection();
  ASSERT_NE(selection, nullptr);
  EXPECT_TRUE(selection->SelectionIDMode);
  EXPECT_EQ(selection->Selection_ID.OsmType, "relation");
  EXPECT_EQ(selection->Selection_ID.OsmID, 1124039);
  // Positions are whole numbers at 5,400,000 per degree, here about 40,092,840. The float literal
  // matters: neighbouring floats near 7.4 lie about 2.6 units apart, so a double literal could
  // round to another number.
  EXPECT_EQ(selection->Selection_ID.Near.XLo, static_cast<std::int32_t>(std::lround(7.4246f * 5'400'000.0)));

  // A node without a box: altitude 100.
  grid->cellClicked(1, 2);
  EXPECT_EQ(form.ArowSelect(), 1);
  EXPECT_EQ(w.Tavra1()->Projection().Altitude(), 100);
  // The new centre is 0.0046 degrees from the previous one, far more than the tolerance, so a map
  // that stayed put would fail here.
  EXPECT_NEAR(CenterLon(), 7.42, 1e-4);
  EXPECT_EQ(selection->Selection_ID.OsmType, "node");
  EXPECT_EQ(grid->item(1, 0)->background().color(), QColor(0xF7, 0xFF, 0xBA));

  // The same counting as in SearchFor, since this button also starts a request whose answer comes
  // later.
  const int before = form.Answers();
  Child<QPushButton>("Button5")->click();
  ASSERT_TRUE(ProcessUntil([&] { return form.Answers() > before; }, 10'000));
  // The new place becomes row 3 and the earlier rows stay. The choice stays on row 1, so the OSM
  // button below still names that node.
  ASSERT_EQ(grid->rowCount(), 4);
  EXPECT_EQ(grid->item(3, 3)->text(), QStringLiteral("France Beausoleil"));
  EXPECT_EQ(Child<QLineEdit>("Edit3")->text(), QStringLiteral("4 results"));
  EXPECT_EQ(Child<QPushButton>("Button6")->text(), QStringLiteral("View in OSM: node/21990"));  // the highlighted row

  // The catcher has to exist before the click, so that it receives the address. The address is the
  // OsmWebSite setting followed by the object's type and id.
  UrlCatcher urls;
  Child<QPushButton>("Button6")->click();
  ASSERT_EQ(urls.opened.size(), 1u);
  EXPECT_EQ(urls.opened[0], QStringLiteral("https://osm.example.org/node/21990"));

  // Closing empties the window but doesn't destroy it, which is why the form, its grid and the
  // selection can still be read below.
  form.close();
  EXPECT_EQ(grid->rowCount(), 0);
  EXPECT_EQ(form.ArowSelect(), -1);
  EXPECT_EQ(Child<QLineEdit>("Edit3")->text(), QStringLiteral("No Result"));
  EXPECT_FALSE(Child<QPushButton>("Button6")->isEnabled());
  EXPECT_FALSE(selection->SelectionIDMode);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(PlaceSearchWindow, NoResultAndAFailingServiceLeaveNothingToChoose) {
  window_->LaterWindows().Open(TLaterWindow::Search);
  // A successful search first fills the grid, so the zero rows after the next one prove that old
  // results are cleared.
  SearchFor("Monaco");
  SearchFor("Nowhere");
  auto* grid = Child<QTableWidget>("StringGrid1");
  EXPECT_EQ(grid->rowCount(), 0);
  EXPECT_EQ(Child<QLineEdit>("Edit3")->text(), QStringLiteral("No Result"));
  EXPECT_EQ(Child<QPushButton>("Button6")->text(), QStringLiteral("No Result"));
  EXPECT_FALSE(Child<QPushButton>("Button5")->isEnabled());
  EXPECT_TRUE(boxes_.empty());
  // An empty result is an ordinary answer, not a failure, so no message appears. This also makes
  // the single message counted further down belong to the failing search.
  EXPECT_TRUE(prompts_.informs.empty());
  SearchFor("Broken");
  EXPECT_EQ(grid->rowCount(), 0);
  // The box says what failed and where.
  EXPECT_TRUE(boxes_.empty());
  ASSERT_EQ(prompts_.informs.size(), 1u);
  const std::string said = prompts_.informs[0].toStdString();
  EXPECT_NE(said.find("place search"), std::string::npos) << said;
  EXPECT_NE(said.find(server_.Url("")), std::string::npos) << said;
  EXPECT_NE(said.find("500"), std::string::npos) << said;
  // The agent is the viewer's own.
  EXPECT_NE(server_.LastRequest().find(kPlaceSearchUserAgent), std::string::npos);
}

// A reply naming a place off the globe: the window lists the other place
// alone, and choosing it moves the map there.
TEST_F(PlaceSearchWindow, APlaceOffTheGlobeIsNotListed) {
  // Latitude 1000 and longitude -5000 lie far outside 90 and 180 degrees. The bad place comes
  // first, so the good one must move up to row 0 and be chosen there.
  server_.Respond(Query("Off"), "200 OK", R"(<searchresults>
<place place_id="301" osm_type="node" osm_id="7" lat="1000" lon="-5000" display_name="Nowhere" class="place"
  type="town"/>
<place place_id="302" osm_type="node" osm_id="8" lat="43.74" lon="7.43" display_name="Monte-Carlo" class="place"
  type="suburb"><country>Monaco</country></place>
</searchresults>)");
  window_->LaterWindows().Open(TLaterWindow::Search);
  SearchFor("Off");
  auto* grid = Child<QTableWidget>("StringGrid1");
  ASSERT_EQ(grid->rowCount(), 1);
  EXPECT_EQ(grid->item(0, 3)->text(), QStringLiteral("Monaco Monte-Carlo"));
  EXPECT_EQ(Child<QLineEdit>("Edit3")->text(), QStringLiteral("1 result"));
  EXPECT_NEAR(CenterLon(), 7.43, 1e-4);
  EXPECT_NEAR(CenterLat(), 43.74, 1e-4);
  EXPECT_TRUE(boxes_.empty());
}

// Stands apart from the fixture because it needs an address where nothing listens, while the
// fixture's server always answers.
TEST(PlaceSearchServerDown, TheBoxNamesTheSearchAndTheServer) {
  ViewerApp app;
  ViewerRoot root;
  const std::string server = "http://127.0.0.1:" + std::to_string(testing::LoopbackHttpServer::ClosedPort());
  std::ofstream(root.Root() / "StartData" / "Settings.txt", std::ios::app) << "NominatimServer=" << server << "/\n";
  RecordedPrompts prompts;
  auto window = StartViewer(root, prompts);
  ASSERT_NE(window->Tavra1(), nullptr) << window->InitResult().Message();
  window->LaterWindows().Open(TLaterWindow::Search);
  qt::TForm7& form = *window->Form7();
  form.findChild<QLineEdit*>(QStringLiteral("Edit7"))->setText(QStringLiteral("Monaco"));
  form.findChild<QToolButton*>(QStringLiteral("ToolButtonSearch"))->click();
  ASSERT_TRUE(ProcessUntil([&] { return !prompts.informs.empty(); }, 10'000));
  const std::string said = prompts.informs[0].toStdString();
  // Searching backwards from position 0 tests for a prefix. The reason after the colon is left
  // open. The address appears without the slash that the setting ends in.
  EXPECT_EQ(said.rfind("The place search at " + server + " failed: ", 0), 0u) << said;
  window->close();
}

TEST_F(PlaceSearchWindow, ClosingDropsAReplyStillOnItsWay) {
  server_.Respond(Query("Late"), "200 OK", kThree);
  // The delay holds the reply back until after the window has been closed.
  server_.Delay(Query("Late"), 700);
  window_->LaterWindows().Open(TLaterWindow::Search);
  qt::TForm7& form = *window_->Form7();
  Child<QLineEdit>("Edit7")->setText(QStringLiteral("Late"));
  Child<QToolButton>("ToolButtonSearch")->click();
  form.close();
  const int altitude = window_->Tavra1()->Projection().Altitude();
  // The condition is never true, so this waits out its full time, more than twice the delay. A
  // reply that still had an effect would show in the checks below.
  ProcessUntil([] { return false; }, 1'500);
  EXPECT_EQ(form.Answers(), 0);
  EXPECT_EQ(Child<QTableWidget>("StringGrid1")->rowCount(), 0);
  EXPECT_EQ(window_->Tavra1()->Projection().Altitude(), altitude);
  EXPECT_FALSE(window_->Tavra1()->Selection()->SelectionIDMode);
}

// The question is put with map units and an object id, and the answer must arrive later, on the
// thread that asked.
TEST_F(PlaceSearchWindow, TheMainWindowAnswersTheObjectKindOnItsOwnThread) {
  // 5,400,000 units are 1 degree of longitude and 10,800,000 are 2 degrees of latitude. The
  // question's box is a single point, and the request widens it by 0.000001 degrees on each side.
  // Both a node and a way have the id 77, and the way is expected to win.
  server_.Respond("/api/0.6/map?bbox=0.999999,1.999999,1.000001,2.000001", "200 OK",
                  "<osm><node id=\"77\"/><way id=\"77\"><nd ref=\"77\"/></way></osm>");
  std::string kind = "unanswered";
  const std::thread::id gui = std::this_thread::get_id();
  std::thread::id answeredOn;
  TOsmKindQuestion ask = window_->OsmObjectKind().Question();
  ask(5'400'000, 10'800'000, 5'400'000, 10'800'000, "77", [&](const std::string& k) {
    kind = k;
    answeredOn = std::this_thread::get_id();
  });
  EXPECT_EQ(kind, "unanswered");  // the request runs off the GUI thread
  ASSERT_TRUE(ProcessUntil([&] { return kind != "unanswered"; }, 10'000));
  EXPECT_EQ(kind, "way");
  EXPECT_EQ(answeredOn, gui);
}

}  // namespace
}  // namespace tavra::viewer::test
