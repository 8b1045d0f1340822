// The default fonts restored from a loopback tile-data server: a good set is
// installed byte for byte (a stale file in TMP/ is not taken) with the
// progress shown per file; a 404, a reply cut short, a glyph count past the
// end of its file, a block-font file of 161 lines, a reply past the size
// bound, or a stale file in TMP/ standing for one that did not arrive leave
// StartData/Fonts/ byte-identical and name the file; without a server nothing
// is fetched or touched.
#include "viewer/tools/downloads/DefaultFonts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/LoopbackHttpServer.h"
#include "support/TestFolders.h"
#include "viewer/render/text/GlyphOutlines.h"
#include "support/common/FileSupport.h"

namespace fs = std::filesystem;

namespace tavra::viewer {
namespace {

using testing::LoopbackHttpServer;

std::string FileText(const fs::path& file) {
  return tavra::test::WholeFile(file);
}

void PutText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The files of a folder by name with the size and a hash of their bytes
// (short enough to read when a comparison fails).
std::map<std::string, std::string> Folder(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string bytes = FileText(e.path());
    files[e.path().filename().string()] =
        std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
  }
  return files;
}

// A glyph file whose code point 'A' carries one polygon marked with `mark`.
void WriteGlyphFile(const fs::path& file, std::int32_t mark) {
  TStyleOutlines table(kGlyphRecordCount);
  table['A'].metrics.gmBlackBoxX = 5;
  table['A'].pts = {{{mark, 1}, {2, 3}, {4, mark}}};
  fs::create_directories(file.parent_path());
  SaveFontFile(table, file);
}

// The block-font file: block i, a family, its script and its name per line.
std::string BlockLines(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i)
    text += std::to_string(i) + "\tDejaVu Sans\tLatin.\tBlock " + std::to_string(i) + "\r\n";
  return text;
}

class DefaultFontsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.ServeFolder(dir_ / "served");
    PutText(served_ / kDefaultFontFiles[0], BlockLines(162));
    for (std::size_t i = 1; i < kDefaultFontFiles.size(); ++i)
      WriteGlyphFile(served_ / kDefaultFontFiles[i], static_cast<std::int32_t>(100 + i));
    // The fonts in place before the restore.
    PutText(fonts_ / kDefaultFontFiles[0], "old block fonts\r\n");
    for (std::size_t i = 1; i < kDefaultFontFiles.size(); ++i)
      WriteGlyphFile(fonts_ / kDefaultFontFiles[i], static_cast<std::int32_t>(i));
  }
  TDefaultFontsRestore Restore(const std::string& server) {
    return RestoreDefaultFonts(
        fonts_, tmp_, server, [this](const std::string& text) { progress_.push_back(text); }, [this] { ++pumps_; });
  }
  int Requests(const char* name) { return server_.RequestCount(std::string(kDefaultFontsServerPath) + name); }
  // What the restore left in TMP/ besides `kept`.
  std::vector<std::string> LeftInTmp(const std::string& kept = "") {
    std::vector<std::string> left;
    if (!fs::exists(tmp_)) return left;
    for (const auto& e : fs::directory_iterator(tmp_))
      if (e.path().filename() != kept) left.push_back(e.path().filename().string());
    return left;
  }

  fs::path dir_ = testing::FreshTestFolder("DefaultFonts");
  fs::path served_ = dir_ / "served" / "public" / "fontsdefault";
  fs::path fonts_ = dir_ / "StartData" / "Fonts";
  fs::path tmp_ = dir_ / "TMP";
  LoopbackHttpServer server_;
  std::vector<std::string> progress_;
  int pumps_ = 0;
};

TEST_F(DefaultFontsTest, AGoodSetIsInstalledByteForByteWithoutTheStaleFileOfTmp) {
  PutText(tmp_ / "BoldFont.bin", "stale half file");  // left there by an earlier restore
  const TDefaultFontsRestore r = Restore(server_.Url(""));
  ASSERT_TRUE(r.Installed) << r.Message;
  EXPECT_TRUE(r.FailedFile.empty());
  EXPECT_EQ(Folder(fonts_), Folder(served_));
  for (const char* name : kDefaultFontFiles) EXPECT_EQ(Requests(name), 1) << name;
  EXPECT_TRUE(LeftInTmp("BoldFont.bin").empty());
  // Each file's progress ends at 100 %, in the order of the downloads.
  std::vector<std::string> done;
  for (const std::string& p : progress_)
    if (p.ends_with(" 100%")) done.push_back(p);
  EXPECT_EQ(done, (std::vector<std::string>{"1/7 ChoixFontsTmp 100%", "2/7 BoldItalicFont 100%", "3/7 BoldFont 100%",
                                            "4/7 NormalitalicFont 100%", "5/7 NormalFont 100%",
                                            "6/7 SemiBoldItalicFont 100%", "7/7 SemiBoldFont 100%"}));
  // The installed glyph files load.
  EXPECT_NO_THROW(LoadFonts(fonts_));
}

