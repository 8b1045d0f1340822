// The error shapefile fetched from a loopback tile-data server: a whole set
// moved in (".shp" last) and not fetched again, a missing ".dbf" that names
// the file and still fetches the ".shp" yet moves nothing, a damaged set, and
// a partial set left in StartData/Osm/ by an earlier run that is fetched again.
#include "viewer/tools/downloads/ErrorShapefile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/LoopbackHttpServer.h"
#include "support/TestFolders.h"
#include "viewer/tools/downloads/ErrorShapefileFixture.h"

namespace fs = std::filesystem;

namespace tavra::viewer {
namespace {

using testing::LoopbackHttpServer;
using testing::WriteShapefile;

class ErrorShapefileTest : public ::testing::Test {
 protected:
  void SetUp() override { server_.ServeFolder(dir_ / "served"); }
  TErrorShapefileFetch Fetch() {
    int pumps = 0;
    TErrorShapefileFetch f = FetchErrorShapefile(osm_, dir_ / "TMP", server_.Url(""), [&] { ++pumps; });
    // Nothing of the fetch stays in TMP/.
    if (fs::exists(dir_ / "TMP")) {
      EXPECT_TRUE(fs::is_empty(dir_ / "TMP"));
    }
    return f;
  }
  int Requests(const char* name) { return server_.RequestCount(std::string(kErrorShapefileServerPath) + name); }

  fs::path dir_ = testing::FreshTestFolder("ErrorShapefile");
  fs::path served_ = dir_ / "served" / "public" / "error";
  fs::path osm_ = dir_ / "StartData" / "Osm";
  LoopbackHttpServer server_;
};

TEST_F(ErrorShapefileTest, AWholeSetIsMovedInOnceAndNotFetchedAgain) {
  WriteShapefile(served_, 3, 3);
  const TErrorShapefileFetch f = Fetch();
  EXPECT_TRUE(f.Downloaded);
  EXPECT_TRUE(f.Whole) << f.Problem;
  EXPECT_TRUE(f.Failed.empty());
  EXPECT_TRUE(ErrorShapefileWhole(osm_));
  const TErrorShapefileFetch again = Fetch();
  EXPECT_FALSE(again.Downloaded);
  EXPECT_TRUE(again.Whole);
  for (const char* name : kErrorShapefileFiles) EXPECT_EQ(Requests(name), 1) << name;
}

TEST_F(ErrorShapefileTest, AMissingTableNamesItAndMovesNothing) {
  WriteShapefile(served_, 3, 3);
  fs::remove(served_ / "ErrorsMultiBound.dbf");
  const TErrorShapefileFetch f = Fetch();
  EXPECT_FALSE(f.Whole);
  ASSERT_EQ(f.Failed.size(), 1u);
  EXPECT_EQ(f.Failed[0].first, "ErrorsMultiBound.dbf");
  EXPECT_EQ(f.Failed[0].second, 404);
  EXPECT_EQ(Requests("ErrorsMultiBound.shp"), 1);  // still fetched after the failure
  EXPECT_FALSE(fs::exists(osm_ / "ErrorsMultiBound.shp"));
}

TEST_F(ErrorShapefileTest, ADamagedSetIsRefusedAndAPartialOneFetchedAgain) {
  WriteShapefile(served_, 3, 2);  // counts disagree
  TErrorShapefileFetch f = Fetch();
  EXPECT_FALSE(f.Whole);
  EXPECT_TRUE(f.Failed.empty());
  EXPECT_NE(f.Problem.find("3 shapes"), std::string::npos) << f.Problem;
  EXPECT_FALSE(fs::exists(osm_ / "ErrorsMultiBound.shp"));

  // An earlier run left a ".shp" alone (names in another case): fetched again, the set is whole.
  fs::create_directories(osm_);
  std::ofstream(osm_ / "ERRORSMULTIBOUND.SHP") << "partial";
  WriteShapefile(served_, 2, 2);
  f = Fetch();
  EXPECT_TRUE(f.Downloaded);
  EXPECT_TRUE(f.Whole) << f.Problem;
  EXPECT_TRUE(ErrorShapefileWhole(osm_));
}

TEST_F(ErrorShapefileTest, NoServerFetchesNothing) {
  const TErrorShapefileFetch f = FetchErrorShapefile(osm_, dir_ / "TMP", "", nullptr);
  EXPECT_FALSE(f.Whole);
  EXPECT_FALSE(f.Downloaded);
  EXPECT_FALSE(f.Problem.empty());
}

}  // namespace
}  // namespace tavra::viewer
