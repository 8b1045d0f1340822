// A throw-away Ed25519 key pair for tests of signed downloads: the public key
// as the hexadecimal setting text and signatures of any bytes.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavra::testing {

// Each object makes its own pair, held in memory and freed with the object; the unique_ptr makes
// it movable but not copyable. PublicHex gives 64 lower-case digits for the 32 key bytes, while
// Sign gives the raw 64 signature bytes, not hex.
class TestSigningKey {
 public:
  TestSigningKey() {
    EVP_PKEY* raw = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    // The chain stops at the first step that fails, and the context is freed before the throw.
    const bool ok = ctx != nullptr && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &raw) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) throw std::runtime_error("Ed25519 key generation failed");
    key_.reset(raw);
  }

  std::string PublicHex() const {
    std::uint8_t bytes[32];
    std::size_t size = sizeof bytes;
    EVP_PKEY_get_raw_public_key(key_.get(), bytes, &size);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) {
      // High half first: the byte 0xa7 becomes "a7".
      hex += kDigits[bytes[i] >> 4];
      hex += kDigits[bytes[i] & 15];
    }
    return hex;
  }

  std::string Sign(std::string_view message) const {
    std::string signature(64, '\0');
    std::size_t size = signature.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The digest argument stays null because Ed25519 does its own hashing, and the message goes in
    // with one call because this scheme takes no piecewise updates.
    const bool ok = ctx != nullptr && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_.get()) == 1 &&
                    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                                   reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) throw std::runtime_error("Ed25519 signing failed");
    return signature;
  }

 private:
  struct Free {
    void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
  };
  std::unique_ptr<EVP_PKEY, Free> key_;
};

}  // namespace tavra::testing
