/*
 * Turns program settings and a chosen OSM object into web addresses, menu captions and requests to
 * an editor on the loopback address. A setting that is absent or malformed yields its default, and
 * an object of no kind yields an empty string from the page and query builders. The editor client
 * makes a probe first, then sends the real request under a separate bound and maps the response to
 * an outcome.
 */
#include "viewer/mainwindow/selection/WebLinks.h"

#include <charconv>
#include <limits>

#include "platform/ProgramSettings.h"

namespace tavra::viewer {

std::string OsmWebSite(const std::filesystem::path& programRoot) {
  std::optional<std::string> site = platform::ReadProgramSetting(programRoot, platform::kOsmWebSiteKey);
  if (!site || !platform::IsAcceptedUrl(*site)) return kOsmWebSiteDefault;
  while (!site->empty() && site->back() == '/') site->pop_back();
  // ObjectPageUrl puts its own "/" after the base, so a trailing one kept here would be doubled in
  // the page address.
  return *site;
}

int JosmRemoteControlPort(const std::filesystem::path& programRoot) {
  const std::optional<std::string> text =
      platform::ReadProgramSetting(programRoot, platform::kJosmRemoteControlPortKey);
  if (!text) return kJosmRemoteControlPortDefault;
  int port = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), port);
  // from_chars stops at the first character that is not a digit, so the end test is what turns
  // down "8111x"; the range test turns down 0 and 65536.
  if (ec != std::errc() || end != text->data() + text->size() || port < 1 || port > 65535)
    return kJosmRemoteControlPortDefault;
  return port;
}

std::string ObjectPageUrl(std::string_view base, const OsmObject& object) {
  const std::string_view path = OsmObjectPath(object.Kind);
  if (path.empty()) return {};
  return std::string(base) + "/" + std::string(path) + "/" + std::to_string(object.Id);
}

std::string ObjectCaption(std::string_view prefix, const OsmObject& object) {
  return std::string(prefix) + std::string(OsmObjectPath(object.Kind)) + "/" + std::to_string(object.Id);
}

namespace {
// Any kind other than node or way gives 'r', so both callers return early for None.
char Letter(TOsmKind kind) {
  return kind == TOsmKind::Node ? 'n' : kind == TOsmKind::Way ? 'w' : 'r';
}
}  // namespace

std::string JosmLoadQuery(const OsmObject& object) {
  if (object.Kind == TOsmKind::None) return {};
  const std::string members = object.Kind == TOsmKind::Relation ? "relation_members=true&" : "";
  return "new_layer=true&" + members + "objects=" + Letter(object.Kind) + std::to_string(object.Id);
}

std::string JosmShapeQuery(const OsmObject& object) {
  if (object.Kind == TOsmKind::None) return {};
  return std::string("new_layer=true&relation_members=true&objects=") + Letter(object.Kind) + std::to_string(object.Id);
}

std::string JosmUrl(int port, std::string_view pathAndQuery) {
  return "http://127.0.0.1:" + std::to_string(port) + std::string(pathAndQuery);
}

std::optional<std::int64_t> ShapeObjectId(std::string_view text) noexcept {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 19) return std::nullopt;
  for (const char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t id = 0;
  // Nineteen digits can still be too many: 9999999999999999999 is above the 64-bit maximum of
  // 9223372036854775807, and from_chars then reports an error.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

bool JosmRemote::Probe() const {
  platform::HttpRequestOptions o;
  o.ConnectTimeoutMs = probe_.count();
  o.TimeoutMs = probe_.count();
  o.MaxBodyBytes = 4096;
  return http_.Get(JosmUrl(port_, "/version"), o).Answered2xx();  // its answer is not read
}

JosmOutcome JosmRemote::Send(const std::string& query) const {
  // Probing first tells a closed editor apart from one that is open but slow to load, and costs a
  // closed one only the probe's wait.
  if (!Probe()) return JosmOutcome::NoEditor;
  platform::HttpRequestOptions o;
  o.ConnectTimeoutMs = bound_.count();
  o.TimeoutMs = bound_.count();
  o.MaxBodyBytes = 4096;
  const platform::HttpResponse r = http_.Get(JosmUrl(port_, "/load_object?" + query), o);
  if (!r.Transferred) return JosmOutcome::NoAnswer;
  return r.Answered2xx() ? JosmOutcome::Sent : JosmOutcome::Refused;
}

}  // namespace tavra::viewer
