#!/usr/bin/env bash
# Hill shading of one 1920 x 1080 raster, ours (four variants, one thread and
# all cores, build/bench/bench_relief_shade) beside GDAL's hillshade of the
# same heights (python3-gdal, an in-memory dataset to an in-memory result),
# in one run. Prints the median times and the ratios ours / GDAL.
#   bench/relief/shade-beside-gdal.sh [BUILD_DIR]
set -euo pipefail
build="${1:-build}"
bench="$build/bench/bench_relief_shade"
[ -x "$bench" ] || { echo "no $bench: build the target bench_relief_shade first" >&2; exit 1; }
python=/usr/bin/python3
"$python" -c "from osgeo import gdal" 2>/dev/null || { echo "python3-gdal is missing" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
TAVRA_SHADE_RASTER="$work/raster.bin" "$bench" --benchmark_format=json --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true >"$work/ours.json"
"$python" - "$work/raster.bin" "$work/ours.json" <<'PY'
import json, statistics, sys, time
import numpy
from osgeo import gdal
gdal.UseExceptions()
raster, ours_file = sys.argv[1], sys.argv[2]
w, h = 1920, 1080
heights = numpy.fromfile(raster, dtype="<i2").reshape(h, w)
src = gdal.GetDriverByName("MEM").Create("", w, h, 1, gdal.GDT_Int16)
src.SetGeoTransform((0, 30, 0, 0, 0, -30))
src.GetRasterBand(1).WriteArray(heights)
def shade():
    t = time.perf_counter()
    out = gdal.DEMProcessing("", src, "hillshade", format="MEM", azimuth=315, altitude=45)
    out.GetRasterBand(1).ReadAsArray(0, 0, 1, 1)
    return time.perf_counter() - t
shade()
gdal_ms = statistics.median(shade() for _ in range(7)) * 1000
ours = {}
for b in json.load(open(ours_file))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        ours[b["run_name"].replace("BM_", "")] = b["real_time"]
print(f"GDAL hillshade (one thread): {gdal_ms:.2f} ms")
for name, ms in sorted(ours.items()):
    print(f"{name:16s} {ms:8.2f} ms   ours / GDAL = {ms / gdal_ms:.3f}")
PY
