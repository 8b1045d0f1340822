// Helpers of the text tests: a temporary folder and hand-made glyph tables.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/common/RealDataSupport.h"
#include "viewer/render/text/GlyphOutlines.h"

namespace tavra::test {

class TextTempDir {
 public:
  explicit TextTempDir(const std::string& tag) {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("tavra_text_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TextTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TextTempDir(const TextTempDir&) = delete;
  TextTempDir& operator=(const TextTempDir&) = delete;
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A rectangle polygon in whole pixels (y downward), as 16.16 points.
inline viewer::TArrayOfFixedPoint PixelRect(double left, double top, double right, double bottom) {
  auto f = [](double v) { return static_cast<viewer::TFixed>(v * viewer::kFixedOne); };
  return {{f(left), f(top)}, {f(right), f(top)}, {f(right), f(bottom)}, {f(left), f(bottom)}};
}

// A style table of 65,536 empty glyphs, each with an advance.
inline viewer::TStyleOutlines EmptyStyle(std::int16_t advance) {
  viewer::TStyleOutlines table(viewer::kGlyphRecordCount);
  for (auto& g : table) {
    g.cached = true;
    g.metrics.gmCellIncX = advance;
  }
  return table;
}

}  // namespace tavra::test
