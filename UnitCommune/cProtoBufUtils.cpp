/*
 * Turns numbers, texts and byte blocks into Protocol Buffers wire bytes and back, in buffers the
 * caller owns; nothing is kept between calls. Writers return the size an item needs whether or not
 * it fitted, so a caller compares that with its free space, or passes no space at all to measure.
 * Readers return the bytes they consumed and throw when the input is cut short or a value is too
 * wide. For whole messages a walker splits the bytes into fields and hands a view of each to a
 * callback, where the field getters convert it; views point into the message, so its bytes must
 * outlive them.
 */
#include "UnitCommune/cProtoBufUtils.h"

#include <cstring>
#include <limits>

#include "platform/LittleEndian.h"

namespace tavra::pbf {

namespace {

constexpr std::uint8_t kGroupMask = 0x7F;
constexpr int kBitsPerGroup = 7;

[[noreturn]] void ThrowVarInt(const char* text) {
  throw EpbVarIntError(text);
}
// Being noreturn matters to FieldAsNumber, which ends in this call and has no return statement
// after its switch.
[[noreturn]] void ThrowDecode(const char* text) {
  throw EpbDecodeError(text);
}

// The `count` bytes of the varint of `value` (its size), written straight
// to `pos` when they fit; measuring builds nothing.
template <typename Unsigned>
std::int32_t WriteVarIntBytes(std::uint8_t* pos, std::int32_t freeCount, Unsigned value, std::int32_t count) noexcept {
  // All or nothing: a varint that does not fit leaves the buffer untouched, and the returned size
  // tells the caller so.
  if (count > freeCount) return count;
  while (value >= kVarIntMore) {
    *pos++ = static_cast<std::uint8_t>(value | kVarIntMore);
    // For 300 the loop writes AC (low seven bits 2C plus the continuation bit), the shift leaves
    // 2, and the last byte is 02.
    value >>= kBitsPerGroup;
  }
  *pos = static_cast<std::uint8_t>(value);
  return count;
}

constexpr const char* kOverflow = "Overflow";
// This text is shared by varint, decode and encode errors, so a handler must tell them apart by
// exception type, not by message.
constexpr const char* kInvalidBuffer = "Invalid buffer";
constexpr const char* kInvalidVarInt = "Invalid VarInt";
constexpr const char* kInvalidWireType = "Invalid wire type";
constexpr const char* kBufferTooSmall = "Buffer too small";

// Continuation bits must be set on every byte but the last.
void CheckContinuation(const TVarIntBytes& v) {
  const int count = v.Count;
  // The count is checked before it is used as an index, since the last byte is looked up at count
  // - 1.
  if (count < 1 || count > kMaxVarIntBytes) ThrowVarInt(kInvalidVarInt);
  for (int i = 0; i < count - 1; ++i) {
    if ((v.Bytes[i] & kVarIntMore) == 0) ThrowVarInt(kInvalidVarInt);
  }
  if ((v.Bytes[count - 1] & kVarIntMore) != 0) ThrowVarInt(kInvalidVarInt);
}

// Moves a writer's cursor past an item of `n` bytes: the position only moves
// while the item fitted, the free count always shrinks, so that once an item
// did not fit nothing further is written.
inline void Step(std::uint8_t*& pos, std::int32_t& freeCount, std::int32_t n) noexcept {
  if (n <= freeCount) pos += n;
  // The count may go negative. It then stays below the size of each later item, so those items are
  // measured but not written.
  freeCount -= n;
}

// Reads four bytes unconditionally. The caller must know they are there; for fields,
// WalkMessageFields checks that before it calls back.
std::uint32_t ReadFixed32(const std::uint8_t* p) noexcept {
  return platform::GetLE<std::uint32_t>(p);
}

std::uint64_t ReadFixed64(const std::uint8_t* p) noexcept {
  return platform::GetLE<std::uint64_t>(p);
}

// Length varint then payload, each written when it fits.
std::int32_t WriteDelimited(std::uint8_t* pos, std::int32_t freeCount, const std::uint8_t* data,
                            std::int32_t length) noexcept {
  const std::int32_t k = VarIntWriteU32(pos, freeCount, static_cast<std::uint32_t>(length));
  // The length may be written although the payload is not: five bytes into a space of four give k
  // = 1, 5 > 3, no copy, and a result of 6 that exceeds the space. The test for a positive length
  // keeps a null pointer of an empty block away from memcpy.
  if (length <= freeCount - k && length > 0) std::memcpy(pos + k, data, static_cast<std::size_t>(length));
  return k + length;
}

// The value of the varint at `pos` as 64 bits, read in one pass: the same
// results and errors as `VarIntFromBuffer` followed by the conversion to 8
// bytes, without the intermediate form (the hot path of packed fields).
inline std::int32_t ReadVarInt64(const std::uint8_t* pos, std::int64_t bytesLeft, std::uint64_t& value) {
  // No input is not an error here: the value is 0 and 0 bytes are consumed. Only a varint that has
  // begun and then breaks off raises an error.
  if (bytesLeft <= 0) {
    value = 0;
    return 0;
  }
  std::uint8_t byte = pos[0];
  if (byte < kVarIntMore) {
    value = byte;
    return 1;
  }
  std::uint64_t result = byte & kGroupMask;
  for (int i = 1;; ++i) {
    // Tested before the end of the buffer, so ten bytes that all carry the continuation bit raise
    // "Overflow" even when the buffer ends right after them.
    if (i == kMaxVarIntBytes) ThrowVarInt(kOverflow);
    if (i == bytesLeft) ThrowVarInt(kInvalidBuffer);
    byte = pos[i];
    // The 10th group holds bit 63 alone.
    if (i == kMaxVarIntBytes - 1 && (byte & kVarIntMore) == 0 && byte > 1) ThrowVarInt(kOverflow);
    // The group is widened before the shift because the tenth one moves by 63 bits, far beyond the
    // width of an int.
    result |= static_cast<std::uint64_t>(byte & kGroupMask) << (kBitsPerGroup * i);
    if ((byte & kVarIntMore) == 0) {
      value = result;
      return i + 1;
    }
  }
}

// As `ReadVarInt64`, for a value of at most 32 bits (`VarIntToBytes` with 4).
inline std::int32_t ReadVarIntBits32(const std::uint8_t* pos, std::int64_t bytesLeft, std::uint32_t& value) {
  std::uint64_t wide = 0;
  const std::int32_t n = ReadVarInt64(pos, bytesLeft, wide);
  // Only the value is limited, not its byte count: a small number padded with empty groups passes,
  // while a negative number sign-extended to ten bytes has high bits set and is refused.
  if ((wide >> 32) != 0) ThrowVarInt(kOverflow);
  value = static_cast<std::uint32_t>(wide);
  return n;
}

}  // namespace

// Presents a whole buffer as the payload of a length-delimited field, so that code taking field
// views can read it. There is no length prefix, hence value and payload start at the same byte.
// The bytes are not copied and must outlive the view.
TFieldView ViewOfBuffer(const std::uint8_t* data, std::int64_t length) noexcept {
  TFieldView view;
  view.WireType = kWireLengthDelimited;
  view.ValueStart = data;
  view.ValueLength = length;
  view.PayloadStart = data;
  view.PayloadLength = length;
  return view;
}

// ------------------------------------------------------------ varint form ---

bool VarIntIsZero(const TVarIntBytes& v) noexcept {
  // Only the single byte 00 counts as zero. A padded zero such as 80 00 has a count of 2 and does
  // not.
  return v.Count == 1 && v.Bytes[0] == 0;
}

void VarIntSetZero(TVarIntBytes& v) noexcept {
  v.Count = 1;
  v.Bytes[0] = 0;
}

// Unrolled form of the loop in WriteVarIntBytes, with the same bytes as result: each branch covers
// seven more bits, so 127 takes one byte, 128 takes two and 16384 takes three.
void VarIntFromUInt32(TVarIntBytes& v, std::uint32_t value) noexcept {
  std::uint8_t* b = v.Bytes;
  if (value < (1u << 7)) {
    b[0] = static_cast<std::uint8_t>(value);
    v.Count = 1;
  } else if (value < (1u << 14)) {
    b[0] = static_cast<std::uint8_t>(value | kVarIntMore);
    b[1] = static_cast<std::uint8_t>(value >> 7);
    v.Count = 2;
  } else if (value < (1u << 21)) {
    b[0] = static_cast<std::uint8_t>(value | kVarIntMore);
    b[1] = static_cast<std::uint8_t>((value >> 7) | kVarIntMore);
    b[2] = static_cast<std::uint8_t>(value >> 14);
    v.Count = 3;
  } else if (value < (1u << 28)) {
    b[0] = static_cast<std::uint8_t>(value | kVarIntMore);
    b[1] = static_cast<std::uint8_t>((value >> 7) | kVarIntMore);
    b[2] = static_cast<std::uint8_t>((value >> 14) | kVarIntMore);
    b[3] = static_cast<std::uint8_t>(value >> 21);
    v.Count = 4;
  } else {
    // The fifth byte gets the four bits left of 32, so it is at most 15; VarIntToUInt32 relies on
    // that limit when it reads the value back.
    b[0] = static_cast<std::uint8_t>(value | kVarIntMore);
    b[1] = static_cast<std::uint8_t>((value >> 7) | kVarIntMore);
    b[2] = static_cast<std::uint8_t>((value >> 14) | kVarIntMore);
    b[3] = static_cast<std::uint8_t>((value >> 21) | kVarIntMore);
    b[4] = static_cast<std::uint8_t>(value >> 28);
    v.Count = 5;
  }
}

void VarIntFromSInt32(TVarIntBytes& v, std::int32_t value) noexcept {
  // Zigzag coding maps 0, -1, 1, -2 to 0, 1, 2, 3, which keeps small negative numbers to one byte.
  VarIntFromUInt32(v, ZigZagEncode32(value));
}

// Takes a little-endian number of `size` bytes, finds its highest set bit and deals the bits out
// in groups of seven, lowest first.
void VarIntFromBytes(TVarIntBytes& v, const std::uint8_t* source, std::int32_t size) {
  // Leading zero high bytes do not count.
  std::int32_t used = size;
  while (used > 0 && source[used - 1] == 0) --used;
  // Zero still needs one byte on the wire, and the search for the top bit below would not end
  // properly without a nonzero byte.
  if (used <= 0) {
    VarIntSetZero(v);
    return;
  }
  int topBit = 7;
  while ((source[used - 1] >> topBit) == 0) --topBit;
  // For the bytes 2C 01 (300) two bytes are used and the top bit of 01 is bit 0, so there are 9
  // bits, which round up to 2 groups.
  const std::int64_t bits = static_cast<std::int64_t>(used - 1) * 8 + topBit + 1;
  const std::int64_t groups = (bits + kBitsPerGroup - 1) / kBitsPerGroup;
  // Ten groups hold 70 bits, so a source of up to eight bytes cannot fail here; this also keeps
  // the writes below inside v.Bytes.
  if (groups > kMaxVarIntBytes) ThrowVarInt(kOverflow);
  for (std::int64_t g = 0; g < groups; ++g) {
    unsigned group = 0;
    for (int bit = 0; bit < kBitsPerGroup; ++bit) {
      const std::int64_t index = g * kBitsPerGroup + bit;
      // The last group is rarely full. Stopping at the top bit keeps the index inside the used
      // source bytes.
      if (index >= bits) break;
      if ((source[index / 8] >> (index % 8)) & 1u) group |= 1u << bit;
    }
    v.Bytes[g] = static_cast<std::uint8_t>(group | (g + 1 < groups ? kVarIntMore : 0));
  }
  v.Count = static_cast<std::uint8_t>(groups);
}

void VarIntFromInt64(TVarIntBytes& v, std::int64_t value) noexcept {
  const auto u = static_cast<std::uint64_t>(value);
  // Ten bytes hold any 64-bit value, so the write always fits. A negative number goes out as its
  // two's complement and takes all ten: -1 becomes nine FF and a 01.
  v.Count = static_cast<std::uint8_t>(WriteVarIntBytes(v.Bytes, kMaxVarIntBytes, u, VarIntSizeU64(u)));
}

void VarIntFromSInt64(TVarIntBytes& v, std::int64_t value) noexcept {
  VarIntFromInt64(v, static_cast<std::int64_t>(ZigZagEncode64(value)));
}

std::int32_t VarIntToBuffer(const TVarIntBytes& v, std::uint8_t* pos, std::int32_t freeCount) noexcept {
  const std::int32_t count = v.Count;
  if (count <= freeCount) std::memcpy(pos, v.Bytes, static_cast<std::size_t>(count));
  return count;
}

// Copies the raw bytes and finds the end of the varint without judging its value. A tenth byte of
// 02 passes here and raises "Overflow" only in the conversion, for instance in VarIntToUnsigned.
std::int32_t VarIntFromBuffer(TVarIntBytes& v, const std::uint8_t* pos, std::int64_t bytesLeft) {
  if (bytesLeft <= 0) {
    VarIntSetZero(v);
    return 0;
  }
  for (int i = 0;; ++i) {
    if (i == kMaxVarIntBytes) ThrowVarInt(kOverflow);
    if (i == bytesLeft) ThrowVarInt(kInvalidBuffer);
    const std::uint8_t byte = pos[i];
    v.Bytes[i] = byte;
    if ((byte & kVarIntMore) == 0) {
      v.Count = static_cast<std::uint8_t>(i + 1);
      return i + 1;
    }
  }
}

// Repacks groups of seven bits into little-endian bytes. AC 02 with a size of 4 collects 12C in 14
// bits, emits 2C, then the remaining 01, and the tail is filled with zeros: 2C 01 00 00.
void VarIntToBytes(const TVarIntBytes& v, std::uint8_t* destination, std::int32_t size) {
  if (size < 1) ThrowVarInt(kOverflow);
  CheckContinuation(v);
  std::int32_t out = 0;
  auto emit = [&](std::uint8_t byte) {
    // Bytes beyond the destination are dropped when zero, so padded encodings are accepted; a
    // nonzero one means the value does not fit.
    if (out < size) {
      destination[out] = byte;
    } else if (byte != 0) {
      ThrowVarInt(kOverflow);
    }
    ++out;
  };
  // At most seven bits wait here when the next seven arrive, so 14 bits are the most it holds.
  std::uint32_t acc = 0;
  int accBits = 0;
  for (int i = 0; i < v.Count; ++i) {
    acc |= static_cast<std::uint32_t>(v.Bytes[i] & kGroupMask) << accBits;
    accBits += kBitsPerGroup;
    while (accBits >= 8) {
      emit(static_cast<std::uint8_t>(acc));
      acc >>= 8;
      accBits -= 8;
    }
  }
  if (accBits > 0) emit(static_cast<std::uint8_t>(acc));
  for (; out < size; ++out) destination[out] = 0;
}

std::uint64_t VarIntToUnsigned(const TVarIntBytes& v, std::int32_t size) {
  if (size < 1) ThrowVarInt(kOverflow);
  CheckContinuation(v);
  std::uint64_t value = 0;
  for (int i = 0; i < v.Count; ++i) {
    const std::uint64_t group = v.Bytes[i] & kGroupMask;
    const int shift = i * kBitsPerGroup;
    if (shift >= 64) {
      if (group != 0) ThrowVarInt(kOverflow);
      continue;
    }
    // Applies to the tenth group, at shift 63, where one bit is left: a group of 2 or more would
    // lose bits in the shift below.
    if (shift > 64 - kBitsPerGroup && (group >> (64 - shift)) != 0) ThrowVarInt(kOverflow);
    value |= group << shift;
  }
  // A size of 8 must skip this test, because shifting a 64-bit value by 64 is undefined. For a
  // size of 4 it demands that the upper 32 bits are zero.
  if (size < 8 && (value >> (8 * size)) != 0) ThrowVarInt(kOverflow);
  return value;
}

std::uint32_t VarIntToUInt32(const TVarIntBytes& v) {
  const int count = v.Count;
  // Stricter than VarIntToUnsigned with a size of 4: an encoding longer than five bytes is refused
  // even when its value is small.
  if (count > kMaxVarInt32Bytes) ThrowVarInt(kOverflow);
  CheckContinuation(v);
  const std::uint8_t* b = v.Bytes;
  std::uint32_t value = b[0] & kGroupMask;
  if (count == 1) return value;
  value |= static_cast<std::uint32_t>(b[1] & kGroupMask) << 7;
  if (count == 2) return value;
  value |= static_cast<std::uint32_t>(b[2] & kGroupMask) << 14;
  if (count == 3) return value;
  value |= static_cast<std::uint32_t>(b[3] & kGroupMask) << 21;
  if (count == 4) return value;
  // Four groups fill 28 bits, so the fifth may bring only four more. Its continuation bit was
  // already ruled out above.
  if (b[4] > 15) ThrowVarInt(kOverflow);
  return value | (static_cast<std::uint32_t>(b[4]) << 28);
}

std::int32_t VarIntToSInt32(const TVarIntBytes& v) {
  return ZigZagDecode32(VarIntToUInt32(v));
}

std::int64_t VarIntToInt64(const TVarIntBytes& v) {
  return static_cast<std::int64_t>(VarIntToUnsigned(v, 8));
}

std::int64_t VarIntToSInt64(const TVarIntBytes& v) {
  return ZigZagDecode64(VarIntToUnsigned(v, 8));
}

// ---------------------------------------------------------- value writers ---

std::int32_t VarIntWrite32(std::uint8_t* pos, std::int32_t freeCount, std::int32_t value) noexcept {
  // A negative value is written as its 32-bit pattern, so -1 takes five bytes, FF FF FF FF 0F. A
  // 64-bit reader gets 4294967295 from them; the 32-bit readers here give -1 back.
  return VarIntWriteU32(pos, freeCount, static_cast<std::uint32_t>(value));
}

std::int32_t VarIntWriteU32(std::uint8_t* pos, std::int32_t freeCount, std::uint32_t value) noexcept {
  return WriteVarIntBytes(pos, freeCount, value, VarIntSizeU32(value));
}

std::int32_t ZigZagWrite32(std::uint8_t* pos, std::int32_t freeCount, std::int32_t value) noexcept {
  return VarIntWriteU32(pos, freeCount, ZigZagEncode32(value));
}

std::int32_t ZigZagWrite64(std::uint8_t* pos, std::int32_t freeCount, std::int64_t value) noexcept {
  const std::uint64_t u = ZigZagEncode64(value);
  return WriteVarIntBytes(pos, freeCount, u, VarIntSizeU64(u));
}

std::int32_t BoolWrite(std::uint8_t* pos, std::int32_t freeCount, bool value) noexcept {
  return VarIntWriteU32(pos, freeCount, value ? 1u : 0u);
}

std::int32_t TextWrite(std::uint8_t* pos, std::int32_t freeCount, const std::string& value) {
  // Leaves room for the length varint, so that the sum of prefix and text returned by
  // WriteDelimited still fits in 32 bits.
  if (value.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - kMaxVarIntBytes)) {
    throw EpbEncodeError(kInvalidBuffer);
  }
  return WriteDelimited(pos, freeCount, reinterpret_cast<const std::uint8_t*>(value.data()),
                        static_cast<std::int32_t>(value.size()));
}

