#!/usr/bin/env bash
# Real operating-system faults against the built library, no seam: each case
# sets the fault up for real inside a private mount namespace (tmpfs disks
# of a few pages or inodes, a read-only bind mount, chattr +i, a file size
# or descriptor limit, another user, another writer), runs fault_host
# through it and checks what the host was told and what is left on disk.
# The Windows build runs the same host under Wine, with a wineserver of its
# own started inside the namespace, where it sees the namespace's mounts.
#
#   realfaults.sh <case> <linux|windows> <fault_host> <library> <converter>
#                 <work folder> <wine-run.sh>
#
# Needs root (mounts, chattr, setpriv). Without it a case is skipped (exit
# 77), unless POINTWRIGHT_REQUIRE_REAL_FAULTS=1, when it fails.
set -euo pipefail

if [ "${1:-}" != --inside ]; then
    [ "$#" -eq 7 ] || {
        echo "usage: $0 <case> <linux|windows> <host> <library> <converter> <work> <wine-run.sh>" >&2
        exit 2
    }
fi

skip() {
    if [ "${POINTWRIGHT_REQUIRE_REAL_FAULTS:-0}" = 1 ]; then
        echo "FAIL: cannot run, and POINTWRIGHT_REQUIRE_REAL_FAULTS=1 forbids skipping: $*" >&2
        exit 1
    fi
    echo "SKIPPED: $*"
    exit 77
}

if [ "$1" != --inside ]; then
    case_name=$1 build=$2 work=$6/$1
    [ "$(id -u)" = 0 ] || skip "needs root for mounts, chattr and setpriv"
    for tool in unshare mount prlimit setpriv chattr flock; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
    done
    unshare -m --propagation private true 2>/dev/null || skip "unshare -m is not allowed here"
    if [ "$build" = windows ]; then
        command -v wine >/dev/null 2>&1 && command -v wineserver >/dev/null 2>&1 ||
            skip "wine is not installed"
    fi

    # The case run as the user nobody is given its files through a folder
    # outside the build tree that this user may enter: the tree may lie in
    # a folder only its owner may enter (a home folder, mktemp -d), and the
    # case tests the rights it sets up, not those of the tree's parents.
    reach=
    if [ "$case_name" = unprivileged ]; then
        for base in "${TMPDIR:-/tmp}" /tmp /var/tmp /dev/shm; do
            if [ -d "$base" ] && setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$base"; then
                reach=$(mktemp -d "$base/pointwright-realfaults.XXXXXX")
                break
            fi
        done
        [ -n "$reach" ] || skip "no folder the user nobody may enter (tried TMPDIR, /tmp, /var/tmp, /dev/shm)"
    fi
    # It is a mount point inside the namespace only, left empty when the
    # namespace ends.
    trap '[ -z "$reach" ] || rmdir "$reach"' EXIT

    # A run that was killed (a timeout) may have left its wineservers
    # behind; its mounts and files went with its namespace. Nobody's is
    # reached as the case reached it.
    if [ "$build" = windows ]; then
        [ ! -d "$work/prefix" ] || WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
        [ -z "$reach" ] || [ ! -d "$work/nobody-prefix" ] ||
            unshare -m --propagation private sh -c 'mount --bind "$1" "$2" && WINEPREFIX=$2 \
                exec setpriv --reuid=65534 --regid=65534 --clear-groups wineserver -k' \
                _ "$work/nobody-prefix" "$reach" 2>/dev/null || true
    fi
    rm -rf "$work"
    mkdir -p "$work/lib" "$work/bin"
    # The host's own copy, and the library and its converter stand-in side
    # by side, as installed.
    cp "$3" "$work/bin/"
    if [ "$build" = windows ]; then
        cp "$4" "$work/lib/Pointwright.dll"
        cp "$5" "$work/lib/tabtomif.dll"
        # One prefix made by the project's Wine runner, shared by the cases
        # and copied by each (hard links, with registry files of its own).
        template=$6/wine-template
        (
            flock 9
            if [ ! -f "$template/.pointwright-ready" ]; then
                POINTWRIGHT_WINEPREFIX=$template POINTWRIGHT_WINE_IDLE=0 \
                    sh "$7" cmd /c exit </dev/null >/dev/null 2>&1 || true
                WINEPREFIX=$template wineserver -w || true
            fi
        ) 9>"$6/wine-template.prepare.lock"
        [ -f "$template/system.reg" ] || { echo "FAIL: cannot create a Wine prefix" >&2; exit 1; }
    else
        cp "$4" "$work/lib/libpointwright.so"
        cp "$5" "$work/lib/libtabtomif.so"
    fi
    status=0
    POINTWRIGHT_REALFAULTS_REACH=$reach unshare -m --propagation private \
        bash "$0" --inside "$@" || status=$?
    exit "$status"
