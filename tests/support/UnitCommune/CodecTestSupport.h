// Helpers of the codec tests: encoding a record through the measure-then-write
// pass of an encoder, the field numbers of a written message, and the message
// of the codec error a call raises.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "UnitCommune/cProtoBufUtils.h"

namespace tavra::pbf::codec_test {

using Bytes = std::vector<std::uint8_t>;

// Runs a writer (position, room) once measuring and once into an exact-size
// buffer filled with 0xEE, checking that both passes agree.
template <typename Writer>
Bytes Written(Writer writer) {
  const std::int32_t n = writer(nullptr, 0);
  Bytes out(static_cast<std::size_t>(n), 0xEE);
  EXPECT_EQ(writer(out.data(), n), n);
  return out;
}

// The bytes a data or length-prefixed encoder writes for `record`.
template <typename Encoder, typename Record>
Bytes Encode(Encoder encoder, const Record& record) {
  return Written([&](std::uint8_t* at, std::int32_t room) { return encoder(at, room, record); });
}

// Field numbers of a message, in order of appearance.
inline std::vector<std::int32_t> FieldNumbers(const Bytes& message) {
  std::vector<std::int32_t> numbers;
  WalkMessageFields(
      message.data(), static_cast<std::int64_t>(message.size()),
      [](const TFieldView& f, void* user) { static_cast<std::vector<std::int32_t>*>(user)->push_back(f.FieldNumber); },
      &numbers);
  return numbers;
}

// The message of the codec error that `f` raises, or "no error".
template <typename F>
std::string ErrorText(F f) {
  try {
    f();
  } catch (const EpbError& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace tavra::pbf::codec_test
