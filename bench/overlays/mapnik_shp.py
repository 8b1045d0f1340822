#!/usr/bin/python3
"""Draws a line shapefile with Mapnik (a bench-only peer) over a Mercator view
and prints the median render time per zoom as "ZOOM MILLISECONDS" lines.

The shapefile must already be in EPSG:3857 (the caller converts it once with
ogr2ogr), so Mapnik reprojects nothing; its lines are stroked in blue, 1 pixel
wide, on an empty map, as the overlay of the map control draws them.
"""
import argparse
import math
import statistics
import sys
import time

import mapnik

EARTH_RADIUS = 6378137.0
TILE_PIXELS = 256
MERCATOR = ("+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m "
            "+nadgrids=@null +wktext +no_defs")


def mercator(lon, lat):
  x = math.radians(lon) * EARTH_RADIUS
  y = math.log(math.tan(math.pi / 4 + math.radians(lat) / 2)) * EARTH_RADIUS
  return x, y


def main():
  ap = argparse.ArgumentParser()
  ap.add_argument("shapefile")
  ap.add_argument("--lon", type=float, required=True)
  ap.add_argument("--lat", type=float, required=True)
  ap.add_argument("--size", type=int, nargs=2, required=True)
  ap.add_argument("--repeat", type=int, default=20)
  ap.add_argument("--picture", default="")
  ap.add_argument("zooms", type=int, nargs="+")
  a = ap.parse_args()
  width, height = a.size
  m = mapnik.Map(width, height, MERCATOR)
  m.background = mapnik.Color("#f1eee8")
  style = mapnik.Style()
  rule = mapnik.Rule()
  line = mapnik.LineSymbolizer()
  line.stroke = mapnik.Color("#0000ff")
  line.stroke_width = 1.0
  rule.symbols.append(line)
  style.rules.append(rule)
  m.append_style("shp", style)
  layer = mapnik.Layer("shp", MERCATOR)
  layer.datasource = mapnik.Shapefile(file=a.shapefile)
  layer.styles.append("shp")
  m.layers.append(layer)
  cx, cy = mercator(a.lon, a.lat)
  for zoom in a.zooms:
    res = 2 * math.pi * EARTH_RADIUS / (TILE_PIXELS * 2 ** zoom)
    m.zoom_to_box(mapnik.Box2d(cx - width / 2 * res, cy - height / 2 * res, cx + width / 2 * res,
                               cy + height / 2 * res))
    image = mapnik.Image(width, height)
    mapnik.render(m, image)  # warm: the shapefile opened and cached by the system
    if a.picture:
      image.save(f"{a.picture}-z{zoom}.png", "png")
    times = []
    for _ in range(a.repeat):
      image = mapnik.Image(width, height)
      start = time.perf_counter()
      mapnik.render(m, image)
      times.append((time.perf_counter() - start) * 1000.0)
    print(zoom, f"{statistics.median(times):.2f}")
  return 0


if __name__ == "__main__":
  sys.exit(main())
