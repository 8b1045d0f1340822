// The boundary index of the utility folder: "boxboundNewNew.bin", 32-byte
// records (relation id, box, position of the rings), and
// "AdminPolyNewNew.bin", the rings at those positions. A missing index reads
// as empty (the caller logs it); ring and point counts are bounded by what
// the file can hold before anything is allocated.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tavra::tavjoin {

struct TRingPoint {  // 1e-7 degree
  std::int64_t X = 0;
  std::int64_t Y = 0;
  friend bool operator==(const TRingPoint&, const TRingPoint&) = default;
};
using TRing = std::vector<TRingPoint>;
using TRings = std::vector<TRing>;

struct TAdminLevel {
  std::int64_t ID = 0;
  std::int32_t MinLo = 0;
  std::int32_t MinLa = 0;
  std::int32_t MaxLo = 0;
  std::int32_t MaxLa = 0;
  std::int64_t Position = -1;
};

inline constexpr const char* kBoundaryTableFile = "boxboundNewNew.bin";
inline constexpr const char* kBoundaryRingsFile = "AdminPolyNewNew.bin";
inline constexpr std::size_t kAdminLevelSize = 32;
inline constexpr std::size_t kRingPointSize = 24;

class BoundaryIndex {
 public:
  // Reads the table of `utilityFolder`, sorted by id; `found` tells whether
  // the table file was there.
  explicit BoundaryIndex(const std::filesystem::path& utilityFolder);

  bool TableFound() const noexcept { return found_; }
  std::size_t Count() const noexcept { return table_.size(); }
  // True, with the relation's rings, when the index holds `id` with rings.
  bool LoadBoundaryRings(std::int64_t id, TRings& rings) const;

 private:
  std::filesystem::path ringsFile_;
  std::vector<TAdminLevel> table_;
  bool found_ = false;
};

// Writes both files (the start data's layout), for fixtures.
void WriteBoundaryIndex(const std::filesystem::path& utilityFolder,
                        const std::vector<std::pair<std::int64_t, TRings>>& boundaries);

}  // namespace tavra::tavjoin
