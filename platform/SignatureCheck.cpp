/*
 * Checks an Ed25519 signature over bytes in memory or over a file. The file variant loads the
 * signature and the message whole, then passes them to the in-memory variant, which parses the
 * key, builds the OpenSSL objects and verifies. Each step that fails returns at once with its own
 * reason, so the valid result is reached only after OpenSSL has accepted the signature.
 */
#include "platform/SignatureCheck.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace tavra::platform {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const noexcept { EVP_MD_CTX_free(p); }
};

int HexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::array<std::uint8_t, kEd25519KeyBytes>> ParseKey(std::string_view hex) {
  // The exact length keeps both indexes below in range; each pair of digits makes one byte, so
  // "a3" becomes 10 * 16 + 3 = 163.
  if (hex.size() != 2 * kEd25519KeyBytes) return std::nullopt;
  std::array<std::uint8_t, kEd25519KeyBytes> key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int hi = HexDigit(hex[2 * i]);
    const int lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    key[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return key;
}

std::optional<std::vector<std::uint8_t>> ReadWhole(const std::filesystem::path& file, std::uintmax_t limit) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  // For a signature the limit is 64 bytes: a longer file is refused here, a shorter one by the
  // length check in VerifyEd25519.
  if (ec || size > limit) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file that yields fewer bytes than its size promised is refused, not verified in part.
  if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return std::nullopt;
  return bytes;
}

}  // namespace

SignatureCheck VerifyEd25519(std::string_view publicKeyHex, std::span<const std::uint8_t> message,
                             std::span<const std::uint8_t> signature) {
  const auto key = ParseKey(publicKeyHex);
  if (!key) return {false, "the signing key is not 64 hexadecimal digits"};
  if (signature.size() != kEd25519SignatureBytes) return {false, "the signature is not 64 bytes"};
  const std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()));
  if (!pkey) return {false, "the signing key is not an Ed25519 key"};
  const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // Ed25519 fixes its own hash, so no digest is named.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return {false, "the signature check could not start"};
  // OpenSSL returns 1 only for a match; 0 and negative values both mean refusal.
  if (EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) != 1)
    return {false, "the signature does not match"};
  return {true, {}};
}

SignatureCheck VerifyEd25519File(std::string_view publicKeyHex, const std::filesystem::path& file,
                                 const std::filesystem::path& signatureFile) {
  // The small file is read first, so a missing signature ends the check before up to 1 GiB is
  // loaded.
  const auto signature = ReadWhole(signatureFile, kEd25519SignatureBytes);
  if (!signature) return {false, "no readable signature " + signatureFile.string()};
  const auto message = ReadWhole(file, kMaxSignedFileBytes);
  if (!message) return {false, "cannot read " + file.string()};
  SignatureCheck check = VerifyEd25519(publicKeyHex, *message, *signature);
  if (!check.Valid) check.Error = file.string() + ": " + check.Error;
  return check;
}

}  // namespace tavra::platform
