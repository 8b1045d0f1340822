/*
 * Checks Ed25519 verification twice, over bytes in memory and over files on disk. Each test signs
 * with a freshly constructed test key, confirms that the matching key, message and signature pass,
 * then changes one input at a time and expects a refusal. The file test writes its program and
 * signatures into its own folder and removes that folder at the end.
 */
#include "platform/SignatureCheck.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/TestFolders.h"
#include "support/common/SigningSupport.h"

namespace tavra::platform {
namespace {

namespace fs = std::filesystem;

// The span views the string's own storage, so the string has to outlive the call that receives it.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void Write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

TEST(SignatureCheckTest, OnlyTheSignerKeyAndTheSignedBytesPass) {
  const tavra::testing::TestSigningKey signer, other;
  // The literal is split because a hex escape takes every hex digit that follows: joined, the E of
  // ELF would become part of \x7f.
  const std::string program =
      "\x7f"
      "ELF program bytes";
  const std::string good = signer.Sign(program);
  std::string upper = signer.PublicHex();
  // toupper is undefined for negative values, hence the cast through unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const struct {
    std::string key, message, signature;
    bool valid;
  } cases[] = {
      {signer.PublicHex(), program, good, true},
      {upper, program, good, true},
      {other.PublicHex(), program, good, false},
      {signer.PublicHex(), program + "x", good, false},
      {signer.PublicHex(), program, other.Sign(program), false},
      {signer.PublicHex(), program, good.substr(0, 63), false},
      {"", program, good, false},
      {signer.PublicHex().substr(1) + "g", program, good, false},
  };
  for (const auto& c : cases) {
    const SignatureCheck check = VerifyEd25519(c.key, Bytes(c.message), Bytes(c.signature));
    EXPECT_EQ(check.Valid, c.valid) << c.key << " " << check.Error;
    // Error must be empty exactly when the check passes, so a refusal always carries a text.
    EXPECT_EQ(check.Error.empty(), c.valid);
  }
}

TEST(SignatureCheckTest, FilesWithMissingOrOversizedSignaturesFail) {
  const fs::path dir = tavra::testing::FreshTestFolder("signature");
  const tavra::testing::TestSigningKey signer;
  Write(dir / "Tavsplit", "program");
  Write(dir / "Tavsplit.sig", signer.Sign("program"));
  // A correct signature with one extra byte must fail as a whole, not pass on its leading bytes.
  Write(dir / "long.sig", signer.Sign("program") + "x");
  EXPECT_TRUE(VerifyEd25519File(signer.PublicHex(), dir / "Tavsplit", dir / "Tavsplit.sig").Valid);
  EXPECT_FALSE(VerifyEd25519File(signer.PublicHex(), dir / "Tavsplit", dir / "none.sig").Valid);
  EXPECT_FALSE(VerifyEd25519File(signer.PublicHex(), dir / "Tavsplit", dir / "long.sig").Valid);
  EXPECT_FALSE(VerifyEd25519File(signer.PublicHex(), dir / "none", dir / "Tavsplit.sig").Valid);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavra::platform
