/*
 * Turns a grid of heights into a compressed tile, optionally with a length in front. The heights
 * are shifted by the header's Correction and range-checked, then coded row by row, each sample
 * either alone from a prediction or within a run of nearly equal samples. Neighbours come from the
 * reconstructed rows, because those are what a decoder has. The scan lines, context records and
 * run index must therefore change in step with the bits written.
 */
#include "viewer/layers/relief/JpegLs16Encoder.h"

#include <algorithm>
#include <cstdlib>

#include "platform/LittleEndian.h"
#include "viewer/layers/relief/JpegLs16Bits.h"

namespace tavra::viewer {

namespace {

// Codes one tile and is then spent, as Run moves the coded bytes out and leaves the contexts
// adapted. The header, name and samples are not copied, so they must outlive it.
class RowEncoder {
 public:
  RowEncoder(const JlsHeader& header, std::span<const std::int32_t> stored, const std::string& where)
      : h_(header), where_(where), stored_(stored), model_(header), lines_(header) {}

  std::vector<std::uint8_t> Run() {
    for (std::int32_t r = 0; r < h_.rows; ++r) {
      lines_.StartRow();
      EncodeRow(r);
      lines_.EndRow();
    }
    return bits_.Finish();
  }

 private:
  // Rows count from 0 but columns from 1, as in the scan lines.
  std::int32_t Sample(std::int32_t r, std::int32_t c) const {
    return stored_[static_cast<std::size_t>(r) * static_cast<std::size_t>(h_.columns) +
                   static_cast<std::size_t>(c - 1)];
  }

  void EncodeRow(std::int32_t r) {
    const std::int32_t columns = h_.columns;
    std::int32_t c = 1;
    while (c <= columns) {
      const JlsNeighbours n = lines_.At(c);
      // Context 0 needs all three neighbour differences to be zero, so a run starts with Ra, Rb,
      // Rc and Rd equal.
      const int context = model_.ContextNumber(n.ra, n.rb, n.rc, n.rd);
      if (context != 0) {
        lines_.Set(c,
                   Regular(context, model_.PermittedError(r, c, n.ra, n.Activity()), n.ra, n.rb, n.rc, Sample(r, c)));
        ++c;
        continue;
      }
      // A run goes on while each sample keeps within its permitted error of
      // the run value (no relief inside a run).
      const std::int32_t remaining = columns - c + 1;
      std::int32_t length = 0;
      // The permitted error is looked up per column, with activity 0 giving BasePerte where loss
      // is allowed. A run entering the last columns must match Ra exactly there.
      while (length < remaining &&
             std::abs(Sample(r, c + length) - n.ra) <= model_.PermittedError(r, c + length, n.ra, 0)) {
        ++length;
      }
      const bool complete = WriteRun(length, remaining);
      lines_.Fill(c, length, n.ra);
      c += length;
      // An incomplete run is shorter than the rest of the row, so column c still exists and holds
      // the sample that broke the run.
      if (complete) break;
      lines_.Set(c, Interrupt(n.ra, lines_.Above(c), Sample(r, c)));
      ++c;
    }
  }

  // Writes a run of `length` samples out of `remaining`; true when the run
  // completes the row.
  bool WriteRun(std::int32_t length, std::int32_t remaining) {
    std::int32_t n = 0;
    // Each 1 bit stands for a whole segment of RunOrder samples, and the segments grow with the
    // index. From index 0, a run of 7 in a longer row takes segments 1, 1, 1, 1 and 2, then a 0
    // bit and the remaining 1 in one bit; the index goes up to 5 and back to 4.
    while (length - n >= model_.RunOrder()) {
      bits_.Bit(1);
      n += model_.RunOrder();
      if (n >= remaining) {
        model_.RaiseRunIndex();  // n reached the row's end exactly
        return true;
      }
      model_.RaiseRunIndex();
    }
    if (length == remaining) {
      bits_.Bit(1);  // overshoots the row's end: the index stays
      return true;
    }
    bits_.Bit(0);
    const int bitsOfRest = model_.RunLength();
    bits_.Bits(static_cast<std::uint64_t>(length - n), bitsOfRest);
    // Interrupt shortens its unary limit by this amount. The length is read before the index
    // drops, since the drop can change it.
    model_.limitReduce = bitsOfRest + 1;
    model_.LowerRunIndex();
    return false;
  }

  // Unary prefix and k low bits of m, or the escape: `limit` zeros, then m - 1
  // in 14 bits.
  void WriteMapped(std::int64_t m, int k, std::int64_t limit) {
    // For m = 13 and k = 2, u is 3: three zeros, a 1, then the low bits 01.
    const std::int64_t u = m >> k;
    if (u < limit) {
      bits_.Zeros(u);
      bits_.Bit(1);
      bits_.Bits(static_cast<std::uint64_t>(m), k);
      return;
    }
    if (m - 1 > kJlsSampleMax) {
      throw ReliefCodecError("elevation tile " + where_ + ": a residual of " + std::to_string(m) +
                             " is beyond what the escape code carries (16,384)");
    }
    bits_.Zeros(limit);
    bits_.Bit(1);
    bits_.Bits(static_cast<std::uint64_t>(m - 1), kJlsBitsPerSample);
  }

