#!/usr/bin/python3
"""Renders the bench's Mercator view with Mapnik (a bench-only peer) and prints
the median render time per zoom as "ZOOM MILLISECONDS" lines.

The OSM file is converted once with ogr2ogr to EPSG:3857 shapefiles (points,
lines, multipolygons) and indexed with shapeindex (Debian's mapnik-utils), as
Mapnik's users set up shapefiles; a missing index stops the script. That
loading is not timed. The Mapnik style is generated from the rows of our test
style (viewer/mapview/TestStyle.cpp: kind, catalogue number, colours, width at
zoom 16, minimum zoom), each row matched to OSM tags through the KV rule of the
catalogue row (data/NewTreeViewZoomFinal.txt) that carries its line or area
number. Widths follow the test style: the zoom-16 width halved every two zooms
out, rounded half to even, from 1 to 40 pixels.

With --labels the style also names things as our label pass does: place and
other point names, names along roads and waterways, area names inside their
area, and road references in shields (DejaVu Sans with white halos, as our
glyph files); the difference to the render without is Mapnik's label cost.
"""
import argparse
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

EARTH_RADIUS = 6378137.0
TILE_PIXELS = 256
SHAPEFILE_FIELD_CHARS = 10  # dBase field names are cut to 10 characters
LAYERS = ("points", "lines", "multipolygons")
LABEL_KEYS = ("name", "ref", "place")
FONT_FOLDER = "/usr/share/fonts/truetype/dejavu"
FONT = "DejaVu Sans Book"
HALO = 'halo-fill="#ffffff" halo-radius="1.5"'
MERCATOR = ("+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 +units=m "
            "+nadgrids=@null +wktext +no_defs")

ROW = re.compile(r"\{TStyleKind::(Area|Line),\s*(\d+),\s*0x([0-9A-Fa-f]+),\s*(0x[0-9A-Fa-f]+|0),\s*(\d+),\s*(\d+)"
                 r"(?:,\s*(true|false))?(?:,\s*(true|false))?\s*\}")
KV_TERM = re.compile(r"\[([^\]]+)\](!?=)([^\s\[]*)")

# Catalogue columns (tab separated): Num, depth, name, KV rule, key, N, L, A, area flag, zooms N, L, A.
CAT_KV, CAT_LINE, CAT_AREA = 3, 6, 7


def style_rows(path):
  rows = []
  with open(path, encoding="utf-8") as f:
    for m in ROW.finditer(f.read()):
      rows.append({"kind": m.group(1), "number": int(m.group(2)), "fill": int(m.group(3), 16),
                   "outline": int(m.group(4), 16), "width16": int(m.group(5)), "minzoom": int(m.group(6))})
  if not rows:
    sys.exit(f"mapnik_render: no style rows found in {path}")
  return rows


def catalogue_rules(path):
  lines, areas = {}, {}
  with open(path, encoding="utf-8") as f:
    for text in f:
      cols = text.rstrip("\n").split("\t")
      if len(cols) < 12 or not cols[CAT_KV]:
        continue
      for col, table in ((CAT_LINE, lines), (CAT_AREA, areas)):
        if cols[col].isdigit() and int(cols[col]) != 65535:
          table.setdefault(int(cols[col]), cols[CAT_KV])
  return lines, areas


def field(key):
  return key[:SHAPEFILE_FIELD_CHARS]


def kv_filter(kv):
  """A KV rule ("[highway]=primary", "[building]!=") as a Mapnik filter; several terms must all hold."""
  terms = []
  for key, op, value in KV_TERM.findall(kv):
    value = value.replace("'", "\\'")
    if op == "!=":
      terms.append(f"([{field(key)}] != '{value}')")
    else:
      terms.append(f"([{field(key)}] = '{value}')")
  if not terms:
    raise ValueError(f"no tag terms in the KV rule {kv!r}")
  return " and ".join(terms)


def kv_keys(kv):
  return [key for key, _, _ in KV_TERM.findall(kv)]


def width_at(width16, zoom):
  return min(40, max(1, round(width16 * 2.0 ** ((zoom - 16) / 2.0))))


def colour(rgb):
  return f"#{rgb:06x}"


