/*
 * Builds the API address for a small box around two points and finds, in the XML that comes back,
 * which kind of object carries a given id. BBOX checks its input and forms the address on the
 * calling thread, then hands the HTTP work to the background requests. The worker reads members
 * through copies only and returns a closure that delivers the answer. Whether that answer still
 * counts is decided at delivery, by comparing the generation captured at the question with the
 * current one.
 */
#include "viewer/tools/search/OsmObjectKind.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>

#include "viewer/tools/search/NominatimSearch.h"

namespace tavra::viewer {

namespace {

// The shortest decimal text with a point that reads back as `v`.
std::string DecimalText(double v) {
  // Fixed format keeps small values out of exponent form: the west edge of a box at longitude 0 is
  // written -0.000001, not -1e-06.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

}  // namespace

std::string OsmApiMapPath(std::int32_t Lo, std::int32_t La, std::int32_t Lo1, std::int32_t La1) {
  // Points come in units of 1/5,400,000 degree, so 12,960,000 is 2.4 degrees and gives edges of
  // about 2.399999 and 2.400001. The margin keeps the box from having no area when both points are
  // the same, and min and max let the points come in either order.
  constexpr double kUnits = 5'400'000.0;
  constexpr double kMargin = 0.000001;
  const double west = std::min(Lo, Lo1) / kUnits - kMargin;
  const double south = std::min(La, La1) / kUnits - kMargin;
  const double east = std::max(Lo, Lo1) / kUnits + kMargin;
  const double north = std::max(La, La1) / kUnits + kMargin;
  return "/api/0.6/map?bbox=" + DecimalText(west) + "," + DecimalText(south) + "," + DecimalText(east) + "," +
         DecimalText(north);
}

std::string OsmKindInReply(std::string_view xml, std::string_view osmId) {
  if (!IsDecimalId(osmId)) return {};
  std::int64_t wanted = 0;
  std::from_chars(osmId.data(), osmId.data() + osmId.size(), wanted);
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size())) return {};
  const pugi::xml_node root = doc.document_element();
  bool node = false, way = false;
  // Only direct children of the root count. References nested inside a way or relation also carry
  // ids, but they are not the objects themselves.
  for (const pugi::xml_node e : root.children()) {
    if (e.type() != pugi::node_element) continue;
    const std::string_view name = e.name();
    if (name != "node" && name != "way" && name != "relation") continue;
    const std::string_view id = e.attribute("id").as_string();
    std::int64_t value = 0;
    if (!IsDecimalId(id)) continue;
    std::from_chars(id.data(), id.data() + id.size(), value);
    if (value != wanted) continue;
    // Nodes, ways and relations are numbered separately, so one reply can hold node 5 and way 5. A
    // relation outranks both and ends the search at once; a way or node must wait, since a
    // relation may still follow.
    if (name == "relation") return "relation";
    way = way || name == "way";
    node = node || name == "node";
  }
  return way ? "way" : node ? "node" : "";
}

// Members are initialised in declaration order, so post_ takes its copy before requests_ is given
// the moved poster. Swapping the two declarations would leave post_ copying a moved-from function.
TOsmObjectKind::TOsmObjectKind(Settings settings, TPostAnswer post)
    : settings_(std::move(settings)), post_(post), requests_(std::move(post)) {}

TOsmObjectKind::~TOsmObjectKind() = default;

void TOsmObjectKind::Cancel() {
  ++generation_;
  requests_.CancelAll();
}

void TOsmObjectKind::BBOX(std::int32_t Lo, std::int32_t La, std::int32_t Lo1, std::int32_t La1,
                          const std::string& OSMID, std::function<void(const std::string& kind)> answer) {
  // Cancelling first raises the generation, so the number captured next belongs to this question
  // alone.
  Cancel();
  const std::uint64_t generation = generation_;
  std::weak_ptr<int> alive = alive_;
  // The weak pointer is tested before generation_, because reading generation_ goes through
  // `this`, which is gone once the pointer has expired. A dropped question gets no call at all,
  // not an empty answer.
  auto deliver = [this, alive, generation, answer = std::move(answer)](const std::string& kind) {
    if (alive.lock() && generation == generation_ && answer) answer(kind);
  };
  if (settings_.Server.empty() || !IsDecimalId(OSMID)) {
    if (post_) post_([deliver] { deliver(std::string()); });
    return;
  }
  lastUrl_ = settings_.Server + OsmApiMapPath(Lo, La, Lo1, La1);
  platform::HttpClient* http = settings_.Http;
  requests_.Run([http, url = lastUrl_, OSMID, deliver](const std::atomic<bool>& cancel) -> std::function<void()> {
    platform::HttpClient& client = http != nullptr ? *http : platform::DefaultHttpClient();
    const platform::HttpRequestOptions options = SearchRequestOptions(&cancel);
    std::string kind;
    // The body is fetched only if the HEAD request succeeds. A failure at either step, or a body
    // over the limit, leaves the kind empty, and that is still delivered.
    if (client.Head(url, options).Ok()) {
      const platform::HttpResponse reply = client.Get(url, options);
      if (reply.Ok() && reply.Body.size() <= kMaxSearchReplyBytes) kind = OsmKindInReply(reply.Body, OSMID);
    }
    return [deliver, kind] { deliver(kind); };
  });
}

}  // namespace tavra::viewer