std::int32_t BytesWrite(std::uint8_t* pos, std::int32_t freeCount, const std::uint8_t* data, std::int32_t length) {
  // Cast to unsigned, a negative length would be announced as one of 2 GiB or more.
  if (length < 0) throw EpbEncodeError(kInvalidBuffer);
  return WriteDelimited(pos, freeCount, data, length);
}

// ---------------------------------------------------------- field writers ---

std::int32_t WriteFieldTag(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                           std::uint8_t wireType) noexcept {
  return VarIntWriteU32(pos, freeCount, MakeFieldKey(fieldNumber, wireType));
}

std::int32_t WriteLengthHeader(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                               std::int32_t length) {
  // Writes only the key and the length. The caller must append exactly `length` bytes itself, and
  // the returned count does not include them.
  if (length < 0) throw EpbEncodeError(kInvalidBuffer);
  const std::int32_t k = WriteFieldTag(pos, freeCount, fieldNumber, kWireLengthDelimited);
  // Moves past the key before the next item is written. If the key did not fit, the free count is
  // now negative and the length is not written either.
  Step(pos, freeCount, k);
  return k + VarIntWriteU32(pos, freeCount, static_cast<std::uint32_t>(length));
}

std::int32_t WriteFieldVarInt(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                              const TVarIntBytes& value) noexcept {
  const std::int32_t k = WriteFieldTag(pos, freeCount, fieldNumber, kWireVarInt);
  Step(pos, freeCount, k);
  return k + VarIntToBuffer(value, pos, freeCount);
}

