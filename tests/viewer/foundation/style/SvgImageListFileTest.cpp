// The symbol list file: the empty list's exact bytes, the form each kind of
// text takes, lists written back byte for byte, damaged files refused with
// their offset and without touching the list, SVG text split into an item's
// lines, and the kept fuzz inputs.
#include "viewer/foundation/style/SvgImageListFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/StyleFileFuzzBodies.h"
#include "support/common/FuzzInputSupport.h"
#include "viewer/foundation/base/TavraGlobalCTV.h"

using namespace tavra::viewer;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A literal turned into a string_view ends at its first zero byte, so the expected files below
// give zeros as numbers and just the text through this function.
Bytes Of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The offset of the first `needle` in `bytes` (the test's own fixtures hold it).
std::size_t Find(const Bytes& bytes, std::string_view needle) {
  // The first match counts, and case matters: a search for "TRSSVGImageList" passes over the
  // upper-case resource name near the start of the file.
  const auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
  EXPECT_NE(it, bytes.end()) << needle;
  return static_cast<std::size_t>(it - bytes.begin());
}

// Gives the refusal's text, or "accepted" when the bytes decode. An exception of another type is
// not caught and fails the test.
std::string RefusalOf(const Bytes& bytes) {
  try {
    DecodeSvgImageList(bytes, "list.bin");
  } catch (const ETavraException& e) {
    return e.Detail();
  }
  return "accepted";
}

TSvgImageList SampleList() {
  TSvgImageList list;
  list.Width = 300;  // a 16-bit integer
  // Too large for 16 bits, so the sample covers a 32-bit and a negative integer as well.
  list.Height = -200000;
  TSvgListItem plain;
  plain.DisplayName = "harbour";
  plain.Lines = {"<svg id=\"harbour\" xmlns=\"http://www.w3.org/2000/svg\">", "", "<title>café</title>", "</svg>"};
  TSvgListItem flags;
  flags.DisplayName = "地図";
  // Together with the lines of the first item, these cover each form a text can take: short, long,
  // UTF-8 and wide, the last with a surrogate pair.
  flags.Lines = {std::string(300, 'x'), "日本語の記号", "\xF0\x9F\x98\x80"};
  flags.EmbedSVGAsBinary = true;
  flags.Proportional = false;
  TSvgListItem empty;
  // An item without a name comes back with the default name, so it is set here already; left
  // empty, the round trip would not compare equal.
  empty.DisplayName = kSvgItemDefaultDisplayName;
  list.Items = {plain, flags, empty};
  return list;
}

}  // namespace

TEST(SvgImageListFile, EmptyListIsTheSeventyThreeByteFile) {
  TSvgImageList list;
  list.Width = 30;
  list.Height = 30;
  // The number 48 is the length of the data after the header. The header is 3 + 15 + 1 + 2 = 21
  // bytes, the length field 4 more, and 25 + 48 = 73. A byte in front of each name is its length,
  // such as 0x06 for "Height", and 0x02 marks an integer of one byte.
  const Bytes expected = Cat({{0xFF, 0x0A, 0x00},
                              Of("TRSSVGIMAGELIST"),
                              {0x00, 0x30, 0x10, 48, 0, 0, 0},
                              Of("TPF0\x0FTRSSVGImageList"),
                              {0x00, 0x06},
                              Of("Height"),
                              {0x02, 30, 0x05},
                              Of("Width"),
                              {0x02, 30, 0x05},
                              Of("Items"),
                              {0x0E, 0x00, 0x00, 0x00}});
  ASSERT_EQ(expected.size(), 73u);
  EXPECT_EQ(EncodeSvgImageList(list), expected);
  EXPECT_EQ(DecodeSvgImageList(expected, "empty"), list);
}

