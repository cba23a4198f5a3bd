#!/usr/bin/env bash
# Sets up a fresh machine, builds the Linux and the Windows library with
# their converters and the pointwright program, and writes the packages
# into dist/: the Windows zip, the NuGet package, the Python wheel, the
# Debian package and a .tar.gz of the same tree, each named with the
# project's version (packaging/build.py). Builds already made are reused.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
for preset in linux windows; do
  cmake --preset "$preset" >/dev/null
done
cmake --build --preset linux --target pointwright tabtomif pointwright_cli >/dev/null
cmake --build --preset windows --target pointwright tabtomif >/dev/null
/usr/bin/python3 packaging/build.py
