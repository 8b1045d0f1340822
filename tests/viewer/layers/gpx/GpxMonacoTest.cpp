// GPX files written by other programs: monaco's named ways written by gpxpy,
// rewritten as GPX 1.1 by gpsbabel and declared UTF-8, ISO-8859-1 (every
// attribute on a tab-indented line of its own) and windows-1252. Every track,
// segment, point, elevation, UTC time and name that we read equals what gpxpy
// reads (tests/viewer/layers/gpx/monaco-gpx.py makes the files and dumps gpxpy's reading).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/common/RealDataSupport.h"
#include "support/common/ToolRunSupport.h"
#include "support/paths/BuildTreePaths.h"
#include "viewer/foundation/base/UtilSansTG.h"
#include "viewer/layers/gpx/GpxReader.h"

namespace fs = std::filesystem;
using namespace tavra::viewer;
using tavra::test::RunCommandOutput;
using tavra::test::RunToolCommand;
using tavra::test::ShellQuoted;

namespace {

// Names are held as UTF-16, while the script's dump is compared as bytes, so they are converted
// before printing.
std::string Utf8(const std::u16string& s) {
  return Utf16ToUtf8(s);
}

// Seventeen significant digits are enough to tell any two doubles apart, so equal text means equal
// values: 43.7 prints as 43.700000000000003. An undefined value prints as a dash and cannot be
// mistaken for 0.
std::string Number(bool defined, double v) {
  if (!defined) return "-";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// One line per point: latitude, longitude, elevation and time in Unix milliseconds. A point at
// 43.7, 7.5 with neither elevation nor time gives "43.700000000000003 7.5 - -".
void DumpPoint(std::ostringstream& out, const TGPXWaypoint& p) {
  out << Number(p.fDefLatitude, p.Latitude()) << ' ' << Number(p.fDefLongitude, p.Longitude()) << ' '
      << Number(p.fDefElevation, p.Elevation()) << ' '
      << (p.fDefTime ? std::to_string(GpxDateTimeToUnixMs(p.Time())) : std::string("-")) << '\n';
}

// Our reading in the dump's form.
std::string Dump(const TGPXData& doc) {
  // All tracks come first, then all routes, each in document order. The comparison goes line by
  // line, so this layout must stay in step with what the script's dump command prints.
  std::ostringstream out;
  for (std::int32_t t = 0; t < doc.NbTracks(); ++t) {
    const TGPXTrack& track = doc.GetTracks(t);
    out << "track " << Utf8(track.Name()) << '\n';
    for (std::int32_t s = 0; s < track.NbTrackSegs(); ++s) {
      out << "segment\n";
      const TGPXTrackSegment& segment = track.GetTrackSegs(s);
      for (std::int32_t i = 0; i < segment.NbWaypoints(); ++i) DumpPoint(out, segment.GetWayPoints(i));
    }
  }
  for (std::int32_t r = 0; r < doc.NbRoutes(); ++r) {
    const TGPXRoute& route = doc.GetRoutes(r);
    out << "route " << Utf8(route.Name()) << '\n';
    for (std::int32_t i = 0; i < route.NbWaypoints(); ++i) DumpPoint(out, route.GetWayPoints(i));
  }
  return out.str();
}

}  // namespace

TEST(GpxMonaco, EveryTrackAndRouteReadsAsGpxpyReadsIt) {
  const fs::path monaco = fs::path(tavra::test::SharedDir()) / "data" / "monaco.osm.pbf";
  // The helper only reports whether the input is there, so the test has to return by itself. The
  // same holds for the two tool checks below.
  if (!tavra::test::RequireInputOrSkip(monaco)) return;
  if (!tavra::test::RequireOrSkip(RunToolCommand("/usr/bin/python3 -c 'import gpxpy, osmium'").exitCode == 0,
                                  "python3-gpxpy and python3-pyosmium (Debian packages, scripts/install-deps.sh)"))
    return;
  if (!tavra::test::RequireOrSkip(RunToolCommand("gpsbabel -V").exitCode == 0,
                                  "gpsbabel (Debian package, scripts/install-deps.sh)"))
    return;
  const fs::path script = fs::path(tavra::test::SourceDir()) / "tests/viewer/layers/gpx/monaco-gpx.py";
  // The process id keeps test processes running at the same time apart. A folder left by an
  // earlier process with the same id is removed first.
  const fs::path work = fs::temp_directory_path() / ("tavra-gpx-monaco-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  // One run of the script makes all three files, and the loop then reads them one by one.
  const auto made = RunToolCommand("/usr/bin/python3 " + ShellQuoted(script) + " make " + ShellQuoted(monaco) + " " +
                                   ShellQuoted(work));
  ASSERT_EQ(made.exitCode, 0) << made.out;
  for (const char* name : {"utf8.gpx", "latin1.gpx", "cp1252.gpx"}) {
    SCOPED_TRACE(name);
    const fs::path file = work / name;
    const auto expected = RunCommandOutput("/usr/bin/python3 " + ShellQuoted(script) + " dump " + ShellQuoted(file));
    ASSERT_EQ(expected.exitCode, 0);
    TGPXData doc;
    const TGpxLoadResult r = doc.LoadFromFile(file.string(), true);
    ASSERT_TRUE(r.Succes) << r.Error_Msg;
    EXPECT_EQ(r.Warning_Msg, "");
    // Lower bounds on the content, since two empty readings would also compare equal.
    EXPECT_GE(doc.NbTracks(), 10);
    EXPECT_GE(doc.NbRoutes(), 1);
    const std::string ours = Dump(doc);
    // Line by line, so that a difference names its place.
    std::istringstream a(ours), b(expected.out);
    std::string la, lb;
    int line = 0;
    while (true) {
      const bool ga = static_cast<bool>(std::getline(a, la));
      const bool gb = static_cast<bool>(std::getline(b, lb));
      ++line;
      if (!ga || !gb) {
        EXPECT_EQ(ga, gb) << "line " << line << ": the readings have different lengths";
        break;
      }
      // Stops at the first differing line, since one missing point would shift every line after
      // it. Leaving the test here also skips the removal below, so the files remain for a look.
      ASSERT_EQ(la, lb) << "line " << line;
    }
  }
  fs::remove_all(work);
}
