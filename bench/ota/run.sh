#!/usr/bin/env bash
# The updater's benchmarks, one run each:
#  1. fetch + verify + unpack of a bundle made from web/dist, against curl | minisign -V | tar -xzf;
#  2. BundleAssets::get against BuiltinAssets::get for every embedded file.
# Both are built in a build of the program (VESKO_BUILD, default build/; see bench/build).
# Usage: bench/ota/run.sh [WEB_DIST] [ROUNDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build=$(realpath "${VESKO_BUILD:-$root/build}")
"$root/bench/build" "$build"
echo "== fetch, verify, unpack"
"$build/bench/ota_fetch_bench" "${1:-$root/web/dist}" "${2:-15}"
echo "== asset serving"
"$build/bench/bundle_assets_bench" "${2:-50}"
