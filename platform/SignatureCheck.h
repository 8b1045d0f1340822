// Ed25519 signatures of downloaded programs, checked with OpenSSL's
// libcrypto before a program file may become executable. The public key is
// a setting: 64 hexadecimal digits (the raw 32-byte key). A signature file
// holds the raw 64-byte signature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tavra::platform {

inline constexpr std::size_t kEd25519KeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;
// A signed program larger than this is refused without reading it.
inline constexpr std::uintmax_t kMaxSignedFileBytes = std::uintmax_t{1} << 30;

struct SignatureCheck {
  bool Valid = false;
  std::string Error;  // why the check failed; empty when valid
};

// Checks the signature of `message` against a hexadecimal public key.
SignatureCheck VerifyEd25519(std::string_view publicKeyHex, std::span<const std::uint8_t> message,
                             std::span<const std::uint8_t> signature);

// Checks `file` against the signature held in `signatureFile`.
SignatureCheck VerifyEd25519File(std::string_view publicKeyHex, const std::filesystem::path& file,
                                 const std::filesystem::path& signatureFile);

}  // namespace tavra::platform
