#include "viewer/layers/relief/TJpegLs16.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/LittleEndian.h"
#include "platform/PosixFile.h"
#include "viewer/layers/relief/JpegLs16Bits.h"

namespace tavra::viewer {

namespace {

// Decodes the rows of one tile; the header is checked.
class RowDecoder {
 public:
  RowDecoder(const JlsHeader& header, std::span<const std::uint8_t> coded)
      : h_(header), model_(header), bits_(coded), lines_(header) {}

  void Run(std::span<std::int16_t> out) {
    const auto columns = static_cast<std::size_t>(h_.columns);
    for (std::int32_t r = 0; r < h_.rows; ++r) {
      lines_.StartRow();
      // The bit reader is worked on as a local for the row: its window then
      // stays in registers instead of going through memory every sample.
      JlsBitReader bits = bits_;
      DecodeRow(bits, r);
      bits_ = bits;
      const auto row = lines_.Row();
      std::copy(row.begin(), row.end(),
                out.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(r) * columns));
      lines_.EndRow();
    }
    if (h_.Correction != 0) {
      const std::int16_t correction = Wrap16(h_.Correction);
      for (std::size_t i = 0; i < columns * static_cast<std::size_t>(h_.rows); ++i) {
        out[i] = Wrap16(std::int64_t{out[i]} - correction);
      }
    }
  }

 private:
  void DecodeRow(JlsBitReader& bits, std::int32_t r) {
    const std::int32_t columns = h_.columns;
    std::int16_t* const current = lines_.Current();
    const std::int16_t* const above = lines_.Above();
    std::int32_t c = 1;
    while (c <= columns) {
      // The neighbours move along with the sample: one new value above per
      // sample, and the one just decoded becomes the left neighbour.
      std::int32_t ra = current[c], rc = above[c], rb = above[c + 1];
      int regionBC = model_.Region(Wrap16(rb), Wrap16(rc));
      for (;;) {
        const std::int32_t rd = above[c + 2];
        const int regionDB = model_.Region(Wrap16(rd), Wrap16(rb));
        const std::uint16_t* const classes = model_.ClassRow(regionDB, regionBC);
        const std::uint32_t entry = model_.ClassEntry(classes, rc - ra);
        if (entry == 0) break;
        // Exact samples come in long stretches (borders, low ground), so the
        // test is branched on: their code then needs no loss-table lookup and
        // no multiplication by the quantisation step.
        const std::int16_t sample =
            model_.Exact(r, c, ra)
                ? Regular<true>(bits, entry, 0, ra, rb, rc)
                : Regular<false>(bits, entry, model_.Loss(JlsNeighbours{ra, rb, rc, rd}.Activity()), ra, rb, rc);
        current[c + 1] = sample;
        ra = sample;
        rc = rb;
        rb = rd;
        regionBC = regionDB;
        if (++c > columns) return;
      }
      const auto [length, complete] = RunLength(bits, columns - c + 1);
      lines_.Fill(c, length, ra);
      c += length;
      if (complete) break;
      lines_.Set(c, Interrupt(bits, ra, lines_.Above(c)));
      ++c;
    }
  }

  // Length of the run starting with `remaining` samples left in the row, and
  // whether it completes the row.
  std::pair<std::int32_t, bool> RunLength(JlsBitReader& bits, std::int32_t remaining) {
    std::int64_t n = 0;
    while (bits.Bit() != 0) {
      n += model_.RunOrder();
      if (n >= remaining) {
        if (n == remaining) model_.RaiseRunIndex();
        return {remaining, true};
      }
      model_.RaiseRunIndex();
    }
    const int length = model_.RunLength();
    n += static_cast<std::int64_t>(bits.Bits(length));
    model_.limitReduce = length + 1;
    model_.LowerRunIndex();
    if (n >= remaining) return {remaining, true};  // only corrupt data gets here
    return {static_cast<std::int32_t>(n), false};
  }

