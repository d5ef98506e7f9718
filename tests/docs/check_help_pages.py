#!/usr/bin/env python3
"""check_help_pages.py DUMP_PROGRAM CATALOGUE SCRIPT_TYPES HELP_DIR README_IN:
what the help pages and the script authors' read-me say of each action's
arguments, held to the action catalogue, and what they say of the codes and of
clearing the host's last error, held to the one list of the actions (DUMP_PROGRAM writes
it out):
- every catalogue action has a help page, whose Syntax line names the
  catalogue's arguments in order and whose Arguments table gives each with
  its type: the script's type from SCRIPT_TYPES where that names one (Data is
  "string or number"), else the catalogue's;
- the read-me's "The actions" list shows every catalogue action once, with
  the catalogue's arguments, action by action;
- each page's "Result codes" table gives 0 and the codes the list says the
  action may report, no more and no fewer;
- each page's "Argument errors" remark and the read-me's list of the actions
  that clear the last error first agree with the list's flag.
Prints one line per difference, naming the page or the read-me, the action
and the argument, and exits non-zero if there is any."""
import html
import json
import os
import re
import sys

from action_catalogue import (Argument, action_set_differences, argument_differences,
                              catalogue_actions, listed_actions, report)

SYNTAX = re.compile(r'<pre class="syntax">(?:\w+ = )?Duvex\.(\w+)\(([^)]*)\)</pre>')
ARGUMENTS_SECTION = re.compile(r"<h2>Arguments</h2>(.*?)<h2>", re.S)
ARGUMENT_ROW = re.compile(r'<tr><td class="name">(\w+)</td><td>([^<]*)</td>')
RESULT_CODES_SECTION = re.compile(r"<h2>Result codes</h2>(.*?)<h2>", re.S)
RESULT_CODE = re.compile(r'<tr><td class="number">(\d+)</td>')
ARGUMENT_ERRORS = re.compile(r"<li>Argument errors: (.*?)</li>", re.S)
# How a page's remark says the action clears the last error first, or checks
# its arguments first and keeps the code of the call before.
CLEARS_REMARK = "clears the host's last error"
KEEPS_REMARK = "checks its arguments before it sets the host's last error"

README_ACTIONS = re.compile(r"\nThe actions\n-+\n(.*?)\n\n\n", re.S)
README_CALL = re.compile(r"^  Duvex\.(\w+)\(([^)]*)\)$", re.M)
# The read-me's paragraph on the last error after an argument error: the
# actions that clear it first, those that keep it, and the groups it names.
README_CLEARS = re.compile(r"clear it first: ([^.]*)\.")
README_KEEPS = re.compile(r"call before for ([^.]*?), which check their arguments first\.")
README_GROUPS = {"the three reflection actions": ("ReflectionKey", 3)}
README_FILE_SYSTEM = re.compile(r"The two file-system actions [^.]* clear it first\.")


def script_types(path):
    """The script's type of each argument where SCRIPT_TYPES names one that
    is no alias: "string|number" reads "string or number" as in the help."""
    with open(path, encoding="utf-8") as file:
        types = json.load(file)
    return {name: written.replace("|", " or ")
            for name, written in types["argument_types"].items()
            if written not in types["aliases"]}


def names_of(text):
    return [name.strip() for name in text.split(",") if name.strip()]


def in_script_types(catalogue, types):
    return {name: [Argument(arg.name, types.get(arg.name, arg.type)) for arg in action.arguments]
            for name, action in catalogue.items()}


def page_argument_lines(name, page, text, expected):
    lines = []
    syntax = SYNTAX.search(text)
    if not syntax or syntax.group(1) != name:
        return [f"{page}: {name}: no Syntax line <pre class=\"syntax\">... Duvex.{name}(...)</pre>"]
    named = [Argument(argument, None) for argument in names_of(syntax.group(2))]
    lines += argument_differences(name, expected, named, "the catalogue", f"{page}'s Syntax line",
                                  lambda want, got: want.name == got.name)
    section = ARGUMENTS_SECTION.search(text)
    if not section:
        return lines + [f"{page}: {name}: no Arguments section"]
    rows = [Argument(row, html.unescape(kind).strip())
            for row, kind in ARGUMENT_ROW.findall(section.group(1))]
    lines += argument_differences(name, expected, rows, "the catalogue and script_types.json",
                                  f"{page}'s Arguments table")
    return lines


