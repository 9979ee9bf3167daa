# Read by gdb on a crashed host's core (gdb -batch -x backtrace.py HOST CORE, with HC_MODULE set to our
# module): prints the crashing thread's frames, then every other thread's, with the library each lies in, and
# ends with "[backtrace] frames of the crashing thread in our module: N". Only the crashing thread (the one gdb
# selects when the core loads) is counted: the plug-in's idle threads have frames in the module whoever crashed.
import os

import gdb

module = os.path.realpath(os.environ['HC_MODULE'])
max_frames = 256


def library_of(pc):
    name = gdb.solib_name(pc)
    return name if name else '(the host program)'


def print_frames(thread, mark):
    """Prints the thread's frames, marking ours with mark; returns how many lie in our module."""
    thread.switch()
    try:
        frame = gdb.newest_frame()
    except gdb.error as error:
        print(f'  no frames: {error}')
        return 0
    ours = 0
    index = 0
    while frame is not None and index < max_frames:
        pc = frame.pc()
        library = library_of(pc)
        mine = os.path.realpath(library) == module
        ours += int(mine)
        print(f'  #{index} 0x{pc:016x} {frame.name() or "??"} in {library}{mark if mine else ""}')
        try:
            frame = frame.older()
        except gdb.error:
            break
        index += 1
    return ours


crashing = gdb.selected_thread()
if crashing is None:
    print('[backtrace] the core names no thread')
else:
    print(f'Crashing thread {crashing.num} (LWP {crashing.ptid[1]}):')
    ours = print_frames(crashing, '   <-- ours')
    others = 0
    for inferior in gdb.inferiors():
        for thread in inferior.threads():
            if thread.ptid == crashing.ptid:
                continue
            print(f'Thread {thread.num} (LWP {thread.ptid[1]}):')
            others += print_frames(thread, '   (our module)')
    print(f'[backtrace] frames of other threads in our module: {others}')
    print(f'[backtrace] frames of the crashing thread in our module: {ours}')
