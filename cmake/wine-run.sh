#!/bin/sh
# Runs one Windows test program under Wine for CTest and exits with its
# code. Every run uses a private prefix, created on first use, so the tests
# neither depend on nor disturb the user's own Wine setup.
#
#   POINTWRIGHT_WINEPREFIX  the prefix (default: one per user under $TMPDIR)
#   POINTWRIGHT_WINE_IDLE   seconds wineserver stays up once the last
#                           program has ended (default 120)
#
# Programs that ask for a locale through LC_ALL, LC_CTYPE, LC_NUMERIC or
# LANG get it even when the system has not generated it: Wine derives the
# ANSI code page and the number format from it, and without it non-ASCII
# file names cannot be mapped.
set -eu

if [ "$#" -eq 0 ]; then
    echo "usage: $0 program.exe [arguments...]" >&2
    exit 2
fi

WINEPREFIX=${POINTWRIGHT_WINEPREFIX:-${TMPDIR:-/tmp}/pointwright-wine-$(id -u)}
case $WINEPREFIX in
    /*) ;;
    *) WINEPREFIX=$PWD/$WINEPREFIX ;;  # Wine takes absolute prefixes only
esac
export WINEPREFIX
export WINEDEBUG=-all
# No Mono or Gecko install prompts, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine wants a home; CI jobs do not always have one.
export HOME="${HOME:-$WINEPREFIX}"
idle=${POINTWRIGHT_WINE_IDLE:-120}
locales="$WINEPREFIX/pointwright-locales"

# Wine's own programs below must not see CTest's pipes: the services they
# start outlive the test, and a pipe held open by them keeps CTest waiting
# for output that never ends.
quiet() { "$@" </dev/null >/dev/null 2>&1; }

# Whether the system itself provides the locale.
system_has_locale() {
    [ "$(env -u LOCPATH LC_ALL="$1" locale charmap 2>/dev/null)" = UTF-8 ]
}

# UTF-8 locales the environment asks for, under the name glibc looks for
# whichever way the code set is spelt ("zh_CN.utf8" for "zh_CN.UTF-8").
wanted_locales() {
    for name in "${LC_ALL:-}" "${LC_CTYPE:-}" "${LC_NUMERIC:-}" "${LANG:-}"; do
        case $name in
            ''|C|C.*|POSIX) ;;
            *.UTF-8|*.utf8|*.UTF8|*.utf-8) printf '%s\n' "${name%.*}.utf8" ;;
        esac
    done | sort -u
}

prepare() {
    mkdir -p "$(dirname "$WINEPREFIX")"
    # Parallel test jobs share the prefix; one of them creates it while the
    # others wait.
    exec 9>"$WINEPREFIX.lock"
    flock 9
    if [ ! -f "$WINEPREFIX/.pointwright-ready" ]; then
        if ! quiet wineboot -i; then
            echo "wine-run: cannot create the Wine prefix $WINEPREFIX" >&2
            exit 1
        fi
        quiet wineserver -w || true
        touch "$WINEPREFIX/.pointwright-ready"
    fi
    # Missing ones are generated once into the prefix.
    for name in $(wanted_locales); do
        [ -d "$locales/$name" ] && continue
        system_has_locale "$name" && continue
        if ! command -v localedef >/dev/null 2>&1; then
            echo "wine-run: locale $name is missing and localedef is not installed" >&2
            continue
        fi
        mkdir -p "$locales"
        rm -rf "$locales/$name.tmp"
        if localedef -i "${name%.*}" -f UTF-8 "$locales/$name.tmp" >/dev/null 2>&1 ||
            [ -f "$locales/$name.tmp/LC_CTYPE" ]; then
            mv "$locales/$name.tmp" "$locales/$name"
        else
            rm -rf "$locales/$name.tmp"
            echo "wine-run: cannot generate locale $name" >&2
        fi
    done
    exec 9>&-
}

prepare
# Only when a generated locale is asked for: glibc skips its locale archive,
# where the system's own locales usually are, while LOCPATH is set.
for name in $(wanted_locales); do
    if [ -d "$locales/$name" ]; then
        LOCPATH="$locales${LOCPATH:+:$LOCPATH}"
        export LOCPATH
        break
    fi
done

quiet wineserver -p"$idle" || true
quiet wine cmd /c exit || true
exec wine "$@"
