// Wire codec: varint forms, writers in measuring and writing mode, readers,
// the message walker and the field getters.
#include "UnitCommune/cProtoBufUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/UnitCommune/CodecTestSupport.h"

using namespace tavra::pbf;

namespace {

using codec_test::Bytes;
using codec_test::ErrorText;
using codec_test::Written;

// Plain copy of what the callback is told about a field, kept so that lengths can be compared
// after the walk. For a length-delimited field valueLength includes the length prefix and
// payloadLength does not: "hi" gives 3 and 2.
struct FieldSeen {
  std::int32_t number;
  std::uint8_t wire;
  std::int64_t valueLength;
  std::int64_t payloadLength;
};

// Runs the walker over the message and collects its fields in callback order. If the walker
// throws, the exception leaves this function and the fields gathered so far are lost, which is
// what the malformed-message test relies on.
std::vector<FieldSeen> Walk(const Bytes& message) {
  std::vector<FieldSeen> seen;
  WalkMessageFields(
      message.data(), static_cast<std::int64_t>(message.size()),
      [](const TFieldView& f, void* user) {
        // The callback captures nothing, so the vector reaches it through the user pointer. This
        // cast has to match the type of &seen passed below.
        static_cast<std::vector<FieldSeen>*>(user)->push_back(
            {f.FieldNumber, f.WireType, f.ValueLength, f.PayloadLength});
      },
      &seen);
  return seen;
}

}  // namespace