TEST_F(DefaultFontsTest, AFileThatFailsLeavesTheFontsByteIdenticalAndIsNamed) {
  struct Case {
    const char* what;
    const char* file;
    std::function<void()> arrange;
    const char* said;  // part of the message
  };
  const std::vector<Case> cases = {
      {"a 404", "NormalFont.bin", [this] { fs::remove(served_ / "NormalFont.bin"); }, "err404"},
      {"a reply cut short", "BoldFont.bin",
       [this] {
         server_.FailNext(std::string(kDefaultFontsServerPath) + "BoldFont.bin", 1,
                          LoopbackHttpServer::Failure::Truncated);
       },
       "err"},
      {"a glyph count past the end", "SemiBoldFont.bin",
       [this] {
         // The polygon count of code point 0 claims far more than the file holds.
         std::string bytes = FileText(served_ / "SemiBoldFont.bin");
         bytes[20] = '\xff', bytes[21] = '\xff', bytes[22] = '\xff', bytes[23] = '\x0f';
         PutText(served_ / "SemiBoldFont.bin", bytes);
       },
       "damaged"},
      {"161 block lines", "ChoixFontsTmp.txt", [this] { PutText(served_ / "ChoixFontsTmp.txt", BlockLines(161)); },
       "161 block lines"},
      {"a short glyph file", "BoldItalicFont.bin",
       [this] {
         const std::string bytes = FileText(served_ / "BoldItalicFont.bin");
         PutText(served_ / "BoldItalicFont.bin", bytes.substr(0, bytes.size() / 2));
       },
       "damaged"},
      {"a reply past the size such a file has", "ChoixFontsTmp.txt",
       [this] { PutText(served_ / "ChoixFontsTmp.txt", BlockLines(162) + std::string(2 << 20, 'x')); },
       "ChoixFontsTmp.txt"},  // abandoned, or refused once arrived
      {"a stale file in TMP/ for one that did not arrive", "NormalitalicFont.bin",
       [this] {
         fs::copy_file(served_ / "NormalitalicFont.bin", tmp_ / "NormalitalicFont.bin");
         fs::remove(served_ / "NormalitalicFont.bin");
       },
       "err404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    SetUp();
    fs::create_directories(tmp_);
    const std::map<std::string, std::string> before = Folder(fonts_);
    c.arrange();
    const TDefaultFontsRestore r = Restore(server_.Url(""));
    EXPECT_FALSE(r.Installed);
    EXPECT_EQ(r.FailedFile, c.file);
    EXPECT_NE(r.Message.find(c.file), std::string::npos) << r.Message;
    EXPECT_NE(r.Message.find(c.said), std::string::npos) << r.Message;
    EXPECT_EQ(Folder(fonts_), before);
    EXPECT_TRUE(LeftInTmp("NormalitalicFont.bin").empty());
  }
}

TEST_F(DefaultFontsTest, WithoutAServerNothingIsFetchedOrTouched) {
  const std::map<std::string, std::string> before = Folder(fonts_);
  const TDefaultFontsRestore r = Restore("");
  EXPECT_FALSE(r.Installed);
  EXPECT_EQ(r.Message, "no tile-data server is set: the default fonts cannot be restored");
  EXPECT_EQ(Folder(fonts_), before);
  for (const char* name : kDefaultFontFiles) EXPECT_EQ(Requests(name), 0) << name;
  EXPECT_FALSE(fs::exists(tmp_));
}

TEST(DefaultFontsProgress, ShowsTheFileAndTheNearestPercent) {
  EXPECT_EQ(DefaultFontProgressPrefix(3, "BoldFont.bin"), "3/7 BoldFont ");
  EXPECT_EQ(DefaultFontProgressText("3/7 BoldFont ", 1, 3), "3/7 BoldFont 33%");
  EXPECT_EQ(DefaultFontProgressText("x ", 2, 3), "x 67%");
  EXPECT_EQ(DefaultFontProgressText("x ", 1, 200), "x 0%");  // a half goes to the even 0
  EXPECT_EQ(DefaultFontProgressText("x ", 3, 200), "x 2%");  // 1.5 goes to 2
  EXPECT_EQ(DefaultFontProgressText("x ", 5, 5), "x 100%");
  EXPECT_EQ(DefaultFontProgressText("x ", 5, 0), "");  // no size known: nothing shown
}

}  // namespace
}  // namespace tavra::viewer
