#include <gtest/gtest.h>

#include "viewer/render/text/TypeText.h"
#include "viewer/render/text/UnitICUShape.h"

using namespace tavra::viewer;

namespace {

TEST(UnicodeBlocks, TableIsAscendingWithoutOverlapAndLookupsFindTheirBlock) {
  for (std::size_t i = 1; i < UnicodeBlocks.size(); ++i) {
    EXPECT_LT(UnicodeBlocks[i - 1].StopCode, UnicodeBlocks[i].StartCode) << i;
    EXPECT_LE(UnicodeBlocks[i].StartCode, UnicodeBlocks[i].StopCode) << i;
  }
  struct Case {
    std::uint32_t codePoint;
    std::int32_t index;
    const char* name;
  };
  const Case cases[] = {{0x0041, 0, "Basic Latin"},
                        {0x0627, 12, "Arabic"},
                        {0x0870, 0, ""},
                        {0xFFFF, 161, "Specials"},
                        {0x279B, 86, "Dingbats"},
                        {0xFE8E, 159, "Arabic Presentation Forms-B"},
                        {0x10000, 0, ""}};
  for (const Case& c : cases) {
    std::int32_t index = -1;
    std::string name = "x";
    UnicodeBlockOf(c.codePoint, index, name);
    EXPECT_EQ(index, c.index) << std::hex << c.codePoint;
    EXPECT_EQ(name, c.name) << std::hex << c.codePoint;
  }
  EXPECT_EQ(UnicodeBlockIndex(u"\u041C\u043E\u0441\u043A\u0432\u0430"), 8);
  EXPECT_EQ(UnicodeBlockIndex(u"\u0870abc"), kNoUnicodeBlock);
  EXPECT_EQ(UnicodeBlockIndex(u""), kNoUnicodeBlock);
  EXPECT_EQ(UnicodeBlockIndex(u"Paris"), 0);
}

TEST(LangPays, HoldsTheEightySixLanguagesInOrder) {
  EXPECT_STREQ(LangPays[0].lang, "name");
  EXPECT_STREQ(LangPays[0].Pays, "Default name");
  EXPECT_STREQ(LangPays[kDefaultLabelLanguage1].lang, "name:fr");
  EXPECT_STREQ(LangPays[kDefaultLabelLanguage2].lang, "name:en");
  EXPECT_STREQ(LangPays[85].lang, "name:mt");
  EXPECT_STREQ(LangPays[85].Pays, "mt Maltese");
}

bool IsArabicPresentationForm(char16_t c) {
  return (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}
bool IsArabicLetter(char16_t c) {
  return c >= 0x0600 && c <= 0x06FF;
}

TEST(ShapeBidiText, LatinAndEmptyTextsStayAsTheyAre) {
  EXPECT_EQ(ShapeText(u"Rue de la Paix (Nord)"), u"Rue de la Paix (Nord)");
  EXPECT_EQ(ShapeText(u""), u"");
}

// An Arabic phrase with a Latin word in parentheses: the phrase comes out
// reversed, the brackets mirrored (so "(abc)" reads left to right) and every
// Arabic letter in a contextual presentation form.
TEST(ShapeBidiText, ArabicPhraseIsReversedMirroredAndShaped) {
  const std::u16string first = u"\u0628\u064A\u062A";   // beh yeh teh
  const std::u16string second = u"\u0643\u062A\u0628";  // kaf teh beh
  const std::u16string logical = first + u" (abc) " + second;
  const std::u16string visual = ShapeText(logical);
  ASSERT_EQ(visual.size(), logical.size());
  EXPECT_NE(visual.find(u"(abc)"), std::u16string::npos);
  for (char16_t c : visual) EXPECT_FALSE(IsArabicLetter(c)) << std::hex << static_cast<int>(c);
  // The last letter of the phrase comes first: beh in its final form.
  EXPECT_TRUE(IsArabicPresentationForm(visual.front()));
  EXPECT_EQ(visual.front(), u'\uFE90');
  // The first letter of the phrase comes last: beh in its initial form.
  EXPECT_EQ(visual.back(), u'\uFE91');
}

TEST(ShapeBidiText, LeftToRightParagraphKeepsLatinFirst) {
  const std::u16string visual = ShapeText(u"Gare \u0628\u064A\u062A");
  ASSERT_EQ(visual.size(), 8u);
  EXPECT_EQ(visual.substr(0, 5), u"Gare ");
  for (std::size_t i = 5; i < visual.size(); ++i) EXPECT_TRUE(IsArabicPresentationForm(visual[i]));
}

}  // namespace