  // A regular sample of the class entry `classEntry` (see JlsModel::ClassRow).
  template <bool kExact>
  std::int16_t Regular(JlsBitReader& bits, std::uint32_t classEntry, std::int32_t permitted, std::int32_t ra,
                       std::int32_t rb, std::int32_t rc) {
    // The class's sign as a mask (0 or -1): flipping a value's sign is then
    // an exclusive or and a subtraction, not a multiplication in the chain
    // from one sample to the next.
    const std::int64_t negative = -static_cast<std::int64_t>(classEntry & 1U);
    JlsContext& x = model_.contexts[classEntry >> 1];
    const std::int32_t q = kExact ? 1 : JlsStep(permitted);
    const std::int32_t px = Wrap16(ra + rb - rc);
    const int k = kExact ? x.exactK : JlsModel::RegularK(x, q);
    const std::int64_t m = bits.Mapped(k, kJlsUnaryLimit, kJlsBitsPerSample);
    // m >= 0; odd values are negative errors: m / 2 with its bits flipped is
    // -(m + 1) / 2. Computed, not branched on: the sign of the error is as
    // good as random. The error times the class's sign takes the fewest
    // steps after m, as the next sample waits for it.
    const std::int64_t odd = -(m & 1);
    const std::int64_t half = m >> 1;
    const std::int64_t signedError = (half ^ odd ^ negative) - negative;
    const std::int64_t error = half ^ odd;
    const std::int64_t predicted = std::clamp<std::int64_t>(px + ((x.C ^ negative) - negative), 0, kJlsSampleMax);
    JlsModel::UpdateRegular(x, error * q, (half - odd) * q);
    return Wrap16(std::max<std::int64_t>(predicted + signedError * q, 0));
  }

  std::int16_t Interrupt(JlsBitReader& bits, std::int32_t ra, std::int32_t rb) {
    const int riType = ra == rb ? 1 : 0;
    JlsContext& x = model_.contexts[static_cast<std::size_t>(kJlsRunInterruptDifferent + riType)];
    const std::int64_t m =
        bits.Mapped(JlsModel::InterruptK(x, riType), kJlsUnaryLimit - model_.limitReduce, kJlsBitsPerSample);
    const std::int64_t t = m + riType;
    const std::int64_t error = t % 2 != 0 ? -(t + 1) / 2 : t / 2;
    JlsModel::UpdateInterrupt(x, t, riType);
    if (riType == 1) return Wrap16(ra + error);
    return Wrap16(rb < ra ? rb - error : rb + error);
  }

  const JlsHeader& h_;
  JlsModel model_;
  JlsBitReader bits_;
  JlsScanLines lines_;
};

}  // namespace

JlsHeader TJpegLs16::Decode(std::span<const std::uint8_t> tile, std::span<std::int16_t> out, const std::string& where) {
  if (tile.size() < kJlsHeaderSize) {
    throw ReliefCodecError("elevation tile " + where + ": " + std::to_string(tile.size()) +
                           " bytes cannot hold the 40-byte header");
  }
  const JlsHeader header = ReadJlsHeader(tile.first<kJlsHeaderSize>());
  CheckJlsHeader(header, out.size(), where);
  const auto coded = tile.subspan(kJlsHeaderSize);
  if (coded.size() > kJlsMaxCodedBytes) {
    throw ReliefCodecError("elevation tile " + where + ": " + std::to_string(coded.size()) +
                           " coded bytes exceed the 131,073 a tile may hold");
  }
  RowDecoder(header, coded).Run(out);
  return header;
}

bool TJpegLs16::SpeedDecode(const std::filesystem::path& file, std::span<std::int16_t> out) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return false;
  const std::int64_t size = platform::RegularFileSize(file, "elevation tile");
  if (size > static_cast<std::int64_t>(kJlsHeaderSize + kJlsMaxCodedBytes)) {
    throw ReliefCodecError("elevation tile " + file.string() + ": " + std::to_string(size) +
                           " bytes exceed the header and the 131,073 coded bytes a tile may hold");
  }
  const std::vector<std::uint8_t> bytes = platform::ReadRegularFile(file, "elevation tile");
  Decode(bytes, out, file.string());
  return true;
}

JlsHeader TJpegLs16::SpeedDecodeStreamNew(std::span<const std::uint8_t> stream, std::size_t& offset,
                                          std::span<std::int16_t> out) {
  const std::string where = "block at byte " + std::to_string(offset);
  if (offset > stream.size() || stream.size() - offset < sizeof(std::uint32_t)) {
    throw ReliefCodecError("elevation " + where + ": no room for the block length");
  }
  const auto length = platform::GetLE<std::uint32_t>(stream.data() + offset);
  const std::size_t left = stream.size() - offset - sizeof(std::uint32_t);
  if (length < kJlsHeaderSize || length > left) {
    throw ReliefCodecError("elevation " + where + ": length " + std::to_string(length) +
                           (length < kJlsHeaderSize ? " is below the 40-byte header"
                                                    : " runs past the " + std::to_string(left) + " bytes left"));
  }
  const JlsHeader header = Decode(stream.subspan(offset + sizeof(std::uint32_t), length), out, where);
  offset += sizeof(std::uint32_t) + length;
  return header;
}

}  // namespace tavra::viewer
