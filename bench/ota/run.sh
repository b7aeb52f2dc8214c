#!/usr/bin/env bash
# The updater's benchmarks, one run each:
#  1. fetch + verify + unpack of a bundle made from web/dist, against curl | minisign -V | tar -xzf;
#  2. BundleAssets::get against BuiltinAssets::get for every embedded file (needs a full build of
#     the program in VESKO_BUILD, default build/; skipped without one).
# Usage: bench/ota/run.sh [WEB_DIST] [ROUNDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build-bench-ota}"
full="${VESKO_BUILD:-$root/build}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESKO_MODULES="base;ota" >/dev/null
ninja -C "$build" -j4 vesko_ota_bench_fetch >/dev/null
echo "== fetch, verify, unpack"
"$build/src/ota/tests/vesko_ota_bench_fetch" "${1:-$root/web/dist}" "${2:-15}"

if [ -f "$full/app/libvesko_app_core.a" ] && [ -f "$full/src/ota/libvesko_ota.a" ]; then
  cmake -S "$root/bench/ota" -B "$build/assets-bench" -G Ninja -DVESKO_BUILD="$full" >/dev/null
  ninja -C "$build/assets-bench" -j4 >/dev/null
  echo "== asset serving"
  "$build/assets-bench/bundle_assets_bench" "${2:-50}"
else
  echo "== asset serving: skipped (no full build in $full; set VESKO_BUILD)"
fi