namespace {

// A varint field of `value`, put in the varint form by `fill`.
template <typename T>
std::int32_t WriteFieldVarIntOf(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber, T value,
                                void (*fill)(TVarIntBytes&, T) noexcept) noexcept {
  TVarIntBytes v;
  // T is deduced from both `value` and `fill`, so the two types must match exactly; this is why
  // WriteFieldVarInt32 casts its value first.
  fill(v, value);
  return WriteFieldVarInt(pos, freeCount, fieldNumber, v);
}

}  // namespace

std::int32_t WriteFieldVarInt32(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                std::int32_t value) noexcept {
  return WriteFieldVarIntOf(pos, freeCount, fieldNumber, static_cast<std::uint32_t>(value), VarIntFromUInt32);
}

std::int32_t WriteFieldVarInt64(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                std::int64_t value) noexcept {
  return WriteFieldVarIntOf(pos, freeCount, fieldNumber, value, VarIntFromInt64);
}

std::int32_t WriteFieldVarIntU32(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                 std::uint32_t value) noexcept {
  return WriteFieldVarIntOf(pos, freeCount, fieldNumber, value, VarIntFromUInt32);
}

std::int32_t WriteFieldZigZag64(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                std::int64_t value) noexcept {
  return WriteFieldVarIntOf(pos, freeCount, fieldNumber, value, VarIntFromSInt64);
}

