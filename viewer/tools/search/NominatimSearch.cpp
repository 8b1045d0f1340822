/*
 * Turns a typed place into a request address, fetches the reply on a background thread and reads
 * its XML into places, which Apply appends to results_. An empty exclude_place_ids_ makes a search
 * a new one; otherwise the search asks for more places and leaves out those already held. The
 * generation number drops answers that a later search or a cancel has overtaken, and the weak
 * `alive` pointer those that come after the object is gone. Search, Cancel and Apply use the
 * members without a lock, so they must run on one thread.
 */
#include "viewer/tools/search/NominatimSearch.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "viewer/foundation/style/LabelLanguages.h"

namespace tavra::viewer {

namespace {

// Spaces around the number are dropped, then the whole rest must be one finite number: " 48.5 "
// passes, "48.5x" and an empty text fail. The second finite test is for values such as 1e39, which
// fit a double but not a float.
bool ParseFloat(std::string_view text, float& out) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return false;
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
  out = static_cast<float>(v);
  return std::isfinite(out);
}

// A latitude or a longitude in degrees: the map takes nothing beyond the globe
// (the window turns degrees into 32-bit units of 1/5,400,000 degree).
bool ParseLatitude(std::string_view text, float& out) {
  return ParseFloat(text, out) && out >= -90.0f && out <= 90.0f;
}
bool ParseLongitude(std::string_view text, float& out) {
  return ParseFloat(text, out) && out >= -180.0f && out <= 180.0f;
}

// "latmin,latmax,lonmin,lonmax" into the place's box.
bool ReadBox(const std::string& text, PlaceNominatim& place) {
  float v[4] = {};
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t comma = text.find(',', start);
    // The first three numbers must be followed by a comma and the fourth must not, so exactly four
    // are taken: "1,2,3" fails at the third and "1,2,3,4,5" at the fourth.
    if ((i < 3) != (comma != std::string::npos)) return false;
    const std::size_t end = i < 3 ? comma : text.size();
    const std::string_view part = std::string_view(text).substr(start, end - start);
    if (!(i < 2 ? ParseLatitude(part, v[i]) : ParseLongitude(part, v[i]))) return false;
    start = end + 1;
  }
  // Written only once all four numbers have passed, so a bad text leaves the place's box fields as
  // they were.
  place.LatMin = v[0];
  place.LatMax = v[1];
  place.LongMin = v[2];
  place.LongMax = v[3];
  return true;
}

}  // namespace

// The flag is passed on as a pointer, so it must outlive the request. Search passes its job's
// flag, which the thread keeps alive.
platform::HttpRequestOptions SearchRequestOptions(const std::atomic<bool>* cancel) {
  platform::HttpRequestOptions options;
  options.UserAgent = kPlaceSearchUserAgent;
  options.ConnectTimeoutMs = kSearchConnectTimeoutMs;
  options.TimeoutMs = kSearchTimeoutMs;
  options.FollowRedirects = true;
  options.MaxBodyBytes = kMaxSearchReplyBytes + 1;  // one byte more tells a reply too long
  options.Cancel = cancel;
  return options;
}

// Accepts digits alone, up to the largest signed 64-bit number. from_chars would take "-5", hence
// the test of the first character. Place ids later go into the request address unencoded, so
// nothing but digits may pass.
bool IsDecimalId(std::string_view text) noexcept {
  if (text.empty()) return false;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() && text.front() != '-';
}

// Index 0 and any index outside the table give "*"; otherwise the first two letters of the entry's
// Pays are used in lower case.
std::string NominatimLanguage(int languageIndex) {
  if (languageIndex <= 0 || languageIndex >= kLangPaysCount) return "*";
  std::string code(std::string_view(LangPays[static_cast<std::size_t>(languageIndex)].Pays).substr(0, 2));
  for (char& c : code)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return code;
}

std::string PercentEncodeQuery(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    // Made unsigned first, because a negative char would give a negative index into kHex. The
    // bytes C3 A9 of a UTF-8 "é" become "%C3%A9", and a space becomes "%20".
    const auto u = static_cast<unsigned char>(ch);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_' ||
        u == '.' || u == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
  return out;
}

