#!/usr/bin/env python3
"""The documents' tools (help/build-chm, help/finish-chm, help/check-chm,
docs/insert-examples, docs/editor-files) answer --help, refuse a command line
they do not take with a message that says why, and stop on a failure with a
message that names what failed and the log that keeps the failing tool's
output, leaving no temporary folder behind.

usage: tool_failures_test.py SOURCE_DIR HELP_FILE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = None
HELP_FILE = None

# (tool, what its --help must show, the arguments of a usage error, what its message says)
COMMAND_LINES = [
    ("help/build-chm", "usage: build-chm OUTDIR", [], "expected one argument"),
    ("help/finish-chm", "finish-chm CHM IVB STRINGS PREFIX", ["a.chm"], "expected 4 arguments"),
    ("help/check-chm", "usage: check-chm CHM", [], "expected one argument"),
    ("docs/insert-examples", "insert-examples --html EXAMPLES SOURCE OUTPUT", ["--pdf", "a", "b", "c"],
     "unknown mode '--pdf'"),
    ("docs/editor-files", "editor-files CATALOGUE TYPES OUTPUT_DIR", ["catalogue.xml"],
     "expected 3 arguments"),
]

FAILING_CHMLS = "#!/bin/sh\necho 'chmls: the stand-in fails' >&2\nexit 1\n"


def run(tool, *arguments, env=None):
    return subprocess.run([os.path.join(SOURCE_DIR, tool), *arguments], capture_output=True,
                          text=True, env=env, check=False)


class ToolFailures(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="duvex-tool-failures.")
        self.addCleanup(shutil.rmtree, self.folder)

    def folder_with(self, name):
        path = os.path.join(self.folder, name)
        os.mkdir(path)
        return path

    def test_each_tool_answers_help_and_says_what_is_wrong_with_its_command_line(self):
        for tool, usage, arguments, message in COMMAND_LINES:
            with self.subTest(tool=tool):
                for option in ("--help", "-h"):
                    helped = run(tool, option)
                    self.assertEqual(helped.returncode, 0, helped.stderr)
                    self.assertIn(usage, helped.stdout)
                refused = run(tool, *arguments)
                self.assertEqual(refused.returncode, 2, refused.stderr)
                self.assertIn(message, refused.stderr)

    def test_build_chm_names_the_failing_chmls_keeps_its_output_and_removes_its_stage(self):
        stand_ins, temporary = self.folder_with("bin"), self.folder_with("tmp")
        output = self.folder_with("out")
        with open(os.path.join(stand_ins, "chmls"), "w") as script:
            script.write(FAILING_CHMLS)
        os.chmod(os.path.join(stand_ins, "chmls"), 0o755)
        env = dict(os.environ, PATH=stand_ins + os.pathsep + os.environ["PATH"],
                   TMPDIR=temporary)
        failed = run("help/build-chm", output, env=env)
        log = os.path.join(output, "build-chm.log")
        self.assertEqual(failed.returncode, 1, failed.stderr)
        self.assertIn(f"build-chm: chmls could not extract /#IVB from the compiled help file "
                      f"(log: {log})", failed.stderr)
        with open(log) as kept:
            self.assertIn("chmls: the stand-in fails", kept.read())
        self.assertFalse(os.path.exists(os.path.join(output, "Duvex.chm")))
        self.assertEqual(os.listdir(temporary), [], "the staged sources are left behind")

    def test_finish_chm_names_a_missing_directory_entry(self):
        damaged = os.path.join(self.folder, "damaged.chm")
        with open(HELP_FILE, "rb") as source:
            # Same length, so the directory chunk keeps its layout.
            data = source.read().replace(b"/#IVB", b"/#IVX", 1)
        with open(damaged, "wb") as target:
            target.write(data)
        empty = os.path.join(self.folder, "empty.bin")
        open(empty, "wb").close()
        failed = run("help/finish-chm", damaged, empty, empty, "/tmp/")
        self.assertEqual(failed.returncode, 1)
        self.assertIn("the directory has no entry /#IVB", failed.stderr)
        with open(damaged, "rb") as kept:
            self.assertEqual(kept.read(), data, "a file it cannot finish stays as it was")

    def test_check_chm_names_its_log_and_removes_its_work_folder(self):
        temporary = self.folder_with("tmp")
        not_help = os.path.join(self.folder, "not-help.chm")
        with open(not_help, "wb") as target:
            target.write(b"not a help file")
        failed = run("help/check-chm", not_help, env=dict(os.environ, TMPDIR=temporary))
        self.assertEqual(failed.returncode, 1)
        self.assertIn(f"has no context map (chmls: {not_help}.check-chm.log)", failed.stderr)
        self.assertTrue(os.path.isfile(not_help + ".check-chm.log"))
        self.assertEqual(os.listdir(temporary), [], "the work folder is left behind")

    def test_editor_files_names_what_its_sources_lack(self):
        types = os.path.join(self.folder, "types.json")
        with open(types, "w") as target:
            target.write("{}")
        failed = run("docs/editor-files", os.path.join(SOURCE_DIR, "resources/catalogue.xml"),
                     types, self.folder_with("out"))
        self.assertEqual(failed.returncode, 1)
        self.assertIn("editor-files: types.json or catalogue.xml lacks the entry 'results'",
                      failed.stderr)
        self.assertNotIn("Traceback", failed.stderr)

    def test_insert_examples_names_a_missing_example(self):
        page = os.path.join(self.folder, "page.htm")
        with open(page, "w") as target:
            target.write("{{example no_such_example}}\n")
        failed = run("docs/insert-examples", "--html", self.folder, page, page)
        self.assertEqual(failed.returncode, 1)
        self.assertIn("insert-examples: no example file", failed.stderr)
        self.assertIn("no_such_example.lua", failed.stderr)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().rsplit("\n", 1)[-1])
    SOURCE_DIR, HELP_FILE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