TEST(VarIntWriters, KnownEncodings) {
  struct Case {
    std::uint32_t value;
    Bytes bytes;
  };
  // The values sit where the encoded size changes, one more byte for every 7 bits. 300 is 2 * 128
  // + 44, so the first byte is 44 with the continuation bit, 0xAC, and the second is 2.
  const Case cases[] = {
      {0, {0x00}},
      {1, {0x01}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {300, {0xAC, 0x02}},
      {16383, {0xFF, 0x7F}},
      {16384, {0x80, 0x80, 0x01}},
      {(1u << 21) - 1, {0xFF, 0xFF, 0x7F}},
      {1u << 28, {0x80, 0x80, 0x80, 0x80, 0x01}},
      {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Written([&](std::uint8_t* p, std::int32_t n) { return VarIntWriteU32(p, n, c.value); }), c.bytes);
    std::uint32_t back = 0;
    // The reader returns the number of bytes it consumed, which has to be the whole encoding.
    EXPECT_EQ(VarIntReadU32(c.bytes.data(), static_cast<std::int64_t>(c.bytes.size()), back),
              static_cast<std::int32_t>(c.bytes.size()));
    EXPECT_EQ(back, c.value);
    // The generic byte-wise builder agrees with the 32-bit fast path.
    TVarIntBytes fast, generic;
    VarIntFromUInt32(fast, c.value);
    // Shifts put the low byte first on a host of either byte order. Small values leave zero high
    // bytes here, and the builder must drop them: 1 still has to give a single group.
    const std::uint8_t le[4] = {static_cast<std::uint8_t>(c.value), static_cast<std::uint8_t>(c.value >> 8),
                                static_cast<std::uint8_t>(c.value >> 16), static_cast<std::uint8_t>(c.value >> 24)};
    VarIntFromBytes(generic, le, 4);
    // Stops the test on a mismatch, because the comparison below reads fast.Count bytes from both
    // arrays.
    ASSERT_EQ(fast.Count, generic.Count);
    EXPECT_TRUE(std::equal(fast.Bytes, fast.Bytes + fast.Count, generic.Bytes));
  }
}

TEST(VarIntWriters, NegativeInt32TakesFiveBytesAndReadsBack) {
  // A negative value is encoded from its 32-bit pattern without widening to 64 bits. 0xFFFFFFFF
  // fills four groups of 7 bits and leaves 4 bits, hence the final 0x0F.
  const Bytes minusOne = Written([](std::uint8_t* p, std::int32_t n) { return VarIntWrite32(p, n, -1); });
  EXPECT_EQ(minusOne, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
  std::int32_t back = 0;
  VarIntRead32(minusOne.data(), 5, back);
  EXPECT_EQ(back, -1);

  // Another encoder's 10-byte form of -1 does not fit 32 bits.
  const Bytes tenBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
  EXPECT_EQ(ErrorText([&] { VarIntRead32(tenBytes.data(), 10, back); }), "Overflow");
  std::int64_t wide = 0;
  TVarIntBytes v;
  // The generic form holds all ten groups, so the bytes refused above are readable at 64 bits:
  // nine groups supply 63 bits and the last 0x01 supplies the sign bit.
  VarIntFromBuffer(v, tenBytes.data(), 10);
  wide = VarIntToInt64(v);
  EXPECT_EQ(wide, -1);
}

TEST(VarIntWriters, SixtyFourBitFieldsAndZigZag) {
  // One key byte (field 1 shifted left by 3, wire type 0, so 0x08) plus ten value bytes. The
  // zigzag field below maps -1 to 1 and needs only two bytes in total.
  const Bytes int64Field = Written([](std::uint8_t* p, std::int32_t n) { return WriteFieldVarInt64(p, n, 1, -1); });
  EXPECT_EQ(int64Field.size(), 11u);
  EXPECT_EQ(int64Field[0], 0x08);
  EXPECT_EQ(int64Field.back(), 0x01);
  EXPECT_EQ(Written([](std::uint8_t* p, std::int32_t n) { return WriteFieldZigZag64(p, n, 1, -1); }),
            (Bytes{0x08, 0x01}));

  // Zigzag turns 63 into 126 and -64 into 127, the last one-byte values, while 64 becomes 128 and
  // takes two bytes. The extremes check that the mapping does not overflow.
  const std::int64_t values[] = {0, 1, -1, 2, -2, 63, -64, 64, INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN};
  for (std::int64_t value : values) {
    SCOPED_TRACE(value);
    const Bytes b = Written([&](std::uint8_t* p, std::int32_t n) { return ZigZagWrite64(p, n, value); });
    std::int64_t back = 0;
    EXPECT_EQ(ZigZagRead64(b.data(), static_cast<std::int64_t>(b.size()), back), static_cast<std::int32_t>(b.size()));
    EXPECT_EQ(back, value);
    TVarIntBytes v;
    // This pair stores the two's complement bits directly, without zigzag, and must also return
    // each value unchanged.
    VarIntFromInt64(v, value);
    EXPECT_EQ(VarIntToInt64(v), value);
    // Within the int32 range both zigzag widths produce the same number, so the bytes must match
    // too. INT32_MIN maps to 0xFFFFFFFF in either width.
    if (value >= INT32_MIN && value <= INT32_MAX) {
      const auto v32 = static_cast<std::int32_t>(value);
      const Bytes b32 = Written([&](std::uint8_t* p, std::int32_t n) { return ZigZagWrite32(p, n, v32); });
      EXPECT_EQ(b32, b);
      std::int32_t back32 = 0;
      ZigZagRead32(b32.data(), static_cast<std::int64_t>(b32.size()), back32);
      EXPECT_EQ(back32, v32);
    }
  }
}

// The writers measure and write a varint straight to the buffer; at every
// byte step of a 64-bit value (2^7k - 1 and 2^7k, and each bit count
// between) their size and bytes are those of the varint form built byte by
// byte, and one byte short of room they write nothing.
TEST(VarIntWriters, SizesAndBytesAgreeWithTheBuiltFormAtEveryStep) {
  for (int bits = 0; bits <= 64; ++bits) {
    // Shifting a 64-bit value by 64 is undefined in C++, so the last round uses all ones for both
    // entries. Other rounds take the values on either side of a power of two, such as 127 and 128
    // for 7 bits.
    for (const std::uint64_t value : {bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1,
                                      bits == 64 ? ~std::uint64_t{0} : std::uint64_t{1} << bits}) {
      SCOPED_TRACE(value);
      TVarIntBytes built;
      VarIntFromInt64(built, static_cast<std::int64_t>(value));
      const Bytes expected(built.Bytes, built.Bytes + built.Count);
      EXPECT_EQ(VarIntSizeU64(value), built.Count);
      // Decoding first makes the zigzag writer emit exactly value: 3 decodes to -2, and writing -2
      // encodes 3 again. That lets the signed writer be compared with the unsigned form.
      const std::int64_t signedValue = ZigZagDecode64(value);
      EXPECT_EQ(Written([&](std::uint8_t* p, std::int32_t n) { return ZigZagWrite64(p, n, signedValue); }), expected);
      if (value <= 0xFFFFFFFFu) {
        const auto v32 = static_cast<std::uint32_t>(value);
        EXPECT_EQ(VarIntSizeU32(v32), built.Count);
        EXPECT_EQ(Written([&](std::uint8_t* p, std::int32_t n) { return VarIntWriteU32(p, n, v32); }), expected);
      }
      // The filler byte reveals any partial write. For a one-byte value the room passed below is
      // 0, which is the measuring case.
      Bytes shortRoom(expected.size(), 0xEE);
      EXPECT_EQ(ZigZagWrite64(shortRoom.data(), static_cast<std::int32_t>(expected.size()) - 1, signedValue),
                static_cast<std::int32_t>(expected.size()));
      EXPECT_EQ(shortRoom, Bytes(expected.size(), 0xEE));
    }
  }
}

TEST(VarIntWriters, MeasureOnlyAndOneByteShort) {
  Bytes buffer(16, 0xEE);
  const Bytes untouched = buffer;
  // The return value is the size needed, not the size written, so callers must compare it with
  // their room before using the buffer.
  EXPECT_EQ(VarIntWriteU32(buffer.data(), 0, 300), 2);
  EXPECT_EQ(VarIntWriteU32(buffer.data(), 1, 300), 2);
  EXPECT_EQ(buffer, untouched);

  const std::string text = "abcdef";
  // Eight bytes are one for the key, one for the length and six for the text.
  EXPECT_EQ(WriteFieldText(buffer.data(), 0, 3, text), 8);
  // One byte short: key and length fit, the payload does not.
  EXPECT_EQ(WriteFieldText(buffer.data(), 7, 3, text), 8);
  // Unlike a single varint, a field is written piece by piece: the parts that fit are stored and
  // the payload is left out whole. 0x1A is field 3 shifted left by 3 plus wire type 2.
  EXPECT_EQ(buffer[0], 0x1A);
  EXPECT_EQ(buffer[1], 6);
  EXPECT_EQ(buffer[2], 0xEE);
  // Empty text is still written as a key and a zero length; the writer does not omit the field.
  EXPECT_EQ(Written([&](std::uint8_t* p, std::int32_t n) { return WriteFieldText(p, n, 3, ""); }), (Bytes{0x1A, 0x00}));
  EXPECT_EQ(Written([](std::uint8_t* p, std::int32_t n) { return BoolWrite(p, n, true); }), Bytes{0x01});
}

TEST(VarIntWriters, NegativeLengthsAreRefused) {
  std::uint8_t buffer[8];
  EXPECT_EQ(ErrorText([&] { WriteLengthHeader(buffer, 8, 1, -1); }), "Invalid buffer");
  EXPECT_EQ(ErrorText([&] { WriteFieldBlock(buffer, 8, 1, buffer, -5); }), "Invalid buffer");
  // ErrorText compares only the message, so the call is repeated to pin the exception type.
  EXPECT_THROW(WriteFieldBlock(buffer, 8, 1, buffer, -5), EpbEncodeError);
}

TEST(VarIntForm, ReaderErrors) {
  struct Case {
    Bytes bytes;
    const char* error;
  };
  // Eleven continuation bytes exceed the ten-group limit and count as overflow. Shorter input that
  // ends while a continuation bit is set is reported as a bad buffer instead.
  const Case cases[] = {
      {Bytes(11, 0x80), "Overflow"},
      {Bytes{0x80, 0x80}, "Invalid buffer"},
      {Bytes{0xFF}, "Invalid buffer"},
  };
  for (const Case& c : cases) {
    TVarIntBytes v;
    EXPECT_EQ(ErrorText([&] { VarIntFromBuffer(v, c.bytes.data(), static_cast<std::int64_t>(c.bytes.size())); }),
              c.error);
  }
  TVarIntBytes v;
  // Empty input is no error: nothing is consumed and the form becomes zero, and a null pointer is
  // accepted with length 0.
  EXPECT_EQ(VarIntFromBuffer(v, nullptr, 0), 0);
  EXPECT_TRUE(VarIntIsZero(v));
}

TEST(VarIntForm, ConversionErrors) {
  // Fills the form by hand, so that Count and the continuation bits can disagree. The bytes passed
  // must fit the array inside TVarIntBytes, as nothing here checks that.
  auto make = [](Bytes bytes) {
    TVarIntBytes v;
    v.Count = static_cast<std::uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), v.Bytes);
    return v;
  };
  std::uint8_t out[8];
  // Continuation bits inconsistent with the count.
  EXPECT_EQ(ErrorText([&] { VarIntToUInt32(make({0x01, 0x01})); }), "Invalid VarInt");
  EXPECT_EQ(ErrorText([&] { VarIntToUInt32(make({0x81})); }), "Invalid VarInt");
  EXPECT_EQ(ErrorText([&] { VarIntToBytes(make({0x81, 0x81}), out, 8); }), "Invalid VarInt");
  // Values too large for the requested size.
  EXPECT_EQ(ErrorText([&] { VarIntToUInt32(make({0xFF, 0xFF, 0xFF, 0xFF, 0x10})); }), "Overflow");
  // The value is zero, yet six groups are refused because a 32-bit value has at most five.
  EXPECT_EQ(ErrorText([&] { VarIntToUInt32(make({0x80, 0x80, 0x80, 0x80, 0x80, 0x00})); }), "Overflow");
  // The two groups hold 2 * 128 = 256, which needs a ninth bit and so does not fit one byte.
  EXPECT_EQ(ErrorText([&] { VarIntToBytes(make({0x80, 0x02}), out, 1); }), "Overflow");
  EXPECT_EQ(ErrorText([&] { VarIntToBytes(make({0x01}), out, 0); }), "Overflow");
  // Nine groups cover bits 0 to 62, so the tenth may only contribute bit 63. Its value 2 would set
  // bit 64.
  EXPECT_EQ(ErrorText([&] {
              VarIntToInt64(make({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}));
            }),
            "Overflow");
  // A zero byte beyond the size is ignored; the rest of the destination is cleared.
  std::uint8_t two[2] = {0xAA, 0xAA};
  // The first two groups give 127 + 128 = 255, and the later groups add only zeros. With size 1
  // the second destination byte must stay as it was.
  VarIntToBytes(make({0xFF, 0x81, 0x80, 0x00}), two, 1);
  EXPECT_EQ(two[0], 0xFF);
  EXPECT_EQ(two[1], 0xAA);
  VarIntToBytes(make({0x05}), two, 2);
  EXPECT_EQ(two[0], 0x05);
  EXPECT_EQ(two[1], 0x00);
  // More than 10 groups cannot be built.
  const std::uint8_t wide[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
  TVarIntBytes v;
  // The highest set bit is bit 79, which falls in the twelfth group of 7 bits, two more than the
  // form can hold.
  EXPECT_EQ(ErrorText([&] { VarIntFromBytes(v, wide, 10); }), "Overflow");
  const std::uint8_t zeros[3] = {0, 0, 0};
  VarIntFromBytes(v, zeros, 3);
  EXPECT_TRUE(VarIntIsZero(v));
}

TEST(MessageWalker, FieldsAndLengths) {
  // 1: varint 150, 2: fixed64, 3: "hi", 5: fixed32, 9: varint at the very end without value byte.
  const Bytes message{0x08, 0x96, 0x01, 0x11, 1, 2, 3, 4, 5, 6, 7, 8, 0x1A, 0x02, 'h', 'i', 0x2D, 1, 2, 3, 4, 0x48};
  const auto seen = Walk(message);
  // The checks below index five entries, so a wrong count has to end the test here.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].number, 1);
  // The key byte is not part of the value length: 0x96 0x01 counts as 2.
  EXPECT_EQ(seen[0].valueLength, 2);
  EXPECT_EQ(seen[1].valueLength, 8);
  EXPECT_EQ(seen[2].valueLength, 3);
  EXPECT_EQ(seen[2].payloadLength, 2);
  EXPECT_EQ(seen[3].valueLength, 4);
  EXPECT_EQ(seen[4].number, 9);
  EXPECT_EQ(seen[4].valueLength, 0);

  // The truncated varint at the end reads as zero.
  WalkMessageFields(
      message.data() + 21, 1,
      [](const TFieldView& f, void*) {
        std::int64_t value = -1;
        EXPECT_EQ(FieldAsInt64(f, value), 0);
      },
      nullptr);
  // No callback: fields are only checked.
  EXPECT_NO_THROW(WalkMessageFields(message.data(), static_cast<std::int64_t>(message.size()), nullptr, nullptr));
}

TEST(MessageWalker, MalformedMessages) {
  // Keys here are the field number shifted left by 3 plus the wire type, so 0x0B is field 1 with
  // type 3. In the last case the payload starts at offset 6, and 6 + 2^32 - 5 wraps to 1 in 32
  // bits, which would look like a position inside the message.
  const Bytes cases[] = {
      {0x0B},                                   // wire type 3
      {0x0C},                                   // wire type 4
      {0x0E},                                   // wire type 6
      {0x12, 0x05, 'a', 'b'},                   // payload passes the end
      {0x11, 1, 2, 3},                          // fixed64 cut short
      {0x15, 1, 2},                             // fixed32 cut short
      {0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1},  // length 2^32-1: must not wrap
      {0x12, 0xFB, 0xFF, 0xFF, 0xFF, 0x0F, 1},  // length 2^32-5: a 32-bit sum would wrap
  };
  for (const Bytes& message : cases) {
    SCOPED_TRACE(testing::PrintToString(message));
    EXPECT_EQ(ErrorText([&] { Walk(message); }), "Invalid buffer");
    EXPECT_THROW(Walk(message), EpbDecodeError);
  }
  // A key that is itself a broken varint.
  EXPECT_THROW(Walk(Bytes{0x80}), EpbVarIntError);
}

TEST(FieldGetters, WireTypeTable) {
  // field 1 varint 5; field 2 fixed64 = -3; field 3 fixed32 = 0xFFFFFFFE; field 4 "xy"; field 5 ""
  const Bytes message{0x08, 0x05, 0x11, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                      0x1D, 0xFE, 0xFF, 0xFF, 0xFF, 0x22, 0x02, 'x',  'y',  0x2A, 0x00};
  // The views are used after the walk has returned; message lives until the end of the test, so
  // the bytes they describe remain available.
  std::vector<TFieldView> views;
  WalkMessageFields(
      message.data(), static_cast<std::int64_t>(message.size()),
      [](const TFieldView& f, void* user) { static_cast<std::vector<TFieldView>*>(user)->push_back(f); }, &views);
  ASSERT_EQ(views.size(), 5u);
  std::int32_t i32;
  std::int64_t i64;
  std::uint32_t u32;
  bool b;
  std::string s;
  std::uint8_t small[1];

  EXPECT_EQ(FieldAsInt32(views[0], i32), 5);
  // Varint 5 is odd, so zigzag decoding gives -(5 + 1) / 2 = -3. The same field read as a plain
  // integer above is 5.
  EXPECT_EQ(FieldAsZigZag64(views[0], i64), -3);
  EXPECT_TRUE(FieldAsBool(views[0], b));
  // A fixed64 value is refused by the 32-bit getters even when, like -3, it would fit. The 64-bit
  // getters do accept a fixed32 value, as shown below.
  EXPECT_EQ(ErrorText([&] { FieldAsInt32(views[1], i32); }), "Invalid wire type");
  EXPECT_EQ(FieldAsInt64(views[1], i64), -3);
  EXPECT_EQ(FieldAsZigZag64(views[1], i64), -3);  // raw, no zigzag
  EXPECT_EQ(FieldAsInt32(views[2], i32), -2);
  EXPECT_EQ(FieldAsInt64(views[2], i64), -2);  // sign-extended
  EXPECT_EQ(FieldAsUInt32(views[2], u32), 0xFFFFFFFEu);
  EXPECT_EQ(ErrorText([&] { FieldAsUInt32(views[1], u32); }), "Invalid wire type");
  EXPECT_EQ(FieldAsText(views[3], s), "xy");
  EXPECT_EQ(ErrorText([&] { FieldAsText(views[0], s); }), "Invalid wire type");
  EXPECT_EQ(ErrorText([&] { FieldAsInt64(views[3], i64); }), "Invalid wire type");
  EXPECT_EQ(ErrorText([&] { FieldAsBool(views[3], b); }), "Invalid wire type");
  // The payload "xy" has two bytes and the destination has room for one, so the copy is refused
  // rather than cut short.
  EXPECT_EQ(ErrorText([&] { FieldCopyBytes(views[3], small, 1); }), "Buffer too small");
  EXPECT_EQ(ErrorText([&] { FieldCopyBytes(views[0], small, 1); }), "Invalid wire type");
  EXPECT_EQ(FieldAsText(views[4], s), "");
  EXPECT_EQ(FieldCopyBytes(views[4], small, 1), 0);
}

TEST(ValueReaders, TextAndBool) {
  const Bytes text{0x03, 'a', 'b', 'c'};
  std::string s;
  // The count returned includes the length byte: 1 + 3. With only 3 bytes available below, the
  // same text runs past the end.
  EXPECT_EQ(TextRead(text.data(), 4, s), 4);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(ErrorText([&] { TextRead(text.data(), 3, s); }), "Invalid buffer");
  // As a signed 32-bit length these bytes are -1, which must be rejected and not used as a size.
  const Bytes negative{0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
  EXPECT_EQ(ErrorText([&] { TextRead(negative.data(), 5, s); }), "Invalid buffer");

  // Starting from true shows that reading a zero really stores false. A value of 2 must then give
  // true, so any bit counts, not only the lowest.
  bool b = true;
  const Bytes zero{0x00}, two{0x02};
  BoolRead(zero.data(), 1, b);
  EXPECT_FALSE(b);
  BoolRead(two.data(), 1, b);
  EXPECT_TRUE(b);
}

// The value readers take a one-pass path; it must agree, value and error,
// with the varint form followed by its conversion.
TEST(ValueReaders, AgreeWithTheVarIntForm) {
  // The list mixes padded zeros, the largest 32-bit and 64-bit values, the first bit beyond each,
  // too many groups, truncated input and empty input, where a fast path could most easily differ.
  const Bytes cases[] = {
      {0x00},
      {0x7F},
      {0x80, 0x00},  // a zero in two bytes
      {0xAC, 0x02},
      {0xFF, 0xFF, 0xFF, 0xFF, 0x0F},
      {0xFF, 0xFF, 0xFF, 0xFF, 0x10},
      {0x80, 0x80, 0x80, 0x80, 0x80, 0x00},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02},
      {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00},
      {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
      {0x80, 0x80},
      {},
  };
  // Turns a result or an error into one comparable string. The "value " prefix keeps a number from
  // matching an error text, and exceptions other than EpbError pass through and fail the test.
  auto outcome = [](auto f) -> std::string {
    try {
      return "value " + std::to_string(f());
    } catch (const EpbError& e) {
      return e.what();
    }
  };
  for (const Bytes& bytes : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    const auto size = static_cast<std::int64_t>(bytes.size());
    // Both steps run inside outcome, so an error counts the same whether reading the form or
    // converting it raises it.
    auto reference = [&](auto convert) {
      return outcome([&] {
        TVarIntBytes v;
        VarIntFromBuffer(v, bytes.data(), size);
        return convert(v);
      });
    };
    EXPECT_EQ(outcome([&] {
                std::int64_t v;
                ZigZagRead64(bytes.data(), size, v);
                return v;
              }),
              reference([](const TVarIntBytes& v) { return VarIntToSInt64(v); }));
    EXPECT_EQ(outcome([&] {
                std::int32_t v;
                ZigZagRead32(bytes.data(), size, v);
                return v;
              }),
              reference([](const TVarIntBytes& v) { return VarIntToSInt32(v); }));
    EXPECT_EQ(outcome([&] {
                std::int32_t v;
                VarIntRead32(bytes.data(), size, v);
                return v;
              }),
              reference([](const TVarIntBytes& v) {
                std::uint8_t le[4];
                VarIntToBytes(v, le, 4);
                // The top byte is made unsigned before the shift, because 0xFF shifted by 24 does
                // not fit a signed int. Bytes of all ones then convert to -1.
                return static_cast<std::int32_t>(le[0] | (le[1] << 8) | (le[2] << 16) |
                                                 (static_cast<std::uint32_t>(le[3]) << 24));
              }));
  }
}