// Only the search text is encoded here; the language and the ids are inserted as they come and
// must already suit an address. With addressdetails=1 the reply carries the country element that
// ParseNominatimReply reads.
std::string NominatimSearchPath(std::string_view text, std::string_view language, std::string_view excludePlaceIds) {
  std::string path = "/search?q=" + PercentEncodeQuery(text) +
                     "&format=xml&addressdetails=1&namedetails=0&accept-language=" + std::string(language);
  if (!excludePlaceIds.empty()) path += "&exclude_place_ids=" + std::string(excludePlaceIds);
  return path;
}

// A reply that is unusable as a whole throws, while a single bad place is only skipped. An absent
// attribute reads as an empty text and so fails the type, id or position checks. A reply without
// places gives an empty vector, not an error.
std::vector<PlaceNominatim> ParseNominatimReply(std::string_view xml) {
  if (xml.size() > kMaxSearchReplyBytes)
    throw SearchReplyError("search reply: longer than " + std::to_string(kMaxSearchReplyBytes) + " bytes");
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
  if (!parsed)
    throw SearchReplyError(std::string("search reply: not XML (") + parsed.description() + " at byte " +
                           std::to_string(parsed.offset) + ")");
  const pugi::xml_node root = doc.child("searchresults");
  if (!root) throw SearchReplyError("search reply: no \"searchresults\" element");
  std::vector<PlaceNominatim> places;
  for (const pugi::xml_node e : root.children()) {
    if (e.type() != pugi::node_element) continue;
    PlaceNominatim p;
    p.OsmType = e.attribute("osm_type").as_string();
    p.OsmID = e.attribute("osm_id").as_string();
    p.PlaceId = e.attribute("place_id").as_string();
    if (p.OsmType != "node" && p.OsmType != "way" && p.OsmType != "relation") continue;
    if (!IsDecimalId(p.OsmID) || !IsDecimalId(p.PlaceId)) continue;
    if (!ParseLongitude(e.attribute("lon").as_string(), p.Lon) || !ParseLatitude(e.attribute("lat").as_string(), p.Lat))
      continue;  // a place off the globe (or no number) cannot be shown
    p.DisplayName = e.attribute("display_name").as_string();
    p.BoundBox = e.attribute("boundingbox").as_string();
    p.Class = e.attribute("class").as_string();
    p.Type = e.attribute("type").as_string();
    // A missing or malformed box does not cost the place its entry; it is kept with HasBox false.
    p.HasBox = !p.BoundBox.empty() && ReadBox(p.BoundBox, p);
    if (const pugi::xml_node country = e.child("country")) p.Country = country.text().as_string();
    places.push_back(std::move(p));
  }
  return places;
}

std::string ResultCountText(std::size_t count) {
  if (count == 0) return kNoResultText;
  return std::to_string(count) + (count >= 2 ? " results" : " result");
}

// The scale that fits the place's box into the canvas less a margin of 200 by 120, with half as
// much room again. For a box 0.5 degree wide and 0.25 high on a 1000 by 720 canvas, dx is
// 2,700,000 and dy 1,350,000; over 800 and 600, times 1.5, they give 5062.5 and 3375. The larger
// one counts, so the result is 1 / 5062.5.
std::optional<long double> PlaceScaleFactor(const PlaceNominatim& place, int canvasWidth, int canvasHeight) {
  if (!place.HasBox) return std::nullopt;
  const long double dx = std::nearbyint((static_cast<long double>(place.LongMax) - place.LongMin) * 5'400'000.0L);
  const long double dy = std::nearbyint((static_cast<long double>(place.LatMax) - place.LatMin) * 5'400'000.0L);
  // The lower bound of 1 keeps the divisor positive on a canvas no larger than the margin.
  const long double w = std::max(1, canvasWidth - 200);
  const long double h = std::max(1, canvasHeight - 120);
  const long double fit = std::max(dx / w * 1.5L, dy / h * 1.5L);
  if (!(fit > 0)) return std::nullopt;  // a point box: the map goes to the place as without one
  return 1.0L / fit;
}

