/*
 * Implements the owning lists, the optional parts and the date conversion of the GPX document.
 * Additions and lookups share two helpers, so each list refuses empty pointers and bad indexes
 * with the same kind of error. Objects are handed over by unique_ptr and given back as references
 * that the document still owns.
 */
#include "viewer/layers/gpx/GpxModel.h"

#include <cmath>
#include <typeinfo>

namespace tavra::viewer {

namespace {

// Days from 1899-12-30 to 1970-01-01.
constexpr double kGpxUnixEpochDays = 25'569.0;
constexpr double kGpxMsPerDay = 86'400'000.0;

// The item at `index` of an owning list. The lists are typed, so the class
// of what they hold is checked when it enters them; a hole is refused here.
template <class T>
T& GpxListItem(const std::vector<std::unique_ptr<T>>& list, std::int32_t index, const char* what) {
  // The size becomes signed before 1 is taken off, so an empty list reports the range 0 .. -1 and
  // not a huge number.
  if (index < 0 || static_cast<std::size_t>(index) >= list.size())
    throw EGpxListError(std::string("GPX: ") + what + " index " + std::to_string(index) + " out of bounds (0 .. " +
                        std::to_string(static_cast<std::int64_t>(list.size()) - 1) + ")");
  T* item = list[static_cast<std::size_t>(index)].get();
  // The null test must come first, since typeid of a dereferenced null pointer throws an exception
  // of its own.
  if (item == nullptr || typeid(*item) != typeid(T))
    throw EGpxListError(std::string("GPX: ") + what + " " + std::to_string(index) + " is not of its list's class");
  return *item;
}

template <class T>
void GpxAppend(std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> item, const char* what) {
  // Refused before the list is touched, so a failed call leaves its length as it was.
  if (!item) throw EGpxListError(std::string("GPX: no ") + what + " to add");
  list.push_back(std::move(item));
}

}  // namespace

// The new object must not be null, because it is returned by reference. The old one is destroyed,
// and pointers taken from Extension() before the call become invalid.
TGpxExtension& TGPXBasicExt::SetExtension(std::unique_ptr<TGpxExtension> extension) {
  FExtension = std::move(extension);
  return *FExtension;
}

// The getters return references, so an absent text needs a string that outlives the call; all
// objects share this one.
const std::u16string TGpxCommon::kNoText;

// Setters and AddLink come through here and create the block at first use; the getters test for it
// and never create it.
TGpxCommonTexts& TGpxCommon::Texts() {
  if (!texts_) texts_ = std::make_unique<TGpxCommonTexts>();
  return *texts_;
}

void TGpxCommon::AddLink(std::unique_ptr<TGpxLink> link) {
  GpxAppend(Texts().Links, std::move(link), "link");
}
TGpxLink& TGpxCommon::GetLinks(std::int32_t index) const {
  // Stands in for the links of an object without texts, so that an index there raises the usual
  // bounds error.
  static const std::vector<std::unique_ptr<TGpxLink>> kNoLinks;
  return GpxListItem(texts_ ? texts_->Links : kNoLinks, index, "link");
}

void TGPXTrackSegment::AddWayPoint(std::unique_ptr<TGPXWaypoint> point) {
  GpxAppend(FWayPoints_List, std::move(point), "track point");
}
// Points are held by pointer, so a reference stays valid when later additions make the list grow.
TGPXWaypoint& TGPXTrackSegment::GetWayPoints(std::int32_t index) const {
  return GpxListItem(FWayPoints_List, index, "track point");
}

void TGPXRoute::AddWayPoint(std::unique_ptr<TGPXWaypoint> point) {
  GpxAppend(FWayPoints_List, std::move(point), "route point");
}
TGPXWaypoint& TGPXRoute::GetWayPoints(std::int32_t index) const {
  return GpxListItem(FWayPoints_List, index, "route point");
}

void TGPXTrack::AddTrackSeg(std::unique_ptr<TGPXTrackSegment> segment) {
  GpxAppend(FTrackSegs_List, std::move(segment), "track segment");
}
TGPXTrackSegment& TGPXTrack::GetTrackSegs(std::int32_t index) const {
  return GpxListItem(FTrackSegs_List, index, "track segment");
}

TGpxLink& TGPXPerson::SetLink(std::unique_ptr<TGpxLink> link) {
  FLink = std::move(link);
  return *FLink;
}

TGPXCopyright& TGPXMetaData::SetCopyright(std::unique_ptr<TGPXCopyright> copyright) {
  FCopyright = std::move(copyright);
  return *FCopyright;
}
TGPXPerson& TGPXMetaData::SetAuthor(std::unique_ptr<TGPXPerson> author) {
  FAuthor = std::move(author);
  return *FAuthor;
}

void TGPXData::AddWayPoint(std::unique_ptr<TGPXWaypoint> point) {
  GpxAppend(FWayPoints_List, std::move(point), "waypoint");
}
void TGPXData::AddRoute(std::unique_ptr<TGPXRoute> route) {
  GpxAppend(FRoute_List, std::move(route), "route");
}
void TGPXData::AddTrack(std::unique_ptr<TGPXTrack> track) {
  GpxAppend(FTrack_List, std::move(track), "track");
}
TGPXWaypoint& TGPXData::GetWayPoints(std::int32_t index) const {
  return GpxListItem(FWayPoints_List, index, "waypoint");
}
TGPXRoute& TGPXData::GetRoutes(std::int32_t index) const {
  return GpxListItem(FRoute_List, index, "route");
}
TGPXTrack& TGPXData::GetTracks(std::int32_t index) const {
  return GpxListItem(FTrack_List, index, "track");
}

TGPXMetaData& TGPXData::SetMetadata(std::unique_ptr<TGPXMetaData> metadata) {
  FMetadata = std::move(metadata);
  return *FMetadata;
}

// 0 gives 25569.0 and 43,200,000 ms, half a day, gives 25569.5; times before 1970 are negative and
// come out below 25569.
double GpxDateTimeFromUnixMs(std::int64_t ms) noexcept {
  return kGpxUnixEpochDays + static_cast<double>(ms) / kGpxMsPerDay;
}

std::int64_t GpxDateTimeToUnixMs(double dateTime) noexcept {
  // Rounds to the nearest millisecond because a day fraction is seldom exact in binary, and
  // cutting it off could lose one.
  return std::llround((dateTime - kGpxUnixEpochDays) * kGpxMsPerDay);
}

}  // namespace tavra::viewer
