#!/usr/bin/env bash
# Sets up a fresh machine, builds the Linux library, its converter and
# the pointwright program, and exports the shipped sample layer of weather
# stations to a MapInfo pair and table in sample-output/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target pointwright_cli >/dev/null
build/linux/pointwright export samples/weather-stations.csv sample-output/weather-stations \
  --color-field colour
