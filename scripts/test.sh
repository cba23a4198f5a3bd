#!/usr/bin/env bash
# Sets up a fresh machine, then builds and runs every test of every build:
# the Linux library with its converter, the same under
# AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer, and the
# 32-bit Windows DLL with its converter under Wine; last, the fuzz targets are built with
# libFuzzer (their corpora are replayed by the other builds' tests).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

for preset in linux linux-asan windows; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "== $preset tests"
  ctest --preset "$preset"
done

echo "== linux-fuzz build"
cmake --preset linux-fuzz >/dev/null
cmake --build --preset linux-fuzz
