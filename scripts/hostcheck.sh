#!/usr/bin/env bash
# Runs the built plug-in inside a real host: Debian's Ardour 7, headless (ardour7-lua on its dummy backend).
#   bash scripts/hostcheck.sh [BUNDLE.vst3] [REPEATS]     (default: build/.../Tobrix.vst3, 3)
# Scans the bundle with Ardour's own scanner, then REPEATS times: a new session with the plug-in on a MIDI
# track fed by a note sequencer, saved, rolled, saved; the session reopened, the plug-in found again and the
# session saved as a snapshot whose state chunk must equal the saved one. A crash, a hang (TX5_HOSTCHECK_TIMEOUT
# seconds per host process, default 120), a missing plug-in or a changed chunk fails the run.
# A crash is read from the host's core with gdb: its backtrace goes to runs/TAG.backtrace, and the check says
# whether a frame of the crashing thread lies in our module. A crash with such a frame fails; one without is the
# host's own (Ardour 7's dummy backend aborts now and then in its port registration, with or without the plug-in):
# that run is repeated once, and the check passes only when the repeat finishes.
# Everything goes to TX5_HOSTCHECK_WORK (default: a new temporary folder), with its own HOME for Ardour.
# TX5_HOSTCHECK_ASAN=1, for a bundle built with -DTX5_SANITIZE=ON (build-asan): the host's processes run with
# the AddressSanitizer runtime preloaded, and any report (the host's or ours) fails the run.
set -u
cd "$(dirname "$0")/.."
here="$PWD/scripts/hostcheck"
bundle="${1:-${TX5_BUILD_DIR:-build}/src/TX5Plugin_artefacts/Release/VST3/Tobrix.vst3}"
repeats="${2:-3}"
timeout_s="${TX5_HOSTCHECK_TIMEOUT:-120}"

[ -d "$bundle" ] || { echo "[hostcheck] no bundle at $bundle" >&2; exit 2; }
bundle="$(cd "$bundle" && pwd)"
command -v ardour7-lua >/dev/null || bash scripts/setup.sh || exit 2
command -v ardour7-lua >/dev/null || { echo "[hostcheck] ardour7-lua missing after set-up" >&2; exit 2; }
scanner="$(dpkg -L ardour 2>/dev/null | grep -m1 '/ardour-vst3-scanner$')"
[ -x "$scanner" ] || { echo "[hostcheck] the ardour package has no ardour-vst3-scanner" >&2; exit 2; }

# The runtime is preloaded after two libraries whose start-up code would otherwise run before it is ready
# and leave glibc's locale locks broken (the host then hangs in bindtextdomain or at exit).
host_env=(env)
if [ "${TX5_HOSTCHECK_ASAN:-0}" = 1 ]; then
    asan_runtime="$(gcc -print-file-name=libasan.so)"
    early="$(for lib in libgpg-error.so.0 libp11-kit.so.0; do ldconfig -p | awk -v l="$lib" '$1 == l { print $NF; exit }'; done | paste -sd ' ')"
    [ -f "$asan_runtime" ] || { echo "[hostcheck] no AddressSanitizer runtime" >&2; exit 2; }
fi

work="${TX5_HOSTCHECK_WORK:-$(mktemp -d)}"
mkdir -p "$work" && work="$(cd "$work" && pwd)"
rm -rf "$work/home" "$work/sessions" "$work/runs" "$work/asan" "$work/cwd"
if [ "${TX5_HOSTCHECK_ASAN:-0}" = 1 ]; then
    mkdir -p "$work/asan"
    host_env=(env "LD_PRELOAD=${early:+$early }$(readlink -f "$asan_runtime")"
        "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0:log_path=$work/asan/report"
        "UBSAN_OPTIONS=print_stacktrace=1:log_path=$work/asan/report")
fi
export HC_DIR="$here" HC_WORK="$work"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
    XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME/.vst3" "$XDG_CONFIG_HOME" "$work/sessions" "$work/runs"
cp -r "$here/ardour7" "$XDG_CONFIG_HOME/"

