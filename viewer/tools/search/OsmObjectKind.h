// Which kind of OpenStreetMap object (node, way or relation) an id found
// near a point is: the OpenStreetMap API's "map" request over a small box
// around the two points, and the reading of its XML reply. The main window's
// shapefile selection panel asks it through `BBOX`, which answers by callback
// (through the poster, off the GUI thread while the request runs).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/HttpClient.h"
#include "viewer/tools/search/BackgroundRequests.h"

namespace tavra::viewer {

// The API request's path and query below the API's address for the box of
// two points in global units, widened by 0.000001 degree on each side.
std::string OsmApiMapPath(std::int32_t Lo, std::int32_t La, std::int32_t Lo1, std::int32_t La1);

// "relation", "way" or "node": the kind of the top-level element of the
// reply whose "id" is `osmId` (a relation before a way before a node);
// empty when none is, when the id is not decimal or the reply not XML.
std::string OsmKindInReply(std::string_view xml, std::string_view osmId);

// `BBOX` as a function, for callers that reach it through a seam.
using TOsmKindQuestion =
    std::function<void(std::int32_t Lo, std::int32_t La, std::int32_t Lo1, std::int32_t La1, const std::string& OSMID,
                       std::function<void(const std::string& kind)> answer)>;

class TOsmObjectKind {
 public:
  struct Settings {
    std::string Server;                    // the API's base address; empty: off (every answer empty)
    platform::HttpClient* Http = nullptr;  // null: the program's client
  };
  TOsmObjectKind(Settings settings, TPostAnswer post);
  ~TOsmObjectKind();

  // Answers "relation", "way", "node" or "" (not found, not decimal, the
  // API unreachable or answering outside 2xx) through the poster. A newer
  // question drops the answer of an older one.
  void BBOX(std::int32_t Lo, std::int32_t La, std::int32_t Lo1, std::int32_t La1, const std::string& OSMID,
            std::function<void(const std::string& kind)> answer);
  // BBOX as a function (it must not outlive this object).
  TOsmKindQuestion Question() {
    return [this](std::int32_t Lo, std::int32_t La, std::int32_t Lo1, std::int32_t La1, const std::string& OSMID,
                  std::function<void(const std::string& kind)> answer) {
      BBOX(Lo, La, Lo1, La1, OSMID, std::move(answer));
    };
  }
  // Drops the answers of the questions in flight.
  void Cancel();
  const std::string& LastUrl() const noexcept { return lastUrl_; }

 private:
  Settings settings_;
  std::string lastUrl_;
  std::uint64_t generation_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  TPostAnswer post_;
  TBackgroundRequests requests_;
};

}  // namespace tavra::viewer
