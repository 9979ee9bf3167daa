#!/usr/bin/env bash
# Checked runs, after the normal tests (./tobrix test and CI call this with no argument: all three).
#   bash scripts/sanitize.sh [asan] [tsan] [fuzz]
#   asan  every test under AddressSanitizer + UBSan, leak checking on                     (build-asan)
#   tsan  the threaded parts' tests (tests/sanitizers/tsan_tests.txt) under ThreadSanitizer (build-tsan)
#   fuzz  every fuzz target for TX5_FUZZ_SECONDS (30) from tests/fuzz/corpus/<target>/     (build-fuzz)
# Any sanitizer report, crash or hang fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
jobs="${TX5_JOBS:-$(nproc)}"
fuzz_seconds="${TX5_FUZZ_SECONDS:-30}"
# The programs carry their sanitizer options and suppressions (tests/sanitizers/); ASAN_OPTIONS and the
# like add to them.

configure()
{
    local dir="$1"
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTX5_BUILD_BENCHMARKS=OFF "$@" >/dev/null
}

# What failed, repeated at the end of the run, where a shortened log still shows it.
failure_summary=()

# Adds the lines it reads to the summary, each under the build folder's name.
summarise()
{
    local dir="$1" line
    while IFS= read -r line; do
        failure_summary+=("$dir: $line")
    done
}

# A build whose failing steps and their first errors go to the summary.
build()
{
    local dir="$1"
    shift
    local output="$root/$dir/build-output.log"
    cmake --build "$dir" --parallel "$jobs" "$@" 2>&1 | tee "$output" && return 0
    summarise "$dir" < <(grep -E '^FAILED: |error:|Killed signal|No space left' "$output" | head -n 20
                         echo "the build failed, see $output")
    return 1
}

# Stages run in an `||` list, where `set -e` does not apply: each chains its steps with &&.
launcher=()

