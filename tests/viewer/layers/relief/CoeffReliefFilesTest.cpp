// Relief coefficient files: records come back byte for byte (reserved bytes
// included), damaged files are refused naming the file, the switch file is
// made from its defaults when missing, and the start data's coefficients
// follow their formula. Saving the three files replaces them only once all
// three are written: a file that cannot be written leaves the old ones.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/Extended80.h"
#include "platform/PosixFile.h"
#include "support/TestFolders.h"
#include "viewer/layers/relief/CoeffReliefFiles.h"

namespace tavra::viewer {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> FileBytes(const fs::path& file) {
  return platform::ReadRegularFile(file);
}

// The stream is a temporary, so it closes at the end of the statement and the bytes can be read
// back as soon as this returns. Opening it also empties a file that already exists, which later
// tests use to overwrite the switch file.
void WriteBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A valid file's bytes with every byte but the scale factors and shifts random.
std::vector<std::uint8_t> RandomCoeffFile(std::uint32_t seed) {
  // The seed fixes the whole byte sequence, so a second call with the same seed can stand in for a
  // saved copy; the save test compares a file with a fresh RandomCoeffFile(12).
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(kCoeffReliefFileSize);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  for (std::size_t n = 0; n < static_cast<std::size_t>(kCoeffReliefZooms); ++n) {
    std::uint8_t* record = bytes.data() + n * kCoeffReliefRecordSize;
    // Each quarter takes 8 bytes and starts with its shift. The remainder keeps it in 0 .. 15,
    // because the reader refuses 16 and above.
    for (std::size_t p = 0; p < 4; ++p) record[p * 8] %= 16;
    // Random bytes here could form a NaN, a negative or a zero scale, which the reader refuses.
    // The factor is 1 for zoom 3 and 2 for zoom 10 (n = 7), so the scales stay positive and
    // finite, and past the first record they differ from the nominal ones.
    const auto scale = platform::ExtendedToBytes(CoeffReliefZoomScale(static_cast<int>(n) + 3) * (1 + n / 7.0L));
    std::copy(scale.begin(), scale.end(), record + 32);
  }
  return bytes;
}

// The table of a file's bytes, through the reader.
TCoeffReliefTable ReadCoeffReliefFileBytes(const fs::path& dir, const std::vector<std::uint8_t>& bytes) {
  // The reader takes only a path, so the bytes pass through a scratch file. It is removed again so
  // that the caller's folder holds just the files under test.
  WriteBytes(dir / "scratch.bin", bytes);
  TCoeffReliefTable table = ReadCoeffReliefFile(dir / "scratch.bin");
  fs::remove(dir / "scratch.bin");
  return table;
}

TEST(CoeffReliefFiles, RecordsComeBackByteForByte) {
  const fs::path dir = testing::FreshTestFolder("coeff");
  const auto original = RandomCoeffFile(5);
  WriteBytes(dir / "in.bin", original);
  const TCoeffReliefTable table = ReadCoeffReliefFile(dir / "in.bin");
  WriteCoeffReliefFile(dir / "out.bin", table);
  EXPECT_EQ(FileBytes(dir / "out.bin"), original);
  EXPECT_FALSE(fs::exists(dir / "out.bin.tmp"));

  // Field layout of one record.
  std::vector<std::uint8_t> record(kCoeffReliefRecordSize, 0);
  // Quarter 1 starts at byte 8. Its fields sit at +0 shift, +1 multiplier, +2 grille, +4 and +5
  // gain, +6 sharpen. The values all differ, so a field read from another's place shows up.
  record[8] = 3;      // quarter 1: shift
  record[9] = 200;    // CoeffMult
  record[10] = 2;     // GrilleRelief
  record[12] = 0xC4;  // gain 2500 = 0x09C4, little-endian
  record[13] = 0x09;
  record[14] = 1;  // sharpen
  const auto scale = platform::ExtendedToBytes(0.5L);
  std::copy(scale.begin(), scale.end(), record.begin() + 32);
  record[42] = 137;
  record[43] = 38;
  // Ombre is one signed byte: 0xEC is 236, and 236 - 256 = -20.
  record[45] = 0xEC;  // Ombre -20
  record[47] = 9;     // reserved
  const TCoeffRelief r =
      DecodeCoeffRelief(std::span<const std::uint8_t, kCoeffReliefRecordSize>(record.data(), 48), "r");
  EXPECT_EQ(r.Parts[1].Shift, 3);
  EXPECT_EQ(r.Parts[1].CoeffMult, 200);
  EXPECT_EQ(r.Parts[1].GrilleRelief, 2);
  EXPECT_EQ(r.Parts[1].GainHundredths, 2500);
  EXPECT_EQ(r.Parts[1].Sharpen, 1);
  EXPECT_EQ(r.ScaleFactor, 0.5L);
  EXPECT_EQ(r.Decalij, 137);
  EXPECT_EQ(r.EcartZ, 38);
  EXPECT_EQ(r.Ombre, -20);
  EXPECT_EQ(r.Reserved46[1], 9);
}

TEST(CoeffReliefFiles, DamagedFilesAreRefusedNamingTheFile) {
  const fs::path dir = testing::FreshTestFolder("coeff-bad");
  struct Case {
    const char* name;
    // This field also picks the kind of damage. Without `truncate`, a nonzero offset gets the byte
    // 16, while 0 means the scale factor is replaced by `scale`; byte 0 itself therefore cannot be
    // a case.
    std::size_t at;  // byte changed, or the new size when `truncate`
    long double scale;
    bool truncate;
    const char* message;
  };
  // NaN needs a case of its own: it compares false with everything, so a check for `scale <= 0`
  // alone would let it through.
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double inf = std::numeric_limits<long double>::infinity();
  // The full size is 18 records of 48 bytes, 864, so 863 is one byte short. Offset 2 * 48 + 3 * 8
  // = 120 is the shift of quarter 3 in the third record, which is zoom 5 because records start at
  // zoom 3.
  const Case cases[] = {
      {"short", 863, 0, true, "863 bytes, 864 expected"},
      {"empty", 0, 0, true, "0 bytes"},
      {"shift 16 in zoom 5", 2 * 48 + 3 * 8, 0, false, "zoom 5: quarter 3 has a shift of 16"},
      {"zero scale", 0, 0.0L, false, "not a finite positive"},
      {"negative scale", 0, -1.0L, false, "not a finite positive"},
      {"NaN scale", 0, nan, false, "not a finite positive"},
      {"infinite scale", 0, inf, false, "not a finite positive"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Every case starts from a fresh valid file, so the damage made below is the only reason to
    // refuse it.
    auto bytes = RandomCoeffFile(1);
    if (test.truncate) {
      bytes.resize(test.at);
    } else if (test.at != 0) {
      bytes[test.at] = 16;
    } else {
      const auto scale = platform::ExtendedToBytes(test.scale);
      // Record 17 is the last one, zoom 20, so the reader has to check scales right to the end of
      // the table.
      std::copy(scale.begin(), scale.end(), bytes.begin() + 17 * 48 + 32);
    }
    WriteBytes(dir / "c.bin", bytes);
    try {
      ReadCoeffReliefFile(dir / "c.bin");
      ADD_FAILURE() << "accepted";
    } catch (const TavraError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("c.bin"), std::string::npos) << what;
      EXPECT_NE(what.find(test.message), std::string::npos) << what;
    }
  }
  EXPECT_THROW(ReadCoeffReliefFile(dir / "missing.bin"), TavraError);
}

TEST(CoeffReliefFiles, LoadWritesTheMissingSwitchFileFromItsDefaults) {
  const fs::path dir = testing::FreshTestFolder("coeff-load");
  WriteCoeffReliefFile(dir / "SPHERICCOEFFRELIEFNEW.BIN", MakeDefaultCoeffRelief());  // names match in any case
  WriteCoeffReliefFile(dir / kMercatorCoeffReliefFile, MakeDefaultCoeffRelief());
  const TCoeffReliefSet set = LoadCoeffRelief(dir);
  const auto switches = FileBytes(dir / kStrengthSharpenFile);
  ASSERT_EQ(switches.size(), kStrengthSharpenSize);
  for (std::size_t k = 0; k < switches.size(); ++k)
    EXPECT_EQ(switches[k], k + 6 >= 30 ? 1 : 0) << "half-zoom " << k + 6;
  // Entry k stands for half-zoom k + 6, so the ones fill entries 24 to 34, eleven in all.
  EXPECT_EQ(std::count(switches.begin(), switches.end(), 1), 11);
  EXPECT_EQ(set.StrengthSharpen[34], 1);
  EXPECT_EQ(set.Spheric[0].ScaleFactor, CoeffReliefZoomScale(3));

  // An existing switch file is read as it is; a short one is refused.
  WriteBytes(dir / kStrengthSharpenFile, std::vector<std::uint8_t>(35, 0));
  // The default for the last entry is 1, so reading 0 shows that the file was used and not
  // replaced by the defaults.
  EXPECT_EQ(LoadCoeffRelief(dir).StrengthSharpen[34], 0);
  WriteBytes(dir / kStrengthSharpenFile, std::vector<std::uint8_t>(34, 0));
  EXPECT_THROW(LoadCoeffRelief(dir), TavraError);
  fs::remove(dir / kMercatorCoeffReliefFile);
  EXPECT_THROW(LoadCoeffRelief(dir), TavraError);
}

TEST(CoeffReliefFiles, SaveWritesAllThreeFilesOrNone) {
  const fs::path dir = testing::FreshTestFolder("coeff-save");
  TCoeffReliefSet set;
  set.Spheric = ReadCoeffReliefFileBytes(dir, RandomCoeffFile(11));
  set.Mercator = ReadCoeffReliefFileBytes(dir, RandomCoeffFile(12));
  set.StrengthSharpen = DefaultStrengthSharpen();
  // Half-zoom 9 is off by default, so this value survives the round trip only if the switches are
  // really written and read.
  set.StrengthSharpen[3] = 1;
  // An existing file keeps its name whatever its case.
  WriteBytes(dir / "mercatorcoeffreliefnew.bin", std::vector<std::uint8_t>(kCoeffReliefFileSize, 0));
  SaveCoeffRelief(dir, set);
  EXPECT_EQ(FileBytes(dir / kSphericCoeffReliefFile), EncodeCoeffReliefTable(set.Spheric));
  EXPECT_EQ(FileBytes(dir / "mercatorcoeffreliefnew.bin"), RandomCoeffFile(12));
  // The save went into the lower-case file and made no second one under the constant's spelling.
  // This check presumes a file system that tells case apart.
  EXPECT_FALSE(fs::exists(dir / kMercatorCoeffReliefFile));
  EXPECT_EQ(FileBytes(dir / kStrengthSharpenFile),
            std::vector<std::uint8_t>(set.StrengthSharpen.begin(), set.StrengthSharpen.end()));
  const TCoeffReliefSet back = LoadCoeffRelief(dir);
  EXPECT_EQ(EncodeCoeffReliefTable(back.Spheric), EncodeCoeffReliefTable(set.Spheric));
  EXPECT_EQ(back.StrengthSharpen, set.StrengthSharpen);

  // The third file cannot be written (a folder stands at its name): the first two stay as they were.
  fs::remove(dir / kStrengthSharpenFile);
  // The file had to go first, since a folder cannot be created over it.
  fs::create_directory(dir / kStrengthSharpenFile);
  const auto spheric = FileBytes(dir / kSphericCoeffReliefFile);
  const auto mercator = FileBytes(dir / "mercatorcoeffreliefnew.bin");
  TCoeffReliefSet changed = set;
  // Both coefficient tables are changed, so that replacing either file before the third one fails
  // would alter the bytes kept above.
  changed.Spheric[4].EcartZ = 200;
  changed.Mercator[4].Decalij = 1;
  try {
    SaveCoeffRelief(dir, changed);
    ADD_FAILURE() << "saved over a folder";
  } catch (const platform::FileError& e) {
    EXPECT_NE(std::string(e.what()).find(kStrengthSharpenFile), std::string::npos) << e.what();
  }
  EXPECT_EQ(FileBytes(dir / kSphericCoeffReliefFile), spheric);
  EXPECT_EQ(FileBytes(dir / "mercatorcoeffreliefnew.bin"), mercator);
  // A failed save must also clear away the temporary files it had already written.
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_NE(entry.path().extension(), ".tmp") << "left behind: " << entry.path();
}

TEST(CoeffReliefFiles, QuarterOfTheZoomAndDefaultCoefficients) {
  TCoeffRelief record;
  record.ScaleFactor = 1.0L;
  const struct {
    long double scale;
    // Quarters are steps of 0.25 in scale / ScaleFactor, and a lower bound belongs to its quarter:
    // 1.2499 gives 0, 1.25 gives 1. Ratios below 1 fall into quarter 0 and large ones such as 5
    // into quarter 3. 1.25 and 1.75 are exact in binary, so the bounds are tested without
    // rounding.
    int part;
  } quarters[] = {{0.5L, 0}, {1.0L, 0}, {1.2499L, 0}, {1.25L, 1}, {1.6L, 2}, {1.75L, 3}, {5.0L, 3}};
  for (const auto& q : quarters) EXPECT_EQ(CoeffReliefPartOf(q.scale, record), q.part) << q.scale;

  const TCoeffReliefTable table = MakeDefaultCoeffRelief();
  EXPECT_DOUBLE_EQ(static_cast<double>(table[0].ScaleFactor), 256.0 * 8 / 1944000000.0);
  // Declared outside the loop, so the first quarter of a zoom is also compared with the last
  // quarter of the zoom before.
  long double previous = 0;
  for (int n = 0; n < kCoeffReliefZooms; ++n) {
    const TCoeffRelief& r = table[static_cast<std::size_t>(n)];
    EXPECT_NEAR(static_cast<double>(r.ScaleFactor / CoeffReliefZoomScale(n + 3)), 1.0, 1e-15);
    for (const TCoeffReliefPart& part : r.Parts) {
      // The gain is the multiplier over a power of two: 200 with shift 3 is 200 / 8 = 25, stored
      // as 2500 hundredths. The 0.5 allowed below is the rounding to a whole hundredth.
      const long double gain = part.CoeffMult / std::ldexp(1.0L, part.Shift);
      EXPECT_LE(part.Shift, 15);
      EXPECT_GE(part.CoeffMult, 1);
      EXPECT_NEAR(part.GainHundredths, static_cast<double>(gain * 100), 0.5);
      // The 0.1 percent of slack lets neighbouring quarters dip slightly where the whole-number
      // multiplier was rounded.
      EXPECT_GE(gain, previous * 0.999L) << "zoom " << n + 3;  // finer quarters shade steeper
      previous = gain;
    }
  }
  // Zoom 13, quarter 0: no exaggeration, 38 per pixel size of 19.11 m.
  const TCoeffReliefPart& z13 = table[10].Parts[0];
  // The target is about 1.989. At shift 7 the multiplier moves the gain in steps of 1/128, about
  // 0.008, so a tolerance of 0.01 leaves room for that rounding and little more.
  EXPECT_NEAR(static_cast<double>(z13.CoeffMult / std::ldexp(1.0L, z13.Shift)), 38 / 19.109, 0.01);
}

}  // namespace
}  // namespace tavra::viewer
