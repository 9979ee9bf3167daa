#!/usr/bin/env python3
"""The direct-read check on planted src/ trees, and on the project's own.

    python3 scripts/test_check_audio_reads.py
"""

import contextlib
import io
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_audio_reads  # noqa: E402

# (file, planted line, the form reported: None when the line is allowed)
CASES = [
    ("pages/Page.cpp", "    reader->read (&buffer, 0, n, 0, true, true);", "->read (&"),
    ("pages/Page.cpp", "    reader->read(&buffer, 0, n, 0, true, true);", "->read (&"),
    ("audio/Engine.cpp", "    reader.read (&block, 0, n, start, true, true);", ".read (&"),
    ("audio/Engine.cpp", "    ok = wrapped.readSamples (dest, 2, 0, start, n);", "readSamples ("),
    ("pages/Player.h", "    std::unique_ptr<juce::AudioFormatReaderSource> source_;", "AudioFormatReaderSource"),
    ("core/Other.cpp", "    reader->read (&buffer, 0, n, 0, true, true);", "->read (&"),
    # The two readers themselves, comments, and reads that are not into a buffer.
    ("core/AudioFiles.cpp", "    reader.read (&audio, 0, n, first, true, true);", None),
    ("core/AudioFormats.cpp", "    return inner->readSamples (dest, channels, offset, start, n);", None),
    ("pages/Page.cpp", "    // reader->read (&buffer, ...) would size by the header", None),
    ("pages/Page.cpp", "    /* AudioFormatReaderSource */ int x = 0;", None),
    ("pages/Page.cpp", "    const auto got = in.read (buffer, 4096);", None),
    ("pages/Page.cpp", "    thread_ = std::thread (&Worker::run, this);", None),
    ("pages/browser/SampleBrowserPreview.cpp", "    auto s = std::make_unique<juce::AudioFormatReaderSource> (r, true);", None),
    # An allowed file is allowed its one form only.
    ("pages/browser/SampleBrowserPreview.cpp", "    reader->read (&buffer, 0, n, 0, true, true);", "->read (&"),
]


class CheckAudioReads(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.src = pathlib.Path(self.folder.name) / "src"
        self.src.mkdir()

    def tearDown(self):
        self.folder.cleanup()

    def plant(self, relative, text):
        path = self.src / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)

    def test_each_form(self):
        for relative, line, expected in CASES:
            with self.subTest(file=relative, line=line):
                self.plant(relative, f"// planted\n{line}\n")
                found = check_audio_reads.violations(self.src)
                self.assertEqual(found, [] if expected is None else [(relative, 2, expected)])
                (self.src / relative).unlink()

    def test_a_read_after_a_block_comment_still_counts(self):
        self.plant("pages/Page.cpp", "/* a comment\n   over lines */ reader->read (&b, 0, 1, 0, true, true);\n")
        self.assertEqual(check_audio_reads.violations(self.src), [("pages/Page.cpp", 2, "->read (&")])

    def test_the_command_fails_with_a_planted_read_and_passes_without(self):
        self.plant("pages/Page.cpp", "int page();\n")
        quiet = io.StringIO()
        with contextlib.redirect_stdout(quiet):
            self.assertEqual(check_audio_reads.main(["", str(self.src)]), 0)
        self.plant("editor/View.cpp", "void f() { reader->read (&buffer, 0, 10, 0, true, true); }\n")
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed), contextlib.redirect_stderr(io.StringIO()):
            self.assertEqual(check_audio_reads.main(["", str(self.src)]), 1)
        self.assertIn("src/editor/View.cpp:1: reads audio directly (->read (&)", printed.getvalue())

    def test_the_project_tree_passes(self):
        project = pathlib.Path(__file__).resolve().parent.parent / "src"
        self.assertEqual(check_audio_reads.violations(project), [])


if __name__ == "__main__":
    unittest.main()
