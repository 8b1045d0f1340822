#!/usr/bin/env python3
"""Checks what the main job made in a build tree: check-main-job.py BUILD NAME

NAME is the input's name without .osm.pbf (monaco for the sample). Every
output must exist and hold something: the glyph files, the start data, the
default style and its factory copy, the store and the first view, and for the
sample the relief levels finer than the base set with their coast. The view
must be a map, not a blank canvas: it needs a fair number of colours and no
single colour may cover nearly all of it; the sample's view (drawn with the
window's default relief) must show its sea in blue. For the sample, the relief
of the program root drawn alone at zooms 10, 12, 14 and 16 must show the
open sea and Port Hercule as sea and the town and the hills as land, by the
colour of the pixel at each point. Exits 1 naming what is wrong."""

import struct
import subprocess
import sys
import tempfile
import zlib
from collections import Counter
from pathlib import Path

MIN_COLOURS = 16          # a drawn map has land, water, roads, buildings, labels...
MAX_SHARE_OF_ONE = 0.97   # ...and no colour covers nearly every pixel
MIN_SEA_SHARE = 0.05      # the sample's view at Monte-Carlo holds the harbour and the open sea


def read_png(path):
    """(width, height, channels, rows) of an 8-bit, non-interlaced PNG."""
    data = path.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if header is None:
        raise ValueError("no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace != 0:
        raise ValueError(f"unsupported PNG (depth {depth}, colour type {colour}, interlace {interlace})")
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(stride):
            a = row[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 1:
                row[x] = (row[x] + a) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + b) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
            elif kind != 0:
                raise ValueError(f"unknown filter {kind} in row {y}")
        rows.append(bytes(row))
        previous = row
    return width, height, channels, rows


# Points of the sample's relief view: (what, longitude, latitude, sea).
MONACO_POINTS = [
    ("1 km offshore of Monte-Carlo", 7.430, 43.731, True),
    ("Port Hercule", 7.4245, 43.7350, True),
    ("the Palace", 7.4203, 43.7313, False),
    ("La Turbie, inland", 7.42, 43.76, False),
]
RELIEF_ZOOMS = (10, 12, 14, 16)
VIEW_SIDE = 33  # pixels: the point is the centre pixel


def is_sea(pixel):
    """The relief's sea is blue-grey, its land (any height) warmer: blue clearly above red."""
    red, _, blue = pixel
    return blue >= red + 10


def check_relief_points(build, root, problems):
    """Draws the relief alone around every point and zoom and checks the centre pixel's colour."""
    render = build / "tools" / "tavra-render"
    if not render.is_file():
        problems.append(f"{render} is missing: the relief of the sample cannot be looked at")
        return
    with tempfile.TemporaryDirectory() as work:
        for zoom in RELIEF_ZOOMS:
            for what, lon, lat, sea in MONACO_POINTS:
                out = Path(work) / f"relief-{zoom}.png"
                run = subprocess.run(
                    [str(render), "none", f"{lon}", f"{lat}", str(zoom), "mercator", str(VIEW_SIDE),
                     str(VIEW_SIDE), str(out), "--relief", "colour", "--relief-root", str(root),
                     "--timeout", "120"],
                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
                if run.returncode != 0:
                    problems.append(f"the relief at {what}, zoom {zoom}, was not drawn: {run.stdout.strip()}")
                    continue
                try:
                    _, _, channels, rows = read_png(out)
                except (ValueError, zlib.error, struct.error) as error:
                    problems.append(f"the relief at {what}, zoom {zoom}, cannot be read: {error}")
                    continue
                centre = VIEW_SIDE // 2
                pixel = tuple(rows[centre][centre * channels:centre * channels + 3])
                if is_sea(pixel) != sea:
                    problems.append(f"the relief shows {what} at zoom {zoom} as {'sea' if is_sea(pixel) else 'land'} "
                                    f"(colour {pixel}), not as {'sea' if sea else 'land'}")
        print(f"{root}: the relief's sea and land at {len(MONACO_POINTS)} points, zooms "
              f"{', '.join(map(str, RELIEF_ZOOMS))}, looked at")


def main():
    if len(sys.argv) != 3:
        print(__doc__.splitlines()[0], file=sys.stderr)
        return 2
    build, name = Path(sys.argv[1]), sys.argv[2]
    root = build / "root"
    problems = []

    def need_file(path):
        if not path.is_file() or path.stat().st_size == 0:
            problems.append(f"{path} is missing or empty")

    def need_folder(path):
        if not path.is_dir() or not any(p.is_file() for p in path.rglob("*")):
            problems.append(f"{path} is missing or holds no file")

    need_folder(root / "StartData" / "Fonts")
    need_folder(root / "StartData" / "Config" / "Default.cfg")
    need_folder(root / "StartData" / "Config" / "Restore.cfg")
    # Leaflet's files, which a tile export copies beside its page.
    need_file(root / "StartData" / "Leaflet" / "leaflet.js")
    need_file(root / "StartData" / "Leaflet" / "leaflet.css")
    need_file(build / "out" / f"{name}.osmtile.pbf")
    if name == "monaco":
        # The relief levels over the sample's box, its coast from its own coastline.
        for level in ("216s", "144s", "72s", "24s", "12s", "6s"):
            need_folder(root / "TileData" / f"LoLa{level}")
        need_file(root / "TileData" / "LoLa3s" / "209" / "35_209.binjls")
        need_file(root / "TileData" / "coast" / "LoLa" / "S3" / "N209" / "N209E035.bin")
        need_folder(root / "TileData" / "LoLa1s")
        check_relief_points(build, root, problems)
    view = build / "out" / f"{name}-view.png"
    need_file(view)
    if view.is_file():
        try:
            width, height, channels, rows = read_png(view)
            colours = Counter()
            for row in rows:
                for x in range(0, len(row), channels):
                    colours[row[x:x + min(channels, 3)]] += 1
            top_share = colours.most_common(1)[0][1] / (width * height)
            print(f"{view}: {width} x {height}, {len(colours)} colours, the commonest on "
                  f"{100 * top_share:.1f} % of the pixels")
            if len(colours) < MIN_COLOURS or top_share > MAX_SHARE_OF_ONE:
                problems.append(f"{view} looks blank ({len(colours)} colours, the commonest on "
                                f"{100 * top_share:.1f} % of it)")
            if name == "monaco":
                sea = sum(n for colour, n in colours.items() if is_sea(tuple(colour[:3]))) / (width * height)
                print(f"{view}: sea on {100 * sea:.1f} % of the pixels")
                if sea < MIN_SEA_SHARE:
                    problems.append(f"{view} shows sea on {100 * sea:.1f} % of it only: is its relief drawn?")
        except (ValueError, zlib.error, struct.error) as error:
            problems.append(f"{view} cannot be read: {error}")
    for problem in problems:
        print(f"main job: {problem}", file=sys.stderr)
    if not problems:
        print("main job: every output is there and the view shows a map")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
