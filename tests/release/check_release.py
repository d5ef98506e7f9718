#!/usr/bin/python3
"""The release archive as a script author on Windows meets it: unpacked into a
fresh folder, nothing of the build tree on the path, the test bench in
duvexhost/ runs an example, --check and --trace there.

usage: check_release.py ARCHIVE WINE_RUN
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import pefile

ARCHIVE = WINE_RUN = None

EXPECTED_ENTRIES = {
    "Duvex.lmd", "Duvex.chm", "README-scripts.txt",
    "examples/fs_redirection.lua", "examples/registry_views.lua",
    "editor/Duvex.d.lua", "editor/duvex.luacheckrc",
    "duvexhost/duvexhost.exe", "duvexhost/lua5.1.dll", "duvexhost/Duvex.lmd",
    "duvexhost/Lua-COPYRIGHT.txt",
}

# A script with one mistake --check reports, on line 2.
MISTAKE = 'local key = "Software\\\\DuvexReleaseCheck"\nDuvex.RegistryDoesKeyExist(nil, key, Duvex.KEY64)\n'


class UnpackedRelease(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="duvex-release-")
        subprocess.run(["cmake", "-E", "tar", "xf", ARCHIVE], cwd=cls.folder, check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def host(self, *arguments, stdin=None):
        """duvexhost.exe of the archive, started in the unpacked folder."""
        env = {k: v for k, v in os.environ.items() if k not in ("WINEPATH", "PATH")}
        env["PATH"] = "/usr/bin:/bin"
        return subprocess.run([WINE_RUN, self.path("duvexhost", "duvexhost.exe"), *arguments],
                              cwd=self.folder, env=env, input=stdin, capture_output=True,
                              text=True, timeout=120)

    def test_holds_exactly_the_release_files(self):
        found = set()
        for top, _, files in os.walk(self.folder):
            for name in files:
                found.add(os.path.relpath(os.path.join(top, name), self.folder).replace(os.sep, "/"))
        self.assertEqual(found, EXPECTED_ENTRIES)

    def test_the_bench_carries_the_plugin_to_install(self):
        with open(self.path("Duvex.lmd"), "rb") as installed, \
             open(self.path("duvexhost", "Duvex.lmd"), "rb") as bench:
            self.assertEqual(installed.read(), bench.read())

    def test_the_host_runs_as_invoker(self):
        image = pefile.PE(self.path("duvexhost", "duvexhost.exe"))
        manifests = [entry for entry in image.DIRECTORY_ENTRY_RESOURCE.entries
                     if entry.id == pefile.RESOURCE_TYPE["RT_MANIFEST"]]
        self.assertEqual(len(manifests), 1, "one manifest resource")
        resource = manifests[0].directory.entries[0]
        self.assertEqual(resource.id, 1, "the manifest a program's loader reads")
        data = resource.directory.entries[0].data.struct
        text = image.get_data(data.OffsetToData, data.Size).decode("utf-8")
        self.assertIn('level="asInvoker"', text)

    def test_an_example_runs(self):
        run = self.host(self.path("examples", "fs_redirection.lua"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertRegex(run.stdout, r"RevertFsRedirection\(\) +result 0, last error 0")

    def test_check_reports_a_mistake_with_its_line(self):
        script = self.path("mistake.lua")
        with open(script, "w") as file:
            file.write(MISTAKE)
        try:
            run = self.host("--check", script)
        finally:
            os.remove(script)
        self.assertEqual(run.returncode, 3, run.stderr)
        self.assertRegex(run.stderr, r"mistake\.lua:2: RegistryDoesKeyExist: MainKey is nil")

    def test_trace_names_the_key_and_its_view(self):
        run = self.host("--trace", "-e",
                        'Duvex.RegistryDoesKeyExist(HKEY_LOCAL_MACHINE, "Software", Duvex.KEY64)')
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertRegex(run.stderr, r"RegistryDoesKeyExist.*HKEY_LOCAL_MACHINE\\Software \[64-bit view\]")

    def test_the_prompt_names_the_plugin_version(self):
        run = self.host(stdin="")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("Duvex 1.0.8.0", run.stdout + run.stderr)


if __name__ == "__main__":
    ARCHIVE, WINE_RUN = (os.path.abspath(argument) for argument in sys.argv[1:3])
    unittest.main(argv=sys.argv[:1], verbosity=2)
