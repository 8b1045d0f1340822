// Protocol-buffer wire codec on plain byte buffers.
//
// The codec knows no schema: message units are written by hand against the
// value writers, field writers, the message walker and the field getters.
// Every value on its way into or out of a buffer passes through the varint
// form `TVarIntBytes`, which lives on the caller's stack.
//
// Writers take a position, the number of bytes still free there (which may be
// zero or negative) and a value; they return the number of bytes the item
// needs and write it only when it fits. A free count of 0 therefore measures.
#pragma once

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/TavraError.h"

namespace tavra::pbf {

// ---------------------------------------------------------------- limits ---

inline constexpr int kMaxVarIntBytes = 10;         // a 64-bit value in 7-bit groups
inline constexpr int kMaxVarInt32Bytes = 5;        // a 32-bit value in 7-bit groups
inline constexpr std::uint8_t kVarIntMore = 0x80;  // continuation bit

// Wire types the codec supports.
inline constexpr std::uint8_t kWireVarInt = 0;
inline constexpr std::uint8_t kWireFixed64 = 1;
inline constexpr std::uint8_t kWireLengthDelimited = 2;
inline constexpr std::uint8_t kWireFixed32 = 5;

// ------------------------------------------------------------ exceptions ---

// The one error family of the codec layer, a branch of the system's error
// tree; the message is the short text the rest of the system matches on
// ("Overflow", "Invalid buffer", ...).
class EpbError : public TavraError, public DamagedInput {
 public:
  using TavraError::TavraError;
};
// Malformed or too long varint.
class EpbVarIntError : public EpbError {
 public:
  using EpbError::EpbError;
};
// Bad argument to a writer.
class EpbEncodeError : public EpbError {
 public:
  using EpbError::EpbError;
};
// Bad or truncated message data, wrong wire type, buffer too small.
class EpbDecodeError : public EpbError {
 public:
  using EpbError::EpbError;
};
// A broken invariant of the encoders themselves (measured and written sizes
// differ). Data can never cause it.
class EpbInternalError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// ------------------------------------------------------------ varint form ---

// One count byte (1 to 10) and up to 10 varint bytes, least significant 7-bit
// group first, every byte but the last with the continuation bit set.
struct TVarIntBytes {
  std::uint8_t Count = 1;
  std::uint8_t Bytes[kMaxVarIntBytes] = {};
};

// The view of one field handed to a message's field callback.
struct TFieldView {
  std::int32_t FieldNumber = 0;
  std::uint8_t WireType = 0;
  const std::uint8_t* ValueStart = nullptr;    // just after the key
  std::int64_t ValueLength = 0;                // wire type 2: length varint + payload
  TVarIntBytes VarInt;                         // wire type 0
  const std::uint8_t* PayloadStart = nullptr;  // wire type 2
  std::int64_t PayloadLength = 0;              // wire type 2
};

// A view whose payload is a whole plain buffer, for the Decode functions.
TFieldView ViewOfBuffer(const std::uint8_t* data, std::int64_t length) noexcept;

using TFieldCallback = void (*)(const TFieldView& field, void* userData);

// ------------------------------------------------------------ key helpers ---

inline constexpr std::uint32_t MakeFieldKey(std::int32_t fieldNumber, std::uint8_t wireType) noexcept {
  return (static_cast<std::uint32_t>(fieldNumber) << 3) | (wireType & 7u);
}
inline constexpr void SplitFieldKey(std::uint32_t key, std::int32_t& fieldNumber, std::uint8_t& wireType) noexcept {
  fieldNumber = static_cast<std::int32_t>(key >> 3);
  wireType = static_cast<std::uint8_t>(key & 7u);
}

// Zigzag coding of signed values.
inline constexpr std::uint32_t ZigZagEncode32(std::int32_t n) noexcept {
  return (static_cast<std::uint32_t>(n) << 1) ^ static_cast<std::uint32_t>(n >> 31);
}
inline constexpr std::int32_t ZigZagDecode32(std::uint32_t u) noexcept {
  return static_cast<std::int32_t>((u >> 1) ^ (0u - (u & 1u)));
}
inline constexpr std::uint64_t ZigZagEncode64(std::int64_t n) noexcept {
  return (static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63);
}
inline constexpr std::int64_t ZigZagDecode64(std::uint64_t u) noexcept {
  return static_cast<std::int64_t>((u >> 1) ^ (0ull - (u & 1ull)));
}

// Bytes of the varint of a value, without building it (for measuring).
inline constexpr std::int32_t VarIntSizeU32(std::uint32_t value) noexcept {
  return value < (1u << 7) ? 1 : value < (1u << 14) ? 2 : value < (1u << 21) ? 3 : value < (1u << 28) ? 4 : 5;
}
inline constexpr std::int32_t VarIntSizeU64(std::uint64_t value) noexcept {
  // 7 bits a byte, at least one byte: from the count of significant bits
  // (1 to 64), ceil(bits / 7) as (9 bits + 64) / 64.
  return static_cast<std::int32_t>((std::bit_width(value | 1U) * 9 + 64) >> 6);
}

// The running position of an encoder: `Add` takes the size an item needed;
// the position moves only while items fit, the free count always shrinks, so
// that once an item did not fit nothing further is written.
struct TWriteCursor {
  std::uint8_t* Pos;
  std::int32_t Free;
  std::int32_t Total = 0;

