// Little-endian integers in byte buffers, independent of the host's order:
// the one load and store of every file format that the programs write or read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace tavra::platform {

template <class T>
inline void PutLE(std::uint8_t* out, T value) noexcept {
  static_assert(std::is_integral_v<T>);
  using U = std::make_unsigned_t<T>;
  const U u = static_cast<U>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

template <class T>
inline T GetLE(const std::uint8_t* in) noexcept {
  static_assert(std::is_integral_v<T>);
  using U = std::make_unsigned_t<T>;
  U u = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) u = static_cast<U>(u | (static_cast<U>(in[i]) << (8 * i)));
  return static_cast<T>(u);
}

// Appends `value` to `out` in little-endian order.
template <class T>
inline void AppendLE(std::vector<std::uint8_t>& out, T value) {
  const std::size_t at = out.size();
  out.resize(at + sizeof(T));
  PutLE<T>(out.data() + at, value);
}

// A flag byte: 1 for true, 0 for false; any non-zero byte reads as true.
inline void PutBool(std::uint8_t* out, bool value) noexcept {
  *out = value ? 1 : 0;
}
inline bool GetBool(const std::uint8_t* in) noexcept {
  return *in != 0;
}

}  // namespace tavra::platform
