# Read by gdb on a crashed host's core (gdb -batch -x backtrace.py HOST CORE, with HC_MODULE set to our
# module): prints every thread's frames with the library each lies in, marks ours, and ends with
# "[backtrace] frames in our module: N".
import os

import gdb

module = os.path.realpath(os.environ['HC_MODULE'])
max_frames = 256
ours = 0


def library_of(pc):
    name = gdb.solib_name(pc)
    return name if name else '(the host program)'


for inferior in gdb.inferiors():
    for thread in inferior.threads():
        thread.switch()
        print(f'Thread {thread.num} (LWP {thread.ptid[1]}):')
        try:
            frame = gdb.newest_frame()
        except gdb.error as error:
            print(f'  no frames: {error}')
            continue
        index = 0
        while frame is not None and index < max_frames:
            pc = frame.pc()
            library = library_of(pc)
            mine = os.path.realpath(library) == module
            ours += int(mine)
            print(f'  #{index} 0x{pc:016x} {frame.name() or "??"} in {library}{"   <-- ours" if mine else ""}')
            try:
                frame = frame.older()
            except gdb.error:
                break
            index += 1

print(f'[backtrace] frames in our module: {ours}')
