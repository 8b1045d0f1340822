#!/usr/bin/python3
"""make-track.py OUT.gpx [POINTS]: a GPX 1.1 file of one track of POINTS points (1,000,000 by default) in
segments of 10,000, laid out as gpsbabel writes GPX 1.1: lat and lon with nine decimals, an elevation and a
UTC time per point. The same points every time."""
import sys

out = sys.argv[1]
points = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
with open(out, "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<gpx version="1.1" creator="GPSBabel - https://www.gpsbabel.org" '
            'xmlns="http://www.topografix.com/GPX/1/1">\n  <trk>\n    <name>bench</name>\n')
    for i in range(points):
        if i % 10_000 == 0:
            if i:
                f.write("    </trkseg>\n")
            f.write("    <trkseg>\n")
        lat = 43.70 + (i % 20_000) * 0.000003
        lon = 7.40 + (i // 20_000) * 0.0005 + (i % 7) * 0.0000011
        s = i % 86_400
        f.write('      <trkpt lat="%.9f" lon="%.9f">\n        <ele>%.3f</ele>\n'
                '        <time>2009-06-%02dT%02d:%02d:%02dZ</time>\n      </trkpt>\n'
                % (lat, lon, 10 + (i % 500) * 0.25, 1 + i // 86_400 % 28, s // 3600, s // 60 % 60, s % 60))
    f.write("    </trkseg>\n  </trk>\n</gpx>\n")
