// The selection's web page and editor links, free of GUI types: the object
// page on the OpenStreetMap web site (a setting), the captions of the panel
// menu's page and editor items, the editor's remote-control request, the
// object id a shapefile attribute may name, and the editor client that probes
// the remote-control port and sends a request within a bound.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/HttpClient.h"
#include "viewer/mainwindow/selection/HitFacts.h"

namespace tavra::viewer {

inline constexpr const char* kOsmWebSiteDefault = "https://www.openstreetmap.org";
inline constexpr int kJosmRemoteControlPortDefault = 8111;
inline constexpr const char* kJosmNotOpenText = "Check that the JOSM external editor is open";
inline constexpr const char* kJosmNoAnswerText = "JOSM did not answer within 10 s";
inline constexpr const char* kJosmRefusedText = "JOSM refused the request";
inline constexpr std::chrono::milliseconds kJosmProbeTimeout{1000};
inline constexpr std::chrono::milliseconds kJosmRequestBound{10'000};

// The web site's base address of the settings (an http or https address
// with a host, its trailing "/" removed), else the default.
std::string OsmWebSite(const std::filesystem::path& programRoot);
// The remote-control port of the settings (1 to 65535), else 8111.
int JosmRemoteControlPort(const std::filesystem::path& programRoot);

// base + "/node/", "/way/" or "/relation/" + id; empty for no object.
std::string ObjectPageUrl(std::string_view base, const OsmObject& object);
// "HTTP node/123", "JOSM way/5" ...; `prefix` is "HTTP " or "JOSM ".
std::string ObjectCaption(std::string_view prefix, const OsmObject& object);
// The remote control's load query: "new_layer=true&objects=n123",
// "...&objects=w5", relations with "relation_members=true"; empty for none.
std::string JosmLoadQuery(const OsmObject& object);
// A shape's request: members always (as a shape names any kind).
std::string JosmShapeQuery(const OsmObject& object);
// http://127.0.0.1:<port><path>
std::string JosmUrl(int port, std::string_view pathAndQuery);

// The OSM object id a shapefile attribute names: a decimal integer of at
// most 19 digits with an optional minus that fits 64 bits; none otherwise.
std::optional<std::int64_t> ShapeObjectId(std::string_view text) noexcept;

enum class JosmOutcome { Sent, NoEditor, NoAnswer, Refused };

// The editor's remote control on the loopback address.
class JosmRemote {
 public:
  JosmRemote(platform::HttpClient& http, int port, std::chrono::milliseconds probeTimeout = kJosmProbeTimeout,
             std::chrono::milliseconds bound = kJosmRequestBound)
      : http_(http), port_(port), probe_(probeTimeout), bound_(bound) {}
  // GET /version answers within the probe time.
  bool Probe() const;
  // Probes, then sends GET /load_object?query within the bound.
  JosmOutcome Send(const std::string& query) const;

 private:
  platform::HttpClient& http_;
  int port_;
  std::chrono::milliseconds probe_, bound_;
};

}  // namespace tavra::viewer
