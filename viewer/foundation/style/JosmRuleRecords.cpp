/*
 * Converts style-rule records to and from fixed-size byte images, independent of the host's byte
 * order and struct layout. One field list per record kind serves both directions: run with an
 * ImageWriter it stores the fields, run with an ImageReader it loads them, at the same offsets.
 * Reading checks the image size first and enumeration bytes as it goes, and raises ETavraException
 * on a mismatch. Pattern pointers never pass through an image, so a line record that was read
 * needs BuildLineRulePatterns before its patterns can be used.
 */
#include "viewer/foundation/style/JosmRuleRecords.h"

#include <string>
#include <type_traits>

#include "viewer/foundation/base/TavraGlobalCTV.h"

namespace tavra::viewer {

namespace {

// A string takes all 256 bytes whatever its length, so the fields after it keep fixed offsets.
constexpr std::size_t kStr255Bytes = 1 + kStr255Capacity;
constexpr std::size_t kZ = kRuleZoomCount;
// The slot is 4 bytes even where a pointer in memory takes 8, so sizeof(TPatternBits*) must not be
// used for the layout.
constexpr std::size_t kPatternSlotBytes = 4;  // a 32-bit reference per zoom in the file
constexpr std::size_t kRgbQuadBytes = 4;

// Offsets of the line record; each follows from the one before.
namespace line {
// Three gaps bring the 64-bit arrays to multiples of 8: Label2Style ends at 443 + 18 = 461 and 3
// pad bytes lead to 464, TunnelCasing ends at 1004 and 4 lead to 1008, BridgeWidthCenterLine ends
// at 1422 and 2 lead to 1424. The last 4 bytes round the record from 1892 up to 1896, also a
// multiple of 8.
constexpr std::size_t Ordre = 0, Filter = 2, MinZoom = Filter + kStr255Bytes, MinZoomExtract = MinZoom + 1,
                      MinZoomTunnelBridge = MinZoomExtract + 1, MinZoomLabel = MinZoomTunnelBridge + 1,
                      MinZoomLabel2 = MinZoomLabel + 1, GraphStyle = MinZoomLabel2 + 1,
                      TypeTransparent = GraphStyle + kZ, SizeCasing = TypeTransparent + kZ, PcCasing = SizeCasing + kZ,
                      WidthSize = PcCasing + kZ, DotWidthSize = WidthSize + kZ, BrushDot = DotWidthSize + kZ,
                      LabelSize = BrushDot + kZ, LabelStyle = LabelSize + kZ, Label2Size = LabelStyle + kZ,
                      Label2Style = Label2Size + kZ, PatternUint64 = Label2Style + kZ + 3,
                      PatternBits = PatternUint64 + 8 * kZ, FillColor = PatternBits + kPatternSlotBytes * kZ,
                      DotFillColor = FillColor + kRgbQuadBytes * kZ, LabelColor = DotFillColor + kRgbQuadBytes * kZ,
                      Label2Color = LabelColor + kRgbQuadBytes * kZ,
                      TunnelTypeTransparent = Label2Color + kRgbQuadBytes * kZ,
                      TunnelCasing = TunnelTypeTransparent + kZ, TunnelCasingPatternUint64 = TunnelCasing + kZ + 4,
                      TunnelCasingPatternBits = TunnelCasingPatternUint64 + 8 * kZ,
                      TunnelCasingColor = TunnelCasingPatternBits + kPatternSlotBytes * kZ,
                      TunnelCasingTransparent = TunnelCasingColor + kRgbQuadBytes * kZ,
                      BridgeCenterLine = TunnelCasingTransparent + kZ, BridgeColorCenterLine = BridgeCenterLine + kZ,
                      BridgeWidthCenterLine = BridgeColorCenterLine + kRgbQuadBytes * kZ,
                      Uint64Usablesur8Bytes = BridgeWidthCenterLine + kZ + 2,
                      BridgeCenterLinePatternBits = Uint64Usablesur8Bytes + 8 * kZ,
                      BridgeColor = BridgeCenterLinePatternBits + kPatternSlotBytes * kZ,
                      BridgePCCasing = BridgeColor + kRgbQuadBytes * kZ, BridgeSizeCasing = BridgePCCasing + kZ,
                      FontRefColor = BridgeSizeCasing + kZ, HaloColor = FontRefColor + kRgbQuadBytes * kZ,
                      End = HaloColor + kRgbQuadBytes * kZ + 4;
// These checks tie the chain to absolute positions. Without them a field inserted or resized above
// would silently shift all later ones, and images already stored would be read wrongly.
static_assert(MinZoom == 258 && GraphStyle == 263 && Label2Style == 443 && PatternUint64 == 464);
static_assert(PatternBits == 608 && FillColor == 680 && TunnelTypeTransparent == 968 && TunnelCasing == 986);
static_assert(TunnelCasingPatternUint64 == 1008 && TunnelCasingPatternBits == 1152 && TunnelCasingColor == 1224);
static_assert(BridgeColorCenterLine == 1332 && BridgeWidthCenterLine == 1404 && Uint64Usablesur8Bytes == 1424);
static_assert(BridgeCenterLinePatternBits == 1568 && BridgeColor == 1640 && BridgeSizeCasing == 1730);
static_assert(FontRefColor == 1748 && HaloColor == 1820 && End == kRuleLineBytes);
static_assert(PatternUint64 % 8 == 0 && TunnelCasingPatternUint64 % 8 == 0 && Uint64Usablesur8Bytes % 8 == 0);
}  // namespace line

namespace area {
// No padding is needed here: the single bytes end at 262 and the arrays follow without gaps, for
// example LabelColor at 262 + 3 * 18 = 316.
constexpr std::size_t Ordre = 0, Filter = 2, MinZoomFill = Filter + kStr255Bytes, MinZoomExtract = MinZoomFill + 1,
                      MinZoomLabel = MinZoomExtract + 1, Relief = MinZoomLabel + 1, GraphStyle = Relief + 1,
                      LabelSize = GraphStyle + kZ, LabelStyle = LabelSize + kZ, LabelColor = LabelStyle + kZ,
                      FillColor = LabelColor + kRgbQuadBytes * kZ, PatternUint32 = FillColor + kRgbQuadBytes * kZ,
                      DarkLight = PatternUint32 + 4 * kZ, WidthContour = DarkLight + kZ, ImageIndex = WidthContour + kZ,
                      HaloColor = ImageIndex + 2 * kZ, End = HaloColor + kRgbQuadBytes * kZ;
static_assert(GraphStyle == 262 && LabelColor == 316 && PatternUint32 == 460 && DarkLight == 532);
static_assert(ImageIndex == 568 && HaloColor == 604 && End == kRuleAreaBytes);
}  // namespace area

namespace node {
// The four zoom limits take bytes 258 to 261. The place record begins with this same layout, so a
// change here moves both kinds.
constexpr std::size_t Ordre = 0, Filter = 2, MinZoomSymbol = Filter + kStr255Bytes, MinZoomExtract = MinZoomSymbol + 1,
                      MinZoomLabel = MinZoomExtract + 1, MaxZoomLabel = MinZoomLabel + 1, FontSize = MaxZoomLabel + 1,
                      FontStyle = FontSize + kZ, ImageIndex = FontStyle + kZ, LabelColor = ImageIndex + 2 * kZ,
                      HaloColor = LabelColor + kRgbQuadBytes * kZ, End = HaloColor + kRgbQuadBytes * kZ;
static_assert(FontSize == 262 && ImageIndex == 298 && LabelColor == 334 && HaloColor == 406 && End == kRuleNodeBytes);
}  // namespace node

namespace place {
// Two pad bytes after the 478 of the node part put the classes at 480, a multiple of 8. Then 18
// zooms of 4 classes of 24 bytes give 480 + 1728 = 2208.
constexpr std::size_t Pop = node::End + 2, PopZoomBytes = kPlacePopClasses * kUnePop1Bytes,
                      End = Pop + kZ * PopZoomBytes;
static_assert(Pop == 480 && PopZoomBytes == 96 && End == kRuleNodePlaceBytes);
}  // namespace place

namespace pop {
// The fields end at byte 19; 5 pad bytes make the entry 24 long, so the 64-bit Pop of every
// following entry stays on a multiple of 8.
constexpr std::size_t Pop = 0, Size = 8, HaloSize = 9, FontColor = 10, HaloColor = FontColor + kRgbQuadBytes,
                      FontStyle = HaloColor + kRgbQuadBytes, End = FontStyle + 1 + 5;
static_assert(HaloColor == 14 && FontStyle == 18 && End == kUnePop1Bytes);
}  // namespace pop

// Writes fields at their offsets into a zeroed image.
class ImageWriter {
 public:
  // Only a view is kept, so the array must outlive the writer. Bytes that no field covers are not
  // touched and keep the zeros the array started with.
  explicit ImageWriter(std::span<std::uint8_t> image) : image_(image) {}

