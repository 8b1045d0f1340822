// Enumerations of the view projection and of the map control.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace tavra::viewer {

// A set of enumeration values, bit i standing for ordinal i (at most 32 values).
template <typename E>
class EnumSet {
 public:
  using Bits = std::uint32_t;
  constexpr EnumSet() noexcept = default;
  constexpr EnumSet(std::initializer_list<E> values) noexcept {
    for (E v : values) Include(v);
  }
  constexpr bool Contains(E v) const noexcept { return (bits_ & Bit(v)) != 0; }
  constexpr void Include(E v) noexcept { bits_ |= Bit(v); }
  constexpr void Exclude(E v) noexcept { bits_ &= ~Bit(v); }
  constexpr bool Empty() const noexcept { return bits_ == 0; }
  constexpr Bits Raw() const noexcept { return bits_; }
  friend constexpr bool operator==(EnumSet, EnumSet) = default;

 private:
  static constexpr Bits Bit(E v) noexcept { return Bits{1} << static_cast<std::underlying_type_t<E>>(v); }
  Bits bits_ = 0;
};

// Which mouse button zooms, selects or rotates. The ordinals match the
// platform's left (0), right (1) and middle (2) buttons; mzbNone matches none.
enum class TTavraMouseButton : std::uint8_t { mzbLeft, mzbRight, mzbMiddle, mzbNone };

// True when a press of the platform button with ordinal `platformButton`
// (0 left, 1 right, 2 middle) is the button chosen for a role.
bool MouseButtonMatches(TTavraMouseButton chosen, int platformButton) noexcept;

enum class TTavraOptions : std::uint8_t { aoSmall, aoCache, aoBuffered, aoInterrup };
using TTavraOptionsSet = EnumSet<TTavraOptions>;

enum class TTypeProjection : std::uint8_t { TypeSpherical, TypeMercator, TypeCartesian };

enum class TProjectionFlags : std::uint8_t { pfContinuous, pfTextureMap };
using TProjectionFlagSet = EnumSet<TProjectionFlags>;

enum class TXAxisChanges : std::uint8_t { xaYOrigin, xaCentralParallel, xaNoAction };
enum class TYAxisChanges : std::uint8_t { yaXOrigin, yaCentralMeridian, yaNoAction };

enum class TProjectionProperty : std::uint8_t {
  ppXRotation,
  ppYRotation,
  ppZRotation,
  ppScaleFactor,
  ppXOrigin,
  ppYOrigin,
  ppCentralMeridian,
  ppCentralParallel,
  ppFirstParallel,
  ppSecondParallel,
  ppSpheroid,
  ppXAxisChanges,
  ppYAxisChanges,
};

}  // namespace tavra::viewer
