#!/usr/bin/python3
"""Writes the tile pyramid of the tile-export bench with Mapnik (a bench-only
peer) and prints "tiles N" and "seconds S": the 3 x 3 Web-Mercator tiles
around a centre at the minimum zoom and all their descendants down to the
maximum zoom, each a 256 x 256 PNG file <work>/tiles/<zoom>/<column>/<row>.png,
as tools/tile-export writes them.

The style is the map view bench's (bench/mapview/mapnik_render.py: our test
style's rows matched to OSM tags, drawn from the OSM file converted once by
ogr2ogr to EPSG:3857 shapefiles). The conversion, the styles and a warm-up
render are not timed; the rendering and the writing of every tile are.
"""
import argparse
import math
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mapview"))
import mapnik_render as mr  # noqa: E402

HALF_EQUATOR = math.pi * mr.EARTH_RADIUS


def tile_of(lon, lat, zoom):
  n = 2 ** zoom
  s = math.sin(math.radians(lat))
  y = (0.5 - math.log((1 + s) / (1 - s)) / (4 * math.pi)) * n
  return int(math.floor((lon + 180.0) / 360.0 * n)), int(math.floor(y))


def area_tiles(lon, lat, z1, z2):
  """The export's tiles: zoom, column, row."""
  n = 2 ** z1
  u, v = tile_of(lon, lat, z1)
  starts = []
  for j in (-1, 0, 1):
    for k in (-1, 0, 1):
      if 0 <= v + k < n and ((u + j) % n, v + k) not in starts:
        starts.append(((u + j) % n, v + k))
  tiles = []
  for c, r in starts:
    for z in range(z1, z2 + 1):
      s = 2 ** (z - z1)
      tiles += [(z, c * s + dx, r * s + dy) for dx in range(s) for dy in range(s)]
  return tiles


def tile_box(zoom, column, row):
  size = 2 * HALF_EQUATOR / 2 ** zoom
  west = -HALF_EQUATOR + column * size
  north = HALF_EQUATOR - row * size
  return west, north - size, west + size, north


def main():
  p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
  p.add_argument("pbf")
  p.add_argument("work", help="folder for the shapefiles, styles and tiles")
  p.add_argument("--style", required=True, help="viewer/mapview/TestStyle.cpp")
  p.add_argument("--catalogue", required=True, help="data/NewTreeViewZoomFinal.txt")
  p.add_argument("--lon", type=float, default=7.4200)
  p.add_argument("--lat", type=float, default=43.7350)
  p.add_argument("zmin", type=int)
  p.add_argument("zmax", type=int)
  a = p.parse_args()
  try:
    import mapnik
  except ImportError:
    sys.exit("mapnik_tiles: the Python module mapnik is missing (scripts/install-deps.sh installs python3-mapnik)")
  if not shutil.which("ogr2ogr"):
    sys.exit("mapnik_tiles: ogr2ogr is missing (scripts/install-deps.sh installs gdal-bin)")

  rows = mr.style_rows(a.style)
  lines_kv, areas_kv = mr.catalogue_rules(a.catalogue)
  keys = []
  for row in rows:
    kv = (areas_kv if row["kind"] == "Area" else lines_kv).get(row["number"], "")
    keys += [k for k in mr.kv_keys(kv) if k not in keys]
  shapes = os.path.join(a.work, "shapes")
  mr.convert(a.pbf, shapes, keys)

  tiles = area_tiles(a.lon, a.lat, a.zmin, a.zmax)
  maps = {}
  for zoom in range(a.zmin, a.zmax + 1):
    m = mapnik.Map(mr.TILE_PIXELS, mr.TILE_PIXELS)
    mapnik.load_map_from_string(m, mr.style_xml(rows, lines_kv, areas_kv, zoom, shapes))
    m.zoom_to_box(mapnik.Box2d(*tile_box(*tiles[0])))
    mapnik.render(m, mapnik.Image(mr.TILE_PIXELS, mr.TILE_PIXELS))  # warm-up: opens the shapefiles
    maps[zoom] = m
  out = os.path.join(a.work, "tiles")
  shutil.rmtree(out, ignore_errors=True)
  start = time.perf_counter()
  for zoom, column, row in tiles:
    m = maps[zoom]
    m.zoom_to_box(mapnik.Box2d(*tile_box(zoom, column, row)))
    image = mapnik.Image(mr.TILE_PIXELS, mr.TILE_PIXELS)
    mapnik.render(m, image)
    folder = os.path.join(out, str(zoom), str(column))
    os.makedirs(folder, exist_ok=True)
    image.save(os.path.join(folder, f"{row}.png"), "png")
  seconds = time.perf_counter() - start
  print(f"tiles {len(tiles)}")
  print(f"seconds {seconds:.3f}", flush=True)


if __name__ == "__main__":
  main()
