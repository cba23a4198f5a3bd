#!/usr/bin/env bash
# Tests the packages in dist/ (scripts/package.sh writes them), each from
# the package alone, unpacked into an empty folder, with nothing of the
# build tree on any path: the hosts here are built against what the package
# holds and run against the libraries it brings. Tools only come from the
# system (mingw-w64, Wine, Mono, clang and LLVM, GDAL, dpkg), and the Free Pascal
# cross compiler from the windows build folder when it is there.
#
#   packaging/tests/test-packages.sh
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
TESTS=$ROOT/packaging/tests
DIST=$ROOT/dist
PYTHON=/usr/bin/python3
VERSION=$(sed -n 's/^project(Pointwright VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$ROOT" log -1 --format=%ct)}
MINGW=i686-w64-mingw32-gcc
WORK=$(mktemp -d "${TMPDIR:-/tmp}/pointwright-packages.XXXXXX")
# The Wine server of the test's own prefix ends with the test.
trap '[ -d "$WORK/wine" ] && { WINEPREFIX=$WORK/wine wineserver -k 2>/dev/null || true; }; rm -rf "$WORK"' EXIT
# Nothing of the checkout or the build reaches a host but what it is given.
unset POINTWRIGHT_LIBRARY PYTHONPATH PKG_CONFIG_PATH LD_LIBRARY_PATH CMAKE_PREFIX_PATH

step() { printf '== %s\n' "$*"; }
ok() { printf 'ok   %s\n' "$*"; }
fail() { printf 'FAIL %s\n' "$*"; exit 1; }
check() { "$PYTHON" "$TESTS/check_packages.py" "$@"; }

# Wine with its own prefix, started before any run whose output is captured.
export WINEPREFIX=$WORK/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine_ready=
wine_run() {
  if [ -z "$wine_ready" ]; then
    wineboot -i </dev/null >/dev/null 2>&1
    wineserver -p30 </dev/null >/dev/null 2>&1 || true
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    wine_ready=1
  fi
  wine "$@"
}

# The two tables a package host commits, read back with GDAL: three points
# through the classic interface, one through the handle interface.
check_tables() {
  local folder=$1
  [ "$(ogrinfo -ro -so -al "$folder/classic.tab" | sed -n 's/^Feature Count: //p')" = 3 ] ||
    fail "$folder/classic.tab does not hold 3 points"
  ogrinfo -ro -al "$folder/typed.tab" | grep -q 'Name (String) = W-1' ||
    fail "$folder/typed.tab lacks the point W-1"
  ok "$folder: classic.tab (3 points) and typed.tab (W-1) read back with GDAL"
}

# A Windows host beside the package's two DLLs, under Wine.
run_windows_host() {
  local folder=$1
  cp "$ZIP/bin/Pointwright.dll" "$ZIP/bin/tabtomif.dll" "$folder/"
  mkdir -p "$folder/out"
  (cd "$folder" && wine_run host.exe out) | tr -d '\r' | grep -q '^committed out/classic.tab' ||
    fail "$folder/host.exe did not commit"
  check_tables "$folder/out"
}

# The C# host compiled with Mono against an assembly of a package, run
# beside it for the version it reports (Mono cannot load the 32-bit DLLs).
check_csharp_host() {
  local folder=$1 assembly=$2 what=$3
  mkdir "$folder"
  mcs -nologo -warnaserror+ -platform:x86 -r:"$assembly" -out:"$folder/Host.exe" "$TESTS/Host.cs"
  cp "$assembly" "$folder/"
  [ "$(mono "$folder/Host.exe" --version)" = "$VERSION.0" ] || fail "$what is not version $VERSION.0"
  ok "C# host compiled with Mono against $what (assembly version $VERSION.0)"
}

for package in "pointwright-$VERSION-win32.zip" "Pointwright.Net.$VERSION.nupkg" \
  "pointwright-$VERSION-py3-none-linux_x86_64.whl" "pointwright_${VERSION}_amd64.deb" \
  "pointwright-$VERSION-linux-x86_64.tar.gz"; do
  [ -f "$DIST/$package" ] || fail "dist/$package is missing: run scripts/package.sh"
done

step "win32 zip"
mkdir "$WORK/zip"
unzip -q "$DIST/pointwright-$VERSION-win32.zip" -d "$WORK/zip"
ZIP=$WORK/zip/pointwright-$VERSION-win32
for f in bin/Pointwright.dll bin/tabtomif.dll lib/Pointwright.lib lib/libPointwright.dll.a \
  include/pointwright.h include/pointwright.hpp Pointwright.def lib/cmake/Pointwright/PointwrightConfig.cmake \
  lib/pkgconfig/pointwright.pc bindings/pascal/Pointwright.pas bindings/dotnet/Pointwright.Net.dll \
  docs/c-interface.md README.md README.txt; do
  [ -f "$ZIP/$f" ] || fail "the zip lacks $f"
done
ok "the zip holds the DLLs, both import libraries, headers, .def, CMake package, .pc, bindings, documents"
check implib "$ZIP/lib/Pointwright.lib" "$ZIP/Pointwright.def"
# LLVM's own reading of the same library.
[ "$(llvm-readobj "$ZIP/lib/Pointwright.lib" | grep -c 'Name type: undecorate')" = \
  "$(grep -c '@[0-9]* @[0-9]*$' "$ZIP/Pointwright.def")" ] || fail "llvm-readobj: not every import undecorates"
llvm-nm "$ZIP/lib/Pointwright.lib" | grep -q ' T __imp__ExportToMapInfoBegin@12$' ||
  fail "llvm-nm: no __imp__ExportToMapInfoBegin@12"
ok "llvm-readobj and llvm-nm read every import, undecorated on import"
check versions "$VERSION" "$ZIP"
check reproducible "$ZIP" "$EPOCH"

for implib in Pointwright.lib libPointwright.dll.a; do
  mkdir "$WORK/mingw-$implib"
  "$MINGW" -Wall -Werror -I"$ZIP/include" "$TESTS/host.c" "$ZIP/lib/$implib" -o "$WORK/mingw-$implib/host.exe"
  # The host imports the undecorated names the DLL exports, with their
  # ordinals as hints.
  i686-w64-mingw32-objdump -p "$WORK/mingw-$implib/host.exe" | grep -qE '\s3\s+ExportToMapInfoBegin$' ||
    fail "the host linked against $implib does not import ExportToMapInfoBegin (hint 3)"
  run_windows_host "$WORK/mingw-$implib"
  ok "mingw host linked against lib/$implib ran under Wine"
done

# As Visual C++ links: clang for the MSVC target, LLVM's MSVC-compatible
# linker, lib/Pointwright.lib; kernel32's one import from a .def.
mkdir "$WORK/msvc" "$WORK/msvc/out"
clang --target=i686-pc-windows-msvc -ffreestanding -O1 -Wall -Werror -I"$ZIP/include" \
  -c "$TESTS/msvc_host.c" -o "$WORK/msvc/host.obj"
printf 'LIBRARY KERNEL32.dll\nEXPORTS\n    ExitProcess@4\n' >"$WORK/msvc/kernel32.def"
llvm-dlltool -m i386 -k -d "$WORK/msvc/kernel32.def" -l "$WORK/msvc/kernel32.lib"
lld-link /nologo /entry:start /subsystem:console /nodefaultlib /out:"$WORK/msvc/host.exe" \
  "$WORK/msvc/host.obj" "$ZIP/lib/Pointwright.lib" "$WORK/msvc/kernel32.lib"
cp "$ZIP/bin/Pointwright.dll" "$ZIP/bin/tabtomif.dll" "$WORK/msvc/"
(cd "$WORK/msvc" && wine_run host.exe) || fail "the host linked by lld-link ended with $?"
[ "$(ogrinfo -ro -so -al "$WORK/msvc/out/msvc.tab" | sed -n 's/^Feature Count: //p')" = 2 ] ||
  fail "the host linked by lld-link did not commit its 2 points"
ok "host compiled for the MSVC target and linked by lld-link against lib/Pointwright.lib ran under Wine"
# The same through the zip's CMake package, which gives an MSVC toolchain
# Pointwright.lib.
cmake -G Ninja -S "$TESTS/cmake-msvc-host" -B "$WORK/cmake-msvc" --toolchain "$TESTS/msvc.cmake" \
  -DCMAKE_PREFIX_PATH="$ZIP" -DKERNEL32="$WORK/msvc/kernel32.lib" >/dev/null
cmake --build "$WORK/cmake-msvc" -v | grep -q "lld-link .*$ZIP/lib/Pointwright.lib" ||
  fail "the CMake package did not give the MSVC toolchain lib/Pointwright.lib"
cp "$ZIP/bin/Pointwright.dll" "$ZIP/bin/tabtomif.dll" "$WORK/cmake-msvc/"
mkdir "$WORK/cmake-msvc/out"
(cd "$WORK/cmake-msvc" && wine_run host.exe) || fail "the host configured for clang-cl ended with $?"
[ "$(ogrinfo -ro -so -al "$WORK/cmake-msvc/out/msvc.tab" | sed -n 's/^Feature Count: //p')" = 2 ] ||
  fail "the host configured for clang-cl did not commit its 2 points"
ok "host configured through the zip's CMake package for clang-cl and lld-link linked lib/Pointwright.lib, ran under Wine"

# Through the zip's CMake package, cross-compiled with mingw.
cat >"$WORK/mingw.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER $MINGW)
EOF
cmake -S "$TESTS/cmake-host" -B "$WORK/cmake-zip" -DCMAKE_TOOLCHAIN_FILE="$WORK/mingw.cmake" \
  -DCMAKE_PREFIX_PATH="$ZIP" >/dev/null
cmake --build "$WORK/cmake-zip" >/dev/null
run_windows_host "$WORK/cmake-zip"
ok "mingw host configured through the zip's CMake package ran under Wine"

# Through the zip's .pc, found from its own folder.
mkdir "$WORK/pc-zip"
# shellcheck disable=SC2046
"$MINGW" -Wall -Werror "$TESTS/host.c" $(PKG_CONFIG_LIBDIR="$ZIP/lib/pkgconfig" pkg-config --cflags --libs pointwright) \
  -o "$WORK/pc-zip/host.exe"
run_windows_host "$WORK/pc-zip"
ok "mingw host built through the zip's pointwright.pc ran under Wine"

# The Pascal unit in a Delphi-style host, compiled for 32-bit Windows.
cross=$ROOT/build/windows/fpc-i386-win32
if [ -x "$cross/bin/ppcross386" ]; then
  mkdir "$WORK/pascal" "$WORK/pascal/units"
  cp "$TESTS/host.dpr" "$WORK/pascal/"
  "$cross/bin/ppcross386" -n -Twin32 -Pi386 -Fu"$cross/units/rtl" -Fu"$cross/units/rtl-objpas" -vew \
    -Fu"$ZIP/bindings/pascal" -FU"$WORK/pascal/units" -o"$WORK/pascal/host.exe" "$WORK/pascal/host.dpr" >/dev/null
  cp "$ZIP/bin/Pointwright.dll" "$ZIP/bin/tabtomif.dll" "$WORK/pascal/"
  mkdir "$WORK/pascal/out"
  (cd "$WORK/pascal" && wine_run host.exe out) | tr -d '\r' | grep -q '^committed out.wells.tab' ||
    fail "the Pascal host did not commit"
  ogrinfo -ro -al "$WORK/pascal/out/wells.tab" | grep -q 'Well (String) = W-1' || fail "the Pascal host's table lacks W-1"
  ok "Free Pascal host (i386-win32) compiled against bindings/pascal/Pointwright.pas ran under Wine"
else
  fpc -Cn -vew -FU"$WORK" "$ZIP/bindings/pascal/Pointwright.pas" >/dev/null
  ok "bindings/pascal/Pointwright.pas compiles (Linux fpc; no i386-win32 cross compiler in build/windows)"
fi

# The C# host against the zip's assembly.
check_csharp_host "$WORK/csharp-zip" "$ZIP/bindings/dotnet/Pointwright.Net.dll" "the zip's Pointwright.Net.dll"

step "NuGet package"
check nupkg "$DIST/Pointwright.Net.$VERSION.nupkg"
mkdir "$WORK/nupkg"
unzip -q "$DIST/Pointwright.Net.$VERSION.nupkg" -d "$WORK/nupkg"
check versions "$VERSION" "$WORK/nupkg"
cmp "$WORK/nupkg/runtimes/win-x86/native/Pointwright.dll" "$ZIP/bin/Pointwright.dll" ||
  fail "the NuGet package's Pointwright.dll is not the zip's"
check_csharp_host "$WORK/csharp-nupkg" "$WORK/nupkg/lib/net462/Pointwright.Net.dll" "the package's lib/net462/Pointwright.Net.dll"

step "Python wheel"
wheel=$DIST/pointwright-$VERSION-py3-none-linux_x86_64.whl
mkdir "$WORK/wheel"
unzip -q "$wheel" -d "$WORK/wheel"
check versions "$VERSION" "$WORK/wheel"
# Debian's NumPy, GeoPandas and GDAL come from the system's site; the
# module itself only from the wheel.
"$PYTHON" -m venv --system-site-packages "$WORK/venv"
"$WORK/venv/bin/pip" install -q --no-index --no-cache-dir --disable-pip-version-check "$wheel"
mkdir "$WORK/python"
(cd "$WORK/python" && PROJ_DATA=/usr/share/proj "$WORK/venv/bin/python" - "$WORK/venv" "$VERSION" <<'EOF'
import importlib.metadata, os, sys
import geopandas, shapely.geometry
from osgeo import ogr
import pointwright
venv = os.path.realpath(sys.argv[1])
assert importlib.metadata.version("pointwright") == sys.argv[2], importlib.metadata.version("pointwright")
assert os.path.realpath(pointwright.__file__).startswith(venv), pointwright.__file__
assert os.path.realpath(str(pointwright.library_path)).startswith(venv), pointwright.library_path
cols = [pointwright.Char("name", 10), pointwright.Float("depth"), pointwright.Integer("year")]
with pointwright.open_export("out/wells", cols) as ex:
    ex.write((116.5, 39.9), color=0x0000FF, values=["W-1", 12.5, 2026])
    ex.write((116.6, 39.8), color=0x00FF00, values=["W-2", 7.25, 2025])
    ex.commit(remove_interchange=False)
frame = geopandas.GeoDataFrame({"station": ["A1", "B2", "C3"], "elevation": [10, 20, 30]},
                               geometry=[shapely.geometry.Point(x, 40) for x in (1, 2, 3)], crs=4326)
pointwright.write_layer(frame, "out/stations")
# The datasets stay referenced while their layers are read.
wells_table = ogr.Open("out/wells.tab")
wells = wells_table.GetLayer()
assert [(f["name"], f["depth"], f["year"]) for f in wells] == [("W-1", 12.5, 2026), ("W-2", 7.25, 2025)]
stations_table = ogr.Open("out/stations.tab")
stations = stations_table.GetLayer()
assert [(f["station"], f["elevation"]) for f in stations] == [("A1", 10), ("B2", 20), ("C3", 30)]
print("read back:", wells.GetFeatureCount(), "wells,", stations.GetFeatureCount(), "stations")
EOF
) | grep -q '^read back: 2 wells, 3 stations$' || fail "the wheel's module did not export and read back"
ok "wheel installed with pip into a fresh venv; open_export and write_layer read back with GDAL"

step "Debian package"
deb=$DIST/pointwright_${VERSION}_amd64.deb
for field in Package:pointwright Version:"$VERSION" Architecture:amd64; do
  [ "$(dpkg-deb -f "$deb" "${field%%:*}")" = "${field#*:}" ] || fail "control field ${field%%:*} is not ${field#*:}"
done
depends=$(dpkg-deb -f "$deb" Depends)
ok "control: pointwright $VERSION amd64, Depends: $depends"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | grep -v '^$' | sort >"$WORK/deb-files"
for f in /usr/bin/pointwright /usr/lib/libpointwright.so /usr/lib/libpointwright.so.0 \
  "/usr/lib/libpointwright.so.$VERSION" /usr/lib/libtabtomif.so /usr/include/pointwright.h \
  /usr/include/pointwright.hpp /usr/lib/cmake/Pointwright/PointwrightConfig.cmake \
  /usr/lib/pkgconfig/pointwright.pc /usr/share/man/man1/pointwright.1.gz \
  /usr/share/doc/pointwright/README.md /usr/share/doc/pointwright/docs/command-line.md; do
  grep -qx "$f" "$WORK/deb-files" || fail "the .deb lacks $f"
done
dpkg-deb -c "$deb" | grep -q 'libpointwright.so.0 -> libpointwright.so.'"$VERSION"'$' || fail "no soname link"
ok "file list: host, libraries with their soname links, headers, CMake package, .pc, manual page, documents"
mkdir "$WORK/root"
dpkg -x "$deb" "$WORK/root"
usr=$WORK/root/usr
# Every library the binaries link comes with the package or from a package
# it depends on.
for binary in "$usr/bin/pointwright" "$usr/lib/libpointwright.so.$VERSION" "$usr/lib/libtabtomif.so"; do
  for needed in $(objdump -p "$binary" | awk '$1 == "NEEDED" {print $2}'); do
    # The loader itself is listed by its path alone.
    path=$(ldd "$binary" | awk -v n="$needed" '$1 == n {print $3} $1 ~ "/" n "$" {print $1}')
    case $path in "$usr"/*) continue ;; /*) ;; *) fail "$binary: $needed not found" ;; esac
    owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")")
    owner=${owner%%:*}
    case ", $depends," in *", $owner "* | *", $owner,"*) ;; *)
      fail "$binary needs $needed from $owner, which Depends lacks" ;; esac
  done
done
ok "every library the host and libraries need is in the package or in Depends"
[ "$("$usr/bin/pointwright" --version | cut -d' ' -f2)" = "$VERSION" ] || fail "pointwright --version is not $VERSION"
zcat "$usr/share/man/man1/pointwright.1.gz" | grep -q "^\.TH POINTWRIGHT 1 .* \"pointwright $VERSION\"" ||
  fail "the manual page is not for $VERSION"
check versions "$VERSION" "$usr"
mkdir "$WORK/export"
cp "$ROOT/samples/weather-stations.csv" "$WORK/export/"
(cd "$WORK/export" && "$usr/bin/pointwright" export weather-stations.csv out/weather-stations --color-field colour) \
  >"$WORK/export/log" 2>&1 || { cat "$WORK/export/log"; fail "pointwright export failed"; }
[ "$(ogrinfo -ro -so -al "$WORK/export/out/weather-stations.tab" | sed -n 's/^Feature Count: //p')" = 300 ] ||
  fail "the exported table does not hold the 300 stations"
ok "pointwright export from the unpacked .deb (RUNPATH \$ORIGIN/../lib): 300 stations, read back with GDAL"
mkdir "$WORK/pc-deb"
# shellcheck disable=SC2046
gcc -Wall -Werror "$TESTS/host.c" $(PKG_CONFIG_LIBDIR="$usr/lib/pkgconfig" pkg-config --cflags --libs pointwright) \
  -Wl,-rpath,"$(PKG_CONFIG_LIBDIR="$usr/lib/pkgconfig" pkg-config --variable=libdir pointwright)" -o "$WORK/pc-deb/host"
(cd "$WORK/pc-deb" && mkdir out && ./host out >/dev/null)
check_tables "$WORK/pc-deb/out"
ok "C host built through the relocated pointwright.pc of the unpacked .deb"
cmake -S "$TESTS/cmake-host" -B "$WORK/cmake-deb" -DCMAKE_PREFIX_PATH="$usr" >/dev/null
cmake --build "$WORK/cmake-deb" >/dev/null
(cd "$WORK/cmake-deb" && mkdir out && ./host out >/dev/null)
check_tables "$WORK/cmake-deb/out"
ok "C host configured through the unpacked .deb's CMake package"

step "tar.gz"
mkdir "$WORK/tar"
tar -xzf "$DIST/pointwright-$VERSION-linux-x86_64.tar.gz" -C "$WORK/tar"
tree=$WORK/tar/pointwright-$VERSION-linux-x86_64
(cd "$tree" && find . -mindepth 1 | sed 's|^\.|/usr|' | sort) >"$WORK/tar-files"
grep -vx /usr "$WORK/deb-files" | diff - "$WORK/tar-files" >/dev/null || fail "the .tar.gz's tree is not the .deb's"
[ "$("$tree/bin/pointwright" --version | cut -d' ' -f2)" = "$VERSION" ] || fail "the .tar.gz's pointwright is not $VERSION"
ok "the .tar.gz holds the .deb's tree; its pointwright runs where it is unpacked"

step "reproducible"
mkdir "$WORK/again"
cp "$DIST"/* "$WORK/again/"
SOURCE_DATE_EPOCH=$EPOCH "$PYTHON" "$ROOT/packaging/build.py" >/dev/null 2>&1
for package in "$DIST"/*; do
  cmp -s "$package" "$WORK/again/$(basename "$package")" || fail "$(basename "$package") differs when made again"
done
ok "a second run writes byte-identical packages: $(cd "$DIST" && ls | tr '\n' ' ')"
