#!/bin/sh
# Builds a Free Pascal cross compiler for 32-bit Windows (i386-win32) and
# its run-time library from Debian's fpc-source with the installed
# compiler, offline, into one folder:
#
#   build-cross.sh OUT      OUT/bin/ppcross386, OUT/units/rtl, OUT/units/rtl-objpas
#   build-cross.sh --check  exits 0 when it can, else prints why and exits 1
#
# The packaged source lacks what its release tarball would carry: the
# generated makefiles (fpcmake writes them), the compiler's message file
# (the installed compiler has it) and rtl/i386/makefile.cpu (two lines).
# The Windows target needs no binutils: Free Pascal assembles and links
# PE files itself.
set -eu

why() {
    echo "build-cross: $*" >&2
    exit 1
}

# The installed compiler, its version and the source of that version.
find_tools() {
    command -v fpc >/dev/null 2>&1 || why "no Free Pascal compiler (Debian package fp-compiler)"
    command -v fpcmake >/dev/null 2>&1 || why "no fpcmake (Debian package fp-utils)"
    command -v make >/dev/null 2>&1 || why "no make"
    version=$(fpc -iV)
    host_compiler=$(readlink -f "$(fpc -PB)")
    source=/usr/share/fpcsrc/$version
    [ -f "$source/compiler/pp.pas" ] && [ -d "$source/rtl/win32" ] ||
        why "no Free Pascal $version source in $source (Debian package fpc-source)"
    message_file=$(dirname "$host_compiler")/msg/errore.msg
    [ -f "$message_file" ] || why "no message file $message_file (Debian package fp-compiler)"
    objpas=$source/packages/rtl-objpas/src
    [ -f "$objpas/inc/variants.pp" ] || why "no rtl-objpas source in $objpas"
}

if [ "${1:-}" = --check ]; then
    find_tools
    exit 0
fi
[ "$#" -eq 1 ] || { echo "usage: $0 OUT | --check" >&2; exit 2; }
find_tools
mkdir -p "$1"
out=$(cd "$1" && pwd)
work=$out/source
log=$out/build.log

# A make of CMake's may hand down its job server; these makefiles build
# one unit after another anyway.
unset MAKEFLAGS MFLAGS MAKELEVEL || true

rm -rf "$work" "$out/bin" "$out/units"
mkdir -p "$work" "$out/bin" "$out/units/rtl" "$out/units/rtl-objpas"
cp -R "$source/compiler" "$source/rtl" "$work/"
chmod -R u+w "$work"

{
    (cd "$work/compiler" && fpcmake -Tall)
    (cd "$work/rtl" && fpcmake -Tall -r)
    mkdir -p "$work/compiler/msg"
    cp "$message_file" "$work/compiler/msg/errore.msg"
    printf '%s\n' 'CPUNAMES=i386 math set setjump' \
        'CPUINCNAMES=$(addsuffix .inc,$(CPUNAMES))' >"$work/rtl/i386/makefile.cpu"

    # A compiler that runs here and targets i386.
    make -C "$work/compiler" FPC="$host_compiler" PPC_TARGET=i386 EXENAME=ppcross386 compiler
    cp "$work/compiler/ppcross386" "$out/bin/ppcross386"

    make -C "$work/rtl/win32" FPC="$out/bin/ppcross386" CPU_TARGET=i386 OS_TARGET=win32 all
    cp "$work/rtl/units/i386-win32/"* "$out/units/rtl/"

    # Variants, which the unit uses, lives in a package of its own.
    "$out/bin/ppcross386" -n -Twin32 -Pi386 -O2 -Fu"$out/units/rtl" \
        -Fu"$objpas/win" -Fu"$objpas/inc" -Fi"$objpas/inc" -Fi"$objpas/win" \
        -FU"$out/units/rtl-objpas" "$objpas/inc/variants.pp"
} >"$log" 2>&1 || {
    tail -n 30 "$log" >&2
    why "failed; the whole log is $log"
}

rm -rf "$work"
echo "build-cross: Free Pascal $version for i386-win32 in $out"