  template <typename T>
  void Int(std::size_t at, T value) {
    using U = std::make_unsigned_t<T>;
    // Going through the unsigned type keeps the bit pattern of negative values: a DarkLight of -1
    // is stored as 255.
    const auto u = static_cast<U>(value);
    // Low byte first on any host: the 16-bit value 0x0102 becomes the bytes 02 01.
    for (std::size_t k = 0; k < sizeof(T); ++k) image_[at + k] = static_cast<std::uint8_t>(u >> (8 * k));
  }
  void Bool(std::size_t at, bool value) { image_[at] = value ? 1 : 0; }
  // The two unnamed parameters serve the reader's check; they are kept here so that Enums can call
  // either class in the same way.
  template <typename E>
  requires std::is_enum_v<E>
  void Enum(std::size_t at, E value, std::uint8_t, const char*) { image_[at] = static_cast<std::uint8_t>(value); }
  // The byte order is blue, green, red, reserved, the same as the member order of TRgbQuad.
  void Quad(std::size_t at, const TRgbQuad& q) {
    image_[at] = q.rgbBlue;
    image_[at + 1] = q.rgbGreen;
    image_[at + 2] = q.rgbRed;
    image_[at + 3] = q.rgbReserved;
  }
  void Str(std::size_t at, const std::string& s, const char* name) {
    // The check has to precede the writing: a length of 256 would wrap to 0 in the length byte,
    // and the text would run into the field behind the slot.
    if (s.size() > kStr255Capacity)
      throw ETavraException(std::string("rule field ") + name + " holds " + std::to_string(s.size()) +
                            " bytes, more than " + std::to_string(kStr255Capacity));
    image_[at] = static_cast<std::uint8_t>(s.size());
    for (std::size_t k = 0; k < s.size(); ++k) image_[at + 1 + k] = static_cast<std::uint8_t>(s[k]);
  }
  // The slots hold addresses, which mean nothing outside the running process. Nothing is written,
  // so the zeros of the fresh image remain.
  void PatternSlots(std::size_t, const TZoomPattern&) {}  // stored as zeros

