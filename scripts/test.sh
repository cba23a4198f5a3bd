#!/usr/bin/env bash
# Sets up a fresh machine, then builds and runs every test of both builds:
# the Linux library (with the GDAL converter) and the 32-bit Windows DLL
# under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

for preset in linux windows; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "== $preset tests"
  ctest --preset "$preset"
done
