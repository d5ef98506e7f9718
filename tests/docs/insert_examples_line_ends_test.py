#!/usr/bin/env python3
"""docs/insert-examples --text on a read-me source and examples whose line
ends are those of a Linux checkout (LF), a Windows one (CR LF) or an old Mac
file (CR): the read-me it writes ends every line in CR LF, with no line added
or lost.

usage: insert_examples_line_ends_test.py INSERT_EXAMPLES
"""
import os
import subprocess
import sys
import tempfile
import unittest

INSERT_EXAMPLES = None

EXAMPLE_LINES = ["-- checks before", "-- example:begin", "local x = 1", "", "print(x)",
                 "-- example:end", "-- checks after"]
WITH_EXAMPLE = (["Read-me {{version}}", "", "{{example shown}}", "", "The end."],
                b"Read-me 9.9.9\r\n\r\n  local x = 1\r\n\r\n  print(x)\r\n\r\nThe end.\r\n")
WITHOUT_EXAMPLE = (["Read-me {{version}}", "", "The end."], b"Read-me 9.9.9\r\n\r\nThe end.\r\n")

# (case, source lines and the read-me they give, line end of the source, of the example)
CASES = [
    ("LF", WITH_EXAMPLE, "\n", "\n"),
    ("CR LF example", WITH_EXAMPLE, "\n", "\r\n"),
    ("CR example", WITH_EXAMPLE, "\n", "\r"),
    ("CR LF source and example", WITH_EXAMPLE, "\r\n", "\r\n"),
    ("CR source and example", WITH_EXAMPLE, "\r", "\r"),
    ("CR LF source without examples", WITHOUT_EXAMPLE, "\r\n", "\n"),
    ("CR source without examples", WITHOUT_EXAMPLE, "\r", "\n"),
]


def write(path, lines, line_end):
    with open(path, "wb") as file:
        file.write(line_end.join(lines + [""]).encode("latin-1"))


class ReadmeLineEnds(unittest.TestCase):
    def test_every_line_ends_in_cr_lf_whatever_the_sources_end_theirs_in(self):
        for name, (source_lines, expected), source_end, example_end in CASES:
            with self.subTest(case=name), tempfile.TemporaryDirectory() as folder:
                write(os.path.join(folder, "shown.lua"), EXAMPLE_LINES, example_end)
                write(os.path.join(folder, "source.txt"), source_lines, source_end)
                output = os.path.join(folder, "README.txt")
                run = subprocess.run([INSERT_EXAMPLES, "--text", "--version", "9.9.9", folder,
                                      os.path.join(folder, "source.txt"), output],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, 0, run.stderr)
                with open(output, "rb") as file:
                    self.assertEqual(file.read(), expected)


if __name__ == "__main__":
    INSERT_EXAMPLES = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