 private:
  std::span<std::uint8_t> image_;
};

// Reads fields from their offsets, checking enumeration bytes.
class ImageReader {
 public:
  // No method checks the image bounds; ReadImage compares the size before it creates a reader. The
  // text behind where must live as long as the reader, since the error messages use it.
  ImageReader(std::span<const std::uint8_t> image, std::string_view where) : image_(image), where_(where) {}

  template <typename T>
  void Int(std::size_t at, T& value) {
    using U = std::make_unsigned_t<T>;
    // The value is put together unsigned and converted at the end, so a stored 255 comes back as
    // -1 in a signed byte. The inner casts return to U after the promotion to int of the narrow
    // types.
    U u = 0;
    for (std::size_t k = 0; k < sizeof(T); ++k) u = static_cast<U>(u | (static_cast<U>(image_[at + k]) << (8 * k)));
    value = static_cast<T>(u);
  }
  // Any nonzero byte counts as true, so a stored 7 is written back as 1.
  void Bool(std::size_t at, bool& value) { value = image_[at] != 0; }
  template <typename E>
  requires std::is_enum_v<E>
  void Enum(std::size_t at, E& value, std::uint8_t count, const char* name) {
    const std::uint8_t b = image_[at];
    // The members are numbered from 0 without gaps, so one comparison is enough: for BrushDot 4 is
    // still tRidge and 5 is refused. A new member therefore needs its count raised in the header.
    if (b >= count)
      throw ETavraException(std::string(where_) + ": rule field " + name + " at byte " + std::to_string(at) +
                            " holds " + std::to_string(b) + ", not one of its " + std::to_string(count) + " values");
    value = static_cast<E>(b);
  }
  void Quad(std::size_t at, TRgbQuad& q) {
    q.rgbBlue = image_[at];
    q.rgbGreen = image_[at + 1];
    q.rgbRed = image_[at + 2];
    q.rgbReserved = image_[at + 3];
  }
  void Str(std::size_t at, std::string& s, const char*) {
    // A length byte cannot exceed 255, the room of the slot, so the text never reaches into the
    // next field. Bytes behind the length are ignored.
    const std::size_t n = image_[at];
    s.assign(reinterpret_cast<const char*>(image_.data() + at + 1), n);
  }
  // Whatever the image holds here is dropped; the pointers stay null until BuildLineRulePatterns
  // sets them.
  void PatternSlots(std::size_t, TZoomPattern& slots) { slots.fill(nullptr); }

