#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test both
# builds. Idempotent: when everything is present it does nothing and
# prints nothing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config locales
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix g++-mingw-w64-i686-win32 gcc-mingw-w64-i686-win32
  wine wine32:i386
  libgdal-dev gdal-bin
  libcli11-dev
  clang libclang-rt-14-dev libgmp-dev libmpfr-dev
  valgrind e2fsprogs util-linux mount
  python3-gdal python3-numpy python3-geopandas python3-pytest python3-setuptools python3-pip
  fp-compiler fp-units-rtl fp-utils fpc-source
  mono-mcs mono-runtime libmono-i18n-cjk4.0-cil libmono-i18n-west4.0-cil libmono-i18n-mideast4.0-cil
  libmono-i18n-other4.0-cil libmono-i18n-rare4.0-cil
  llvm lld ninja-build unzip python3-venv dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

[ "$(id -u)" -eq 0 ] && sudo= || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
echo "setup: installing ${missing[*]}" >&2
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
