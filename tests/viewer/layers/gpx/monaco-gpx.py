#!/usr/bin/python3
"""GPX files made from monaco's named ways, and what an independent reader reads in them.

  monaco-gpx.py make MONACO.osm.pbf OUTDIR
      writes OUTDIR/base.gpx and OUTDIR/base1252.gpx with gpxpy: one track per
      named way (two segments when it has four nodes or more), one route per
      tenth way, elevations and times (some with milliseconds) made up per point,
      and in base1252.gpx one more route whose name needs windows-1252. gpsbabel
      then rewrites them as GPX 1.1 (utf8.gpx, and from base1252.gpx the source
      of cp1252.gpx); the copies are re-encoded and declared ISO-8859-1
      (latin1.gpx, with every attribute on a line of its own, indented by tabs)
      and windows-1252 (cp1252.gpx).
  monaco-gpx.py dump FILE.gpx
      prints what gpxpy reads: per track its name, per segment and per route
      every point as lat lon ele time-in-ms (%.17g; "-" when absent).
"""
import datetime
import re
import sys

import gpxpy
import gpxpy.gpx
import osmium

EPOCH = datetime.datetime(2009, 6, 1, 8, 0, 0, tzinfo=datetime.timezone.utc)
WAYS = 60


class NamedWays(osmium.SimpleHandler):
    def __init__(self):
        super().__init__()
        self.ways = []

    def way(self, w):
        name = w.tags.get("name")
        if not name or len(self.ways) >= WAYS or len(w.nodes) < 2:
            return
        # Entity references stay in the text as written: names that need one are left out.
        if any(c in name for c in "&<>\"'"):
            return
        try:
            name.encode("latin-1")
        except UnicodeEncodeError:
            return
        try:
            points = [(n.lat, n.lon) for n in w.nodes]
        except osmium.InvalidLocationError:
            return
        self.ways.append((name, points))


def point(cls, lat, lon, i):
    p = cls(latitude=lat, longitude=lon)
    p.elevation = 10.0 + 0.25 * i
    p.time = EPOCH + datetime.timedelta(seconds=7 * i, milliseconds=(250 * i) % 1000 if i % 3 == 0 else 0)
    return p


def build(ways, extra_route):
    gpx = gpxpy.gpx.GPX()
    counter = 0
    for k, (name, points) in enumerate(ways):
        track = gpxpy.gpx.GPXTrack(name=name)
        cut = len(points) // 2 if len(points) >= 4 else len(points)
        for part in (points[:cut], points[cut:]):
            if not part:
                continue
            segment = gpxpy.gpx.GPXTrackSegment()
            for lat, lon in part:
                segment.points.append(point(gpxpy.gpx.GPXTrackPoint, lat, lon, counter))
                counter += 1
            track.segments.append(segment)
        gpx.tracks.append(track)
        if k % 10 == 0:
            route = gpxpy.gpx.GPXRoute(name="Route " + name)
            for lat, lon in points:
                route.points.append(point(gpxpy.gpx.GPXRoutePoint, lat, lon, counter))
                counter += 1
            gpx.routes.append(route)
    if extra_route:
        route = gpxpy.gpx.GPXRoute(name="Coût 5 € — œuvre")
        for i in range(3):
            route.points.append(point(gpxpy.gpx.GPXRoutePoint, 43.73 + 0.001 * i, 7.42, counter))
            counter += 1
        gpx.routes.append(route)
    return gpx.to_xml(version="1.1")


def reencode(text, encoding, tab_attributes):
    text = re.sub(r'encoding="[^"]*"', 'encoding="%s"' % encoding, text, count=1)
    if tab_attributes:
        text = re.sub(r'(<(?:trkpt|rtept|wpt|gpx)) ([^>]*?)(/?>)',
                      lambda m: m.group(1) + "\n\t\t" + "\n\t\t".join(re.findall(r'\S+="[^"]*"', m.group(2))) + m.group(3),
                      text)
    return text.encode(encoding)


def make(pbf, out):
    import subprocess
    handler = NamedWays()
    handler.apply_file(pbf, locations=True)
    if len(handler.ways) < 10:
        sys.exit("too few named ways in " + pbf)
    for base, extra in (("base", False), ("base1252", True)):
        with open("%s/%s.gpx" % (out, base), "w", encoding="utf-8") as f:
            f.write(build(handler.ways, extra))
        target = "utf8" if base == "base" else "babel1252"
        subprocess.run(["gpsbabel", "-w", "-r", "-t", "-i", "gpx", "-f", "%s/%s.gpx" % (out, base), "-o",
                        "gpx,gpxver=1.1", "-F", "%s/%s.gpx" % (out, target)], check=True)
    with open(out + "/utf8.gpx", encoding="utf-8") as f:
        utf8 = f.read()
    with open(out + "/latin1.gpx", "wb") as f:
        f.write(reencode(utf8, "ISO-8859-1", True))
    with open(out + "/babel1252.gpx", encoding="utf-8") as f:
        babel1252 = f.read()
    with open(out + "/cp1252.gpx", "wb") as f:
        f.write(reencode(babel1252, "windows-1252", False))


def number(x):
    return "-" if x is None else "%.17g" % x


def dump(path):
    with open(path, "rb") as f:
        data = f.read()
    declared = re.search(rb'encoding="([^"]+)"', data[:200])
    gpx = gpxpy.parse(data.decode(declared.group(1).decode() if declared else "utf-8"))
    out = []

    def points(ps):
        for p in ps:
            t = "-" if p.time is None else str(round(p.time.timestamp() * 1000))
            out.append("%s %s %s %s" % (number(p.latitude), number(p.longitude), number(p.elevation), t))

    for t in gpx.tracks:
        out.append("track " + (t.name or "").replace("\n", " "))
        for s in t.segments:
            out.append("segment")
            points(s.points)
    for r in gpx.routes:
        out.append("route " + (r.name or "").replace("\n", " "))
        points(r.points)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "dump":
        dump(sys.argv[2])
    else:
        sys.exit(__doc__)
