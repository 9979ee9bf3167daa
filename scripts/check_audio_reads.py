#!/usr/bin/env python3
"""Fails on a direct read of decoded audio under src/ outside the two files that bound every read

    src/core/AudioFiles.cpp     whole, section and block reads, each within a budget or a caller's own block
    src/core/AudioFormats.cpp   the format wrappers, which pass their readers' samples on

A read of a user's file that can be long goes through readWholeFile, readSection, readMonoSection (each takes a
bound in bytes) or readBlock (into a block the caller sized), so no caller sizes a buffer by what a header claims.
The forms caught are a reader's read into a buffer ("->read (&", ".read (&"), the wrappers' "readSamples (" and
JUCE's "AudioFormatReaderSource". ALLOWED names the files that may use one of them, with the reason.

    python3 scripts/check_audio_reads.py [SRC]      (default: the project's src/)
"""

import pathlib
import re
import sys

# The files that hold every bounded read.
READERS = {"core/AudioFiles.cpp", "core/AudioFormats.cpp"}

FORMS = [
    ("->read (&", re.compile(r"->\s*read\s*\(\s*&")),
    (".read (&", re.compile(r"\.\s*read\s*\(\s*&")),
    ("readSamples (", re.compile(r"\breadSamples\s*\(")),
    ("AudioFormatReaderSource", re.compile(r"\bAudioFormatReaderSource\b")),
]

# (file relative to src/, form) -> why it may stay.
STREAMED = "a transport's stream: it reads each block the device asks for into the device's buffer, holding nothing"
ALLOWED = {
    ("pages/browser/SampleBrowserPreview.cpp", "AudioFormatReaderSource"): STREAMED,
    ("pages/preview/WavePreviewPageLoading.cpp", "AudioFormatReaderSource"): STREAMED,
    ("pages/preview/WavePreviewPage.h", "AudioFormatReaderSource"): STREAMED,
    ("pages/preview/DualReaderSource.h", "AudioFormatReaderSource"): STREAMED,
    ("pages/preview/DualReaderSource.cpp", "AudioFormatReaderSource"): STREAMED,
}

SUFFIXES = {".cpp", ".h", ".hpp", ".cc", ".cxx", ".inl"}


def strip_comments(line, in_block):
    """The line without its comments; in_block says whether a /* */ comment is open at its start."""
    out = []
    i = 0
    while i < len(line):
        if in_block:
            end = line.find("*/", i)
            if end < 0:
                return "".join(out), True
            i = end + 2
            in_block = False
        elif line.startswith("//", i):
            break
        elif line.startswith("/*", i):
            in_block = True
            i += 2
        else:
            out.append(line[i])
            i += 1
    return "".join(out), in_block


def violations(src):
    """(file relative to src/, line number, form) of every direct read outside the readers and the allow list."""
    found = []
    for path in sorted(src.rglob("*")):
        if not path.is_file() or path.suffix not in SUFFIXES:
            continue
        relative = path.relative_to(src).as_posix()
        if relative in READERS:
            continue
        in_block = False
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), start=1):
            code, in_block = strip_comments(line, in_block)
            for form, pattern in FORMS:
                if pattern.search(code) and (relative, form) not in ALLOWED:
                    found.append((relative, number, form))
    return found


def main(argv):
    src = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src"
    if not src.is_dir():
        print(f"check_audio_reads: no such folder: {src}", file=sys.stderr)
        return 2
    found = violations(src)
    for relative, number, form in found:
        print(f"src/{relative}:{number}: reads audio directly ({form}): use readWholeFile, readSection, "
              f"readMonoSection or readBlock of core/AudioFiles.h")
    if found:
        print(f"check_audio_reads: {len(found)} direct read(s) outside core/AudioFiles.cpp and core/AudioFormats.cpp",
              file=sys.stderr)
        return 1
    print("check_audio_reads: every read of decoded audio goes through core/AudioFiles")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