# Reports also go to files, so those of programs the tests start with their output discarded are seen.
run_tests()
{
    local dir="$1"
    shift
    local reports="$root/$dir/sanitizer-reports" output="$root/$dir/ctest-output.log" status=0
    rm -rf "$reports" && mkdir -p "$reports"
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$reports/report" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}log_path=$reports/report" \
    TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}log_path=$reports/report" \
        "${launcher[@]}" xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
        ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 600 "$@" 2>&1 | tee "$output" ||
        status=1
    if [ $status -ne 0 ]; then
        summarise "$dir" < <(sed -n '/^The following tests FAILED:/,$p' "$output" | grep -E '^[[:space:]]+[0-9]+ - '
                             grep -A 3 -E ': Failure$' "$output" | head -n 40
                             echo "ctest failed, see $output")
    fi
    if [ -n "$(ls -A "$reports")" ]; then
        for report in "$reports"/*; do
            echo "[sanitize] $report:" >&2
            head -n 80 "$report" >&2
            failure_summary+=("$dir: $(basename "$report"): $(grep -m 1 -E '^(SUMMARY|ERROR|WARNING):' "$report" || head -n 1 "$report")")
        done
        status=1
    fi
    return $status
}

run_asan()
{
    echo "[sanitize] AddressSanitizer + UBSan: build-asan"
    configure build-asan -DTX5_SANITIZE=ON &&
        build build-asan || return 1
    # Static initialisation runs alike in every process of a program, and checking its order costs each one
    # half a second: the build's test discovery has started every test program once with the check on, and
    # the tests that start TX5App or load the plug-in's bundle keep it.
    local status=0
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}check_initialization_order=0" run_tests build-asan -E '^(app|plugin)\.' ||
        status=1
    run_tests build-asan -R '^(app|plugin)\.' || status=1
    return $status
}

# A pattern with its "(a|b)" groups expanded: one line per alternative.
alternatives()
{
    local pattern="$1"
    if [[ "$pattern" =~ ^([^\(]*)\(([^\(\)]*)\)(.*)$ ]]; then
        local head="${BASH_REMATCH[1]}" group="${BASH_REMATCH[2]}" tail="${BASH_REMATCH[3]}" choice
        local -a choices
        IFS='|' read -r -a choices <<<"$group"
        for choice in "${choices[@]}"; do
            alternatives "$head$choice$tail"
        done
    else
        printf '%s\n' "$pattern"
    fi
}

# The list's patterns, one line per alternative: CMake's regular expressions take at most nine groups.
tsan_patterns()
{
    local line
    grep -v '^\s*\(#\|$\)' tests/sanitizers/tsan_tests.txt | while read -r line; do
        alternatives "$line"
    done
}

# Every alternative names at least one test of the build: a renamed test would otherwise drop out of the
# checked run unseen.
check_tsan_patterns()
{
    local dir="$1" alternative missing=0
    while read -r alternative; do
        if ! ctest --test-dir "$dir" -N -R "$alternative" | grep -q '^Total Tests: [1-9]'; then
            echo "[sanitize] tsan: no test matches '$alternative' (tests/sanitizers/tsan_tests.txt)" >&2
            missing=1
        fi
    done < <(tsan_patterns)
    return $missing
}

run_tsan()
{
    echo "[sanitize] ThreadSanitizer: build-tsan"
    local pattern
    pattern="$(tsan_patterns | paste -sd '|')" || return 1
    configure build-tsan -DTX5_TSAN=ON &&
        build build-tsan &&
        check_tsan_patterns build-tsan || return 1
    # TSan's shadow memory needs the fixed layout that address randomisation breaks on newer kernels.
    launcher=(setarch "$(uname -m)" -R)
    run_tests build-tsan -R "$pattern" --no-tests=error
    local status=$?
    launcher=()
    return $status
}

fuzz_one()
{
    local binary="$1"
    local name seeds work
    name="$(basename "$binary")"
    seeds="$root/tests/fuzz/corpus/$name"
    work="$root/build-fuzz/runs/$name"
    rm -rf "$work" && mkdir -p "$work/corpus"
    if [ ! -d "$seeds" ]; then
        echo "[sanitize] $name: no seed corpus in tests/fuzz/corpus/$name" >&2
        return 1
    fi
    # New inputs go to the scratch corpus (first folder); the committed seeds stay as they are.
    if "$binary" -max_total_time="$fuzz_seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/" "$work/corpus" "$seeds" >"$work/log" 2>&1; then
        echo "[sanitize] $name: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$') runs, clean"
    else
        tail -n 60 "$work/log" >&2
        echo "[sanitize] $name FAILED; reproduce: $binary $(ls "$work"/crash-* "$work"/timeout-* "$work"/leak-* "$work"/oom-* 2>/dev/null | head -n 1)" >&2
        return 1
    fi
}

run_fuzz()
{
    echo "[sanitize] fuzz targets, ${fuzz_seconds} s each: build-fuzz"
    configure build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTX5_FUZZ=ON -DTX5_BUILD_TESTS=OFF &&
        build build-fuzz --target tx5_fuzz || return 1
    local failures=0 running=0 binary
    for binary in build-fuzz/fuzz/bin/*; do
        fuzz_one "$root/$binary" &
        running=$((running + 1))
        if [ "$running" -ge "$jobs" ]; then
            wait -n || failures=$((failures + 1))
            running=$((running - 1))
        fi
    done
    while [ "$running" -gt 0 ]; do
        wait -n || failures=$((failures + 1))
        running=$((running - 1))
    done
    [ "$failures" -eq 0 ]
}

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(asan tsan fuzz)
failed=()
for stage in "${stages[@]}"; do
    case "$stage" in
        asan | tsan | fuzz)
            started=$SECONDS
            "run_$stage" || failed+=("$stage")
            echo "[sanitize] $stage: $((SECONDS - started)) s"
            ;;
        *)
            echo "usage: bash scripts/sanitize.sh [asan] [tsan] [fuzz]" >&2
            exit 2
            ;;
    esac
done

if [ ${#failed[@]} -gt 0 ]; then
    for line in "${failure_summary[@]}"; do
        echo "[sanitize] $line" >&2
    done
    echo "[sanitize] FAILED: ${failed[*]}" >&2
    exit 1
fi
echo "[sanitize] clean: ${stages[*]}"