def label_styles(shield):
  """The text and shield styles of --labels: points, lines and areas."""
  text = f'face-name="{FONT}" fill="#202020" {HALO}'
  return (f'<Style name="point-labels"><Rule><Filter>[place] != \'\'</Filter>'
          f'<TextSymbolizer {text} size="13" placement="point">[name]</TextSymbolizer></Rule>'
          f'<Rule><ElseFilter/><TextSymbolizer {text} size="10" placement="point" dy="8">[name]</TextSymbolizer>'
          f'</Rule></Style>'
          f'<Style name="line-labels"><Rule><Filter>[name] != \'\'</Filter>'
          f'<TextSymbolizer {text} size="10" placement="line" spacing="300">[name]</TextSymbolizer></Rule>'
          f'<Rule><Filter>[ref] != \'\'</Filter><ShieldSymbolizer file="{shield}" face-name="{FONT}" size="9" '
          f'fill="#202020" placement="line" spacing="400">[ref]</ShieldSymbolizer></Rule></Style>'
          f'<Style name="area-labels"><Rule><Filter>[name] != \'\'</Filter>'
          f'<TextSymbolizer {text} size="10" placement="interior">[name]</TextSymbolizer></Rule></Style>')


def style_xml(rows, lines_kv, areas_kv, zoom, shapes, shield=None):
  area_rules, casing_rules, line_rules = [], [], []
  for row in rows:
    if row["minzoom"] > zoom:
      continue
    kv = (areas_kv if row["kind"] == "Area" else lines_kv).get(row["number"])
    if kv is None:
      sys.exit(f"mapnik_render: no catalogue row carries {row['kind'].lower()} number {row['number']}")
    flt = f"<Filter>{kv_filter(kv)}</Filter>".replace("&", "&amp;")
    width = width_at(row["width16"], zoom)
    if row["kind"] == "Area":
      outline = ""
      if row["outline"]:
        outline = f'<LineSymbolizer stroke="{colour(row["outline"])}" stroke-width="{width}"/>'
      area_rules.append(f'<Rule>{flt}<PolygonSymbolizer fill="{colour(row["fill"])}"/>{outline}</Rule>')
    else:
      if row["outline"] and width >= 3:
        casing_rules.append(f'<Rule>{flt}<LineSymbolizer stroke="{colour(row["outline"])}" stroke-width="{width + 2}" '
                            f'stroke-linecap="round" stroke-linejoin="round"/></Rule>')
      line_rules.append(f'<Rule>{flt}<LineSymbolizer stroke="{colour(row["fill"])}" stroke-width="{width}" '
                        f'stroke-linecap="round" stroke-linejoin="round"/></Rule>')

  def layer(name, styles):
    refs = "".join(f"<StyleName>{s}</StyleName>" for s in styles)
    return (f'<Layer name="{name}" srs="{MERCATOR}">{refs}<Datasource><Parameter name="type">shape</Parameter>'
            f'<Parameter name="file">{os.path.join(shapes, name + ".shp")}</Parameter></Datasource></Layer>')

  labels = ""
  if shield:
    labels = (label_styles(shield) + layer("multipolygons", ["area-labels"]) + layer("lines", ["line-labels"]) +
              layer("points", ["point-labels"]))
  return ('<?xml version="1.0" encoding="utf-8"?>'
          f'<Map srs="{MERCATOR}" background-color="#f2efe9">'
          f'<Style name="areas">{"".join(area_rules)}</Style>'
          f'<Style name="casings">{"".join(casing_rules)}</Style>'
          f'<Style name="lines">{"".join(line_rules)}</Style>'
          f'{layer("multipolygons", ["areas"])}{layer("lines", ["casings", "lines"])}{labels}</Map>')


def build_index(shapes, name):
  """Builds the quadtree index (NAME.index) that Mapnik's shape datasource reads beside NAME.shp, with
  shapeindex's defaults; stops the script when no index comes out (shapeindex of mapnik-utils 3.1 exits
  with 0 also on an unknown option or a missing file)."""
  if not shutil.which("shapeindex"):
    sys.exit("mapnik_render: shapeindex is missing (scripts/install-deps.sh installs mapnik-utils)")
  index = os.path.join(shapes, name + ".index")
  if os.path.exists(index):
    os.remove(index)
  log = os.path.join(shapes, "shapeindex.log")
  with open(log, "a", encoding="utf-8") as out:
    done = subprocess.run(["shapeindex", "--shape_files", os.path.join(shapes, name + ".shp")], stdout=out,
                          stderr=subprocess.STDOUT, check=False)
  if done.returncode != 0 or not os.path.exists(index) or os.path.getsize(index) == 0:
    sys.exit(f"mapnik_render: shapeindex did not index {name}.shp (exit code {done.returncode}; see {log})")


