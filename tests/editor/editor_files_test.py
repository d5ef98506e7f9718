#!/usr/bin/python3
"""docs/editor-files on the real sources and on altered copies of them.

usage: editor_files_test.py GENERATOR CATALOGUE TYPES BUILT_EDITOR_DIR
"""
import html
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

GENERATOR = CATALOGUE = TYPES = BUILT = None
FILES = ("Duvex.d.lua", "duvex.luacheckrc")


def read(path, mode="r"):
    with open(path, mode) as file:
        return file.read()


def help_summary(action):
    """The text of the summary paragraph of help/ACTION.htm, in one line."""
    page = read(os.path.join(os.path.dirname(GENERATOR), "..", "help", action + ".htm"))
    summary = re.search(r'<p class="summary">(.*?)</p>', page, re.S).group(1)
    return " ".join(html.unescape(re.sub(r"<[^>]+>", "", summary)).split())


class EditorFiles(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="duvex-editor-")
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def generate(self, catalogue=None, types=None, output="out"):
        return subprocess.run([GENERATOR, catalogue or CATALOGUE, types or TYPES, self.path(output)],
                              capture_output=True, text=True)

    def altered_types(self, change):
        types = json.loads(read(TYPES))
        change(types)
        with open(self.path("types.json"), "w") as file:
            json.dump(types, file)
        return self.path("types.json")

    def assert_stops(self, run, *named):
        self.assertEqual(run.returncode, 1, run.stderr)
        for text in named:
            self.assertIn(text, run.stderr)
        self.assertFalse(os.path.exists(self.path("out")), "nothing is written")

    def test_the_same_sources_give_the_same_bytes_as_the_build(self):
        for output in ("first", "second"):
            self.assertEqual(self.generate(output=output).returncode, 0)
        for name in FILES:
            built = read(os.path.join(BUILT, name), "rb")
            self.assertEqual(read(self.path(os.path.join("first", name)), "rb"), built, name)
            self.assertEqual(read(self.path(os.path.join("second", name)), "rb"), built, name)

    def test_each_actions_description_is_its_help_pages_summary(self):
        definitions = read(os.path.join(BUILT, "Duvex.d.lua"))
        described = re.findall(r"^---(.*)\n(?:---@.*\n)*function Duvex\.(\w+)\(", definitions, re.M)
        self.assertTrue(described, "no action in the definitions")
        for description, action in described:
            with self.subTest(action=action):
                self.assertEqual(description, help_summary(action))

    def test_an_action_only_the_catalogue_has_stops_it(self):
        types = self.altered_types(lambda t: t["results"].pop("RegistryGetAccess"))
        self.assert_stops(self.generate(types=types), "Duvex.RegistryGetAccess", "catalogue")

    def test_an_action_only_the_types_file_has_stops_it(self):
        types = self.altered_types(lambda t: t["results"].update(RegistryRenameKey={"meaning": "0"}))
        self.assert_stops(self.generate(types=types), "Duvex.RegistryRenameKey", "types.json but is not in the catalogue")

    def test_a_type_for_an_argument_no_action_has_stops_it(self):
        types = self.altered_types(lambda t: t["argument_types"].update(Options="number"))
        self.assert_stops(self.generate(types=types), "Options")

    def test_an_argument_added_to_the_catalogue_reaches_both_files(self):
        catalogue = read(CATALOGUE, "rb").decode("ascii")
        create = catalogue.index("<Name>Duvex.RegistryCreateKey</Name>")
        view = catalogue.index("<Arg>\r\n            <Name>RegistryView</Name>", create)
        argument = ("<Arg>\r\n            <Name>Options</Name>\r\n"
                    "            <Description>How to create it.</Description>\r\n"
                    "            <Type>boolean</Type>\r\n         </Arg>\r\n         ")
        with open(self.path("catalogue.xml"), "w", newline="") as file:
            file.write(catalogue[:view] + argument + catalogue[view:])
        self.assertEqual(self.generate(catalogue=self.path("catalogue.xml")).returncode, 0)
        definitions = read(self.path("out/Duvex.d.lua"))
        self.assertIn("---@param SubKey string The sub key to create.\n"
                      "---@param Options boolean How to create it.\n"
                      "---@param RegistryView RegistryView", definitions)
        self.assertIn("function Duvex.RegistryCreateKey(MainKey, SubKey, Options, RegistryView) end",
                      definitions)
        self.assertIn("RegistryCreateKey = {},  -- (MainKey, SubKey, Options, RegistryView)",
                      read(self.path("out/duvex.luacheckrc")))


if __name__ == "__main__":
    GENERATOR, CATALOGUE, TYPES, BUILT = sys.argv[1:5]
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
