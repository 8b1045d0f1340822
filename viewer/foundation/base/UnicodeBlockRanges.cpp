/*
 * Sorts a code point or a UTF-16 text into one of 162 numbered ranges of the Basic Multilingual
 * Plane. The numbering is the row order of one constant table, which both functions rely on:
 * UnicodeBlockOf scans it and hands back the row number with the block's name, and
 * UnicodeBlockIndex calls that for the first unit of a text and narrows the answer to one byte.
 * Nothing here changes shared data at run time, so no order of calls is needed and several threads
 * may ask at once. A miss is reported through the empty name, because row number 0 is also a real
 * block.
 */
#include "viewer/foundation/base/UnicodeBlockRanges.h"

namespace tavra::viewer {

// A row's position is the index that UnicodeBlockOf returns, so a row put in or taken out in the
// middle renumbers every later block; the trailing numbers show the positions and have to move
// along. Both ends of a range are inclusive, as in 0x0400 to 0x04FF for row 8. The ranges leave
// three holes: 0x0870 to 0x089F, 0x1C90 to 0x1CBF and 0x2FE0 to 0x2FEF. With constinit the table
// is ready before any dynamic initialisation, so initialisers of other static objects can already
// read it.
constinit const std::array<TUnicodeBlockRange, kUnicodeBlockCount> kUnicodeBlockRanges = {{
    {0x0000, 0x007F, "Basic Latin", "Latin."},                                                   // 0
    {0x0080, 0x00FF, "Latin-1 Supplement", "Latin."},                                            // 1
    {0x0100, 0x017F, "Latin Extended-A", "Latin."},                                              // 2
    {0x0180, 0x024F, "Latin Extended-B", "Latin."},                                              // 3
    {0x0250, 0x02AF, "IPA Extensions", "Latin."},                                                // 4
    {0x02B0, 0x02FF, "Spacing Modifier Letters", "Latin."},                                      // 5
    {0x0300, 0x036F, "Combining Diacritical Marks", "Inherited"},                                // 6
    {0x0370, 0x03FF, "Greek and Coptic", "Greek."},                                              // 7
    {0x0400, 0x04FF, "Cyrillic", "Cyrillic."},                                                   // 8
    {0x0500, 0x052F, "Cyrillic Supplement", "Cyrillic."},                                        // 9
    {0x0530, 0x058F, "Armenian", "Armenian."},                                                   // 10
    {0x0590, 0x05FF, "Hebrew", "Hebrew."},                                                       // 11
    {0x0600, 0x06FF, "Arabic", "Arabic."},                                                       // 12
    {0x0700, 0x074F, "Syriac", "Syriac."},                                                       // 13
    {0x0750, 0x077F, "Arabic Supplement", "Arabic."},                                            // 14
    {0x0780, 0x07BF, "Thaana", "Thaana."},                                                       // 15
    {0x07C0, 0x07FF, "NKo", "Nko."},                                                             // 16
    {0x0800, 0x083F, "Samaritan", "Samaritan."},                                                 // 17
    {0x0840, 0x085F, "Mandaic", "Mandaic."},                                                     // 18
    {0x0860, 0x086F, "Syriac Supplement", "Syriac."},                                            // 19
    {0x08A0, 0x08FF, "Arabic Extended-A", "Arabic."},                                            // 20
    {0x0900, 0x097F, "Devanagari", "Devanagari."},                                               // 21
    {0x0980, 0x09FF, "Bengali", "Bengali."},                                                     // 22
    {0x0A00, 0x0A7F, "Gurmukhi", "Gurmukhi."},                                                   // 23
    {0x0A80, 0x0AFF, "Gujarati", "Gujarati."},                                                   // 24
    {0x0B00, 0x0B7F, "Oriya", "Oriya."},                                                         // 25
    {0x0B80, 0x0BFF, "Tamil", "Tamil."},                                                         // 26
    {0x0C00, 0x0C7F, "Telugu", "Telugu."},                                                       // 27
    {0x0C80, 0x0CFF, "Kannada", "Kannada."},                                                     // 28
    {0x0D00, 0x0D7F, "Malayalam", "Malayalam."},                                                 // 29
    {0x0D80, 0x0DFF, "Sinhala", "Sinhala."},                                                     // 30
    {0x0E00, 0x0E7F, "Thai", "Thai."},                                                           // 31
    {0x0E80, 0x0EFF, "Lao", "Lao."},                                                             // 32
    {0x0F00, 0x0FFF, "Tibetan", "Tibetan."},                                                     // 33
    {0x1000, 0x109F, "Myanmar", "Myanmar."},                                                     // 34
    {0x10A0, 0x10FF, "Georgian", "Georgian."},                                                   // 35
    {0x1100, 0x11FF, "Hangul Jamo", "Hangul."},                                                  // 36
    {0x1200, 0x137F, "Ethiopic", "Ethiopic."},                                                   // 37
    {0x1380, 0x139F, "Ethiopic Supplement", "Ethiopic."},                                        // 38
    {0x13A0, 0x13FF, "Cherokee", "Cherokee."},                                                   // 39
    {0x1400, 0x167F, "Unified Canadian Aboriginal Syllabics", "Canadian Aboriginal."},           // 40
    {0x1680, 0x169F, "Ogham", "Ogham."},                                                         // 41
    {0x16A0, 0x16FF, "Runic", "Runic."},                                                         // 42
    {0x1700, 0x171F, "Tagalog", "Tagalog."},                                                     // 43
    {0x1720, 0x173F, "Hanunoo", "Hanunoo."},                                                     // 44
    {0x1740, 0x175F, "Buhid", "Buhid."},                                                         // 45
    {0x1760, 0x177F, "Tagbanwa", "Tagbanwa."},                                                   // 46
    {0x1780, 0x17FF, "Khmer", "Khmer."},                                                         // 47
    {0x1800, 0x18AF, "Mongolian", "Mongolian."},                                                 // 48
    {0x18B0, 0x18FF, "Unified Canadian Aboriginal Syllabics Extended", "Canadian Aboriginal."},  // 49
    {0x1900, 0x194F, "Limbu", "Limbu."},                                                         // 50
    {0x1950, 0x197F, "Tai Le", "Tai Le."},                                                       // 51
    {0x1980, 0x19DF, "New Tai Lue", "New Tai Lue."},                                             // 52
    {0x19E0, 0x19FF, "Khmer Symbols", "Khmer."},                                                 // 53
    {0x1A00, 0x1A1F, "Buginese", "Buginese."},                                                   // 54
    {0x1A20, 0x1AAF, "Tai Tham", "Tai Tham."},                                                   // 55
    {0x1AB0, 0x1AFF, "Combining Diacritical Marks Extended", "Inherited"},                       // 56
    {0x1B00, 0x1B7F, "Balinese", "Balinese."},                                                   // 57
    {0x1B80, 0x1BBF, "Sundanese", "Sundanese."},                                                 // 58
    {0x1BC0, 0x1BFF, "Batak", "Batak."},                                                         // 59
    {0x1C00, 0x1C4F, "Lepcha", "Lepcha."},                                                       // 60
    {0x1C50, 0x1C7F, "Ol Chiki", "Ol Chiki."},                                                   // 61
    {0x1C80, 0x1C8F, "Cyrillic Extended-C", "Cyrillic."},                                        // 62
    {0x1CC0, 0x1CCF, "Sundanese Supplement", "Sundanese."},                                      // 63
    {0x1CD0, 0x1CFF, "Vedic Extensions", "Common"},                                              // 64
    {0x1D00, 0x1D7F, "Phonetic Extensions", "Latin."},                                           // 65
    {0x1D80, 0x1DBF, "Phonetic Extensions Supplement", "Latin."},                                // 66
    {0x1DC0, 0x1DFF, "Combining Diacritical Marks Supplement", "Inherited"},                     // 67
    {0x1E00, 0x1EFF, "Latin Extended Additional", "Latin."},                                     // 68
    {0x1F00, 0x1FFF, "Greek Extended", "Greek."},                                                // 69
    {0x2000, 0x206F, "General Punctuation", "Common"},                                           // 70
    {0x2070, 0x209F, "Superscripts and Subscripts", "Latin."},                                   // 71
    {0x20A0, 0x20CF, "Currency Symbols", "Common"},                                              // 72
    {0x20D0, 0x20FF, "Combining Diacritical Marks for Symbols", "Inherited"},                    // 73
    {0x2100, 0x214F, "Letterlike Symbols", "Latin."},                                            // 74
    {0x2150, 0x218F, "Number Forms", "Latin."},                                                  // 75
    {0x2190, 0x21FF, "Arrows", "Common"},                                                        // 76
    {0x2200, 0x22FF, "Mathematical Operators", "Common"},                                        // 77
    {0x2300, 0x23FF, "Miscellaneous Technical", "Common"},                                       // 78
    {0x2400, 0x243F, "Control Pictures", "Common"},                                              // 79
    {0x2440, 0x245F, "Optical Character Recognition", "Common"},                                 // 80
    {0x2460, 0x24FF, "Enclosed Alphanumerics", "Common"},                                        // 81
    {0x2500, 0x257F, "Box Drawing", "Common"},                                                   // 82
    {0x2580, 0x259F, "Block Elements", "Common"},                                                // 83
    {0x25A0, 0x25FF, "Geometric Shapes", "Common."},                                             // 84
    {0x2600, 0x26FF, "Miscellaneous Symbols", "Common"},                                         // 85
    {0x2700, 0x27BF, "Dingbats", "Common"},                                                      // 86
    {0x27C0, 0x27EF, "Miscellaneous Mathematical Symbols-A", "Common"},                          // 87
    {0x27F0, 0x27FF, "Supplemental Arrows-A", "Common"},                                         // 88
    {0x2800, 0x28FF, "Braille Patterns", "Braille"},                                             // 89
    {0x2900, 0x297F, "Supplemental Arrows-B", "Common"},                                         // 90
    {0x2980, 0x29FF, "Miscellaneous Mathematical Symbols-B", "Common"},                          // 91
    {0x2A00, 0x2AFF, "Supplemental Mathematical Operators", "Common"},                           // 92
    {0x2B00, 0x2BFF, "Miscellaneous Symbols and Arrows", "Common"},                              // 93
    {0x2C00, 0x2C5F, "Glagolitic", "Glagolitic."},                                               // 94
    {0x2C60, 0x2C7F, "Latin Extended-C", "Latin."},                                              // 95
    {0x2C80, 0x2CFF, "Coptic", "Coptic."},                                                       // 96
    {0x2D00, 0x2D2F, "Georgian Supplement", "Georgian."},                                        // 97
    {0x2D30, 0x2D7F, "Tifinagh", "Tifinagh."},                                                   // 98
    {0x2D80, 0x2DDF, "Ethiopic Extended", "Ethiopic."},                                          // 99
    {0x2DE0, 0x2DFF, "Cyrillic Extended-A", "Cyrillic."},                                        // 100
    {0x2E00, 0x2E7F, "Supplemental Punctuation", "Common"},                                      // 101
    {0x2E80, 0x2EFF, "CJK Radicals Supplement", "Han."},                                         // 102
    {0x2F00, 0x2FDF, "Kangxi Radicals", "Han."},                                                 // 103
    {0x2FF0, 0x2FFF, "Ideographic Description Characters", "Common"},                            // 104
    {0x3000, 0x303F, "CJK Symbols and Punctuation", "Han."},                                     // 105
    {0x3040, 0x309F, "Hiragana", "Hiragana."},                                                   // 106
    {0x30A0, 0x30FF, "Katakana", "Katakana."},                                                   // 107
    {0x3100, 0x312F, "Bopomofo", "Bopomofo."},                                                   // 108
    {0x3130, 0x318F, "Hangul Compatibility Jamo", "Hangul."},                                    // 109
    {0x3190, 0x319F, "Kanbun", "Common"},                                                        // 110
    {0x31A0, 0x31BF, "Bopomofo Extended", "Bopomofo."},                                          // 111
    {0x31C0, 0x31EF, "CJK Strokes", "Common"},                                                   // 112
    {0x31F0, 0x31FF, "Katakana Phonetic Extensions", "Katakana."},                               // 113
    {0x3200, 0x32FF, "Enclosed CJK Letters and Months", "Hangul."},                              // 114
    {0x3300, 0x33FF, "CJK Compatibility", "Katakana."},                                          // 115
    {0x3400, 0x4DBF, "CJK Unified Ideographs Extension A", "Han."},                              // 116
    {0x4DC0, 0x4DFF, "Yijing Hexagram Symbols", "Common"},                                       // 117
    {0x4E00, 0x9FFF, "CJK Unified Ideographs", "Han."},                                          // 118
    {0xA000, 0xA48F, "Yi Syllables", "Yi."},                                                     // 119
    {0xA490, 0xA4CF, "Yi Radicals", "Yi."},                                                      // 120
    {0xA4D0, 0xA4FF, "Lisu", "Lisu."},                                                           // 121
    {0xA500, 0xA63F, "Vai", "Vai."},                                                             // 122
    {0xA640, 0xA69F, "Cyrillic Extended-B", "Cyrillic."},                                        // 123
    {0xA6A0, 0xA6FF, "Bamum", "Bamum."},                                                         // 124
    {0xA700, 0xA71F, "Modifier Tone Letters", "Common"},                                         // 125
    {0xA720, 0xA7FF, "Latin Extended-D", "Latin."},                                              // 126
    {0xA800, 0xA82F, "Syloti Nagri", "Syloti Nagri."},                                           // 127
    {0xA830, 0xA83F, "Common Indic Number Forms", "Common"},                                     // 128
    {0xA840, 0xA87F, "Phags-pa", "Phags Pa."},                                                   // 129
    {0xA880, 0xA8DF, "Saurashtra", "Saurashtra."},                                               // 130
    {0xA8E0, 0xA8FF, "Devanagari Extended", "Devanagari."},                                      // 131
    {0xA900, 0xA92F, "Kayah Li", "Kayah Li."},                                                   // 132
    {0xA930, 0xA95F, "Rejang", "Rejang."},                                                       // 133
    {0xA960, 0xA97F, "Hangul Jamo Extended-A", "Hangul."},                                       // 134
    {0xA980, 0xA9DF, "Javanese", "Javanese."},                                                   // 135
    {0xA9E0, 0xA9FF, "Myanmar Extended-B", "Myanmar."},                                          // 136
    {0xAA00, 0xAA5F, "Cham", "Cham."},                                                           // 137
    {0xAA60, 0xAA7F, "Myanmar Extended-A", "Myanmar."},                                          // 138
    {0xAA80, 0xAADF, "Tai Viet", "Tai Viet."},                                                   // 139
    {0xAAE0, 0xAAFF, "Meetei Mayek Extensions", "Meetei Mayek."},                                // 140
    {0xAB00, 0xAB2F, "Ethiopic Extended-A", "Ethiopic."},                                        // 141
    {0xAB30, 0xAB6F, "Latin Extended-E", "Latin."},                                              // 142
    {0xAB70, 0xABBF, "Cherokee Supplement", "Cherokee."},                                        // 143
    {0xABC0, 0xABFF, "Meetei Mayek", "Meetei Mayek."},                                           // 144
    {0xAC00, 0xD7AF, "Hangul Syllables", "Hangul."},                                             // 145
    {0xD7B0, 0xD7FF, "Hangul Jamo Extended-B", "Hangul."},                                       // 146
    {0xD800, 0xDB7F, "High Surrogates", "Unknown"},                                              // 147
    {0xDB80, 0xDBFF, "High Private Use Surrogates", "Unknown"},                                  // 148
    {0xDC00, 0xDFFF, "Low Surrogates", "Unknown"},                                               // 149
    {0xE000, 0xF8FF, "Private Use Area", "Unknown"},                                             // 150
    {0xF900, 0xFAFF, "CJK Compatibility Ideographs", "Han."},                                    // 151
    {0xFB00, 0xFB4F, "Alphabetic Presentation Forms", "Hebrew."},                                // 152
    {0xFB50, 0xFDFF, "Arabic Presentation Forms-A", "Arabic."},                                  // 153
    {0xFE00, 0xFE0F, "Variation Selectors", "Inherited"},                                        // 154
    {0xFE10, 0xFE1F, "Vertical Forms", "Common"},                                                // 155
    {0xFE20, 0xFE2F, "Combining Half Marks", "Cyrillic."},                                       // 156
    {0xFE30, 0xFE4F, "CJK Compatibility Forms", "Common"},                                       // 157
    {0xFE50, 0xFE6F, "Small Form Variants", "Common"},                                           // 158
    {0xFE70, 0xFEFF, "Arabic Presentation Forms-B", "Arabic."},                                  // 159
    {0xFF00, 0xFFEF, "Halfwidth and Fullwidth Forms", "Latin."},                                 // 160
    {0xFFF0, 0xFFFF, "Specials", "Common"},                                                      // 161
}};

// Goes through the table from the top and stops at the first row that holds the code point. Since
// the ranges do not overlap, at most one row can match; the order of the rows affects the number
// returned but not which block is found. Both outputs are written on every normal return, so what
// the caller had in them is lost even on a miss. For example, 0x0416 gives 8 and "Cyrillic",
// 0x4E2D gives 118 and "CJK Unified Ideographs", and 0x0870 gives 0 and an empty name.
void UnicodeBlockOf(std::uint32_t codePoint, std::int32_t& index, std::string& name) {
  // The cost grows with the row number: an ASCII letter ends the scan at once, 0x4E00 takes 119
  // rows, and a code point in no block visits all 162. The bound is also the declared size of the
  // array, so the loop cannot run past its end. A list with fewer rows than the count would still
  // compile and leave default rows, 0 to 0 with empty texts, at the end.
  for (std::int32_t i = 0; i < kUnicodeBlockCount; ++i) {
    // The cast only changes the signedness for the array's subscript; i starts at 0 and grows, so
    // it is never negative. The row is bound by reference, and nothing is copied unless it
    // matches.
    const TUnicodeBlockRange& block = kUnicodeBlockRanges[static_cast<std::size_t>(i)];
    // Both ends belong to the block: 0x007F still falls in row 0 and 0x0080 opens row 1. The
    // 16-bit limits are widened for the comparison while the code point keeps its 32 bits. A value
    // beyond the plane such as 0x1F600 therefore exceeds every StopCode and matches nothing,
    // instead of being cut down to 0xF600 and landing in the Private Use Area.
    if (codePoint >= block.StartCode && codePoint <= block.StopCode) {
      // The number is stored ahead of the name. Should the copy of the name run out of memory, the
      // exception leaves index already changed while name keeps its old contents.
      index = i;
      // The characters are copied into the caller's string, so the result does not point into the
      // table. Longer names, such as the one in row 49, may need heap memory, and the function can
      // then throw std::bad_alloc. A caller that asks repeatedly with the same string can reuse
      // its capacity.
      name = block.BlockName;
      // Leaving here skips the two statements after the loop, which would overwrite the match with
      // the answer for no block.
      return;
    }
  }
  // Reached by code points in the holes of the table and by all those above 0xFFFF. The 0 is a
  // valid subscript, yet it is also the number of Basic Latin, so the index alone cannot tell a
  // miss from an ASCII letter.
  index = 0;
  // The empty name is the mark of a miss, and UnicodeBlockIndex tests for it. This works because
  // every row has a name that is not empty; a row added without one would be found and still be
  // taken for no block. Clearing also removes a name left over from an earlier call with the same
  // string.
  name.clear();
}

// Judges the text by its first unit alone; the rest has no influence. A label that opens with a
// digit, a space or a bracket from ASCII counts as Basic Latin whatever script follows, so "7" and
// then Cyrillic letters gives 0. The unit is not joined with the one after it, so a character
// beyond the plane is classed by its high surrogate: 0x1F600 is stored as D83D DE00 and gives 147,
// the row of the High Surrogates.
std::uint8_t UnicodeBlockIndex(std::u16string_view text) {
  // This test has to come first, since front() on an empty view is undefined. An empty text gets
  // the same value as a first unit that lies in a hole of the table, so the result does not tell
  // these two cases apart.
  if (text.empty()) return kNoUnicodeBlock;
  // The start value is never used, because UnicodeBlockOf sets index on each normal return.
  std::int32_t index = 0;
  // The name is fetched only to learn whether there was a match and is dropped on return, so each
  // call with a text pays for a string copy.
  std::string name;
  // A char16_t is unsigned and widens to the 32-bit parameter without change, so units from 0x8000
  // up keep their value: 0xAC00 reaches row 145.
  UnicodeBlockOf(text.front(), index, name);
  // The name decides and not the index, as 0 comes back both for a miss and for a match in row 0:
  // "A" leaves "Basic Latin" in name and returns 0. The cast loses nothing, since the highest row
  // number is 161 and a byte holds up to 255; a table of more than 256 rows would need a wider
  // return type.
  return name.empty() ? kNoUnicodeBlock : static_cast<std::uint8_t>(index);
}

}  // namespace tavra::viewer