std::int32_t WriteFieldText(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                            const std::string& value) {
  const std::int32_t k = WriteFieldTag(pos, freeCount, fieldNumber, kWireLengthDelimited);
  Step(pos, freeCount, k);
  // An empty text is still written, as a key and a length of 0; leaving out empty fields is up to
  // the caller.
  return k + TextWrite(pos, freeCount, value);
}

std::int32_t WriteFieldBlock(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                             const std::uint8_t* data, std::int32_t length) {
  // BytesWrite makes the same check, but only after the key is out. Checked here, a bad length
  // throws before anything is written.
  if (length < 0) throw EpbEncodeError(kInvalidBuffer);
  const std::int32_t k = WriteFieldTag(pos, freeCount, fieldNumber, kWireLengthDelimited);
  Step(pos, freeCount, k);
  return k + BytesWrite(pos, freeCount, data, length);
}

// ---------------------------------------------------------- value readers ---

std::int32_t VarIntRead32(const std::uint8_t* pos, std::int64_t bytesLeft, std::int32_t& value) {
  std::uint32_t bits = 0;
  const std::int32_t n = ReadVarIntBits32(pos, bytesLeft, bits);
  value = static_cast<std::int32_t>(bits);
  return n;
}

std::int32_t VarIntReadU32(const std::uint8_t* pos, std::int64_t bytesLeft, std::uint32_t& value) {
  return ReadVarIntBits32(pos, bytesLeft, value);
}

