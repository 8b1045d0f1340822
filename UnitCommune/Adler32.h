// The Adler-32 checksum of a zlib stream's trailer, computed here rather than
// by zlib: blobs are inflated as raw deflate data and their trailer compared
// with this checksum, which reads 32 bytes a step with AVX2 where the processor
// has it and falls back to a portable loop elsewhere (chosen once, at run time).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavra::pbf {

// The checksum of no bytes, and the start of every running checksum.
inline constexpr std::uint32_t kAdler32Start = 1;

// The running checksum `adler` continued over `size` bytes at `data`, the value
// zlib's adler32() gives for the same arguments.
std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size) noexcept;

// The same by the portable loop alone, whatever the processor: for tests that
// check both ways on a machine that has AVX2.
std::uint32_t Adler32Portable(std::uint32_t adler, const std::uint8_t* data, std::size_t size) noexcept;

// Whether Adler32 reads with AVX2 on this processor.
bool Adler32Vectorised() noexcept;

}  // namespace tavra::pbf
