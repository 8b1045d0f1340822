// The exported pyramid in a real browser: headless Chromium opens the page
// that tools/tile-export wrote for monaco (zooms 14 to 17) and reports the
// page's DOM. Leaflet 1.6.0 comes from the pinned npm package.
// - Offline: the page opened as a file from a folder whose path holds a
//   blank, "#" and "'", with the copies of Leaflet's files the export put
//   beside it and no server running: the page names no network address, and
//   every tile image Leaflet placed has loaded; with one tile folder removed
//   some have not (the check sees a missing tile).
// - The export folder served over http, Leaflet's files from the address the
//   user set (served on loopback with CORS, checked by the browser against
//   the page's sha512 digests, so a wrong digest loads no map at all) and the
//   page's tile base at the export: every tile request is answered 200, none
//   404.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/LoopbackHttpServer.h"
#include "support/common/RealDataSupport.h"
#include "support/common/SharedFixturesSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "viewer/tools/tileexport/LeafletPage.h"

namespace fs = std::filesystem;

namespace tavra::viewer::test {
namespace {

using tavra::test::RunCommandOutput;
using tavra::test::RunToolCommand;
using tavra::test::ShellQuoted;

const fs::path kLeaflet = fs::path(TAVRA_NPM_DATA_DIR) / "leaflet@1.6.0" / "package" / "dist";
constexpr const char* kName = "mon#1 'x'";

std::string Sha512(const fs::path& file) {
  const auto run = RunCommandOutput("openssl dgst -sha512 -binary " + ShellQuoted(file) + " | base64 -w0");
  std::string digest = "sha512-";
  digest += run.out;
  return run.exitCode == 0 ? digest : std::string();
}

struct TileCount {
  int placed = 0;
  int loaded = 0;
};

// The class attribute of every <img> tag of the dumped page.
TileCount TilesOf(const std::string& dom) {
  TileCount count;
  for (std::size_t at = dom.find("<img"); at != std::string::npos; at = dom.find("<img", at + 4)) {
    const std::size_t end = dom.find('>', at);
    const std::size_t attribute = dom.find("class=\"", at);
    if (end == std::string::npos || attribute == std::string::npos || attribute > end) continue;
    const std::size_t first = attribute + 7;
    const std::size_t last = dom.find('"', first);
    if (last == std::string::npos || last > end) continue;
    const std::string classes = dom.substr(first, last - first);
    if (classes.find("leaflet-tile") == std::string::npos) continue;
    ++count.placed;
    count.loaded += classes.find("leaflet-tile-loaded") != std::string::npos;
  }
  return count;
}

class LeafletBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path input = fs::path(::tavra::test::SharedDir()) / "data" / "monaco.osm.pbf";
    if (!tavra::test::RequireInputOrSkip(input)) return;
    if (!tavra::test::RequireOrSkip(RunToolCommand("chromium --version").exitCode == 0,
                                    "headless Chromium (Debian's chromium)"))
      return;
    if (!tavra::test::RequireInputOrSkip(kLeaflet / "leaflet.js")) return;
    // The pinned package is the one the page's digests name.
    ASSERT_EQ(Sha512(kLeaflet / "leaflet.css"), kLeafletCssIntegrity);
    ASSERT_EQ(Sha512(kLeaflet / "leaflet.js"), kLeafletJsIntegrity);
    work_ = fs::temp_directory_path() / ("tavra leaflet #1 'q' " + std::to_string(::getpid()));
    fs::remove_all(work_);
    fs::create_directories(work_ / "ScreenShot");
    const std::string tool = ::tavra::test::BuiltProgram("tile-export");
    ASSERT_FALSE(tool.empty());
    const auto run = RunToolCommand(ShellQuoted(tool) + " " + ShellQuoted(::tavra::test::MonacoStore()) +
                                    " 7.4200 43.7350 14 17 " + ShellQuoted(kName) + " --out " +
                                    ShellQuoted(work_ / "ScreenShot") + " --leaflet-files " + ShellQuoted(kLeaflet));
    ASSERT_EQ(run.exitCode, 0) << run.out;
    export_ = work_ / "ScreenShot" / kName;
  }
  // The served case: Leaflet's files at the root of the served folder.
  void Serve() {
    for (const char* file : {"leaflet.css", "leaflet.js"}) fs::copy_file(kLeaflet / file, work_ / "ScreenShot" / file);
    server_.ServeWebFolder(work_ / "ScreenShot");
  }
  void TearDown() override {
    if (!work_.empty()) fs::remove_all(work_);
  }
  std::string Dom(const std::string& url) {
    const auto run = RunCommandOutput(
        "chromium --headless --no-sandbox --disable-gpu --user-data-dir=" + ShellQuoted(work_ / "profile") +
        " --window-size=1024,768 --virtual-time-budget=15000 --dump-dom " + ShellQuoted(url) + " 2>/dev/null");
    EXPECT_EQ(run.exitCode, 0);
    return run.out;
  }