std::int32_t ZigZagRead32(const std::uint8_t* pos, std::int64_t bytesLeft, std::int32_t& value) {
  std::uint32_t bits = 0;
  const std::int32_t n = ReadVarIntBits32(pos, bytesLeft, bits);
  // The 32-bit conversion takes at most 5 bytes, even for a small value.
  if (n > kMaxVarInt32Bytes) ThrowVarInt(kOverflow);
  value = ZigZagDecode32(bits);
  return n;
}

std::int32_t ZigZagRead64(const std::uint8_t* pos, std::int64_t bytesLeft, std::int64_t& value) {
  std::uint64_t bits = 0;
  const std::int32_t n = ReadVarInt64(pos, bytesLeft, bits);
  value = ZigZagDecode64(bits);
  return n;
}

std::int32_t BoolRead(const std::uint8_t* pos, std::int64_t bytesLeft, bool& value) {
  TVarIntBytes v;
  const std::int32_t n = VarIntFromBuffer(v, pos, bytesLeft);
  // Any nonzero varint reads as true, even one wider than 32 bits, since its value is never
  // converted.
  value = !VarIntIsZero(v);
  return n;
}

std::int64_t TextRead(const std::uint8_t* pos, std::int64_t bytesLeft, std::string& value) {
  std::int32_t length = 0;
  const std::int32_t k = VarIntRead32(pos, bytesLeft, length);
  // A length of 2^31 or more arrives as a negative number. Subtracting the prefix from the bytes
  // left, rather than adding it to the length, avoids an overflow in the comparison.
  if (length < 0 || length > bytesLeft - k) ThrowDecode(kInvalidBuffer);
  value.assign(reinterpret_cast<const char*>(pos + k), static_cast<std::size_t>(length));
  return k + static_cast<std::int64_t>(length);
}