fi

shift
[ -z "${POINTWRIGHT_REALFAULTS_TRACE:-}" ] || set -x
case_name=$1 build=$2 work=$6/$1 template=$6/wine-template
host=$work/bin/$(basename "$3") reach=${POINTWRIGHT_REALFAULTS_REACH:-}
disk=$work/disk
mkdir -p "$disk"
# All files of the case live here and vanish with the namespace.
mount -t tmpfs -o size=64m tmpfs "$disk"
started=$(date +%s%N)
failures=0

if [ "$build" = windows ]; then
    library='Z:'${work//\//\\}'\lib\Pointwright.dll'
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    # A prefix for one user: Wine refuses a prefix its user does not own.
    make_prefix() {
        local prefix=$1 user=$2 reg
        cp -al "$template" "$prefix"
        # Files a server rewrites in place are its own: the registry, and
        # the pointer to its socket folder, which would otherwise lead the
        # programs of one case to the server of another.
        for reg in "$template"/*.reg; do cp --remove-destination "$reg" "$prefix/"; done
        rm -f "$prefix/wineserver"
        if [ "$user" != root ]; then
            find "$prefix" -type d -exec chown "$user" {} +
            chown "$user" "$prefix"/*.reg
        fi
    }
    export WINEPREFIX=$work/prefix
    make_prefix "$WINEPREFIX" root
    # The server must start inside the namespace to see its mounts; the
    # first program starts the services before any output is piped.
    start_wine() {
        "$@" wineserver -p </dev/null >/dev/null 2>&1
        "$@" wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    }
    stop_wine() {
        WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
        WINEPREFIX=$work/prefix wineserver -w 2>/dev/null || true
    }
    trap stop_wine EXIT
    start_wine env
    # Paths as the Windows host names them, through Wine's Z: drive.
    w() { printf 'Z:%s' "${1//\//\\}"; }
    run_host() { wine "$host" "$library" "$@" 2>&1 </dev/null | tr -d '\r'; }
else
    library=$work/lib/libpointwright.so
    w() { printf '%s' "$1"; }
    run_host() { "$host" "$library" "$@" 2>&1 </dev/null; }
fi

# Expected codes and messages that differ between the builds: under Wine the
# Windows codes are whatever Wine maps the Unix error to.
if [ "$build" = windows ]; then
    too_large=31 too_large_message="I/O error 31"
else
    too_large=223 too_large_message="I/O error 223"
fi

pass() { echo "ok   $*"; }
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}
expect() {  # expect <what> <got> <wanted>
    if [ "$2" = "$3" ]; then pass "$1: $2"; else fail "$1: got '$2', wanted '$3'"; fi
}

# A call's code and message from the host's report, "-" when not called.
code() { sed -n "s/^$2=\(-\{0,1\}[0-9]*\).*/\1/p" "$1" | head -n 1 | grep . || echo -; }
message() { sed -n "s/^$2=-\{0,1\}[0-9]* \{0,1\}//p" "$1" | head -n 1; }
value() { sed -n "s/^$2=//p" "$1" | head -n 1; }
expect_call() {  # expect_call <report> <call> <code> [<message>]
    expect "$(basename "$1" .out) $2" "$(code "$1" "$2")" "$3"
    [ "$#" -lt 4 ] || expect "$(basename "$1" .out) $2 message" "$(message "$1" "$2")" "$4"
}

size() { if [ -e "$1" ]; then stat -c %s "$1"; else echo -; fi; }
records() { grep -c '^Point ' "$1" 2>/dev/null || true; }
lines() { tr -cd '\n' <"$1" | wc -c; }
# Empty, or ending with a complete line.
whole() { [ ! -s "$1" ] || [ "$(tail -c 2 "$1" | od -An -tx1 | tr -d ' \n')" = 0d0a ]; }
# The file holds exactly the first bytes of the reference.
is_prefix() { [ "$(size "$1")" -le "$(size "$2")" ] && cmp -s -n "$(size "$1")" "$1" "$2"; }
# The reference pair cut to its first n records, into <out>.mif/.mid.
cut_reference() {  # cut_reference <reference stem> <n> <out stem>
    local header
    header=$(grep -n '^Data' "$1.mif" | cut -d: -f1)
    head -n $((header + 2 * $2)) "$1.mif" >"$3.mif"
    head -n "$2" "$1.mid" >"$3.mid"
}
# The reference pair without its record n (counted from 0).
drop_record() {  # drop_record <reference stem> <n> <out stem>
    local header
    header=$(grep -n '^Data' "$1.mif" | cut -d: -f1)
    sed "$((header + 2 * $2 + 1)),$((header + 2 * $2 + 2))d" "$1.mif" >"$3.mif"
    sed "$(($2 + 1))d" "$1.mid" >"$3.mid"
}
same() {  # same <what> <file> <expected file>
    if cmp -s "$2" "$3"; then pass "$1 matches"; else fail "$1 differs from $(basename "$3")"; fi
}
# One line on what a failed export left: sizes, records, whether each file
# ends with a whole line and is a byte prefix of the complete export.
left_on_disk() {  # left_on_disk <stem> <reference stem>
    local stem=$1 ref=$2 ext out=""
    for ext in mif mid; do
        if [ ! -e "$stem.$ext" ]; then
            out="$out .$ext absent;"
            continue
        fi
        out="$out .$ext $(size "$stem.$ext") bytes"
        if [ "$ext" = mif ]; then out="$out, $(records "$stem.mif") points"; else
            out="$out, $(lines "$stem.mid") rows"
        fi
        whole "$stem.$ext" && out="$out, whole lines" || out="$out, torn last line"
        if is_prefix "$stem.$ext" "$ref.$ext"; then out="$out;"; else
            out="$out, NOT a prefix of the complete export;"
            failures=$((failures + 1))
        fi
    done
    echo "left:$out"
}

# The complete exports every case compares against, written where nothing
# fails: 3 points fit in the buffers; 4000 make both files flush mid-export.
mkdir "$disk/ref" "$disk/again"
run_host "$(w "$disk/ref/small")" >"$work/ref-small.out"
run_host "$(w "$disk/ref/big")" --points 4000 >"$work/ref-big.out"
expect "reference exports" "$(code "$work/ref-small.out" end) $(code "$work/ref-big.out" end)" "0 0"
small=$disk/ref/small big=$disk/ref/big

# What every case asserts after its fault: the library works again.
again_ok() {  # again_ok <report>
    expect_call "$1" again 0
}

case_disk_full() {
    local d=$disk/full out n

    # No free inode: neither file can be created.
    mkdir "$d"
    mount -t tmpfs -o size=64k,nr_inodes=6 tmpfs "$d"
    n=0
    while touch "$d/filler$n" 2>/dev/null; do n=$((n + 1)); done
    out=$work/no-inode.out
    run_host "$(w "$d/x")" --again "$(w "$disk/again/a1")" >"$out"
    expect_call "$out" begin 112 "I/O error 112"
    expect_call "$out" end 103 "I/O error 103"
    expect "no inode: files" "$(size "$d/x.mif") $(size "$d/x.mid")" "- -"
    again_ok "$out"
    # Nor the folder of the target: its creation is not reported, so the
    # host is told the folder is missing.
    out=$work/no-inode-folder.out
    run_host "$(w "$d/sub/x")" --again "$(w "$disk/again/a2")" >"$out"
    expect_call "$out" begin 3 "Invalid filename"
    again_ok "$out"

    # One inode left: the .mif is created, the .mid is not; End closes the
    # .mif and reports the .mid as never opened.
    rm "$d/filler0"
    out=$work/one-inode.out
    run_host "$(w "$d/x")" --again "$(w "$disk/again/a3")" >"$out"
    expect_call "$out" begin 112 "I/O error 112"
    expect_call "$out" end 103 "I/O error 103"
    expect "one inode: files" "$(size "$d/x.mif") $(size "$d/x.mid")" "0 -"
    again_ok "$out"
    umount "$d"

    # Full at a write, for good: the Append whose flush fails reports it,
    # End reports it again when the rest cannot be written either, and
    # nothing is converted. What is on disk is what fitted.
    mount -t tmpfs -o size=64k tmpfs "$d"
    out=$work/full-write.out
    run_host "$(w "$d/x")" --points 4000 --again "$(w "$disk/again/a4")" >"$out"
    expect_call "$out" append 112 "I/O error 112"
    expect_call "$out" end 112 "I/O error 112"
    expect "full write: no table" "$(size "$d/x.tab")" -
    echo "full write: first failed point $(value "$out" first)"
    left_on_disk "$d/x" "$big"
    again_ok "$out"
    umount "$d"

    # Full at a write, then space freed: only the record that failed is
    # missing, everything before and after it is in both files, whole, and
    # the commit succeeds. The flush that failed wrote some of its buffer
    # (a real short write); the rest went out with the next flush.
    local total free ballast
    total=$(($(size "$big.mif") + $(size "$big.mid")))
    mount -t tmpfs -o size=$((total + 256 * 1024)) tmpfs "$d"
    free=$((total / 2))
    ballast=$(($(df -B1 --output=avail "$d" | tail -n 1) - free))
    head -c "$ballast" /dev/zero >"$d/ballast"
    out=$work/full-then-freed.out
    run_host "$(w "$d/y")" --points 4000 --free "$(w "$d/ballast")" \
        --again "$(w "$disk/again/a5")" >"$out"
    expect_call "$out" append 112 "I/O error 112"
    expect "freed: failed Appends" "$(value "$out" dropped)" 1
    expect_call "$out" end 0
    n=$(value "$out" first)
    echo "freed: failed point $n"
    drop_record "$big" "$n" "$disk/expected"
    same "freed: .mif" "$d/y.mif" "$disk/expected.mif"
    same "freed: .mid" "$d/y.mid" "$disk/expected.mid"
    expect "freed: table made" "$(size "$d/y.tab")" 8
    again_ok "$out"
    umount "$d"
}

# RLIMIT_FSIZE with SIGXFSZ ignored: every write beyond the limit fails with
# EFBIG, the one that crosses it is cut short. The limit is swept over every
# byte of a small export, written out at End, and over every byte around the
# first buffer flush and a stride of a large one, whose failures land at
# Appends. Each run is one process: the limit cannot be lifted from inside a
# Windows program.
#
# Both files of a run are compared with the complete export by size and
# bytes only, against tables of where each record ends, so that a run costs
# few processes besides the host.
line_ends() {  # line_ends <file>: the offset after each line, in order
    LC_ALL=C awk 'BEGIN { at = 0 } { at += length($0) + 1; print at }' "$1"
}
sweep() {  # sweep <reference stem> <points> <limits...>
    local ref=$1 points=$2 limit stem out line end_code end_message append_code first again_code
    local mif_size mid_size header ext reached got got_mif got_mid i end
    local -a mif_after mid_after ends
    local -A boundary
    shift 2
    header=$(grep -n '^Data' "$ref.mif" | cut -d: -f1)
    mapfile -t ends < <(line_ends "$ref.mif")
    # mif_after[k]: bytes of the header and the first k point objects.
    mif_after=()
    for ((i = header - 1; i < ${#ends[@]}; i += 2)); do mif_after+=("${ends[i]}"); done
    for end in "${ends[@]}"; do boundary[mif$end]=1; done
    mapfile -t ends < <(line_ends "$ref.mid")
    mid_after=(0 "${ends[@]}")
    for end in 0 "${ends[@]}"; do boundary[mid$end]=1; done
    mif_size=$(size "$ref.mif") mid_size=$(size "$ref.mid")
    boundary[mif0]=1

    for limit in "$@"; do
        stem=$d/x$limit
        out=$work/fsize.out
        # Without a way to lift the limit inside the host, the export after
        # the failure runs under it too: only where it fits.
        local again=()
        if [ "$build" = linux ] || [ "$limit" -ge "$(size "$small.mif")" ]; then
            again=(--again "$(w "$d/again$limit")")
        fi
        prlimit --fsize="$limit":unlimited "${host_prefix[@]}" "$host" "$library" \
            "$(w "$stem")" --points "$points" "${again[@]}" 2>&1 </dev/null |
            tr -d '\r' >"$out"
        runs=$((runs + 1))
        end_code=- end_message= append_code=- first=-1 again_code=-
        while IFS= read -r line; do
            case $line in
                end=*) end_code=${line#end=} end_message=${end_code#* } end_code=${end_code%% *} ;;
                append=*) append_code=${line#append=} append_code=${append_code%% *} ;;
                first=*) first=${line#first=} ;;
                again=*) again_code=${line#again=} again_code=${again_code%% *} ;;
            esac
        done <"$out"
        got_mif=$(stat -c %s "$stem.mif" "$stem.mid" 2>/dev/null || true)
        got_mid=${got_mif#*$'\n'} got_mif=${got_mif%%$'\n'*}
        if [ "$limit" -ge "$mif_size" ] && [ "$limit" -ge "$mid_size" ]; then
            # Everything fits: the export is complete and committed.
            [ "$end_code" = 0 ] && [ "$got_mif" = "$mif_size" ] && [ "$got_mid" = "$mid_size" ] &&
                cmp -s "$stem.mif" "$ref.mif" && cmp -s "$stem.mid" "$ref.mid" && [ -e "$stem.tab" ] ||
                fail "limit $limit: complete export expected, end=$end_code"
        else
            # Something did not fit: End says so, nothing is converted, and
            # each file holds all it had up to the limit.
            [ "$end_code" = "$too_large" ] && [ "$end_message" = "$too_large_message" ] ||
                fail "limit $limit: end=$end_code $end_message"
            [ ! -e "$stem.tab" ] || fail "limit $limit: converted"
            if [ "$first" != -1 ]; then
                [ "$append_code" = "$too_large" ] || fail "limit $limit: append=$append_code"
                failed_appends=$((failed_appends + 1))
            else
                first=$points
            fi
            for ext in mif mid; do
                if [ $ext = mif ]; then reached=${mif_after[first]} got=$got_mif; else
                    reached=${mid_after[first]} got=$got_mid
                fi
                [ "$reached" -le "$limit" ] || reached=$limit
                [ "$got" = "$reached" ] && cmp -s -n "$got" "$stem.$ext" "$ref.$ext" ||
                    fail "limit $limit: .$ext holds $got bytes, not the first $reached"
                if [ -n "${boundary[$ext$got]:-}" ]; then
                    whole_files=$((whole_files + 1))
                else
                    torn_files=$((torn_files + 1))
                fi
            done
        fi
        if [ "${#again[@]}" -gt 0 ] && [ "$again_code" != 0 ]; then
            fail "limit $limit: export after the failure: $again_code"
        fi
        rm -f "$stem".* "$d/again$limit".*
    done
}

fsize_setup() {
    d=$disk/fsize runs=0 failed_appends=0 whole_files=0 torn_files=0 host_prefix=()
    mkdir "$d"
    if [ "$build" = windows ]; then host_prefix=(wine); fi
    trap '' XFSZ
}
fsize_summary() {
    echo "$runs limits; $failed_appends failed at an Append, the rest at End;" \
        "failed files ending in a whole line: $whole_files, cut inside a line: $torn_files"
}

case_file_size_small() {
    fsize_setup
    local top=$(($(size "$small.mif") + 1))
    sweep "$small" 3 $(seq 0 "$top")
    echo "small export, every limit 0..$top:"
    fsize_summary
}

case_file_size_large() {
    fsize_setup
    local top=$(($(size "$big.mif") + 1))
    sweep "$big" 4000 $(seq 65400 65600) $(seq 0 499 "$top") "$top"
    echo "large export, every limit 65400..65600 and a stride to $top:"
    fsize_summary
}

# RLIMIT_NOFILE: the host takes every descriptor it may have, then leaves
# none or one for the library. Under Wine the files are opened by the
# wineserver, so the limit is the server's.
case_open_files() {
    local d=$disk/nofile out spare
    mkdir "$d"
    : >"$d/held"
    local limited=(prlimit --nofile=32)
    if [ "$build" = windows ]; then
        stop_wine
        start_wine prlimit --nofile=256
        limited=()
    fi
    for spare in 0 1; do
        out=$work/open-files-$spare.out
        "${limited[@]}" bash -c "$(declare -f run_host); $(declare -p host library); run_host \"\$@\"" \
            _ "$(w "$d/x$spare")" --fill "$(w "$d/held")" "$spare" \
            --again "$(w "$disk/again/n$spare")" >"$out"
        echo "spare $spare: refused while filling with $(value "$out" fill) (code, handles held)"
        expect_call "$out" begin 4 "Too many open files"
        expect_call "$out" end 103 "I/O error 103"
        again_ok "$out"
    done
    expect "no descriptor left: files" "$(size "$d/x0.mif") $(size "$d/x0.mid")" "- -"
    expect "one descriptor left: files" "$(size "$d/x1.mif") $(size "$d/x1.mid")" "0 -"
}

# A read-only bind mount over a folder holding an earlier pair.
case_read_only() {
    local d=$disk/ro out
    mkdir "$d"
    run_host "$(w "$d/old")" --end 0 0 >/dev/null
    run_host "$(w "$d/old")" --end 1 0 >"$work/old.out"
    expect_call "$work/old.out" end 0
    cp "$d/old.mif" "$d/old.mid" "$disk/"
    mount --bind "$d" "$d"
    mount -o remount,bind,ro "$d"

    out=$work/ro-new.out
    run_host "$(w "$d/x")" --again "$(w "$disk/again/r1")" >"$out"
    expect_call "$out" begin 5 "File access denied"
    expect_call "$out" end 103 "I/O error 103"
    expect "read-only: files" "$(size "$d/x.mif") $(size "$d/x.mid")" "- -"
    again_ok "$out"

    out=$work/ro-over.out
    run_host "$(w "$d/old")" --again "$(w "$disk/again/r2")" >"$out"
    expect_call "$out" begin 5 "File access denied"
    same "read-only: earlier .mif" "$d/old.mif" "$disk/old.mif"
    same "read-only: earlier .mid" "$d/old.mid" "$disk/old.mid"
    again_ok "$out"

    # The missing folder cannot be made; its creation is not reported.
    out=$work/ro-folder.out
    run_host "$(w "$d/sub/x")" --again "$(w "$disk/again/r3")" >"$out"
    expect_call "$out" begin 3 "Invalid filename"
    again_ok "$out"
    umount "$d"
}

# chattr +i on a folder, on an earlier .mif, and on an earlier .mid alone.
case_immutable() {
    local d=$disk/imm out
    mkdir -p "$d/folder" "$d/files"
    chattr +i "$d/folder" || skip "chattr +i is not supported on tmpfs here"
    out=$work/imm-folder.out
    run_host "$(w "$d/folder/x")" --again "$(w "$disk/again/i1")" >"$out"
    expect_call "$out" begin 5 "File access denied"
    expect_call "$out" end 103 "I/O error 103"
    expect "immutable folder: files" "$(ls -A "$d/folder" | wc -l)" 0
    again_ok "$out"
    chattr -i "$d/folder"

    run_host "$(w "$d/files/old")" >"$work/old.out"
    expect_call "$work/old.out" end 0
    cp "$d/files/old.mif" "$d/files/old.mid" "$disk/"
    chattr +i "$d/files/old.mif"
    out=$work/imm-mif.out
    run_host "$(w "$d/files/old")" --again "$(w "$disk/again/i2")" >"$out"
    expect_call "$out" begin 5 "File access denied"
    same "immutable .mif: earlier .mif" "$d/files/old.mif" "$disk/old.mif"
    same "immutable .mif: earlier .mid" "$d/files/old.mid" "$disk/old.mid"
    again_ok "$out"
    chattr -i "$d/files/old.mif"

    # The .mif is replaced before the .mid is refused: the earlier .mif is
    # emptied, the earlier .mid kept.
    chattr +i "$d/files/old.mid"
    out=$work/imm-mid.out
    run_host "$(w "$d/files/old")" --again "$(w "$disk/again/i3")" >"$out"
    expect_call "$out" begin 5 "File access denied"
    expect_call "$out" end 103 "I/O error 103"
    expect "immutable .mid: earlier .mif" "$(size "$d/files/old.mif")" 0
    same "immutable .mid: earlier .mid" "$d/files/old.mid" "$disk/old.mid"
    again_ok "$out"
    chattr -i "$d/files/old.mid"
}

# An unprivileged user (setresuid/setresgid to nobody) exporting into a
# root-owned 0755 folder, and over a root-owned 0644 pair in its own folder.
# That user is given the case's folder (its copies of the host, library and
# converter, its disk, its Wine prefix) bound at a folder of its own outside
# the build tree, so that only the rights set up here are tested.
case_unprivileged() {
    local d=$disk/perm seen out
    # Global: the exit trap stops nobody's wineserver with it.
    as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    mkdir -p "$d/root" "$d/nobody"
    chmod 0755 "$work" "$work/bin" "$work/lib" "$d" "$d/root"
    chmod -R a+rX "$work/bin" "$work/lib"
    chown 65534:65534 "$d/nobody"
    run_host "$(w "$d/nobody/old")" >"$work/old.out"
    chown root:root "$d/nobody/old.mif" "$d/nobody/old.mid"
    chmod 0644 "$d/nobody/old.mif" "$d/nobody/old.mid"
    cp "$d/nobody/old.mif" "$d/nobody/old.mid" "$disk/"
    if [ "$build" = windows ]; then
        stop_wine
        mkdir -p "$work/nobody-home"
        chown 65534:65534 "$work/nobody-home"
        # Made where the template lies: hard links do not cross mounts.
        make_prefix "$work/nobody-prefix" 65534
    fi

    mount --rbind "$work" "$reach"
    # The same files by the paths the user nobody is given.
    host=$reach/bin/$(basename "$host") seen=$reach/disk/perm
    if [ "$build" = windows ]; then
        library='Z:'${reach//\//\\}'\lib\Pointwright.dll'
        as_nobody=(env HOME="$reach/nobody-home" WINEPREFIX="$reach/nobody-prefix" "${as_nobody[@]}")
        start_wine "${as_nobody[@]}"
        stop_wine() {
            "${as_nobody[@]}" wineserver -k 2>/dev/null || true
        }
    else
        library=$reach/lib/libpointwright.so
    fi
    local file
    for file in "$host" "$reach"/lib/*; do
        "${as_nobody[@]}" test -r "$file" || { fail "nobody cannot read $file"; return; }
    done

    out=$work/perm-root-folder.out
    "${as_nobody[@]}" bash -c "$(declare -f run_host); $(declare -p host library); run_host \"\$@\"" _ \
        "$(w "$seen/root/x")" --again "$(w "$seen/nobody/a1")" >"$out"
    expect_call "$out" begin 5 "File access denied"
    expect_call "$out" end 103 "I/O error 103"
    expect "root folder: files" "$(ls -A "$d/root" | wc -l)" 0
    again_ok "$out"
    expect "export after: owner" "$(stat -c %u "$d/nobody/a1.mif")" 65534

    out=$work/perm-root-files.out
    "${as_nobody[@]}" bash -c "$(declare -f run_host); $(declare -p host library); run_host \"\$@\"" _ \
        "$(w "$seen/nobody/old")" --again "$(w "$seen/nobody/a2")" >"$out"
    expect_call "$out" begin 5 "File access denied"
    same "root-owned pair: .mif" "$d/nobody/old.mif" "$disk/old.mif"
    same "root-owned pair: .mid" "$d/nobody/old.mid" "$disk/old.mid"
    again_ok "$out"
}

# A second process exporting to the pair a first one is still writing.
case_second_writer() {
    local d=$disk/shared out first_out=$work/first.out fifo=$work/go
    mkdir "$d"
    mkfifo "$fifo"
    if [ "$build" = windows ]; then
        # Straight to the file: a filter in between would keep "held" back.
        wine "$host" "$library" "$(w "$d/x")" --points 4000 --hold <"$fifo" >"$first_out" 2>&1 &
    else
        "$host" "$library" "$d/x" --points 4000 --hold <"$fifo" >"$first_out" 2>&1 &
    fi
    local first_pid=$!
    exec 8>"$fifo"
    local waited=0
    until grep -q '^held' "$first_out" 2>/dev/null; do
        sleep 0.05
        waited=$((waited + 1))
        [ "$waited" -lt 600 ] || { fail "first writer never got under way"; break; }
    done
    cp "$d/x.mif" "$disk/held.mif"
    cp "$d/x.mid" "$disk/held.mid"
    echo "held after 2000 points: .mif $(size "$d/x.mif") bytes, .mid $(size "$d/x.mid") bytes on disk"
    # Buffers go out whole, so what a running export has on disk ends with
    # a whole line.
    whole "$d/x.mif" && whole "$d/x.mid" && pass "held files end with whole lines" ||
        fail "held files end inside a line"

    out=$work/second.out
    run_host "$(w "$d/x")" --again "$(w "$disk/again/s1")" >"$out"
    expect_call "$out" begin 32 "I/O error 32"
    expect_call "$out" end 103 "I/O error 103"
    again_ok "$out"
    # The refused writer changed nothing; readers are not refused.
    same "held .mif" "$d/x.mif" "$disk/held.mif"
    same "held .mid" "$d/x.mid" "$disk/held.mid"

    echo go >&8
    exec 8>&-
    wait "$first_pid" || true
    sed -i 's/\r$//' "$first_out"
    expect_call "$first_out" begin 0
    expect_call "$first_out" end 0
    same "first writer's .mif" "$d/x.mif" "$big.mif"
    same "first writer's .mid" "$d/x.mid" "$big.mid"
}

# A host that exits with an export open and the library still loaded, as
# most hosts do: the unload at exit closes both files, complete, and does
# not convert them. On Linux the runtime has destroyed static objects by
# then; the export's buffers must not be among them.
case_exit_open() {
    local d=$disk/exit out=$work/exit-open.out
    mkdir "$d"
    run_host "$(w "$d/x")" --points 4000 --no-end >"$out"
    expect "exit open: appended" "$(value "$out" appended)" 4000
    expect "exit open: End called" "$(code "$out" end)" -
    same "exit open: .mif" "$d/x.mif" "$big.mif"
    same "exit open: .mid" "$d/x.mid" "$big.mid"
    expect "exit open: no table" "$(size "$d/x.tab")" -
}

"case_$case_name"
elapsed=$((($(date +%s%N) - started) / 1000000))
echo "$case_name ($build): $failures failed, $((elapsed / 1000)).$((elapsed % 1000 / 100)) s"
umount -R "$disk" 2>/dev/null || true
[ "$failures" -eq 0 ]
