// The Leaflet page of a tile export: 25 lines ended by CR LF with the export's
// zooms and centre, the tile URL a properly encoded file URL (three slashes,
// a blank, "#", "%" and "'" encoded) inside a properly escaped script string,
// the export name one plain folder name, Leaflet's files the copies beside
// the page (named relatively, no digest) unless the setting LeafletBaseUrl
// names an http(s) folder, whose files the digests check; the copies are
// made from the root's folder, and a file missing there is named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/tools/tileexport/LeafletPage.h"

namespace tavra::viewer::test {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

TEST(LeafletPage, HasTheTwentyFiveLinesOfTheExport) {
  TLeafletPage page;
  page.TileBaseUrl = FileUrl("/root/ScreenShot/paris");
  page.MinZoom = 14;
  page.MaxZoom = 18;
  page.Lon = 6.6L;
  page.Lat = 45.0249L;
  const auto lines = Lines(LeafletPageText(page));
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[0], "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\">");
  EXPECT_EQ(lines[5], "<link rel=\"stylesheet\" href=\"leaflet.css\"/>");
  EXPECT_EQ(lines[6], "<script src=\"leaflet.js\"></script>");
  EXPECT_EQ(lines[17], "var mapopts =  {zoomSnap: 0.5,'attributionControl': false};");
  EXPECT_EQ(lines[18], "var osmUrl = 'file:///root/ScreenShot/paris/{z}/{x}/{y}.png';");
  EXPECT_EQ(lines[19], "var osm = L.tileLayer(osmUrl, {attribution: '\xC2\xA9 OpenStreetMap contributors',");
  EXPECT_EQ(lines[20], "maxZoom:18,minZoom:14});");
  EXPECT_EQ(lines[21], "var map = L.map('map', mapopts).setView({lon: 6.60, lat: 45.02}, 16.5);");
  EXPECT_EQ(lines[24], "</script>");

  page.LeafletBaseUrl = "http://127.0.0.1:8000/leaflet\"x";  // no "/" at its end; a quote escaped
  const auto other = Lines(LeafletPageText(page));
  EXPECT_EQ(other[5],
            "<link rel=\"stylesheet\" href=\"http://127.0.0.1:8000/leaflet&quot;x/leaflet.css\" integrity=\"" +
                std::string(kLeafletCssIntegrity) + "\" crossorigin=\"\"/>");
  EXPECT_EQ(other[6], "<script src=\"http://127.0.0.1:8000/leaflet&quot;x/leaflet.js\" integrity=\"" +
                          std::string(kLeafletJsIntegrity) + "\" crossorigin=\"\"></script>");
}

TEST(LeafletPage, TheTileUrlIsEncodedAndEscaped) {
  struct Case {
    const char* path;
    const char* url;
  } cases[] = {
      {"/a/ScreenShot/paris", "file:///a/ScreenShot/paris"},
      {"/my maps/ScreenShot/a#b", "file:///my%20maps/ScreenShot/a%23b"},
      {"/x/l'export/100%", "file:///x/l%27export/100%25"},
      {"/x/{z}/caf\xC3\xA9", "file:///x/%7Bz%7D/caf%C3%A9"},
  };
  for (const Case& c : cases) EXPECT_EQ(FileUrl(c.path), c.url) << c.path;
  EXPECT_EQ(JavaScriptQuoted("a'b\\c\"d"), "a\\'b\\\\c\\\"d");
  EXPECT_EQ(JavaScriptQuoted("</script>\n"), "\\x3C/script\\x3E\\n");
  EXPECT_EQ(JavaScriptQuoted("x\xE2\x80\xA8y"), "x\\u2028y");
  TLeafletPage page;
  page.TileBaseUrl = "http://h/it's";
  EXPECT_EQ(Lines(LeafletPageText(page))[18], "var osmUrl = 'http://h/it\\'s/{z}/{x}/{y}.png';");
}

TEST(LeafletPage, TheNameIsOnePlainFolderName) {
  for (const char* good : {"paris", "my maps", "a#b", "l'export", "100%", "caf\xC3\xA9"})
    EXPECT_TRUE(PlainFolderName(good)) << good;
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:", "a*", "a?", "a\"b", "<a>", "a|b", "a\nb"})
    EXPECT_FALSE(PlainFolderName(bad)) << bad;
  EXPECT_FALSE(PlainFolderName(std::string(256, 'a')));
  EXPECT_EQ(TwoDecimals(-0.254L), "-0.25");
  EXPECT_EQ(TwoDecimals(7.4L), "7.40");
}

TEST(LeafletPage, TheLeafletFolderIsTheSettingWhenItIsAnHttpAddress) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("tavra-leaflet-setting-" + std::to_string(::getpid()));
  fs::remove_all(root);
  EXPECT_EQ(ReadLeafletBaseUrl(root), "");  // no settings file: the copies beside the page
  fs::create_directories(root / "StartData");
  struct Case {
    const char* line;
    std::string_view url;
  } cases[] = {
      {"LeafletBaseUrl=http://127.0.0.1:8000/leaflet/", "http://127.0.0.1:8000/leaflet/"},
      {"LeafletBaseUrl=https://maps.example.org/leaflet-1.6.0", "https://maps.example.org/leaflet-1.6.0"},
      {"LeafletBaseUrl=javascript:alert(1)", ""},
      {"LeafletBaseUrl=", ""},
      {"TileDataServer=http://127.0.0.1:1/", ""},
  };
  for (const Case& c : cases) {
    std::ofstream(root / "StartData" / "Settings.txt") << c.line << "\r\n";
    EXPECT_EQ(ReadLeafletBaseUrl(root), c.url) << c.line;
  }
  fs::remove_all(root);
}

TEST(LeafletPage, LeafletsFilesAreCopiedBesideThePage) {
  namespace fs = std::filesystem;
  const fs::path work = fs::temp_directory_path() / ("tavra-leaflet-copy-" + std::to_string(::getpid()));
  fs::remove_all(work);
  const fs::path from = LeafletFilesFolder(work / "root");
  EXPECT_EQ(from, work / "root" / "StartData" / "Leaflet");
  for (const std::string_view name : kLeafletFiles) {
    fs::create_directories((from / name).parent_path());
    std::ofstream(from / name) << "content of " << name;
  }
  CopyLeafletFiles(from, work / "export");
  for (const std::string_view name : kLeafletFiles) {
    std::ifstream in(work / "export" / name);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "content of " + std::string(name));
  }
  // A file missing from the root's folder is named.
  fs::remove(from / "images" / "layers.png");
  try {
    CopyLeafletFiles(from, work / "export2");
    ADD_FAILURE() << "a missing file was not refused";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("layers.png"), std::string::npos) << e.what();
  }
  fs::remove_all(work);
}

}  // namespace
}  // namespace tavra::viewer::test
