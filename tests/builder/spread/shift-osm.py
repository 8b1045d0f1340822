#!/usr/bin/python3
"""Move an OSM extract so that the centre of its bounding box lands on a point.

    shift-osm.py INPUT.osm.pbf OUTPUT.osm.pbf LON LAT

Every node location is shifted by the same offset in degrees; ids, tags, ways
and relations stay as they are, in input order. The tests use it to put real
data across the borders of the builder's cut grid. Needs python3-pyosmium.
"""
import sys

import osmium


class Extent(osmium.SimpleHandler):
    def __init__(self):
        super().__init__()
        self.minlon = self.minlat = 1e9
        self.maxlon = self.maxlat = -1e9

    def node(self, n):
        if n.location.valid():
            self.minlon = min(self.minlon, n.location.lon)
            self.maxlon = max(self.maxlon, n.location.lon)
            self.minlat = min(self.minlat, n.location.lat)
            self.maxlat = max(self.maxlat, n.location.lat)


class Shift(osmium.SimpleHandler):
    def __init__(self, writer, dlon, dlat):
        super().__init__()
        self.writer = writer
        self.dlon = dlon
        self.dlat = dlat

    def node(self, n):
        if not n.location.valid():
            self.writer.add_node(n)
            return
        lon = n.location.lon + self.dlon
        lat = n.location.lat + self.dlat
        if not (-180.0 <= lon <= 180.0 and -90.0 <= lat <= 90.0):
            sys.exit("node %d would leave the world" % n.id)
        self.writer.add_node(n.replace(location=osmium.osm.Location(lon, lat)))

    def way(self, w):
        self.writer.add_way(w)

    def relation(self, r):
        self.writer.add_relation(r)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    source, target = sys.argv[1], sys.argv[2]
    lon, lat = float(sys.argv[3]), float(sys.argv[4])
    extent = Extent()
    extent.apply_file(source)
    if extent.minlon > extent.maxlon:
        sys.exit("%s has no node locations" % source)
    dlon = lon - (extent.minlon + extent.maxlon) / 2
    dlat = lat - (extent.minlat + extent.maxlat) / 2
    writer = osmium.SimpleWriter(target)
    try:
        Shift(writer, dlon, dlat).apply_file(source)
    finally:
        writer.close()


if __name__ == "__main__":
    main()
