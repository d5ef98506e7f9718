#!/usr/bin/env python3
"""The self-test's expectations are the data file of Windows facts: the
tables kDifferences and kWindowsRows of the probe chunk (which runs alone in
a host's Lua state, so it cannot read the file) equal the file's
selftest_differences and selftest_windows, row for row. A failure names the
Windows or the difference and the fact that differ.

usage: selftest_expectations_test.py FACTS CHUNK
"""
import json
import re
import sys
import unittest

FACTS = CHUNK = None

# The tokens of a Lua table constructor as the chunk writes its tables:
# comments, double-quoted strings, numbers, names and punctuation.
TOKEN = re.compile(r"""\s+|--[^\n]*|"((?:[^"\\\n]|\\.)*)"|(\d+(?:\.\d+)?)|([A-Za-z_]\w*)|(\.\.|[{}\[\]=,;])""")
ESCAPES = {"n": "\n", "t": "\t", "\\": "\\", '"': '"', "'": "'"}


def tokens(text, start):
    """The tokens of `text` from `start` to the end of the first balanced table."""
    position, depth = start, 0
    while True:
        match = TOKEN.match(text, position)
        if match is None:
            raise ValueError(f"cannot read the chunk at {text[position:position + 30]!r}")
        position = match.end()
        string, number, name, mark = match.groups()
        if string is not None:
            yield "string", re.sub(r"\\(.)", lambda m: ESCAPES[m.group(1)], string)
        elif number is not None:
            yield "value", float(number) if "." in number else int(number)
        elif name is not None:
            yield ("value", {"true": True, "false": False}[name]) if name in ("true", "false") \
                else ("name", name)
        elif mark is not None:
            depth += {"{": 1, "}": -1}.get(mark, 0)
            yield "mark", mark
            if depth == 0:
                return


class Reader:
    """A reader of one Lua table constructor: a dictionary when its fields
    are keyed, a list when they are positional."""

    def __init__(self, stream):
        self.stream = list(stream)
        self.at = 0

    def take(self, kind=None, text=None):
        token = self.stream[self.at]
        if (kind and token[0] != kind) or (text and token[1] != text):
            raise ValueError(f"expected {text or kind}, found {token[1]!r}")
        self.at += 1
        return token[1]

    def peek(self, offset=0):
        return self.stream[self.at + offset] if self.at + offset < len(self.stream) else (None, None)

    def value(self):
        kind, text = self.peek()
        if kind == "mark" and text == "{":
            return self.table()
        if kind == "string":
            parts = [self.take()]
            while self.peek() == ("mark", ".."):
                self.take()
                parts.append(self.take("string"))
            return "".join(parts)
        return self.take("value")

    def table(self):
        self.take("mark", "{")
        keyed, positional = {}, []
        while self.peek() != ("mark", "}"):
            if self.peek() == ("mark", "["):
                self.take()
                key = self.value()
                self.take("mark", "]")
                self.take("mark", "=")
                keyed[key] = self.value()
            elif self.peek()[0] == "name" and self.peek(1) == ("mark", "="):
                key = self.take()
                self.take()
                keyed[key] = self.value()
            else:
                positional.append(self.value())
            if self.peek()[0] == "mark" and self.peek()[1] in ",;":
                self.take()
        self.take("mark", "}")
        if keyed and positional:
            raise ValueError("a table both keyed and positional")
        return keyed if keyed else positional


def chunk_table(source, name):
    """The value of the chunk's `local NAME = {...}`."""
    match = re.search(rf"^local {name} = (?=\{{)", source, re.M)
    if match is None:
        raise ValueError(f"the chunk has no table {name}")
    return Reader(tokens(source, match.end())).table()


class SelftestExpectations(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(FACTS, encoding="utf-8") as file:
            facts = json.load(file)
        cls.differences = facts["selftest_differences"]
        cls.windows = facts["selftest_windows"]
        with open(CHUNK, encoding="utf-8") as file:
            source = file.read()
        cls.chunk_differences = chunk_table(source, "kDifferences")
        cls.chunk_windows = chunk_table(source, "kWindowsRows")

    def test_each_difference_states_its_fact_answers_and_source(self):
        names = [row.get("name") for row in self.differences]
        self.assertEqual(len(names), len(set(names)), "a difference stands twice")
        for row in self.differences:
            with self.subTest(difference=row.get("name")):
                for field in ("name", "fact", "source"):
                    self.assertTrue(str(row.get(field, "")).strip(), f"no {field}")
                self.assertTrue(row.get("answers"), "no answers")

    def test_each_windows_names_its_kind_its_differences_and_source(self):
        known = {row["name"] for row in self.differences}
        names = [row.get("name") for row in self.windows]
        self.assertEqual(len(names), len(set(names)), "a Windows stands twice")
        for row in self.windows:
            with self.subTest(windows=row.get("name")):
                self.assertTrue(str(row.get("source", "")).strip(), "no source")
                self.assertIn(row.get("windows64"), (True, False), "no windows64")
                self.assertTrue("wine" in row or ("major" in row and "minor" in row),
                                "neither wine nor major and minor")
                for name in row.get("differences", []):
                    self.assertIn(name, known, "names a difference the file lacks")
        self.assertTrue(any(row.get("wine") and row["windows64"] for row in self.windows),
                        "no row for Wine with WoW64")
        self.assertTrue(any(row.get("wine") and not row["windows64"] for row in self.windows),
                        "no row for a 32-bit Wine prefix")

    def test_the_chunk_holds_each_difference_of_the_file(self):
        self.assertEqual(sorted(self.chunk_differences), sorted(r["name"] for r in self.differences),
                         "the chunk's differences are not the file's")
        for row in self.differences:
            name = row["name"]
            in_chunk = self.chunk_differences.get(name, {})
            for field in ("source", "answers"):
                with self.subTest(difference=name, fact=field):
                    self.assertEqual(in_chunk.get(field), row[field],
                                     f"difference {name}, {field}: the chunk's is not the file's")

    def test_the_chunk_holds_each_windows_of_the_file_in_order(self):
        self.assertEqual([row.get("name") for row in self.chunk_windows],
                         [row["name"] for row in self.windows],
                         "the chunk's Windows rows are not the file's, in its order")
        for row, in_chunk in zip(self.windows, self.chunk_windows):
            for field in sorted(set(row) | set(in_chunk)):
                with self.subTest(windows=row["name"], fact=field):
                    self.assertEqual(in_chunk.get(field), row.get(field),
                                     f"Windows {row['name']}, {field}: the chunk's is not the file's")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().rsplit("\n", 1)[-1])
    FACTS, CHUNK = sys.argv[1:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
