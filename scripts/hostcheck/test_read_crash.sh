#!/usr/bin/env bash
# The host check's crash triage on real cores: a small host program loads a module named like ours, parks a
# thread in it and crashes where each case says; read_crash must blame the module only when the crashing
# thread has a frame in it.
#   bash scripts/hostcheck/test_read_crash.sh
set -u
here="$(cd "$(dirname "$0")" && pwd)"
command -v gdb >/dev/null || bash "$here/../setup.sh" || exit 1
command -v gdb >/dev/null || { echo "[hostcheck test] gdb missing after set-up" >&2; exit 1; }
work="$(mktemp -d)"
trap "rm -rf \"$work\"" EXIT
mkdir -p "$work/runs" "$work/Tobrix.vst3/Contents/x86_64-linux"
module="$work/Tobrix.vst3/Contents/x86_64-linux/Tobrix.so"
host_program="$work/host"

cat >"$work/module.cpp" <<'CPP'
#include <atomic>
#include <cstdlib>
#include <unistd.h>
extern "C" {
std::atomic<int> parkedThreads { 0 };
__attribute__ ((noinline)) void parkHere() { ++parkedThreads; for (;;) pause(); }
__attribute__ ((noinline)) void abortHere() { std::abort(); }
}
CPP
cat >"$work/host.cpp" <<'CPP'
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sched.h>
#include <thread>
// host MODULE WHERE: loads MODULE, parks a thread in it, then aborts in the host's main thread ("host"), in the
// module on the main thread ("module") or in the module on another thread while main waits in the host ("worker").
int main (int, char** argv)
{
    void* module = dlopen (argv[1], RTLD_NOW);
    if (module == nullptr)
        return 2;
    auto park = reinterpret_cast<void (*)()> (dlsym (module, "parkHere"));
    auto crash = reinterpret_cast<void (*)()> (dlsym (module, "abortHere"));
    auto* parked = static_cast<std::atomic<int>*> (dlsym (module, "parkedThreads"));
    std::thread (park).detach();
    while (parked->load() == 0)
        sched_yield();
    if (std::strcmp (argv[2], "module") == 0)
        crash();
    else if (std::strcmp (argv[2], "worker") == 0)
        std::thread (crash).join();
    std::abort();
}
CPP
g++ -g -O0 -fPIC -shared -o "$module" "$work/module.cpp" &&
    g++ -g -O0 -pthread -o "$host_program" "$work/host.cpp" -ldl ||
    { echo "[hostcheck test] the test programs did not build" >&2; exit 1; }

. "$here/read_crash.sh"

failed=0
# case, what read_crash returns (0: the host's own crash, 1: ours)
for row in "host 0" "module 1" "worker 1"; do
    set -- $row
    folder="$work/cwd/$1"
    mkdir -p "$folder"
    { (cd "$folder" && ulimit -c unlimited && exec "$host_program" "$module" "$1"); } 2>/dev/null
    # Where kernel.core_pattern sends cores elsewhere (a pipe, another folder), gdb writes the core instead,
    # the thread that took the signal first, as the kernel does.
    ls "$folder"/core* >/dev/null 2>&1 ||
        gdb -batch -nx -ex run -ex "generate-core-file $folder/core" --args "$host_program" "$module" "$1" >/dev/null 2>&1
    output="$(read_crash "$1" "$folder")"
    verdict=$?
    if [ $verdict -ne "$2" ]; then
        echo "[hostcheck test] $1: read_crash returned $verdict, expected $2: $output" >&2
        sed 's/^/    /' "$work/runs/$1.backtrace" 2>/dev/null | head -n 40 >&2
        failed=1
    fi
done
[ $failed -eq 0 ] && echo "[hostcheck test] crash triage: clean"
exit $failed