def page_code_lines(name, page, text, codes):
    section = RESULT_CODES_SECTION.search(text)
    if not section:
        return [f"{page}: {name}: no Result codes section"]
    shown = [int(code) for code in RESULT_CODE.findall(section.group(1))]
    expected = {0, *codes}
    lines = [f"{page}: {name}: code {code} is in the list, not in the Result codes table"
             for code in sorted(expected - set(shown))]
    lines += [f"{page}: {name}: code {code} is in the Result codes table, not in the list"
              for code in sorted(set(shown) - expected)]
    lines += [f"{page}: {name}: code {code} stands twice in the Result codes table"
              for code in sorted(set(shown)) if shown.count(code) > 1]
    return lines


def page_clearing_lines(name, page, text, clears):
    remarks = ARGUMENT_ERRORS.findall(text)
    if len(remarks) != 1:
        return [f"{page}: {name}: {len(remarks)} \"Argument errors\" remarks, not one"]
    remark = " ".join(remarks[0].split())
    said = (True if CLEARS_REMARK in remark else False if KEEPS_REMARK in remark else None)
    if said is None:
        return [f"{page}: {name}: the \"Argument errors\" remark says neither "
                f"\"{CLEARS_REMARK}\" nor \"{KEEPS_REMARK}\""]
    if said != clears:
        flag = "clears the last error first" if clears else "checks its arguments first"
        return [f"{page}: {name}: the \"Argument errors\" remark says the opposite of the list, "
                f"where the action {flag}"]
    return []


def help_lines(help_dir, catalogue, listed, types):
    lines = []
    expected = in_script_types(catalogue, types)
    for name in sorted(catalogue):
        page = os.path.join("help", f"{name}.htm")
        path = os.path.join(help_dir, f"{name}.htm")
        if not os.path.isfile(path):
            lines.append(f"{page}: {name}: no help page")
            continue
        with open(path, encoding="cp1252") as file:
            text = file.read()
        lines += page_argument_lines(name, page, text, expected[name])
        if name in listed:
            lines += page_code_lines(name, page, text, listed[name].codes)
            lines += page_clearing_lines(name, page, text, listed[name].clears_last_error_first)
    return lines


def readme_action_lines(text, catalogue):
    section = README_ACTIONS.search(text)
    if not section:
        return ["the read-me: no section \"The actions\""]
    shown = {}
    lines = []
    for name, arguments in README_CALL.findall(section.group(1)):
        if name in shown:
            lines.append(f"the read-me: {name}: shown twice in \"The actions\"")
        shown[name] = [Argument(argument, None) for argument in names_of(arguments)]
    lines += action_set_differences(catalogue, shown, "the catalogue",
                                    "the read-me's \"The actions\"")
    for name in sorted(set(catalogue) & set(shown)):
        lines += argument_differences(name, catalogue[name].arguments, shown[name],
                                      "the catalogue", "the read-me's \"The actions\"",
                                      lambda want, got: want.name == got.name)
    return lines


def named_actions(text, listed):
    """The actions a read-me phrase names, a group by what its names share."""
    names = []
    for part in re.split(r",| and ", " ".join(text.split())):
        part = part.strip()
        if part in README_GROUPS:
            mark, count = README_GROUPS[part]
            group = [name for name in listed if mark in name]
            names += group if len(group) == count else [f"({part}: {len(group)} in the list)"]
        elif part:
            names.append(part)
    return names


def readme_clearing_lines(text, listed):
    paragraph = " ".join(text.split())
    clears, keeps = README_CLEARS.search(paragraph), README_KEEPS.search(paragraph)
    if not clears or not keeps:
        return ["the read-me: no list of the actions that clear the last error first and of "
                "those that check their arguments first"]
    said = {name: True for name in named_actions(clears.group(1), listed)}
    lines = []
    for name in named_actions(keeps.group(1), listed):
        if name in said:
            lines.append(f"the read-me: {name}: said to clear first and to check first")
        said[name] = False
    if README_FILE_SYSTEM.search(paragraph):
        said.update({name: True for name in listed if "FsRedirection" in name})
    for name in sorted(set(said) | set(listed)):
        if name not in listed:
            lines.append(f"the read-me: {name}: named among the clearing actions, not in the list")
        elif name not in said:
            lines.append(f"the read-me: {name}: not said to clear first or to check first")
        elif said[name] != listed[name].clears_last_error_first:
            lines.append(f"the read-me: {name}: said to "
                         f"{'clear first' if said[name] else 'check first'}, which the list's "
                         f"flag does not")
    return lines


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    dump_program, catalogue_path, types_path, help_dir, readme = argv
    catalogue = catalogue_actions(catalogue_path)
    listed = listed_actions(dump_program)
    with open(readme, encoding="utf-8") as file:
        readme_text = file.read()
    lines = (help_lines(help_dir, catalogue, listed, script_types(types_path))
             + readme_action_lines(readme_text, catalogue)
             + readme_clearing_lines(readme_text, listed))
    return report(lines)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
