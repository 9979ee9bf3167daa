#!/usr/bin/env python3
"""The layer check on a planted src/ tree: each include form it must read, and the folders it must know.

    python3 scripts/test_check_layers.py
"""

import contextlib
import io
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_layers  # noqa: E402

# Files every planted tree has, so that file-relative and src-relative forms both find something.
TREE = [
    "core/Log.h",
    "core/root/RootComponent.h",
    "core/platform/Paths.h",
    "analysis/Onsets.h",
    "audio/Engine.h",
    "separation/Stems.h",
    "sequencer/Grid.h",
    "patterns/Library.h",
    "variation/Engines.h",
    "editor/View.h",
    "editor/panel/Panel.h",
    "pages/Page.h",
    "app/Main.h",
    "plugin/Processor.h",
]

# (including file, include line, what the check reports: None for an allowed include)
CASES = [
    ("audio/Engine.cpp", '#include "core/Log.h"', None),
    ("audio/Engine.cpp", '#include "Engine.h"', None),
    ("audio/Engine.cpp", "#include <vector>", None),
    ("audio/Engine.cpp", "#include <juce_core/juce_core.h>", None),
    ("pages/Page.cpp", '#include "../audio/Engine.h"', None),
    ("editor/panel/Panel.cpp", '#include "../View.h"', None),
    ("patterns/Library.cpp", '#include "sequencer/Grid.h"', None),
    ("plugin/Processor.cpp", '#include "app/Main.h"', None),
    ("core/root/RootComponent.cpp", '#include "pages/Page.h"', None),
    ("analysis/Onsets.cpp", '#include "audio/Engine.h"', "analysis/ includes audio/Engine.h"),
    ("analysis/Onsets.cpp", "#include <audio/Engine.h>", "analysis/ includes audio/Engine.h"),
    ("analysis/Onsets.cpp", '#include "../audio/Engine.h"', "analysis/ includes ../audio/Engine.h (audio/Engine.h)"),
    ("analysis/Onsets.cpp", '#  include "core/../pages/Page.h"', "analysis/ includes core/../pages/Page.h (pages/Page.h)"),
    ("core/Log.cpp", '#include "root/RootComponent.h"', "core/ includes root/RootComponent.h (core/root/RootComponent.h)"),
    ("core/platform/Paths.cpp", '#include "../root/RootComponent.h"',
     "core/ includes ../root/RootComponent.h (core/root/RootComponent.h)"),
    ("core/Log.cpp", '#include "root/Missing.h"', "core/ includes root/Missing.h (core/root/Missing.h)"),
    ("editor/View.cpp", '#include "../../src/pages/Page.h"', "editor/ includes ../../src/pages/Page.h (pages/Page.h)"),
    ("editor/panel/Panel.cpp", '#include "../../../src/pages/Page.h"',
     "editor/ includes ../../../src/pages/Page.h (pages/Page.h)"),
    ("editor/View.cpp", '#include "../../src/core/Log.h"', None),
    ("editor/View.cpp", '#include "../../other/pages/Page.h"', None),  # outside src/: not a layer
    ("sequencer/Grid.cpp", '#include "patterns/Library.h"', "sequencer/ includes patterns/Library.h"),
    ("app/Main.cpp", '#include "plugin/Processor.h"', "app/ includes plugin/Processor.h"),
    ("pages/Page.cpp", '#include "core/root/RootComponent.h"', "pages/ includes core/root/RootComponent.h"),
]


def plant(src, files):
    for relative, text in files.items():
        path = src / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


class CheckLayers(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.src = pathlib.Path(self.folder.name) / "src"
        plant(self.src, {relative: "#pragma once\n" for relative in TREE})

    def tearDown(self):
        self.folder.cleanup()

    def found(self):
        return list(check_layers.violations(self.src))

    def test_each_include_form(self):
        for including, line, expected in CASES:
            with self.subTest(including=including, line=line):
                plant(self.src, {including: f"// planted\n{line}\n"})
                found = self.found()
                self.assertEqual(found, [] if expected is None else [f"src/{including}:2: {expected}"])
                (self.src / including).unlink()

    def test_a_folder_or_file_outside_the_table_fails(self):
        self.assertEqual(self.found(), [])
        plant(self.src, {"midi/Ports.h": "#pragma once\n", "Loose.cpp": "\n"})
        self.assertEqual(self.found(), [
            "src/Loose.cpp: a source file outside every layer",
            "src/midi/: a folder of src/ missing from the layer table (scripts/check_layers.py)",
        ])

    def test_the_command_fails_with_a_fault_and_passes_without(self):
        self.assertEqual(check_layers.main([str(self.src)]), 0)
        plant(self.src, {"core/Log.cpp": '#include "../pages/Page.h"\n'})
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed), contextlib.redirect_stderr(io.StringIO()):
            self.assertEqual(check_layers.main([str(self.src)]), 1)
        self.assertEqual(printed.getvalue(), "src/core/Log.cpp:1: core/ includes ../pages/Page.h (pages/Page.h)\n")


if __name__ == "__main__":
    unittest.main()
