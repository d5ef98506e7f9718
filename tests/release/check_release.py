#!/usr/bin/python3
"""The release archive as a script author on Windows meets it: unpacked into a
fresh folder, nothing of the build tree on the path, the test bench in
duvexhost/ runs an example, --check and --trace there. Also what the archive
is made of: its entries' fixed attributes, its checksums, the binaries'
version resources and the changelog's version, read back independently.

usage: check_release.py ARCHIVE WINE_RUN SOURCE_DIR LUA_SOURCE_DIR
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

import pefile

ARCHIVE = WINE_RUN = SOURCE_DIR = LUA_SOURCE_DIR = None

EXPECTED_ENTRIES = {
    "Duvex.lmd", "Duvex.chm", "README-scripts.txt",
    "LICENSE", "RUNTIME-NOTICES.txt", "CHANGELOG.md", "SHA256SUMS",
    "examples/fs_redirection.lua", "examples/registry_views.lua",
    "editor/Duvex.d.lua", "editor/duvex.luacheckrc",
    "duvexhost/duvexhost.exe", "duvexhost/lua5.1.dll", "duvexhost/Duvex.lmd",
    "duvexhost/Lua-COPYRIGHT.txt", "duvexhost/duvex-selftest.lua",
}
REGULAR_FILE_0644 = 0o100644
# 1980-01-01 00:00, the earliest time a zip entry can hold.
EARLIEST_ZIP_TIME = (1980, 1, 1, 0, 0, 0)
# The compiled help file's header field with its compile time, and the code
# of the #SYSTEM record that holds it again.
CHM_HEADER_TIME = 0x10
CHM_SYSTEM_TIME_CODE = 10


def project_version():
    """x.y.z of project(Duvex VERSION x.y.z) in the top CMakeLists.txt."""
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as top:
        return re.search(r"project\(Duvex VERSION (\d+\.\d+\.\d+)", top.read()).group(1)


def lua_define(name):
    """The string of #define NAME "..." in Lua's lua.h."""
    with open(os.path.join(LUA_SOURCE_DIR, "lua.h"), encoding="latin-1") as header:
        return re.search(r'#define\s+%s\s+"([^"]*)"' % name, header.read()).group(1)


def lua_license_text():
    """The permission text of the licence comment at the end of lua.h, from
    "Permission is hereby granted" to its last sentence, its words joined by
    single spaces."""
    with open(os.path.join(LUA_SOURCE_DIR, "lua.h"), encoding="latin-1") as header:
        text = header.read()
    comment = text[text.rindex("Permission is hereby granted"):]
    comment = comment[:comment.index("*/")]
    return " ".join(comment.replace("*", " ").split())


def chm_system_records(path):
    """The records of the help file's #SYSTEM file, as chmls (fp-utils)
    extracts it: a list of (code, data). #SYSTEM is a 32-bit version, then
    records of a 16-bit code, a 16-bit length and that many bytes."""
    with tempfile.TemporaryDirectory() as folder:
        extracted = os.path.join(folder, "system")
        run = subprocess.run(["chmls", "extract", path, "/#SYSTEM", extracted],
                             capture_output=True, text=True)
        if run.returncode != 0 or not os.path.isfile(extracted):
            raise AssertionError("chmls could not extract #SYSTEM:\n" + run.stdout + run.stderr)
        with open(extracted, "rb") as file:
            system = file.read()
    records, pos = [], 4
    while pos + 4 <= len(system):
        code, length = struct.unpack_from("<HH", system, pos)
        records.append((code, system[pos + 4:pos + 4 + length]))
        pos += 4 + length
    return records


def version_strings(path):
    """The fixed file and product versions ("a.b.c.d") and the first string
    table of a PE file's version resource."""
    image = pefile.PE(path)
    fixed = image.VS_FIXEDFILEINFO[0]
    def dotted(high, low):
        return "%d.%d.%d.%d" % (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)
    table = next(info.StringTable[0] for info in image.FileInfo[0] if hasattr(info, "StringTable"))
    strings = {key.decode(): value.decode() for key, value in table.entries.items()}
    return (dotted(fixed.FileVersionMS, fixed.FileVersionLS),
            dotted(fixed.ProductVersionMS, fixed.ProductVersionLS), strings)


