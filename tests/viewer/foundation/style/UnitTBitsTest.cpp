/*
 * Checks how a 64-bit code or a comma-separated list of run lengths becomes a repeating row of
 * painted and unpainted bits, and how that row is read, resized and shared. NewPatternBits hands
 * over a pattern that the caller deletes, whereas GetPatternBits returns pointers into a list kept
 * for the process, which FreePatternBitsList empties.
 */
#include "viewer/foundation/style/UnitTBits.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {
namespace {

// Reads with GetBit, which does not wrap, so the text has exactly Size() characters and is empty
// for an empty pattern.
std::string Bits(const TPatternBits& p) {
  std::string s;
  for (std::int32_t i = 0; i < p.Size(); ++i) s += p.GetBit(i) ? '1' : '0';
  return s;
}

struct CodeCase {
  std::uint64_t code;
  std::string bits;
  int dashlen;
};

TEST(PatternBits, CodesBecomeRunsFromTheHighByteDown) {
  // Each byte is a run length, alternately painted and unpainted: 771 is 0x0303, three bits on and
  // three off. Dashlen keeps the total modulo 256, so 255 + 255 = 510 is stored as 254.
  const std::vector<CodeCase> cases = {
      {771, "111000", 6},
      {0x0A05000000000000ull, "111111111100000", 15},
      {0x0300000000000002ull, "11100", 5},  // zero bytes between runs do not switch
      {0x0000000000000004ull, "1111", 4},   // the first non-zero byte is painted even when last
      {0x0102030000000000ull, "100111", 6},
      {0, "", 0},
      {0xFFFF000000000000ull, std::string(255, '1') + std::string(255, '0'), (255 + 255) % 256},
  };
  for (const CodeCase& c : cases) {
    std::unique_ptr<TPatternBits> p(NewPatternBits(c.code));
    EXPECT_EQ(Bits(*p), c.bits) << std::hex << c.code;
    EXPECT_EQ(p->Dashlen, c.dashlen) << std::hex << c.code;
    EXPECT_EQ(p->Code, c.code);
  }
}

TEST(PatternBits, PatternReadsWrapBothWays) {
  std::unique_ptr<TPatternBits> p(NewPatternBits(771));
  // The pattern is 111000, six bits long: 7 wraps to bit 1, -1 to bit 5 and -6 to bit 0.
  EXPECT_TRUE(p->PatternGetBit(7));
  EXPECT_FALSE(p->PatternGetBit(-1));
  EXPECT_TRUE(p->PatternGetBit(-6));
  EXPECT_FALSE(p->PatternGetBit(5));
  // Counts the painted bits from the given one to the end of its run; an unpainted bit gives 0.
  EXPECT_EQ(p->LongDotPatternGetBit(0), 3);
  EXPECT_EQ(p->LongDotPatternGetBit(1), 2);
  EXPECT_EQ(p->LongDotPatternGetBit(4), 0);
  EXPECT_EQ(p->OpenBit(), 3);

  // 2 unpainted at the end, 1 painted at the start: a painted run wraps round.
  TPatternBits q;
  q.GetPattern("1,2,3");
  EXPECT_EQ(Bits(q), "100111");
  // Bits 3, 4, 5 and then 0 are painted, and bit 1 ends the run.
  EXPECT_EQ(q.LongDotPatternGetBit(3), 4);

  std::unique_ptr<TPatternBits> full(NewPatternBits(0x09));
  // With nine painted bits there is no gap to stop at, so the count ends at the size instead of
  // going round again.
  EXPECT_EQ(full->LongDotPatternGetBit(5), full->Size());
  EXPECT_EQ(full->OpenBit(), full->Size());

  TPatternBits empty;
  EXPECT_FALSE(empty.PatternGetBit(3));
  EXPECT_EQ(empty.LongDotPatternGetBit(3), 0);
  EXPECT_EQ(empty.OpenBit(), 0);
}

TEST(PatternBits, SizeAndBitWritesGrowAndClear) {
  TPatternBits p;
  p.SetBit(40, true);
  EXPECT_EQ(p.Size(), 41);
  EXPECT_TRUE(p.GetBit(40));
  EXPECT_FALSE(p.GetBit(39));
  EXPECT_FALSE(p.GetBit(41));
  p.SetSize(33);
  p.SetBit(32, true);
  p.SetSize(40);  // shrinking dropped bit 40 for good; 32 was kept
  EXPECT_TRUE(p.GetBit(32));
  EXPECT_EQ(Bits(p).find('1', 33), std::string::npos);
  p.SetSize(0);
  EXPECT_EQ(p.Size(), 0);
  EXPECT_THROW(p.SetBit(-1, true), ETavraException);
}

TEST(PatternBits, ListsOfRunLengths) {
  TPatternBits p;
  p.GetPattern("2, 1,4");
  EXPECT_EQ(Bits(p), "1101111");
  // Each call replaces the earlier bits, so nothing of 1101111 remains.
  p.GetPattern("1,1,1,1,1,1,1,1,1,1,5,5");  // only the first ten runs count
  EXPECT_EQ(Bits(p), "1010101010");
  for (const char* bad : {"", "2,x", "2,-1", "2,,3", "99999999999"}) {
    EXPECT_THROW(p.GetPattern(bad), ETavraException) << bad;
  }
}

TEST(PatternBits, SharedPatternsOnePerCode) {
  // The list outlives a single test; without this, patterns requested earlier could upset the
  // count of two below.
  FreePatternBitsList();
  TPatternBits* a = GetPatternBits(0x0A05000000000000ull);
  TPatternBits* b = GetPatternBits(771);
  EXPECT_EQ(GetPatternBits(0x0A05000000000000ull), a);
  EXPECT_NE(a, b);
  // Asking for the first code twice added one entry, and the entries stand in the order of their
  // first request.
  const auto list = PatternBitsList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], a);
  EXPECT_EQ(list[1], b);
  FreePatternBitsList();
  EXPECT_TRUE(PatternBitsList().empty());
}

}  // namespace
}  // namespace tavra::viewer