// --------------------------------------------------------- message walker ---

namespace {

// A varint of one byte, as most keys, lengths and small values are: its
// value is the byte itself.
bool OneByteVarInt(const std::uint8_t* pos, std::int64_t bytesLeft) noexcept {
  return bytesLeft > 0 && pos[0] < kVarIntMore;
}

// The varint at `pos` read as VarIntFromBuffer then VarIntToUInt32 read it;
// `length` gets its byte count.
std::uint32_t ReadKeyOrLength(const std::uint8_t* pos, std::int64_t bytesLeft, std::int32_t& length) {
  if (OneByteVarInt(pos, bytesLeft)) {
    length = 1;
    return pos[0];
  }
  TVarIntBytes v;
  // With no bytes left this gives 0 and a length of 0, so a varint or length-delimited field whose
  // key ends the message is passed on as zero or empty.
  length = VarIntFromBuffer(v, pos, bytesLeft);
  return VarIntToUInt32(v);
}

}  // namespace

void WalkMessageFields(const std::uint8_t* pos, std::int64_t length, TFieldCallback callback, void* userData) {
  // One view is refilled for each field. Its VarInt part is not reset, so it has a meaning only
  // while WireType is varint.
  TFieldView view;
  std::int64_t left = length;
  while (left > 0) {
    std::int32_t keyLength = 0;
    // The key holds the field number above its three wire type bits: 1A is 26, which gives field 3
    // and wire type 2.
    SplitFieldKey(ReadKeyOrLength(pos, left, keyLength), view.FieldNumber, view.WireType);
    pos += keyLength;
    left -= keyLength;
    view.ValueStart = pos;
    view.PayloadStart = nullptr;
    view.PayloadLength = 0;
    switch (view.WireType) {
      case kWireVarInt:
        if (OneByteVarInt(pos, left)) {
          view.VarInt.Count = 1;
          view.VarInt.Bytes[0] = pos[0];
          view.ValueLength = 1;
        } else {
          view.ValueLength = VarIntFromBuffer(view.VarInt, pos, left);
        }
        break;
      case kWireFixed64:
        // Only the size is set; whether eight bytes really remain is checked after the switch,
        // before the callback can read them.
        view.ValueLength = 8;
        break;
      case kWireLengthDelimited: {
        std::int32_t lengthBytes = 0;
        // 64-bit sum: a payload length near 4 GiB must not wrap past the check.
        view.PayloadLength = ReadKeyOrLength(pos, left, lengthBytes);
        view.ValueLength = lengthBytes + view.PayloadLength;
        // The pointer is formed only when the payload lies inside the message; otherwise the check
        // after the switch throws. For 1A 03 61 62 63 four bytes follow the key, the value takes 1
        // + 3 of them, and the payload starts at 61.
        if (view.ValueLength <= left) view.PayloadStart = pos + lengthBytes;
        break;
      }
      case kWireFixed32:
        view.ValueLength = 4;
        break;
      default:
        // A wire type without a known length cannot be stepped over, so the walk has to end here.
        ThrowDecode(kInvalidBuffer);
    }
    if (view.ValueLength > left) ThrowDecode(kInvalidBuffer);
    // Fields are handed over as they are found, so those before a malformed one have already
    // reached the callback when the error is thrown. Without a callback the walk only checks the
    // framing.
    if (callback != nullptr) callback(view, userData);
    pos += view.ValueLength;
    left -= view.ValueLength;
  }
}