class ArchiveMaking(unittest.TestCase):
    """The archive as the packer must write it, whoever packs it where."""

    def test_every_entry_carries_the_fixed_attributes(self):
        with zipfile.ZipFile(ARCHIVE) as archive:
            entries = archive.infolist()
        names = [entry.filename for entry in entries]
        self.assertEqual(names, sorted(names), "entries in sorted order")
        for entry in entries:
            with self.subTest(entry=entry.filename):
                self.assertEqual(entry.date_time, EARLIEST_ZIP_TIME, "the fixed time")
                self.assertFalse(entry.is_dir(), "no directory entries")
                self.assertEqual(entry.external_attr >> 16, REGULAR_FILE_0644)
                self.assertEqual(entry.extra, b"", "no extra fields (times, owner)")

    def test_the_archive_checksum_names_the_bare_archive(self):
        folder, name = os.path.split(ARCHIVE)
        with open(ARCHIVE + ".sha256", encoding="utf-8") as sums:
            self.assertRegex(sums.read(), r"^[0-9a-f]{64}  %s\n$" % re.escape(name))
        run = subprocess.run(["sha256sum", "-c", "--strict", name + ".sha256"], cwd=folder,
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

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

    def test_the_checksums_cover_every_other_file(self):
        with open(self.path("SHA256SUMS"), encoding="utf-8") as sums:
            listed = [line.split("  ", 1)[1] for line in sums.read().splitlines()]
        self.assertEqual(listed, sorted(EXPECTED_ENTRIES - {"SHA256SUMS"}))
        run = subprocess.run(["sha256sum", "-c", "--strict", "SHA256SUMS"], cwd=self.folder,
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

    def test_the_self_test_runs_from_the_unpacked_folder(self):
        run = self.host("--self-test")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertTrue(run.stdout.startswith("duvex-selftest 1\n"), run.stdout)
        self.assertNotRegex(run.stdout, r"(?m)^\S+ FAIL ")
        self.assertRegex(run.stdout, r"(?m)^module\.help ok ITSF$")
        with open(self.path("duvexhost", "duvex-selftest.lua"), "rb") as shipped, \
             open(os.path.join(SOURCE_DIR, "host", "duvex-selftest.lua"), "rb") as source:
            self.assertEqual(shipped.read(), source.read())

    def test_the_host_carries_the_project_version(self):
        version = project_version() + ".0"
        file_version, product_version, strings = version_strings(
            self.path("duvexhost", "duvexhost.exe"))
        self.assertEqual((file_version, product_version), (version, version))
        text = version.replace(".", ", ")
        self.assertEqual((strings["FileVersion"], strings["ProductVersion"]), (text, text))

    def test_lua_carries_the_version_and_copyright_of_its_source(self):
        release = lua_define("LUA_RELEASE")  # "Lua 5.1.5"
        numbers = release.split()[-1]
        file_version, product_version, strings = version_strings(
            self.path("duvexhost", "lua5.1.dll"))
        self.assertEqual((file_version, product_version), (numbers + ".0", numbers + ".0"))
        self.assertEqual((strings["FileVersion"], strings["ProductVersion"]), (numbers, numbers))
        self.assertEqual(strings["LegalCopyright"], lua_define("LUA_COPYRIGHT"))

    def test_the_changelog_begins_with_the_project_version(self):
        with open(self.path("CHANGELOG.md"), encoding="utf-8") as changelog:
            heading = re.search(r"^## (.+)$", changelog.read(), re.M).group(1)
        self.assertEqual(heading, project_version())

    def test_the_lua_notice_is_luas_copyright_notice(self):
        with open(self.path("duvexhost", "Lua-COPYRIGHT.txt"), "rb") as shipped, \
             open(os.path.join(LUA_SOURCE_DIR, "..", "COPYRIGHT"), "rb") as source:
            notice = shipped.read()
            self.assertEqual(notice, source.read(), "the source's COPYRIGHT file")
        words = " ".join(notice.decode("latin-1").split())
        self.assertIn(lua_define("LUA_COPYRIGHT"), words)
        self.assertIn(lua_license_text(), words, "the licence of lua.h")

    def test_the_help_file_carries_no_compile_time(self):
        path = self.path("Duvex.chm")
        with open(path, "rb") as chm:
            header = chm.read(CHM_HEADER_TIME + 4)
        self.assertEqual(header[:4], b"ITSF")
        self.assertEqual(struct.unpack_from("<I", header, CHM_HEADER_TIME)[0], 0, "the header's time")
        times = [data for code, data in chm_system_records(path) if code == CHM_SYSTEM_TIME_CODE]
        self.assertEqual(len(times), 1, "one #SYSTEM time record")
        self.assertEqual(len(times[0]), 4)
        self.assertEqual(struct.unpack("<I", times[0])[0], 0, "#SYSTEM record 10")

    def test_the_terms_are_the_repository_files(self):
        for name in ("LICENSE", "RUNTIME-NOTICES.txt", "CHANGELOG.md"):
            with self.subTest(file=name), open(self.path(name), "rb") as shipped, \
                 open(os.path.join(SOURCE_DIR, name), "rb") as tracked:
                self.assertEqual(shipped.read(), tracked.read())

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
    ARCHIVE, WINE_RUN, SOURCE_DIR, LUA_SOURCE_DIR = (
        os.path.abspath(argument) for argument in sys.argv[1:5])
    unittest.main(argv=sys.argv[:1], verbosity=2)
