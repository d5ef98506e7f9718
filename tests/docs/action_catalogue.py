"""The two sources the action tests compare: the action catalogue
(resources/catalogue.xml) as the host reads it, and the one list of the
actions (actions/action_list.h) as tests/native/action_list_dump writes it.
Each gives {action name: Action}, the arguments in order."""
import json
import subprocess
import xml.etree.ElementTree as ElementTree
from typing import NamedTuple


class Argument(NamedTuple):
    name: str
    type: str


class Action(NamedTuple):
    arguments: list
    clears_last_error_first: bool = None  # the list's flag; None in the catalogue
    codes: tuple = ()  # the list's codes besides 0; none in the catalogue


def catalogue_actions(path):
    """The catalogue's actions by their script name (without "Duvex.")."""
    actions = {}
    for element in ElementTree.parse(path).getroot().iter("Action"):
        name = element.findtext("Name").strip().removeprefix("Duvex.")
        arguments = [Argument(arg.findtext("Name").strip(), arg.findtext("Type").strip())
                     for arg in element.find("Arguments").iter("Arg")]
        actions[name] = Action(arguments)
    return actions


def listed_actions(dump_program):
    """The list's actions, from the program that writes them as JSON."""
    dump = json.loads(subprocess.run([dump_program], check=True, capture_output=True,
                                     text=True).stdout)
    return {entry["name"]: Action([Argument(arg["name"], arg["type"]) for arg in entry["arguments"]],
                                  entry["clearsLastErrorFirst"], tuple(entry["codes"]))
            for entry in dump}


def describe(argument):
    """"Data (string)", or the name alone where a source gives no type."""
    if argument is None:
        return "nothing"
    return f"{argument.name} ({argument.type})" if argument.type else argument.name


def argument_differences(action, expected, found, expected_source, found_source,
                         compare=lambda expected, found: expected == found):
    """One line per argument position where the two sources differ, naming the
    action, the position and both arguments; a missing argument is "nothing"."""
    lines = []
    for position in range(1, max(len(expected), len(found)) + 1):
        want = expected[position - 1] if position <= len(expected) else None
        got = found[position - 1] if position <= len(found) else None
        if want is None or got is None or not compare(want, got):
            lines.append(f"{action}: argument {position} is {describe(want)} in {expected_source},"
                         f" {describe(got)} in {found_source}")
    return lines


def action_set_differences(expected, found, expected_source, found_source):
    lines = [f"{name}: in {expected_source}, not in {found_source}"
             for name in sorted(set(expected) - set(found))]
    lines += [f"{name}: in {found_source}, not in {expected_source}"
              for name in sorted(set(found) - set(expected))]
    return lines


def report(lines):
    """Prints each difference; the exit status: 1 if there is any."""
    for line in lines:
        print(line)
    return 1 if lines else 0
