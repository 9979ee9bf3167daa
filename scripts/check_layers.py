#!/usr/bin/env python3
"""Fails on any include under src/ that points up the layer order

    core <- analysis <- audio <- separation <- {sequencer, patterns, variation, editor} <- pages <- core/root
         <- app, plugin

A file may include its own folder and any layer before its own. Of the siblings in braces only the directions
in SIBLING_USES are allowed: patterns/ builds its dialogs on sequencer/'s pattern stores, so patterns/ may include
sequencer/ and never the other way. app/ and plugin/ share the top: the plug-in starts the program's services
through app/, so plugin/ may include app/.

tests/ mirror src/ in their folders but are not checked: a test drives its layer with real parts from above
where that shows the fault (the 808 detector with the slicer's onsets, the engine lab inside the root component).
"""

import pathlib
import re
import sys

# Longest prefix first: core/root sits near the top although it lives under core/.
LAYERS = [
    ("core/root", 6),
    ("core", 0),
    ("analysis", 1),
    ("audio", 2),
    ("separation", 3),
    ("sequencer", 4),
    ("patterns", 4),
    ("variation", 4),
    ("editor", 4),
    ("pages", 5),
    ("app", 7),
    ("plugin", 7),
]

# Allowed includes between folders of one rank: (from, to).
SIBLING_USES = {
    ("patterns", "sequencer"),
    ("plugin", "app"),
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(path):
    """(folder, rank) of a path relative to src/, or None for what lies outside the layers."""
    for folder, rank in LAYERS:
        if path == folder or path.startswith(folder + "/"):
            return folder, rank
    return None


def allowed(source, target):
    (source_folder, source_rank), (target_folder, target_rank) = source, target
    if source_folder == target_folder or target_rank < source_rank:
        return True
    return target_rank == source_rank and (source_folder, target_folder) in SIBLING_USES


def violations(src):
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".h", ".cpp") or not file.is_file():
            continue
        source = layer_of(file.relative_to(src).as_posix())
        if source is None:
            continue
        for number, line in enumerate(file.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if match is None:
                continue
            target = layer_of(match.group(1))
            if target is not None and not allowed(source, target):
                yield f"{file.relative_to(src.parent)}:{number}: {source[0]}/ includes {match.group(1)}"


def main():
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    found = list(violations(src))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) against the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