TEST(SvgImageListFile, EachTextTakesItsShortestForm) {
  struct Case {
    const char* what;
    std::string line;
    Bytes value;  // tag and data
  };
  const std::string longLine(300, 'a');
  // Outside ASCII the form with fewer data bytes is taken, and a tie goes to wide: "café" is 5
  // bytes in UTF-8 against 8, "é" is 2 against 2, and "日本" is 6 against 4. The count of a wide
  // text is in 16-bit units, so one character beyond the BMP counts 2. The 300 of the long string
  // is 0x012C, stored lowest byte first.
  const std::vector<Case> cases = {
      {"empty line: wide, count 0", "", {0x12, 0, 0, 0, 0}},
      {"ASCII: short string", "abc", {0x06, 3, 'a', 'b', 'c'}},
      {"ASCII over 255 bytes: long string", longLine, Cat({{0x0C, 0x2C, 0x01, 0, 0}, Of(longLine)})},
      {"accented Latin: UTF-8", "café", Cat({{0x14, 5, 0, 0, 0}, Of("café")})},
      {"one accented letter: wide", "é", {0x12, 1, 0, 0, 0, 0xE9, 0x00}},
      {"CJK: wide", "日本", {0x12, 2, 0, 0, 0, 0xE5, 0x65, 0x2C, 0x67}},
      {"beyond the BMP: a surrogate pair", "\xF0\x9F\x98\x80", {0x12, 2, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSvgImageList list;
    list.Items.push_back({"n", {c.line}});
    const Bytes file = EncodeSvgImageList(list);
    // 0x0D is the length of the name "Lines.Strings", 0x01 opens the list and 0x00 closes it. With
    // both ends in the pattern, the value must be the list's sole entry.
    const Bytes expectedLines = Cat({{0x0D}, Of("Lines.Strings"), {0x01}, c.value, {0x00}});
    EXPECT_NE(std::search(file.begin(), file.end(), expectedLines.begin(), expectedLines.end()), file.end());
    EXPECT_EQ(DecodeSvgImageList(file, "one line"), list);
  }
}

TEST(SvgImageListFile, WrittenListsReadBackAndRewriteByteForByte) {
  const TSvgImageList list = SampleList();
  const Bytes file = EncodeSvgImageList(list);
  // A list with items carries an empty "Bitmap"; an item without lines has no "Lines.Strings".
  EXPECT_NE(Find(file, "Bitmap"), file.size());
  const TSvgImageList read = DecodeSvgImageList(file, "sample");
  EXPECT_EQ(read, list);
  // Equal lists alone would not show a text written in another form, so the bytes are compared
  // too.
  EXPECT_EQ(EncodeSvgImageList(read), file);

  // The process number keeps test runs going on at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("tavra_svglist_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / kSvgImageListFileName;
  SaveSvgImageList(path, list);
  TSvgImageList loaded;
  LoadSvgImageList(path, loaded);
  EXPECT_EQ(loaded, list);

  // A damaged file is refused naming the file, and the list keeps its items.
  Bytes damaged = file;
  damaged[Find(damaged, "TPF0") + 3] = '1';
  SaveSvgImageList(path, {});
  {
    // Written directly, because SaveSvgImageList encodes a list and cannot produce a damaged file.
    // It is closed before the load so that no bytes are left in the buffer.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(damaged.data(), 1, damaged.size(), out);
    std::fclose(out);
  }
  try {
    LoadSvgImageList(path, loaded);
    ADD_FAILURE() << "damaged file accepted";
  } catch (const ETavraException& e) {
    EXPECT_NE(e.Detail().find(path.string()), std::string::npos) << e.Detail();
  }
  // The list still has the items of the good load above, so the failed one changed nothing, not
  // even in part.
  EXPECT_EQ(loaded, list);
  std::filesystem::remove_all(dir);
}

TEST(SvgImageListFile, ItemsAreKnownByTheirRootIdAndShowTheirTitle) {
  struct Case {
    const char* what;
    TSvgListItem item;
    const char* identifier;
    const char* displayName;
  };
  // The id has to stand on the root element, so the one on the inner "g" does not count. For the
  // shown name, the item's own name goes before the title and the default comes last. A drawing
  // cut off inside its first tag gives no id, although one can be read in the text.
  const std::vector<Case> cases = {
      {"id and title",
       {"", {"<svg id=\"fuel\" xmlns=\"http://www.w3.org/2000/svg\">", "<title>Fuel</title>", "</svg>"}},
       "fuel",
       "Fuel"},
      {"a name of its own", {"pump", {"<svg id=\"fuel\"><title>Fuel</title></svg>"}}, "fuel", "pump"},
      {"no id, no title", {"", {"<svg><g id=\"inner\"/></svg>"}}, "", kSvgItemDefaultDisplayName},
      {"not a drawing", {"", {"<svg id=\"cut\""}}, "", kSvgItemDefaultDisplayName},
      {"no text", {"", {}}, "", kSvgItemDefaultDisplayName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SvgItemIdentifier(c.item), c.identifier);
    EXPECT_EQ(SvgItemDisplayName(c.item), c.displayName);
    TSvgImageList list;
    list.Items = {c.item};
    // The fallback name goes into the file: after a round trip, the item carries it as its own
    // DisplayName.
    EXPECT_EQ(DecodeSvgImageList(EncodeSvgImageList(list), "named").Items[0].DisplayName, c.displayName);
  }
}

TEST(SvgImageListFile, SvgTextIsSplitIntoLinesAsAFileHoldsIt) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // A line break ends a line and does not start another, so "a\n" is one line and "a\n\n" is two,
  // the second empty. "\r\n" counts as one break, and a lone "\r" is a break as well.
  const std::vector<Case> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\n\n", {"a", ""}},
      {"\xEF\xBB\xBF<svg/>", {"<svg/>"}},  // the byte-order mark is dropped
      {"caf\xC3\xA9", {"caf\xC3\xA9"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SvgTextLines(c.text, "t"), c.lines) << c.text;
  // A lone 0xE9 is "é" in Latin-1 but not valid UTF-8, and such text is refused, not converted.
  EXPECT_THROW(SvgTextLines("caf\xE9", "t"), ETavraException);
}

TEST(SvgImageListFile, DamagedFilesAreRefusedWithTheirOffset) {
  const Bytes good = EncodeSvgImageList(SampleList());
  // Where the length field starts: 2 bytes of marker, 1 of type, 15 of name, 1 zero and 2 of flags
  // come before it.
  const std::size_t lengthAt = 21;
  const auto setLength = [&](Bytes& b, std::uint32_t n) {
    // The length is stored lowest byte first.
    for (int i = 0; i < 4; ++i) b[lengthAt + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
  };
  const auto edited = [&](auto edit) {
    Bytes b = good;
    edit(b);
    return b;
  };
  // The first line of the first item (a long short string) overwritten from its tag byte on.
  const std::size_t firstLine = Find(good, "Lines.Strings") + 13 + 1;
  const auto firstLineAs = [&](const Bytes& value) {
    return edited(
        [&](Bytes& b) { std::copy(value.begin(), value.end(), b.begin() + static_cast<std::ptrdiff_t>(firstLine)); });
  };
  struct Case {
    const char* what;
    Bytes bytes;
    const char* says;
  };
  // The edits hit single bytes found by name. The byte after "Height", at + 6, is the tag of its
  // value; after "Items" comes the collection tag at + 5 and the first item's list tag at + 6. The
  // cut at 12 falls inside the 15-letter name that starts at 3, so the refusal gives the end of
  // the data as its offset.
  const std::vector<Case> cases = {
      {"nothing at all", {}, "offset 0"},
      {"another resource marker", edited([](Bytes& b) { b[0] = 0xFE; }), "marker"},
      {"another resource type", edited([](Bytes& b) { b[1] = 11; }), "type"},
      {"a name without its end", Bytes(good.begin(), good.begin() + 12), "offset 12"},
      {"a length beyond the file", edited([&](Bytes& b) { setLength(b, 0xFFFFFFF0u); }), "offset 21"},
      {"another signature", edited([&](Bytes& b) { b[Find(b, "TPF0") + 3] = '1'; }), "signature"},
      {"another class", edited([&](Bytes& b) { b[Find(b, "TRSSVGImageList") + 2] = 'X'; }), "class"},
      {"an unknown property", edited([&](Bytes& b) { b[Find(b, "Height")] = 'h'; }), "unknown property"},
      {"a text for an integer", edited([&](Bytes& b) { b[Find(b, "Height") + 6] = 0x06; }), "not an integer"},
      {"an unknown item property", edited([&](Bytes& b) { b[Find(b, "DisplayName")] = 'd'; }), "unknown item"},
      {"a line count beyond the file", firstLineAs({0x12, 0xFF, 0xFF, 0xFF, 0x7F}), "beyond the data"},
      {"a lone surrogate", firstLineAs({0x12, 1, 0, 0, 0, 0x00, 0xDC}), "surrogate"},
      {"a UTF-8 text that is not UTF-8", firstLineAs({0x14, 2, 0, 0, 0, 0xC3, 0x28}), "not UTF-8"},
      {"a collection item without its list tag", edited([&](Bytes& b) { b[Find(b, "Items") + 6] = 0x02; }), "list tag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string refusal = RefusalOf(c.bytes);
    // Each refusal must name the file, give an offset and tell the reason, so that a case cannot
    // pass by being refused for something else.
    EXPECT_NE(refusal.find("list.bin"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("offset"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(c.says), std::string::npos) << refusal;
  }

  // Every cut of the file is refused, whether or not the length field was fixed to it.
  for (std::size_t size = 0; size < good.size(); ++size) {
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    ASSERT_NE(RefusalOf(cut), "accepted") << size;
    // Header and length field take 25 bytes, so from 26 on there is data to count. With the length
    // corrected, the length check passes and the reader itself has to notice that the data ends
    // early.
    if (size > 25) {
      setLength(cut, static_cast<std::uint32_t>(size - 25));
      ASSERT_NE(RefusalOf(cut), "accepted") << size;
    }
  }
}

TEST(SvgImageListFile, KeptFuzzInputsAreHandled) {
  const auto kept = tavra::test::KeptFuzzInputs();
  const auto found = kept.find("SvgImageList");
  ASSERT_NE(found, kept.end()) << "no kept inputs of fuzz_SvgImageList";
  EXPECT_GE(found->second.size(), tavra::test::kMinKeptInputsPerTarget);
  // The inputs kept for the other targets are fed in as well, as further bytes that are mostly no
  // list at all. Nothing is compared: the test passes when each call returns.
  for (const auto& [target, inputs] : kept) {
    for (const auto& input : inputs) {
      SCOPED_TRACE(input.name);
      tavra::fuzz::FuzzSvgImageList(input.bytes.data(), input.bytes.size());
    }
  }
}
