// Compile-time layout checks and the shared field helpers of the record
// formats (BuilderRecords.cpp, JoinWorkFiles.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "builder/workfiles/BuilderRecords.h"
#include "platform/LittleEndian.h"
#include "platform/RecordLayout.h"

namespace tavra::builder {

using platform::GetBool;
using platform::GetLE;
using platform::PutBool;
using platform::PutLE;

}  // namespace tavra::builder

namespace tavra::builder::layout {

using platform::layout::Field;
using platform::layout::FitsRecord;

// Four 32-bit edges of 4 bytes each: 4 * 4 = 16.
inline constexpr std::size_t kBoxSize = 16;

// The caller provides kBoxSize writable bytes at `out`; the last edge starts at 12 and ends at 16.
inline void PutBox(std::uint8_t* out, const TBox& box) noexcept {
  PutLE<std::int32_t>(out + 0, box.MinLo);
  PutLE<std::int32_t>(out + 4, box.MinLa);
  PutLE<std::int32_t>(out + 8, box.MaxLo);
  PutLE<std::int32_t>(out + 12, box.MaxLa);
}

// Reads the edges at the offsets PutBox writes. The values fill the TBox by position, so their
// order here must stay minimum lo, minimum la, maximum lo, maximum la.
inline TBox GetBox(const std::uint8_t* in) noexcept {
  return TBox{GetLE<std::int32_t>(in + 0), GetLE<std::int32_t>(in + 4), GetLE<std::int32_t>(in + 8),
              GetLE<std::int32_t>(in + 12)};
}

}  // namespace tavra::builder::layout
