// Place search by name with a Nominatim service: the request's address, the
// reading of its XML reply into results, and the search state the window
// "Nominatim Search" shows (results, the place ids to exclude from "More
// results"). Requests run off the GUI thread; a newer search, a cancel or
// the end of the object drops the answer of an older one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HttpClient.h"
#include "platform/TavraError.h"
#include "viewer/tools/search/BackgroundRequests.h"

namespace tavra::viewer {

// One search result.
struct PlaceNominatim {
  std::string OsmType;   // "node", "way" or "relation"
  std::string BoundBox;  // the raw "boundingbox" text
  float Lon = 0, Lat = 0;
  bool HasBox = false;  // the box below was read from BoundBox
  float LatMin = 0, LatMax = 0, LongMin = 0, LongMax = 0;
  std::string OsmID;  // decimal
  std::string PlaceId, Class, Type, Country, DisplayName;
};

// A reply that is not the XML of a search.
class SearchReplyError : public TavraError, public DamagedInput {
 public:
  using TavraError::TavraError;
};

// The user agent of the viewer's requests to the search service and the API.
inline constexpr const char* kPlaceSearchUserAgent = "Tavra_OSM/1.0 (place search)";
// Requests give up after these times.
inline constexpr std::int64_t kSearchConnectTimeoutMs = 5'000;
inline constexpr std::int64_t kSearchTimeoutMs = 20'000;
// Replies longer than this are refused.
inline constexpr std::size_t kMaxSearchReplyBytes = 8u << 20;

inline constexpr const char* kNoResultText = "No Result";

// The request options of the search and the API look-ups.
platform::HttpRequestOptions SearchRequestOptions(const std::atomic<bool>* cancel);

// True when `text` is a decimal 64-bit id (digits only, no sign, no blank).
bool IsDecimalId(std::string_view text) noexcept;

// The language value of a language entry (index into LangPays): "*" for
// entry 0 (or one beyond the table), else the first two characters of its
// text in lower case.
std::string NominatimLanguage(int languageIndex);
// `text` percent-encoded as a URL query value (unreserved characters kept).
std::string PercentEncodeQuery(std::string_view text);
// The request's path and query below the service's address.
std::string NominatimSearchPath(std::string_view text, std::string_view language, std::string_view excludePlaceIds);

// The results of a reply, in order. Elements whose type is not node, way or
// relation, or whose osm_id or place_id is not a decimal id, are skipped, as
// are those without a readable position on the globe (latitude -90 to 90,
// longitude -180 to 180); a bounding box off the globe is dropped (HasBox
// false). Throws SearchReplyError when the
// reply is not XML or has no "searchresults" element.
std::vector<PlaceNominatim> ParseNominatimReply(std::string_view xml);

// The count text of `count` results.
std::string ResultCountText(std::size_t count);

// The scale factor that shows a result's box in a canvas of this size;
// nothing without a box (the map then goes to altitude 100).
std::optional<long double> PlaceScaleFactor(const PlaceNominatim& place, int canvasWidth, int canvasHeight);

// What a finished search did.
struct TSearchOutcome {
  bool NewSearch = false;
  std::size_t FirstNew = 0;  // the index of the first result this search added
  std::string Error;         // the request or the reply failed
};

class TNominatimSearch {
 public:
  struct Settings {
    std::string Server;                         // base address; empty: off
    platform::HttpClient* Http = nullptr;       // null: the program's client
    std::int64_t TimeoutMs = kSearchTimeoutMs;  // the whole request
  };
  TNominatimSearch(Settings settings, TPostAnswer post);

  // Starts a search for `text` in the language of entry `languageIndex`:
  // a new search when no place ids are excluded (the results are cleared at
  // once), else "More results". `done` runs through the poster when the
  // answer arrives, after the results were appended.
  void Search(const std::string& text, int languageIndex, std::function<void(const TSearchOutcome&)> done);
  // Drops the answers of the searches in flight.
  void Cancel();

  const std::vector<PlaceNominatim>& Results() const noexcept { return results_; }
  const std::string& ExcludePlaceIds() const noexcept { return exclude_place_ids_; }
  void ClearExcludePlaceIds() { exclude_place_ids_.clear(); }
  void DiscardResults() { results_.clear(); }
  // The address of the last request (for logs and tests).
  const std::string& LastUrl() const noexcept { return lastUrl_; }

 private:
  void Apply(std::uint64_t generation, bool newSearch, std::vector<PlaceNominatim> places, const std::string& error,
             const std::function<void(const TSearchOutcome&)>& done);

  Settings settings_;
  std::vector<PlaceNominatim> results_;
  std::string exclude_place_ids_;
  std::string lastUrl_;
  std::uint64_t generation_ = 0;
  // Answers posted before this object ended find it gone and do nothing.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  TBackgroundRequests requests_;  // last: its threads end before the state above goes
};

}  // namespace tavra::viewer
