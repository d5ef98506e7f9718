#!/usr/bin/python3
"""Every script in scripts/ as a user first meets it: --help prints what it
does, beginning with its usage line, and arguments it does not take stop it
with a message that names the argument, before it does anything.

usage: check_script_usage.py SCRIPTS
"""
import os
import subprocess
import sys
import unittest

SCRIPTS = None

# Each script, its usage line, and arguments it refuses with the message
# that must name what is wrong.
CASES = [
    ("setup", "scripts/setup", ["--frobnicate"], "setup: --frobnicate: takes no arguments"),
    ("build", "scripts/build", ["fast"], "build: fast: takes no arguments"),
    ("release", "scripts/release [--sign KEY [--timestamp URL]]", ["--timestamp", "http://x/"],
     "release: --timestamp: options other than --sign are for signing, which needs --sign"),
    ("sign-release", "usage: sign-release KEY [--timestamp URL] STAGING ARCHIVE",
     ["--sign-pkcs12"], "sign-release: error: argument --sign-pkcs12: expected one argument"),
    ("pack-release", "pack-release STAGING ARCHIVE", ["only-one"],
     "usage: pack-release STAGING ARCHIVE"),
    ("wine-run", "scripts/wine-run PROGRAM [ARGUMENT...] | --start", [],
     "wine-run: no program to run"),
    ("wine-stop", "scripts/wine-stop", ["now"], "wine-stop: now: takes no arguments"),
    ("bench", "scripts/bench [CALLS]", ["--rounds"], "bench: --rounds: unknown option"),
    ("bench", "scripts/bench [CALLS]", ["100", "7"], "bench: 7: only one argument, CALLS"),
    ("bench", "scripts/bench [CALLS]", ["ten"],
     "bench: ten: CALLS must be a whole number from 1 to 999999999"),
    ("bench", "scripts/bench [CALLS]", ["--snapshots", "100"],
     "bench: 100: --snapshots takes no argument"),
]


def run(script, *arguments):
    return subprocess.run([os.path.join(SCRIPTS, script), *arguments], capture_output=True,
                          text=True, timeout=60, stdin=subprocess.DEVNULL)


class Usage(unittest.TestCase):
    def test_every_script_is_in_the_table(self):
        self.assertEqual(sorted(os.listdir(SCRIPTS)), sorted({case[0] for case in CASES}))

    def test_help(self):
        for script, usage, _, _ in CASES:
            with self.subTest(script):
                done = run(script, "--help")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout.splitlines()[0], usage)
                self.assertGreater(len(done.stdout.splitlines()), 2, "says what it does")

    def test_refused_arguments(self):
        for script, _, arguments, message in CASES:
            with self.subTest(script=script, arguments=arguments):
                done = run(script, *arguments)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(message, done.stderr)
                self.assertEqual(done.stdout, "")


if __name__ == "__main__":
    SCRIPTS = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