TNominatimSearch::TNominatimSearch(Settings settings, TPostAnswer post)
    : settings_(std::move(settings)), requests_(std::move(post)) {}

void TNominatimSearch::Search(const std::string& text, int languageIndex,
                              std::function<void(const TSearchOutcome&)> done) {
  const bool newSearch = exclude_place_ids_.empty();
  // The old results go at once, before the answer is known, so a new search that fails leaves the
  // list empty.
  if (newSearch) results_.clear();
  Cancel();
  // Read after Cancel has raised it, so this search's answer matches and those of earlier searches
  // do not.
  const std::uint64_t generation = generation_;
  if (settings_.Server.empty()) {
    TSearchOutcome outcome;
    outcome.NewSearch = newSearch;
    outcome.FirstNew = results_.size();
    outcome.Error = "no place-search service is set (NominatimServer in the settings file)";
    // Here `done` runs before Search returns, with no thread started.
    if (done) done(outcome);
    return;
  }
  lastUrl_ = settings_.Server + NominatimSearchPath(text, NominatimLanguage(languageIndex), exclude_place_ids_);
  // The worker gets copies of what it needs and does not read the members, which may change or
  // vanish meanwhile. `this` is used only in the posted answer, after the `alive` check.
  platform::HttpClient* http = settings_.Http;
  const std::int64_t timeout = settings_.TimeoutMs;
  std::weak_ptr<int> alive = alive_;
  requests_.Run([this, alive, http, timeout, url = lastUrl_, server = settings_.Server, generation, newSearch,
                 done = std::move(done)](const std::atomic<bool>& cancel) -> std::function<void()> {
    platform::HttpClient& client = http != nullptr ? *http : platform::DefaultHttpClient();
    platform::HttpRequestOptions options = SearchRequestOptions(&cancel);
    options.TimeoutMs = timeout;
    const platform::HttpResponse reply = client.Get(url, options);
    std::vector<PlaceNominatim> places;
    // With an error set, `places` stays empty: Apply then adds nothing but still reports the error
    // through `done`.
    std::string error;
    // What failed and where: the service's address, then the cause.
    if (!reply.Ok()) {
      error = "The place search at " + server +
              " failed: " + (reply.Error.empty() ? "HTTP status " + std::to_string(reply.Status) : reply.Error);
    } else {
      try {
        places = ParseNominatimReply(reply.Body);
      } catch (const TavraError& e) {
        error = "The place search at " + server + " answered what cannot be read: " + e.what();
      }
    }
    return [this, alive, generation, newSearch, places = std::move(places), error, done]() mutable {
      if (alive.lock()) Apply(generation, newSearch, std::move(places), error, done);
    };
  });
}

void TNominatimSearch::Cancel() {
  // The cancel flag cannot stop an answer already posted; the raised number makes Apply drop it.
  ++generation_;
  requests_.CancelAll();
}

void TNominatimSearch::Apply(std::uint64_t generation, bool newSearch, std::vector<PlaceNominatim> places,
                             const std::string& error, const std::function<void(const TSearchOutcome&)>& done) {
  // The overtaken search's `done` is not called.
  if (generation != generation_) return;  // a newer search or a cancel came since
  TSearchOutcome outcome;
  outcome.NewSearch = newSearch;
  // Index of the first place this answer adds: 0 for a new search, 10 when ten places are already
  // held.
  outcome.FirstNew = results_.size();
  outcome.Error = error;
  for (PlaceNominatim& p : places) {
    // Builds a list such as "12,34". Once it holds an id, the next Search counts as a request for
    // more.
    if (!exclude_place_ids_.empty()) exclude_place_ids_ += ',';
    exclude_place_ids_ += p.PlaceId;
    results_.push_back(std::move(p));
  }
  if (done) done(outcome);
}

}  // namespace tavra::viewer
