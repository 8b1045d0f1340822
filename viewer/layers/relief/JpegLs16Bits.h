// Bit order of the coded bytes: most significant bit first; after a 0xFF
// byte the next byte carries only its seven low bits (its top bit is a
// stuffed zero, dropped whatever its value). The reader gives zero bytes past
// the end of the data; the writer pads the last byte with zeros.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace tavra::viewer {

class JlsBitReader {
 public:
  explicit JlsBitReader(std::span<const std::uint8_t> coded) : coded_(coded) { Fill(); }

  std::uint64_t Bits(int n) noexcept {  // n from 0 to 56
    if (avail_ < n) Fill();
    const std::uint64_t value = (acc_ >> 1) >> (63 - n);  // two shifts: n = 0 gives 0
    acc_ <<= n;
    avail_ -= n;
    return value;
  }
  std::uint64_t Bit() noexcept { return Bits(1); }

  // A mapped value: a unary prefix u, then below `limit` (u << k) plus k
  // more bits, else an escape of `escapeBits` bits plus one (k and
  // `escapeBits` from 0 to 56).
  [[gnu::always_inline]] std::int64_t Mapped(int k, std::int64_t limit, int escapeBits) noexcept {
    const std::int64_t u = Unary();
    return u < limit ? (u << k) + static_cast<std::int64_t>(Bits(k)) : static_cast<std::int64_t>(Bits(escapeBits)) + 1;
  }

  // Number of 0 bits before the next 1 bit, which is consumed. Past the end
  // of the data the zeros never end: the count then stops (above any unary
  // limit of the codes), so a corrupt tile cannot hold the decoder. Inlined,
  // as is the refill, so that a decoder's reader can live in registers.
  [[gnu::always_inline]] std::int64_t Unary() noexcept {
    if (acc_ != 0) {  // the bits below the available ones are always zero
      const int zeros = std::countl_zero(acc_);
      Drop(zeros + 1);
      return zeros;
    }
    std::int64_t count = avail_;
    acc_ = 0;
    avail_ = 0;
    for (;;) {
      Fill();
      if (acc_ != 0) {
        const int zeros = std::countl_zero(acc_);
        count += zeros;
        Drop(zeros + 1);
        return count;
      }
      count += avail_;
      acc_ = 0;
      avail_ = 0;
      if (Exhausted()) return count;
    }
  }

 private:
  static constexpr std::uint64_t kEveryByte = 0x0101'0101'0101'0101ULL;

  void Drop(int n) noexcept {  // n from 1 to 64
    acc_ = n >= 64 ? 0 : acc_ << n;
    avail_ -= n;
  }
  bool Exhausted() const noexcept { return pos_ >= coded_.size() + 8; }
  // Tops the bits up to more than 56. Whole bytes at once while eight coded
  // bytes are left and none of them is 0xFF; byte by byte otherwise.
  [[gnu::always_inline]] void Fill() noexcept {
    if (!afterFF_ && pos_ + 8 <= coded_.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, coded_.data() + pos_, sizeof word);
      if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
      const std::uint64_t inverted = ~word;  // a 0xFF byte becomes a zero byte
      if (((inverted - kEveryByte) & ~inverted & (kEveryByte << 7)) == 0) {
        const int bytes = (64 - avail_) >> 3;
        acc_ |= (word & (~std::uint64_t{0} << (64 - 8 * bytes))) >> avail_;
        avail_ += 8 * bytes;
        pos_ += static_cast<std::size_t>(bytes);
        return;
      }
    }
    while (avail_ <= 56) {
      const std::uint8_t byte = pos_ < coded_.size() ? coded_[pos_] : 0;
      ++pos_;
      if (afterFF_) {
        acc_ |= static_cast<std::uint64_t>(byte & 0x7F) << (64 - avail_ - 7);
        avail_ += 7;
      } else {
        acc_ |= static_cast<std::uint64_t>(byte) << (64 - avail_ - 8);
        avail_ += 8;
      }
      afterFF_ = byte == 0xFF;
    }
  }

  std::span<const std::uint8_t> coded_;
  std::size_t pos_ = 0;
  std::uint64_t acc_ = 0;  // next bits at the top
  int avail_ = 0;
  bool afterFF_ = false;
};

class JlsBitWriter {
 public:
  void Bits(std::uint64_t value, int n) {  // the n low bits of value, n from 0 to 56
    for (int i = n - 1; i >= 0; --i) Bit(static_cast<std::uint32_t>((value >> i) & 1U));
  }
  void Bit(std::uint32_t bit) {
    current_ = static_cast<std::uint8_t>((current_ << 1) | (bit & 1U));
    if (++filled_ == Room()) Emit();
  }
  void Zeros(std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) Bit(0);
  }
  // Pads the last byte with zeros and returns the coded bytes.
  std::vector<std::uint8_t> Finish() {
    while (filled_ != 0) Bit(0);
    return std::move(bytes_);
  }
  std::size_t Size() const noexcept { return bytes_.size(); }

 private:
  int Room() const noexcept { return afterFF_ ? 7 : 8; }
  void Emit() {
    bytes_.push_back(current_);
    afterFF_ = current_ == 0xFF;
    current_ = 0;
    filled_ = 0;
  }

  std::vector<std::uint8_t> bytes_;
  std::uint8_t current_ = 0;
  int filled_ = 0;
  bool afterFF_ = false;
};

}  // namespace tavra::viewer