  void Add(std::int32_t n) noexcept {
    Total += n;
    if (n <= Free) Pos += n;
    Free -= n;
  }
};

// ------------------------------------------------------------ varint form ---

bool VarIntIsZero(const TVarIntBytes& v) noexcept;
void VarIntSetZero(TVarIntBytes& v) noexcept;
void VarIntFromUInt32(TVarIntBytes& v, std::uint32_t value) noexcept;
void VarIntFromSInt32(TVarIntBytes& v, std::int32_t value) noexcept;
// `size` bytes of a little-endian integer.
void VarIntFromBytes(TVarIntBytes& v, const std::uint8_t* source, std::int32_t size);
void VarIntFromInt64(TVarIntBytes& v, std::int64_t value) noexcept;
void VarIntFromSInt64(TVarIntBytes& v, std::int64_t value) noexcept;

std::int32_t VarIntToBuffer(const TVarIntBytes& v, std::uint8_t* pos, std::int32_t freeCount) noexcept;
std::int32_t VarIntFromBuffer(TVarIntBytes& v, const std::uint8_t* pos, std::int64_t bytesLeft);

// Into `size` little-endian bytes.
void VarIntToBytes(const TVarIntBytes& v, std::uint8_t* destination, std::int32_t size);
std::uint32_t VarIntToUInt32(const TVarIntBytes& v);
std::int32_t VarIntToSInt32(const TVarIntBytes& v);
std::int64_t VarIntToInt64(const TVarIntBytes& v);
std::int64_t VarIntToSInt64(const TVarIntBytes& v);
// The value as at most `size` (1 to 8) little-endian bytes, zero-extended to
// 64 bits; same checks as `VarIntToBytes` with that size.
std::uint64_t VarIntToUnsigned(const TVarIntBytes& v, std::int32_t size);

// ---------------------------------------------------------- value writers ---

std::int32_t VarIntWrite32(std::uint8_t* pos, std::int32_t freeCount, std::int32_t value) noexcept;
std::int32_t VarIntWriteU32(std::uint8_t* pos, std::int32_t freeCount, std::uint32_t value) noexcept;
std::int32_t ZigZagWrite32(std::uint8_t* pos, std::int32_t freeCount, std::int32_t value) noexcept;
std::int32_t ZigZagWrite64(std::uint8_t* pos, std::int32_t freeCount, std::int64_t value) noexcept;
std::int32_t BoolWrite(std::uint8_t* pos, std::int32_t freeCount, bool value) noexcept;
std::int32_t TextWrite(std::uint8_t* pos, std::int32_t freeCount, const std::string& value);
std::int32_t BytesWrite(std::uint8_t* pos, std::int32_t freeCount, const std::uint8_t* data, std::int32_t length);

// ---------------------------------------------------------- field writers ---

std::int32_t WriteFieldTag(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                           std::uint8_t wireType) noexcept;
std::int32_t WriteLengthHeader(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                               std::int32_t length);
std::int32_t WriteFieldVarInt(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                              const TVarIntBytes& value) noexcept;
std::int32_t WriteFieldVarInt32(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                std::int32_t value) noexcept;
std::int32_t WriteFieldVarInt64(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                std::int64_t value) noexcept;
std::int32_t WriteFieldVarIntU32(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                 std::uint32_t value) noexcept;
std::int32_t WriteFieldZigZag64(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                                std::int64_t value) noexcept;
std::int32_t WriteFieldText(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                            const std::string& value);
std::int32_t WriteFieldBlock(std::uint8_t* pos, std::int32_t freeCount, std::int32_t fieldNumber,
                             const std::uint8_t* data, std::int32_t length);

// ---------------------------------------------------------- value readers ---
// Each returns the number of bytes consumed.

std::int32_t VarIntRead32(const std::uint8_t* pos, std::int64_t bytesLeft, std::int32_t& value);
std::int32_t VarIntReadU32(const std::uint8_t* pos, std::int64_t bytesLeft, std::uint32_t& value);
std::int32_t ZigZagRead32(const std::uint8_t* pos, std::int64_t bytesLeft, std::int32_t& value);
std::int32_t ZigZagRead64(const std::uint8_t* pos, std::int64_t bytesLeft, std::int64_t& value);
std::int32_t BoolRead(const std::uint8_t* pos, std::int64_t bytesLeft, bool& value);
std::int64_t TextRead(const std::uint8_t* pos, std::int64_t bytesLeft, std::string& value);

// --------------------------------------------------------- message walker ---

// Walks the fields of one message, checking each against the bytes left, and
// hands each to `callback` (which may be null: fields are then only checked).
void WalkMessageFields(const std::uint8_t* pos, std::int64_t length, TFieldCallback callback, void* userData);

// ---------------------------------------------------------- field getters ---

std::int32_t& FieldAsInt32(const TFieldView& field, std::int32_t& destination);
std::int64_t& FieldAsInt64(const TFieldView& field, std::int64_t& destination);
std::uint32_t& FieldAsUInt32(const TFieldView& field, std::uint32_t& destination);
std::int64_t& FieldAsZigZag64(const TFieldView& field, std::int64_t& destination);
bool& FieldAsBool(const TFieldView& field, bool& destination);
std::string& FieldAsText(const TFieldView& field, std::string& destination);
// Copies the payload when it fits in `size` bytes; returns the payload length.
std::int64_t FieldCopyBytes(const TFieldView& field, std::uint8_t* destination, std::int64_t size);

}  // namespace tavra::pbf