def convert(pbf, shapes, keys):
  """Converts the OSM file to EPSG:3857 shapefiles once, with the style's keys as attributes."""
  stamp = os.path.join(shapes, "keys.txt")
  wanted = ",".join(keys)
  if all(os.path.exists(os.path.join(shapes, n + ".shp")) for n in LAYERS) and os.path.exists(stamp):
    with open(stamp, encoding="utf-8") as f:
      if f.read() == wanted:
        for name in LAYERS:
          if not os.path.exists(os.path.join(shapes, name + ".index")):
            build_index(shapes, name)
        return
  os.makedirs(shapes, exist_ok=True)
  conf = os.path.join(shapes, "osmconf.ini")
  with open("/usr/share/gdal/osmconf.ini", encoding="utf-8") as f:
    text = f.read()
  out, section = [], None
  for line in text.splitlines():
    s = re.match(r"^\[(\w+)\]", line)
    if s:
      section = s.group(1)
    if line.startswith("attributes=") and section in LAYERS:
      have = line[len("attributes="):].split(",")
      line = "attributes=" + ",".join(have + [k for k in keys if k not in have])
    out.append(line)
  with open(conf, "w", encoding="utf-8") as f:
    f.write("\n".join(out) + "\n")
  with open(os.path.join(shapes, "ogr2ogr.log"), "w", encoding="utf-8") as log:
    for name in LAYERS:
      subprocess.run(["ogr2ogr", "-q", "-overwrite", "-f", "ESRI Shapefile", "-t_srs", "EPSG:3857",
                      "--config", "OSM_CONFIG_FILE", conf, "-lco", "ENCODING=UTF-8",
                      os.path.join(shapes, name + ".shp"), pbf, name], check=True, stderr=log)
      build_index(shapes, name)
  with open(stamp, "w", encoding="utf-8") as f:
    f.write(wanted)


def view_box(lon, lat, zoom, width, height):
  x = math.radians(lon) * EARTH_RADIUS
  y = math.log(math.tan(math.pi / 4 + math.radians(lat) / 2)) * EARTH_RADIUS
  pixel = 2 * math.pi * EARTH_RADIUS / (TILE_PIXELS * 2 ** zoom)
  return x - width / 2 * pixel, y - height / 2 * pixel, x + width / 2 * pixel, y + height / 2 * pixel


def main():
  p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
  p.add_argument("pbf")
  p.add_argument("work", help="folder for the shapefiles, styles and pictures")
  p.add_argument("--style", required=True, help="viewer/mapview/TestStyle.cpp")
  p.add_argument("--catalogue", required=True, help="data/NewTreeViewZoomFinal.txt")
  p.add_argument("--lon", type=float, default=7.4200)
  p.add_argument("--lat", type=float, default=43.7350)
  p.add_argument("--size", type=int, nargs=2, default=(1920, 1080))
  p.add_argument("--repeat", type=int, default=20)
  p.add_argument("--labels", action="store_true", help="also draw names and road references")
  p.add_argument("zooms", type=int, nargs="+")
  a = p.parse_args()
  try:
    import mapnik
  except ImportError:
    sys.exit("mapnik_render: the Python module mapnik is missing (scripts/install-deps.sh installs python3-mapnik)")
  if not shutil.which("ogr2ogr"):
    sys.exit("mapnik_render: ogr2ogr is missing (scripts/install-deps.sh installs gdal-bin)")

  rows = style_rows(a.style)
  lines_kv, areas_kv = catalogue_rules(a.catalogue)
  keys = []
  for row in rows:
    kv = (areas_kv if row["kind"] == "Area" else lines_kv).get(row["number"], "")
    keys += [k for k in kv_keys(kv) if k not in keys]
  keys += [k for k in LABEL_KEYS if k not in keys]
  shapes = os.path.join(a.work, "shapes")
  convert(a.pbf, shapes, keys)
  shield = None
  if a.labels:
    mapnik.register_fonts(FONT_FOLDER)
    shield = os.path.join(a.work, "shield.png")
    plate = mapnik.Image(28, 16)
    plate.fill(mapnik.Color("#fdd7a1"))
    plate.save(shield, "png")
  suffix = "-labels" if a.labels else ""

  width, height = a.size
  for zoom in a.zooms:
    m = mapnik.Map(width, height)
    xml = style_xml(rows, lines_kv, areas_kv, zoom, shapes, shield)
    with open(os.path.join(a.work, f"mapnik-z{zoom}{suffix}.xml"), "w", encoding="utf-8") as f:
      f.write(xml)
    mapnik.load_map_from_string(m, xml)
    m.zoom_to_box(mapnik.Box2d(*view_box(a.lon, a.lat, zoom, width, height)))
    image = mapnik.Image(width, height)
    mapnik.render(m, image)  # warm-up: opens the shapefiles and fills the file cache
    image.save(os.path.join(a.work, f"mapnik-z{zoom}{suffix}.png"), "png")
    times = []
    for _ in range(a.repeat):
      image = mapnik.Image(width, height)
      start = time.perf_counter()
      mapnik.render(m, image)
      times.append(time.perf_counter() - start)
    print(f"{zoom} {statistics.median(times) * 1000:.2f}", flush=True)


if __name__ == "__main__":
  main()