# The plug-in as a user installs it: alone in ~/.vst3. It logs inside its bundle; each host process's log is
# moved to runs/.
copy="$HOME/.vst3/$(basename "$bundle")"
module="$copy/Contents/x86_64-linux/$(basename "$bundle" .vst3).so"
cp -a "$bundle" "$copy" && rm -rf "$copy"/Contents/*/logs
[ -f "$module" ] || { echo "[hostcheck] no module at $module" >&2; exit 2; }
keep_log()
{
    local log
    for log in "$copy"/Contents/*/logs/*.log; do
        [ -f "$log" ] && mv "$log" "$work/runs/$1.$(basename "$log")"
    done
}

# ardour7-lua only reads the scanner's cache, and only while the cache is newer, in whole seconds, than the
# module; the scanner stamps it max(module time, now), so the module must be older than the scan.
touch -d "@$(($(date +%s) - 2))" "$module"
"${host_env[@]}" LD_LIBRARY_PATH="$(dirname "$scanner")" timeout "$timeout_s" "$scanner" -f "$copy" >"$work/runs/scan.out" 2>&1 ||
    { echo "[hostcheck] the host's scanner failed:" >&2; tail -n 5 "$work/runs/scan.out" >&2; exit 1; }
keep_log scan
cache="$XDG_CACHE_HOME/ardour7/vst/$(printf %s "$module" | sha1sum | cut -d' ' -f1).v3i"
[ -f "$cache" ] && [ "$(stat -c %Y "$cache")" -gt "$(stat -c %Y "$module")" ] && grep -q '<VST3Info ' "$cache" ||
    { echo "[hostcheck] the scanner left no valid cache for the bundle" >&2; exit 1; }

# Crashed hosts leave a core in their working folder; gdb reads it against the host's own program.
ulimit -c unlimited 2>/dev/null || ulimit -c "$(ulimit -H -c)"
host_program="$(sed -n 's/^exec \([^ ]*\).*/\1/p' "$(command -v ardour7-lua)" | head -n 1)"
command -v gdb >/dev/null || echo "[hostcheck] no gdb: a crash cannot be told apart and fails the check" >&2

. "$here/read_crash.sh"

# One host process; 0 when it finished, 3 when it crashed without a frame of ours in its crashing thread, else 1
# (a hang, a failed script, a crash in our module or one that cannot be read).
run_host()
{
    local tag="$1" script="$2" rc folder="$work/cwd/$1"
    mkdir -p "$folder"
    (cd "$folder" && HC_SESSION="$3" exec "${host_env[@]}" timeout "$timeout_s" ardour7-lua "$here/$script") \
        >"$work/runs/$tag.out" 2>"$work/runs/$tag.err"
    rc=$?
    keep_log "$tag"
    local verdict=1
    if [ $rc -eq 124 ]; then
        echo "[hostcheck] $tag: hung, killed after $timeout_s s"
    elif [ $rc -gt 128 ]; then
        echo "[hostcheck] $tag: crashed (SIG$(kill -l $((rc - 128)) 2>/dev/null || echo $((rc - 128))))"
        read_crash "$tag" "$folder" && verdict=3
    elif [ $rc -ne 0 ] || ! grep -q '^\[hostcheck\] done' "$work/runs/$tag.out"; then
        echo "[hostcheck] $tag: failed (exit $rc)"
    else
        return 0
    fi
    grep '^\[hostcheck\]\|rror' "$work/runs/$tag.out" | tail -n 4 | sed 's/^/    /'
    tail -n 5 "$work/runs/$tag.err" | sed 's/^/    /'
    return $verdict
}

# One run: a new session created, then reopened; 0 when it passed, 3 when the host crashed on its own, else 1.
check_run()
{
    local i="$1" session="s$1" folder="$work/sessions/s$1" rc
    run_host "create_$i" create.lua "$session"
    rc=$?
    [ $rc -eq 0 ] || return $rc
    run_host "reload_$i" reload.lua "$session"
    rc=$?
    [ $rc -eq 0 ] || return $rc
    if ! grep -q '^\[hostcheck\] restored: Tobrix' "$work/runs/reload_$i.out" ||
        grep -q '^\[hostcheck\] unknown processor' "$work/runs/reload_$i.out"; then
        echo "[hostcheck] reload_$i: the plug-in is missing after the reload"
        return 1
    fi
    if ! verdict="$(python3 "$here/chunk.py" "$folder/$session.ardour" "$folder/reloaded.ardour")"; then
        echo "[hostcheck] run $i: $verdict"
        return 1
    fi
    echo "[hostcheck] run $i: $(grep -m1 '^\[hostcheck\] scanned' "$work/runs/create_$i.out" | cut -d' ' -f3-), $verdict"
    return 0
}

cd "$work" || exit 2
rm -rf "$work/cwd"
failed=0
host_crashes=0
for i in $(seq 1 "$repeats"); do
    check_run "$i"
    rc=$?
    if [ $rc -eq 3 ]; then
        host_crashes=$((host_crashes + 1))
        echo "[hostcheck] run $i: the host crashed on its own; repeating the run once as run ${i}r"
        check_run "${i}r"
        rc=$?
    fi
    [ $rc -eq 0 ] || failed=1
done

if [ -n "$(ls -A "$work/asan" 2>/dev/null)" ]; then
    for report in "$work"/asan/*; do
        echo "[hostcheck] sanitizer report $report:"
        head -n 40 "$report" | sed 's/^/    /'
    done
    failed=1
fi

echo "[hostcheck] work folder: $work"
[ $failed -eq 0 ] && echo "[hostcheck] clean: $repeats runs ($host_crashes host crashes without a frame of ours in the crashing thread, each repeated)" ||
    echo "[hostcheck] FAILED" >&2
exit $failed
