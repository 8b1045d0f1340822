// The GPX document model: a new point is unset, setters raise their Def
// flags, getters refuse indexes outside their lists, and a document frees
// everything below it.
#include <gtest/gtest.h>

#include <memory>

#include "viewer/layers/gpx/GpxModel.h"

using namespace tavra::viewer;

// An unset value reads as 0, the same as a value set to 0, so only the flag tells them apart.
TEST(GpxModel, NewWaypointIsUnsetAndSettersRaiseTheirFlags) {
  TGPXWaypoint p(u"trkpt");
  EXPECT_EQ(p.Tag(), u"trkpt");
  EXPECT_FALSE(p.fDefLatitude);
  EXPECT_FALSE(p.fDefLongitude);
  EXPECT_EQ(p.Latitude(), 0.0);
  EXPECT_EQ(p.Longitude(), 0.0);
  EXPECT_EQ(p.Fix(), TFix::unknow);
  EXPECT_FALSE(p.fDefElevation || p.fDefTime || p.fDefDGPSid || p.fDefMagVar || p.fDefHDOP || p.fDefDGPS_Age ||
               p.fDefNb_Sat || p.fDefPDOP || p.fDefGeoidHeight || p.fDefVDOP);
  p.SetLatitude(43.7);
  p.SetElevation(12.5);
  p.SetNb_Sat(7);
  p.SetTime(GpxDateTimeFromUnixMs(0));
  EXPECT_TRUE(p.fDefLatitude && p.fDefElevation && p.fDefNb_Sat && p.fDefTime);
  // Latitude was set and longitude was not: each flag stands for its own field, not for the
  // position as a whole.
  EXPECT_FALSE(p.fDefLongitude);
  EXPECT_EQ(p.Time(), 25'569.0);  // 1970-01-01 is day 25569 after 1899-12-30
  EXPECT_EQ(GpxDateTimeToUnixMs(p.Time()), 0);

  TGPXMetaData m(u"metadata");
  EXPECT_FALSE(m.FDefBounds || m.FDefTime);
  m.SetBounds(TBound{1, 2, 3, 4});
  EXPECT_TRUE(m.FDefBounds);
  TGPXCopyright c(u"copyright");
  EXPECT_FALSE(c.FDefYear);
  c.SetYear(2009);
  EXPECT_TRUE(c.FDefYear);
}

// Tries the indexes next to the valid range: the count itself, -1, and 0 in an empty list. A list
// of one route accepts 0 and refuses 1.
TEST(GpxModel, GettersRefuseIndexesOutsideTheirLists) {
  TGPXData doc;
  EXPECT_EQ(doc.Tag(), u"gpx");
  EXPECT_TRUE(doc.Creator().empty());
  auto route = std::make_unique<TGPXRoute>(u"rte");
  route->AddWayPoint(std::make_unique<TGPXWaypoint>(u"rtept"));
  // The document takes ownership and the local pointer is null afterwards, so the route is reached
  // through GetRoutes from here on.
  doc.AddRoute(std::move(route));
  ASSERT_EQ(doc.NbRoutes(), 1);
  EXPECT_EQ(doc.GetRoutes(0).GetWayPoints(0).Tag(), u"rtept");
  EXPECT_THROW(doc.GetRoutes(doc.NbRoutes()), EGpxListError);
  EXPECT_THROW(doc.GetRoutes(-1), EGpxListError);
  EXPECT_THROW(doc.GetTracks(0), EGpxListError);
  EXPECT_THROW(doc.GetRoutes(0).GetWayPoints(1), EGpxListError);
  auto track = std::make_unique<TGPXTrack>(u"trk");
  track->AddTrackSeg(std::make_unique<TGPXTrackSegment>(u"trkseg"));
  doc.AddTrack(std::move(track));
  EXPECT_EQ(doc.GetTracks(0).NbTrackSegs(), 1);
  EXPECT_THROW(doc.GetTracks(0).GetTrackSegs(1), EGpxListError);
  EXPECT_THROW(doc.GetTracks(0).GetTrackSegs(0).GetWayPoints(0), EGpxListError);
  // Nothing empty enters a list.
  EXPECT_THROW(doc.AddTrack(nullptr), EGpxListError);
}

// Works from the innermost object outwards, link before author and author before metadata,
// checking that each getter gives null once its object is deleted.
TEST(GpxModel, DeletingAttachedObjectsFreesThem) {
  TGPXData doc;
  TGPXMetaData& m = doc.SetMetadata(std::make_unique<TGPXMetaData>(u"metadata"));
  // SetAuthor returns a reference to the author now attached, so the link is hung on the
  // document's own object.
  m.SetAuthor(std::make_unique<TGPXPerson>(u"author")).SetLink(std::make_unique<TGpxLink>(u"link"));
  m.SetCopyright(std::make_unique<TGPXCopyright>(u"copyright"));
  m.SetExtension(std::make_unique<TGpxExtension>(u"extensions"));
  ASSERT_NE(m.Author()->Link(), nullptr);
  m.Author()->DeleteLink();
  EXPECT_EQ(m.Author()->Link(), nullptr);
  m.DeleteAuthor();
  m.DeleteCopyright();
  m.DeleteExtension();
  EXPECT_EQ(m.Author(), nullptr);
  EXPECT_EQ(m.Copyright(), nullptr);
  EXPECT_EQ(m.Extension(), nullptr);
  // This ends the life of the object m refers to, so m must not be used after it.
  doc.DeleteMetadata();
  EXPECT_EQ(doc.Metadata(), nullptr);
}