// ---------------------------------------------------------- field getters ---

namespace {

// The value of a varint or fixed-size field as `T`: `fromVarInt` converts a
// varint; a fixed 32-bit value is taken as signed and converted as a cast
// converts it, a fixed 64-bit one only where `takesFixed64`. Any other wire
// type raises "Invalid wire type".
template <typename T, typename FromVarInt>
T& FieldAsNumber(const TFieldView& field, T& destination, bool takesFixed64, FromVarInt fromVarInt) {
  switch (field.WireType) {
    case kWireVarInt:
      destination = fromVarInt(field.VarInt);
      return destination;
    case kWireFixed32:
      // Going through the signed type sign-extends: FF FF FF FF becomes -1 in a 64-bit
      // destination, not 4294967295.
      destination = static_cast<T>(static_cast<std::int32_t>(ReadFixed32(field.ValueStart)));
      return destination;
    case kWireFixed64:
      // Leaves the switch for the error below, so a 32-bit getter refuses a fixed 64-bit field
      // instead of cutting it; the destination keeps its old value.
      if (!takesFixed64) break;
      destination = static_cast<T>(ReadFixed64(field.ValueStart));
      return destination;
    default:
      break;
  }
  ThrowDecode(kInvalidWireType);
}

}  // namespace

std::int32_t& FieldAsInt32(const TFieldView& field, std::int32_t& destination) {
  return FieldAsNumber(field, destination, false, [](const TVarIntBytes& v) {
    // Accepts padded varints of up to ten bytes as long as the value fits in 32 bits, while
    // FieldAsUInt32 stops at five bytes. A negative number sign-extended to 64 bits raises
    // "Overflow".
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(VarIntToUnsigned(v, 4)));
  });
}

