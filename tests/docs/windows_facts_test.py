#!/usr/bin/env python3
"""The facts about Windows that Wine cannot show (resources/windows_facts.json)
are what the documents say: every row names its Windows, the fact, its value
and its source, and the script authors' read-me holds its readme_words (and
the help's overview page its help_words), whatever the line breaks.

usage: windows_facts_test.py FACTS README HELP_OVERVIEW
"""
import html
import json
import re
import sys
import unittest

FACTS = README = OVERVIEW = None
FIELDS = ("id", "windows", "fact", "value", "source", "readme_words")


def words(text):
    """The text with every run of white space as one space."""
    return " ".join(text.split())


def page_text(markup):
    """What a help page shows: its text without tags and with entities read."""
    return html.unescape(re.sub(r"<[^>]+>", "", markup))


class WindowsFacts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(FACTS, encoding="utf-8") as file:
            cls.facts = json.load(file)["facts"]
        with open(README, encoding="latin-1") as file:
            cls.readme = words(file.read())
        with open(OVERVIEW, encoding="latin-1") as file:
            cls.overview = words(page_text(file.read()))

    def test_every_row_names_its_windows_fact_value_and_source(self):
        for row in self.facts:
            with self.subTest(row=row.get("id")):
                for field in FIELDS:
                    self.assertTrue(str(row.get(field, "")).strip(), f"no {field}")
        ids = [row["id"] for row in self.facts]
        self.assertEqual(len(ids), len(set(ids)), "an id stands twice")

    def test_the_read_me_states_each_fact_in_its_words(self):
        for row in self.facts:
            with self.subTest(row=row["id"]):
                self.assertIn(words(row["readme_words"]), self.readme)

    def test_the_help_states_each_fact_it_names(self):
        for row in self.facts:
            if "help_words" in row:
                with self.subTest(row=row["id"]):
                    self.assertIn(words(row["help_words"]), self.overview)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().rsplit("\n", 1)[-1])
    FACTS, README, OVERVIEW = sys.argv[1:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
