// Compile-time layout checks and the shared field helpers of the record
// formats (BuilderRecords.cpp, JoinWorkFiles.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "builder/workfiles/BuilderRecords.h"
#include "platform/LittleEndian.h"

namespace tavra::builder {

using platform::GetLE;
using platform::PutLE;

inline void PutBool(std::uint8_t* out, bool value) noexcept { *out = value ? 1 : 0; }
inline bool GetBool(const std::uint8_t* in) noexcept { return *in != 0; }

}  // namespace tavra::builder

namespace tavra::builder::layout {

// One field of a record layout: its byte offset and width.
struct Field {
    std::size_t offset;
    std::size_t size;
};

// True when the fields follow each other without overlap and end inside the record.
template <std::size_t N>
constexpr bool FitsRecord(const std::array<Field, N>& fields, std::size_t recordSize) {
    std::size_t end = 0;
    for (const Field& f : fields) {
        if (f.offset < end) return false;
        end = f.offset + f.size;
    }
    return end <= recordSize;
}

inline constexpr std::size_t kBoxSize = 16;

inline void PutBox(std::uint8_t* out, const TBox& box) noexcept {
    PutLE<std::int32_t>(out + 0, box.MinLo);
    PutLE<std::int32_t>(out + 4, box.MinLa);
    PutLE<std::int32_t>(out + 8, box.MaxLo);
    PutLE<std::int32_t>(out + 12, box.MaxLa);
}

inline TBox GetBox(const std::uint8_t* in) noexcept {
    return TBox{GetLE<std::int32_t>(in + 0), GetLE<std::int32_t>(in + 4), GetLE<std::int32_t>(in + 8),
                GetLE<std::int32_t>(in + 12)};
}

}  // namespace tavra::builder::layout
