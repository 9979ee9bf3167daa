# read_crash, sourced by scripts/hostcheck.sh and its test (scripts/hostcheck/test_read_crash.sh). It reads
# $module (our module), $here (this folder), $work (runs/ beneath it gets the backtrace) and $host_program (the
# program gdb reads the core against; may be empty).

# The backtrace of a crashed host process into runs/TAG.backtrace; returns 0 when no frame of the crashing
# thread lies in our module, 1 when one does or there is no backtrace to tell. Only the crashing thread counts:
# once the plug-in is loaded its idle threads always have frames in the module, whoever crashed.
read_crash()
{
    local tag="$1" folder="$2" core ours
    core="$(ls -t "$folder"/core* 2>/dev/null | head -n 1)"
    if [ -z "$core" ] || ! command -v gdb >/dev/null; then
        echo "[hostcheck] $tag: no core to read (kernel.core_pattern: $(cat /proc/sys/kernel/core_pattern)); counted as ours"
        return 1
    fi
    HC_MODULE="$module" gdb -batch -nx -ex 'set pagination off' -x "$here/backtrace.py" \
        ${host_program:+"$host_program"} "$core" >"$work/runs/$tag.backtrace" 2>&1
    ours="$(sed -n 's/^\[backtrace\] frames of the crashing thread in our module: \([0-9]*\)$/\1/p' "$work/runs/$tag.backtrace")"
    if [ -z "$ours" ]; then
        echo "[hostcheck] $tag: gdb could not read the core; counted as ours (runs/$tag.backtrace)"
        return 1
    fi
    if [ "$ours" -gt 0 ]; then
        mv "$core" "$work/runs/$tag.core"
        echo "[hostcheck] $tag: $ours frames of the crashing thread lie in our module (runs/$tag.backtrace, runs/$tag.core):"
        grep -m 8 '<-- ours' "$work/runs/$tag.backtrace" | sed 's/^/    /'
        return 1
    fi
    rm -f "$core"
    echo "[hostcheck] $tag: no frame of the crashing thread lies in our module: the host's own crash (runs/$tag.backtrace)"
    return 0
}