std::int64_t& FieldAsInt64(const TFieldView& field, std::int64_t& destination) {
  return FieldAsNumber(field, destination, true, VarIntToInt64);
}

std::uint32_t& FieldAsUInt32(const TFieldView& field, std::uint32_t& destination) {
  return FieldAsNumber(field, destination, false, VarIntToUInt32);
}

std::int64_t& FieldAsZigZag64(const TFieldView& field, std::int64_t& destination) {
  // Only a varint is zigzag-coded; a fixed value reads as for FieldAsInt64.
  if (field.WireType != kWireVarInt) return FieldAsInt64(field, destination);
  destination = VarIntToSInt64(field.VarInt);
  return destination;
}

bool& FieldAsBool(const TFieldView& field, bool& destination) {
  // A varint must fit in 32 bits and five bytes here, unlike in BoolRead; both fixed sizes are
  // accepted and are true when nonzero.
  return FieldAsNumber(field, destination, true, [](const TVarIntBytes& v) { return VarIntToUInt32(v) != 0; });
}

std::string& FieldAsText(const TFieldView& field, std::string& destination) {
  if (field.WireType != kWireLengthDelimited) ThrowDecode(kInvalidWireType);
  // A view of an empty buffer may carry a null pointer, so the empty case clears the text without
  // touching it. The bytes are taken as they are, with no check of their encoding.
  if (field.PayloadLength > 0) {
    destination.assign(reinterpret_cast<const char*>(field.PayloadStart),
                       static_cast<std::size_t>(field.PayloadLength));
  } else {
    destination.clear();
  }
  return destination;
}

std::int64_t FieldCopyBytes(const TFieldView& field, std::uint8_t* destination, std::int64_t size) {
  if (field.WireType != kWireLengthDelimited) ThrowDecode(kInvalidWireType);
  // Checked before copying, so a destination that is too small stays unchanged.
  if (field.PayloadLength > size) ThrowDecode(kBufferTooSmall);
  if (field.PayloadLength > 0) {
    std::memcpy(destination, field.PayloadStart, static_cast<std::size_t>(field.PayloadLength));
  }
  // May be less than `size`; the bytes of the destination beyond this count are not cleared.
  return field.PayloadLength;
}

}  // namespace tavra::pbf
