#!/usr/bin/env python3
"""Fails on any include under src/ that points up the layer order

    core <- analysis <- audio <- separation <- {sequencer, patterns, variation, editor} <- pages <- core/root
         <- app, plugin

A file may include its own folder and any layer before its own. Of the siblings in braces only the directions
in SIBLING_USES are allowed: patterns/ builds its dialogs on sequencer/'s pattern stores, so patterns/ may include
sequencer/ and never the other way. app/ and plugin/ share the top: the plug-in starts the program's services
through app/, so plugin/ may include app/.

An include is resolved as the compiler does: "x" first beside the including file, then from src/; <x> from src/
only. ".." is normalised, so "../audio/X.h" and "root/RootComponent.h" (from src/core) count as what they name,
and so does a path that leaves src/ and comes back into it ("../../src/pages/X.h" from src/editor).
A folder of src/, or a source file, that no layer of the table holds fails the check too.

tests/ mirror src/ in their folders but are not checked: a test drives its layer with real parts from above
where that shows the fault (the 808 detector with the slicer's onsets, the engine lab inside the root component).

    python3 scripts/check_layers.py [SRC]      (default: the project's src/)
"""

import pathlib
import posixpath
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

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')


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


def within(src, candidate):
    """A path relative to src/ that climbs out of it ("../x") as what it names: back inside src/ ("../src/x",
    "../../src/x" from deeper down) it is that file of src/; elsewhere it stays outside."""
    if not candidate.startswith("../"):
        return candidate
    absolute = posixpath.normpath(posixpath.join(src.as_posix(), candidate))
    inside = posixpath.relpath(absolute, src.as_posix())
    return candidate if inside.startswith("../") else inside


def resolve(src, including, name, quoted):
    """The included file's path relative to src/ (it may lie outside: "../x"). The first place that holds the
    file wins; when none does, the one that names a layer."""
    beside = within(src, posixpath.normpath(posixpath.join(posixpath.dirname(including), name)))
    from_src = within(src, posixpath.normpath(name))
    candidates = [beside, from_src] if quoted else [from_src]
    for candidate in candidates:
        if not candidate.startswith("../") and (src / candidate).is_file():
            return candidate
    for candidate in reversed(candidates):
        if not candidate.startswith("../") and layer_of(candidate) is not None:
            return candidate
    return candidates[-1]


def unlisted(src):
    """Folders directly under src/ and source files that no layer holds."""
    for entry in sorted(src.iterdir()):
        if entry.is_dir() and layer_of(entry.name) is None:
            yield f"{entry.relative_to(src.parent)}/: a folder of src/ missing from the layer table (scripts/check_layers.py)"
        elif entry.is_file() and entry.suffix in (".h", ".cpp"):
            yield f"{entry.relative_to(src.parent)}: a source file outside every layer"


def violations(src):
    yield from unlisted(src)
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".h", ".cpp") or not file.is_file():
            continue
        including = file.relative_to(src).as_posix()
        source = layer_of(including)
        if source is None:
            continue
        for number, line in enumerate(file.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if match is None:
                continue
            quoted = match.group(1) is not None
            name = match.group(1) if quoted else match.group(2)
            target_path = resolve(src, including, name, quoted)
            target = layer_of(target_path)
            if target is not None and not allowed(source, target):
                named = "" if target_path == name else f" ({target_path})"
                yield f"{file.relative_to(src.parent)}:{number}: {source[0]}/ includes {name}{named}"


def main(arguments):
    src = pathlib.Path(arguments[0]) if arguments else pathlib.Path(__file__).resolve().parent.parent / "src"
    found = list(violations(src.resolve()))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} fault(s) against the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