 private:
  std::span<const std::uint8_t> image_;
  std::string_view where_;
};

// Zoom arrays through either direction.
template <typename IO, typename A>
void Ints(IO& io, std::size_t at, A& a) {
  using T = std::remove_cvref_t<decltype(a[0])>;
  // The step follows from the element type: zoom 4, element 1, lies 1 byte after the start in a
  // byte array and 8 bytes after it in a 64-bit one. An element type changed in the header thus
  // changes the layout too.
  for (std::size_t z = 0; z < kZ; ++z) io.Int(at + z * sizeof(T), a[z]);
}
template <typename IO, typename A>
void Bools(IO& io, std::size_t at, A& a) {
  for (std::size_t z = 0; z < kZ; ++z) io.Bool(at + z, a[z]);
}
template <typename IO, typename A>
void Enums(IO& io, std::size_t at, A& a, std::uint8_t count, const char* name) {
  // All zooms share one field name; the offset in an error tells them apart. A bad GraphStyle byte
  // of a line rule at 265 is element 265 - 263 = 2, which is zoom 5.
  for (std::size_t z = 0; z < kZ; ++z) io.Enum(at + z, a[z], count, name);
}
template <typename IO, typename A>
void Quads(IO& io, std::size_t at, A& a) {
  for (std::size_t z = 0; z < kZ; ++z) io.Quad(at + z * kRgbQuadBytes, a[z]);
}

// R is const when writing and plain when reading, so a single list fits both. Each call carries
// its own offset, and the order of the calls matters only for which bad field is reported first. A
// new field needs an offset, a member and a line here; if the line is missing, the field is stored
// as zeros and read back as its default.
template <typename IO, typename R>
void LineFields(IO& io, R& r) {
  using namespace line;
  io.Int(Ordre, r.Ordre);
  io.Str(Filter, r.Filter, "Filter");
  io.Int(MinZoom, r.MinZoom);
  io.Int(MinZoomExtract, r.MinZoomExtract);
  io.Int(MinZoomTunnelBridge, r.MinZoomTunnelBridge);
  io.Int(MinZoomLabel, r.MinZoomLabel);
  io.Int(MinZoomLabel2, r.MinZoomLabel2);
  Enums(io, GraphStyle, r.GraphStyle, kLineGraphStyleCount, "GraphStyle");
  Enums(io, TypeTransparent, r.TypeTransparent, kPcTransparentCount, "TypeTransparent");
  Ints(io, SizeCasing, r.SizeCasing);
  Ints(io, PcCasing, r.PcCasing);
  Ints(io, WidthSize, r.WidthSize);
  Ints(io, DotWidthSize, r.DotWidthSize);
  Enums(io, BrushDot, r.BrushDot, kBrushCount, "BrushDot");
  Ints(io, LabelSize, r.LabelSize);
  Ints(io, LabelStyle, r.LabelStyle);
  Ints(io, Label2Size, r.Label2Size);
  Ints(io, Label2Style, r.Label2Style);
  Ints(io, PatternUint64, r.PatternUint64);
  // Only the 64-bit codes above carry the pattern through the file; this call merely clears the
  // pointers when reading.
  io.PatternSlots(PatternBits, r.PatternBits);
  Quads(io, FillColor, r.FillColor);
  Quads(io, DotFillColor, r.DotFillColor);
  Quads(io, LabelColor, r.LabelColor);
  Quads(io, Label2Color, r.Label2Color);
  Enums(io, TunnelTypeTransparent, r.TunnelTypeTransparent, kPcTransparentCount, "TunnelTypeTransparent");
  Bools(io, TunnelCasing, r.TunnelCasing);
  Ints(io, TunnelCasingPatternUint64, r.TunnelCasingPatternUint64);
  io.PatternSlots(TunnelCasingPatternBits, r.TunnelCasingPatternBits);
  Quads(io, TunnelCasingColor, r.TunnelCasingColor);
  Bools(io, TunnelCasingTransparent, r.TunnelCasingTransparent);
  Bools(io, BridgeCenterLine, r.BridgeCenterLine);
  Quads(io, BridgeColorCenterLine, r.BridgeColorCenterLine);
  Ints(io, BridgeWidthCenterLine, r.BridgeWidthCenterLine);
  Ints(io, Uint64Usablesur8Bytes, r.Uint64Usablesur8Bytes);
  io.PatternSlots(BridgeCenterLinePatternBits, r.BridgeCenterLinePatternBits);
  Quads(io, BridgeColor, r.BridgeColor);
  Ints(io, BridgePCCasing, r.BridgePCCasing);
  Ints(io, BridgeSizeCasing, r.BridgeSizeCasing);
  Quads(io, FontRefColor, r.FontRefColor);
  Quads(io, HaloColor, r.HaloColor);
}

// Area patterns are plain 32-bit numbers, so these records are complete after reading and need no
// rebuilding step.
template <typename IO, typename R>
void AreaFields(IO& io, R& r) {
  using namespace area;
  io.Int(Ordre, r.Ordre);
  io.Str(Filter, r.Filter, "Filter");
  io.Int(MinZoomFill, r.MinZoomFill);
  io.Int(MinZoomExtract, r.MinZoomExtract);
  io.Int(MinZoomLabel, r.MinZoomLabel);
  io.Int(Relief, r.Relief);
  Enums(io, GraphStyle, r.GraphStyle, kAreaGraphStyleCount, "GraphStyle");
  Ints(io, LabelSize, r.LabelSize);
  Ints(io, LabelStyle, r.LabelStyle);
  Quads(io, LabelColor, r.LabelColor);
  Quads(io, FillColor, r.FillColor);
  Ints(io, PatternUint32, r.PatternUint32);
  // The only signed array of the records; Int restores its sign from the stored byte.
  Ints(io, DarkLight, r.DarkLight);
  Ints(io, WidthContour, r.WidthContour);
  Ints(io, ImageIndex, r.ImageIndex);
  Quads(io, HaloColor, r.HaloColor);
}

// Also called for place records, which derive from the node record and share its first 478 bytes.
template <typename IO, typename R>
void NodeFields(IO& io, R& r) {
  using namespace node;
  io.Int(Ordre, r.Ordre);
  io.Str(Filter, r.Filter, "Filter");
  io.Int(MinZoomSymbol, r.MinZoomSymbol);
  io.Int(MinZoomExtract, r.MinZoomExtract);
  io.Int(MinZoomLabel, r.MinZoomLabel);
  io.Int(MaxZoomLabel, r.MaxZoomLabel);
  Ints(io, FontSize, r.FontSize);
  Ints(io, FontStyle, r.FontStyle);
  Ints(io, ImageIndex, r.ImageIndex);
  Quads(io, LabelColor, r.LabelColor);
  Quads(io, HaloColor, r.HaloColor);
}

template <typename IO, typename R>
void PlaceFields(IO& io, R& r) {
  NodeFields(io, r);
  for (std::size_t z = 0; z < kZ; ++z) {
    for (std::size_t k = 0; k < kPlacePopClasses; ++k) {
      // Classes lie together within a zoom: z = 1 and k = 2 give 480 + 96 + 48 = 624.
      const std::size_t at = place::Pop + z * place::PopZoomBytes + k * kUnePop1Bytes;
      // The reference takes over the constness of r, so reading fills the record in place.
      auto& c = r.Pop[z][k];
      io.Int(at + pop::Pop, c.Pop);
      io.Int(at + pop::Size, c.Size);
      io.Int(at + pop::HaloSize, c.HaloSize);
      io.Quad(at + pop::FontColor, c.FontColor);
      io.Quad(at + pop::HaloColor, c.HaloColor);
      io.Int(at + pop::FontStyle, c.FontStyle);
    }
  }
}

template <std::size_t N, typename R, typename F>
std::array<std::uint8_t, N> WriteImage(const R& r, F fields) {
  // The braces zero the whole array. Pad bytes, the unused rest of strings and the pattern slots
  // rely on this, and equal records therefore give equal images.
  std::array<std::uint8_t, N> image{};
  ImageWriter io(image);
  fields(io, r);
  return image;
}

template <typename R, typename F>
R ReadImage(std::span<const std::uint8_t> image, std::size_t size, std::string_view where, const char* kind, F fields) {
  // This must stay ahead of the field list, as the reader indexes the span without checks. Longer
  // images are refused as well as shorter ones.
  if (image.size() != size)
    throw ETavraException(std::string(where) + ": a " + kind + " rule record holds " + std::to_string(size) +
                          " bytes, not " + std::to_string(image.size()));
  // The record is local, so when a field is refused the caller gets the exception and never a
  // half-filled record.
  R r;
  ImageReader io(image, where);
  fields(io, r);
  return r;
}

}  // namespace

// A function template cannot be passed as an argument before its types are fixed; the lambda names
// them. The other wrappers do the same.
TRuleLineImage WriteRuleLine(const Type_RuleLineNew& r) {
  return WriteImage<kRuleLineBytes>(r, [](ImageWriter& io, const Type_RuleLineNew& v) { LineFields(io, v); });
}
TRuleAreaImage WriteRuleArea(const Type_RuleAreaNew& r) {
  return WriteImage<kRuleAreaBytes>(r, [](ImageWriter& io, const Type_RuleAreaNew& v) { AreaFields(io, v); });
}
TRuleNodeImage WriteRuleNode(const Type_RuleNodeNew& r) {
  return WriteImage<kRuleNodeBytes>(r, [](ImageWriter& io, const Type_RuleNodeNew& v) { NodeFields(io, v); });
}
TRuleNodePlaceImage WriteRuleNodePlace(const Type_RuleNodePlaceNew& r) {
  return WriteImage<kRuleNodePlaceBytes>(r,
                                         [](ImageWriter& io, const Type_RuleNodePlaceNew& v) { PlaceFields(io, v); });
}

// The result has null pattern slots in all 18 zooms, whatever its pattern codes are.
Type_RuleLineNew ReadRuleLine(std::span<const std::uint8_t> image, std::string_view where) {
  return ReadImage<Type_RuleLineNew>(image, kRuleLineBytes, where, "line",
                                     [](ImageReader& io, Type_RuleLineNew& v) { LineFields(io, v); });
}
Type_RuleAreaNew ReadRuleArea(std::span<const std::uint8_t> image, std::string_view where) {
  return ReadImage<Type_RuleAreaNew>(image, kRuleAreaBytes, where, "area",
                                     [](ImageReader& io, Type_RuleAreaNew& v) { AreaFields(io, v); });
}
Type_RuleNodeNew ReadRuleNode(std::span<const std::uint8_t> image, std::string_view where) {
  return ReadImage<Type_RuleNodeNew>(image, kRuleNodeBytes, where, "node",
                                     [](ImageReader& io, Type_RuleNodeNew& v) { NodeFields(io, v); });
}
Type_RuleNodePlaceNew ReadRuleNodePlace(std::span<const std::uint8_t> image, std::string_view where) {
  return ReadImage<Type_RuleNodePlaceNew>(image, kRuleNodePlaceBytes, where, "place",
                                          [](ImageReader& io, Type_RuleNodePlaceNew& v) { PlaceFields(io, v); });
}

// Call it after reading a record and again after changing a pattern code, since the slots do not
// follow the codes by themselves. Old pointers are overwritten without being freed because the
// record does not own them. The record's operator== compares these pointers too, so one with null
// slots is not equal to one with filled slots.
void BuildLineRulePatterns(Type_RuleLineNew& r) {
  for (std::size_t z = 0; z < kZ; ++z) {
    r.PatternBits[z] = GetPatternBits(r.PatternUint64[z]);
    r.TunnelCasingPatternBits[z] = GetPatternBits(r.TunnelCasingPatternUint64[z]);
    // No code array feeds this slot, so it is set to null and a pointer left from earlier use
    // cannot survive.
    r.BridgeCenterLinePatternBits[z] = nullptr;
  }
}

}  // namespace tavra::viewer
