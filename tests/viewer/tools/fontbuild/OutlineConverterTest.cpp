#include <gtest/gtest.h>

#include "viewer/tools/fontbuild/OutlineConverter.h"

using namespace tavra::viewer;
using namespace tavra::viewer::fontbuild;

namespace {

constexpr TFixed kOne = kFixedOne;

// Builds outline buffers the way the platform hands them over.
class OutlineBuffer {
 public:
  OutlineBuffer& Polygon(TFixedPoint start, std::uint32_t type = kPolygonType) {
    Close();
    header_ = bytes_.size();
    U32(0);
    U32(type);
    Point(start);
    return *this;
  }
  OutlineBuffer& Curve(std::uint16_t kind, std::initializer_list<TFixedPoint> points) {
    U16(kind);
    U16(static_cast<std::uint16_t>(points.size()));
    for (const TFixedPoint& p : points) Point(p);
    return *this;
  }
  std::vector<std::uint8_t> Bytes() {
    Close();
    return bytes_;
  }

 private:
  void Close() {
    if (header_ == SIZE_MAX) return;
    const auto length = static_cast<std::uint32_t>(bytes_.size() - header_);
    for (std::size_t i = 0; i < 4; ++i) bytes_[header_ + i] = static_cast<std::uint8_t>(length >> (8 * i));
    header_ = SIZE_MAX;
  }
  void U16(std::uint16_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v & 0xFF));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void Point(TFixedPoint p) {
    U32(static_cast<std::uint32_t>(p.X));
    U32(static_cast<std::uint32_t>(p.Y));
  }
  std::vector<std::uint8_t> bytes_;
  std::size_t header_ = SIZE_MAX;
};

TEST(OutlineConverter, LinesAreTakenAsTheyAreAndPolygonsStayOpen) {
  auto bytes = OutlineBuffer()
                   .Polygon({0, 0})
                   .Curve(kCurveLines, {{4 * kOne, 0}, {4 * kOne, 4 * kOne}})
                   .Curve(kCurveLines, {{0, 4 * kOne}})
                   .Polygon({kOne, kOne})
                   .Curve(kCurveLines, {{2 * kOne, kOne}, {2 * kOne, 2 * kOne}})
                   .Bytes();
  const auto polygons = ConvertGlyphOutline(bytes);
  ASSERT_EQ(polygons.size(), 2u);
  EXPECT_EQ(polygons[0], (TArrayOfFixedPoint{{0, 0}, {4 * kOne, 0}, {4 * kOne, 4 * kOne}, {0, 4 * kOne}}));
  EXPECT_EQ(polygons[1].size(), 3u);
}

TEST(OutlineConverter, QuadraticSplinesAreFlattenedToTheirEndPoints) {
  // Control point on the chord: one point only, the end.
  auto flat =
      ConvertGlyphOutline(OutlineBuffer().Polygon({0, 0}).Curve(kCurveQuadratic, {{kOne, 0}, {2 * kOne, 0}}).Bytes());
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0], (TArrayOfFixedPoint{{0, 0}, {2 * kOne, 0}}));

  // A deep curve is split; it ends exactly at its end point and every point
  // lies inside the hull of its control polygon.
  auto curved = ConvertGlyphOutline(
      OutlineBuffer().Polygon({0, 0}).Curve(kCurveQuadratic, {{5 * kOne, 10 * kOne}, {10 * kOne, 0}}).Bytes());
  ASSERT_EQ(curved.size(), 1u);
  EXPECT_GT(curved[0].size(), 4u);
  EXPECT_EQ(curved[0].back(), (TFixedPoint{10 * kOne, 0}));
  for (const TFixedPoint& p : curved[0]) {
    EXPECT_GE(p.Y, 0);
    EXPECT_LE(p.Y, 5 * kOne);  // the curve's top is half the control height
  }

  // Two control points in one record: the curve passes their midpoint.
  std::vector<TFloatPoint> expected;
  FlattenQuadratic({0, 0}, {0, 4}, {2, 4}, expected);
  FlattenQuadratic({2, 4}, {4, 4}, {4, 0}, expected);
  auto two = ConvertGlyphOutline(OutlineBuffer()
                                     .Polygon({0, 0})
                                     .Curve(kCurveQuadratic, {{0, 4 * kOne}, {4 * kOne, 4 * kOne}, {4 * kOne, 0}})
                                     .Bytes());
  ASSERT_EQ(two[0].size(), expected.size() + 1);
  EXPECT_NE(std::find(two[0].begin(), two[0].end(), TFixedPoint{2 * kOne, 4 * kOne}), two[0].end());
}

TEST(OutlineConverter, CubicCurvesAreFlattenedInGroupsOfThree) {
  auto cubic = ConvertGlyphOutline(OutlineBuffer()
                                       .Polygon({0, 0})
                                       .Curve(kCurveCubic, {{0, 3 * kOne},
                                                            {3 * kOne, 3 * kOne},
                                                            {3 * kOne, 0},
                                                            {3 * kOne, -kOne},
                                                            {4 * kOne, -kOne},
                                                            {5 * kOne, -kOne}})
                                       .Bytes());
  ASSERT_EQ(cubic.size(), 1u);
  EXPECT_GT(cubic[0].size(), 3u);
  EXPECT_EQ(cubic[0].back(), (TFixedPoint{5 * kOne, -kOne}));
  EXPECT_NE(std::find(cubic[0].begin(), cubic[0].end(), TFixedPoint{3 * kOne, 0}), cubic[0].end());
}

TEST(OutlineConverter, UnknownKindsAndBadLengthsAreRefused) {
  auto expectError = [](std::vector<std::uint8_t> bytes, const std::string& message) {
    try {
      ConvertGlyphOutline(bytes);
      ADD_FAILURE() << "no error for " << message;
    } catch (const EFontBuildError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  };
  expectError(OutlineBuffer().Polygon({0, 0}, 23).Curve(kCurveLines, {{kOne, 0}}).Bytes(),
              "GetGlyphOutline() error - wrong header type");
  expectError(OutlineBuffer().Polygon({0, 0}).Curve(7, {{kOne, 0}}).Bytes(),
              "GetGlyphOutline() error - wrong curve type");
  auto longHeader = OutlineBuffer().Polygon({0, 0}).Curve(kCurveLines, {{kOne, 0}}).Bytes();
  longHeader[0] = 200;
  expectError(longHeader, "claims 200 bytes");
  auto manyPoints = OutlineBuffer().Polygon({0, 0}).Curve(kCurveLines, {{kOne, 0}}).Bytes();
  manyPoints[18] = 0xFF;  // point count of the record
  expectError(manyPoints, "points beyond its polygon");
  expectError(std::vector<std::uint8_t>(6, 0), "passes the end");
  EXPECT_TRUE(ConvertGlyphOutline({}).empty());
}

}  // namespace