  std::int16_t Regular(int context, std::int32_t permitted, std::int32_t ra, std::int32_t rb, std::int32_t rc,
                       std::int32_t sample) {
    // A context and its mirror share one record under opposite signs; s flips both the bias
    // correction and the residual to match.
    const std::int32_t signedClass = FixedTables().classmap[static_cast<std::size_t>(context)];
    const std::int32_t s = signedClass < 0 ? -1 : 1;
    JlsContext& x = model_.contexts[static_cast<std::size_t>(std::abs(signedClass))];
    const std::int32_t q = FixedTables().Tquant[static_cast<std::size_t>(permitted)];
    const std::int32_t px = Wrap16(ra + rb - rc);
    const std::int64_t predicted = std::clamp<std::int64_t>(px + s * x.C, 0, kJlsSampleMax);
    const std::int64_t d = (sample - predicted) * s;
    // Rounds to the nearest multiple of q = 2 * permitted + 1, so the error stays within the
    // permitted one. With permitted 2 and q 5, d = 7 gives 1 (v = 5, m = 2) and d = -8 gives -2 (v
    // = -10, m = 3).
    const std::int64_t quantised = d >= 0 ? (d + permitted) / q : -((permitted - d) / q);
    const std::int64_t v = quantised * q;
    const std::int64_t m = quantised >= 0 ? 2 * quantised : -2 * quantised - 1;
    // The code length must come from the record as it was before this sample, so the update
    // follows the write.
    WriteMapped(m, JlsModel::RegularK(x, q), kJlsUnaryLimit);
    JlsModel::UpdateRegular(x, v, std::abs(quantised) * q);
    // Returns the reconstructed height, not the sample, for later predictions. Raising a negative
    // result to 0 cannot add error, as samples are never below 0.
    return Wrap16(std::max<std::int64_t>(predicted + s * v, 0));
  }

  std::int16_t Interrupt(std::int32_t ra, std::int32_t rb, std::int32_t sample) {
    const int riType = ra == rb ? 1 : 0;
    JlsContext& x = model_.contexts[static_cast<std::size_t>(kJlsRunInterruptDifferent + riType)];
    // With Rb below Ra the sign is flipped: Ra = 100, Rb = 90 and a sample of 95 give error -5 and
    // t = 9.
    const std::int64_t error = riType == 1 ? sample - ra : (rb < ra ? rb - sample : sample - rb);
    const std::int64_t t = error >= 0 ? 2 * error : -2 * error - 1;
    // With Ra = Rb the sample differs from the run value (else the run goes
    // on), so t >= 1 and m >= 0.
    const std::int64_t m = t - riType;
    WriteMapped(m, JlsModel::InterruptK(x, riType), kJlsUnaryLimit - model_.limitReduce);
    JlsModel::UpdateInterrupt(x, t, riType);
    return Wrap16(sample);
  }

  const JlsHeader& h_;
  const std::string& where_;
  std::span<const std::int32_t> stored_;
  JlsModel model_;
  JlsBitWriter bits_;
  JlsScanLines lines_;
};

}  // namespace

std::vector<std::uint8_t> EncodeJlsTile(std::span<const std::int16_t> heights, const JlsHeader& header,
                                        const std::string& where) {
  CheckJlsHeader(header, heights.size(), where);
  const std::size_t count = static_cast<std::size_t>(header.columns) * static_cast<std::size_t>(header.rows);
  std::vector<std::int32_t> stored(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Summed in 64 bits because Correction may be any 32-bit value.
    const std::int64_t value = std::int64_t{heights[i]} + header.Correction;
    stored[i] = static_cast<std::int32_t>(value);
    if (value < 0 || value > kJlsSampleMax) {
      throw ReliefCodecError("elevation tile " + where + ": height " + std::to_string(heights[i]) + " at sample " +
                             std::to_string(i) + " plus the correction " + std::to_string(header.Correction) +
                             " is outside 0 .. 16,383");
    }
  }
  const std::vector<std::uint8_t> coded = RowEncoder(header, stored, where).Run();
  if (coded.size() > kJlsMaxCodedBytes) {
    throw ReliefCodecError("elevation tile " + where + ": " + std::to_string(coded.size()) +
                           " coded bytes exceed the 131,073 a tile may hold");
  }
  std::vector<std::uint8_t> tile(kJlsHeaderSize + coded.size());
  WriteJlsHeader(header, std::span<std::uint8_t, kJlsHeaderSize>(tile.data(), kJlsHeaderSize));
  std::copy(coded.begin(), coded.end(), tile.begin() + kJlsHeaderSize);
  return tile;
}

std::vector<std::uint8_t> EncodeJlsBlock(std::span<const std::int16_t> heights, const JlsHeader& header,
                                         const std::string& where) {
  const std::vector<std::uint8_t> tile = EncodeJlsTile(heights, header, where);
  std::vector<std::uint8_t> block(sizeof(std::uint32_t) + tile.size());
  // The length counts the header and coded bytes, not its own four bytes.
  platform::PutLE<std::uint32_t>(block.data(), static_cast<std::uint32_t>(tile.size()));
  std::copy(tile.begin(), tile.end(), block.begin() + sizeof(std::uint32_t));
  return block;
}

}  // namespace tavra::viewer
