#!/usr/bin/env bash
# Sets up a fresh machine, builds the Linux library with its converter
# and runs the example host, which exports a small sample layer and commits
# it to a MapInfo table.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target export_sample tabtomif
build/linux/export_sample "${1:-sample-output/wells}"
