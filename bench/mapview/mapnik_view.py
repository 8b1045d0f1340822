#!/usr/bin/python3
"""One Mapnik process drawing one view as a user of Mapnik's Python binding
draws it: the style file loaded, the Mercator box of the view drawn, the
picture saved as a full-colour PNG ("png32"; Mapnik's "png" is a 256-colour
palette). Timed from outside as a whole process by compare-process.sh.

  mapnik_view.py STYLE.xml LON LAT ZOOM WIDTH HEIGHT OUT.png [--fonts FOLDER]
"""
import argparse
import math
import sys

EARTH_RADIUS = 6378137.0
TILE_PIXELS = 256


def main():
  p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
  p.add_argument("style")
  p.add_argument("lon", type=float)
  p.add_argument("lat", type=float)
  p.add_argument("zoom", type=int)
  p.add_argument("width", type=int)
  p.add_argument("height", type=int)
  p.add_argument("out")
  p.add_argument("--fonts", help="a folder of TrueType fonts to register (the labels' DejaVu Sans)")
  a = p.parse_args()
  try:
    import mapnik
  except ImportError:
    sys.exit("mapnik_view: the Python module mapnik is missing (scripts/install-deps.sh installs python3-mapnik)")
  if a.fonts:
    mapnik.register_fonts(a.fonts)
  m = mapnik.Map(a.width, a.height)
  mapnik.load_map(m, a.style)
  x = math.radians(a.lon) * EARTH_RADIUS
  y = math.log(math.tan(math.pi / 4 + math.radians(a.lat) / 2)) * EARTH_RADIUS
  pixel = 2 * math.pi * EARTH_RADIUS / (TILE_PIXELS * 2 ** a.zoom)
  half_w, half_h = a.width / 2 * pixel, a.height / 2 * pixel
  m.zoom_to_box(mapnik.Box2d(x - half_w, y - half_h, x + half_w, y + half_h))
  image = mapnik.Image(a.width, a.height)
  mapnik.render(m, image)
  image.save(a.out, "png32")


if __name__ == "__main__":
  main()