  tavra::testing::LoopbackHttpServer server_;
  fs::path work_, export_;
};

TEST_F(LeafletBrowser, ThePageOpenedAsAFileShowsEveryTile) {
  if (export_.empty()) return;
  const fs::path page = export_ / (std::string(kName) + ".html");
  ASSERT_TRUE(fs::is_regular_file(page));
  std::ifstream in(page, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Nothing loaded from the network (the XHTML namespace is a name, not a load).
  for (const char* load : {"src=\"http", "href=\"http", "'http"}) EXPECT_EQ(text.find(load), std::string::npos) << text;
  EXPECT_NE(text.find("<script src=\"leaflet.js\"></script>"), std::string::npos) << text;
  const TileCount all = TilesOf(Dom(FileUrl(page)));
  EXPECT_GE(all.placed, 12);  // a 1024 x 768 window holds 4 x 3 tiles at least
  EXPECT_EQ(all.loaded, all.placed);
  // Zoom 15.5 shows the tiles of zoom 16: without one column of them, some stay unloaded.
  const fs::path zoom16 = export_ / "16";
  ASSERT_TRUE(fs::is_directory(zoom16));
  const std::int64_t centre = (7.42 + 180.0) / 360.0 * (1 << 16);
  ASSERT_TRUE(fs::is_directory(zoom16 / std::to_string(centre)));
  fs::remove_all(zoom16 / std::to_string(centre));
  const TileCount some = TilesOf(Dom(FileUrl(page)));
  EXPECT_GT(some.placed, 0);
  EXPECT_LT(some.loaded, some.placed);
}

TEST_F(LeafletBrowser, TheServedExportAnswersEveryTileRequest) {
  if (export_.empty()) return;
  Serve();
  // The name as a path of the URL: the file URL's encoding of "/" + name.
  std::string root = "/";
  root += kName;
  const std::string folder = FileUrl(root).substr(std::string("file://").size());
  TLeafletPage page;
  page.LeafletBaseUrl = server_.Url("/");
  page.TileBaseUrl = server_.Url(folder);
  page.MinZoom = 14;
  page.MaxZoom = 17;
  page.Lon = 7.42L;
  page.Lat = 43.735L;
  WriteLeafletPage(export_ / "served.html", page);
  const TileCount tiles = TilesOf(Dom(server_.Url(folder + "/served.html")));
  EXPECT_GE(tiles.placed, 12);
  EXPECT_EQ(tiles.loaded, tiles.placed);
  int requested = 0;
  for (const auto& [path, statuses] : server_.Statuses()) {
    if (path.size() < 4 || path.substr(path.size() - 4) != ".png") continue;
    requested += statuses.count(200) ? statuses.at(200) : 0;
    for (const auto& [status, times] : statuses) EXPECT_EQ(status, 200) << path << " answered " << status;
  }
  EXPECT_GE(requested, tiles.placed);
  for (const char* file : {"/leaflet.css", "/leaflet.js"}) EXPECT_EQ(server_.Statuses()[file][200], 1) << file;
}

}  // namespace
}  // namespace tavra::viewer::test
