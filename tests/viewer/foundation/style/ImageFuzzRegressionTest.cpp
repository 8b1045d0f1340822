// Replays the image inputs kept from fuzzing (tests/data/fuzz/, a few for each
// image target) through the PNG, JPEG and BMP fuzz bodies, and checks that the
// well-formed ones among them decode through the memory and the file forms
// alike.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "fuzz/ImageFuzzBodies.h"
#include "support/common/FuzzInputSupport.h"
#include "viewer/foundation/style/ColorsImages.h"

using namespace tavra::viewer;

namespace {

using Bytes = std::vector<std::uint8_t>;

void ReplayEverywhere(const Bytes& input) {
  tavra::fuzz::FuzzPngImage(input.data(), input.size());
  tavra::fuzz::FuzzJpegImage(input.data(), input.size());
  tavra::fuzz::FuzzBmpImage(input.data(), input.size());
}

// How many of a target's kept inputs its decoder accepts.
template <typename Accepts>
int Accepted(const std::vector<tavra::test::KeptInput>& inputs, Accepts accepts) {
  int count = 0;
  for (const auto& input : inputs) count += accepts(input.bytes) ? 1 : 0;
  return count;
}

}  // namespace

TEST(ImageFuzzRegression, KeptInputsAreHandled) {
  const auto kept = tavra::test::KeptFuzzInputs();
  for (const char* target : {"PngImage", "JpegImage", "BmpImage"}) {
    const auto found = kept.find(target);
    EXPECT_GE(found == kept.end() ? 0 : found->second.size(), tavra::test::kMinKeptInputsPerTarget)
        << "kept inputs of fuzz_" << target;
  }
  for (const auto& [target, inputs] : kept) {
    for (const auto& input : inputs) {
      SCOPED_TRACE(input.name);
      ReplayEverywhere(input.bytes);
    }
  }
  // The kept image inputs hold well-formed images beside damaged ones, so the
  // replay walks the decoders' whole paths and not only their first checks.
  Bytes rows(kTileBytes);
  const auto png = [](const Bytes& b) {
    try {
      return DecodePngBGRA(b).Width > 0;
    } catch (const ETavraException&) {
      return false;
    }
  };
  const auto bmp = [](const Bytes& b) {
    try {
      return DecodeBmp(b, "kept").Width > 0;
    } catch (const ETavraException&) {
      return false;
    }
  };
  const auto jpeg = [&rows](const Bytes& b) { return DecodeJpegRows(b, rows) == 1; };
  EXPECT_GE(Accepted(kept.at("PngImage"), png), 2);
  EXPECT_GE(Accepted(kept.at("BmpImage"), bmp), 2);
  EXPECT_GE(Accepted(kept.at("JpegImage"), jpeg), 2);
}

TEST(ImageDecoders, FileFormsDecodeAsTheMemoryForms) {
  const auto kept = tavra::test::KeptFuzzInputs();
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tavra-images-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto write = [&](const Bytes& bytes) {
    const std::filesystem::path file = folder / "image";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
  };
  for (const auto& input : kept.at("JpegImage")) {
    SCOPED_TRACE(input.name);
    Bytes fromMemory(kTileBytes, 1), fromFile(kTileBytes, 1);
    EXPECT_EQ(DecodeJpegRows(input.bytes, fromMemory), LoadJpegRows(write(input.bytes), fromFile));
    EXPECT_EQ(fromMemory, fromFile);
  }
  for (const auto& input : kept.at("PngImage")) {
    SCOPED_TRACE(input.name);
    Bytes fromMemory(kTileBytes, 1), fromFile(kTileBytes, 1);
    EXPECT_EQ(DecodePngRows(input.bytes, fromMemory), LoadPngRows(write(input.bytes), fromFile));
    EXPECT_EQ(fromMemory, fromFile);
  }
  for (const auto& input : kept.at("BmpImage")) {
    SCOPED_TRACE(input.name);
    const std::filesystem::path file = write(input.bytes);
    try {
      const TImageBGRA memory = DecodeBmp(input.bytes, file.string());
      const TImageBGRA onDisk = LoadBmpFile(file);
      EXPECT_EQ(memory.Width, onDisk.Width);
      EXPECT_EQ(memory.Pixels, onDisk.Pixels);
    } catch (const ETavraException& e) {
      EXPECT_THROW(LoadBmpFile(file), ETavraException) << e.what();
    }
  }
  std::filesystem::remove_all(folder);
}
