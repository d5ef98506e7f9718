#!/usr/bin/env python3
"""check_action_list.py DUMP_PROGRAM CATALOGUE: the one list of the actions
(actions/action_list.h, written out by DUMP_PROGRAM) holds the same actions
as the action catalogue, and each action the same arguments: their names,
order, types and count. Prints one line per difference, naming the action
and the argument, and exits non-zero if there is any."""
import sys

from action_catalogue import (action_set_differences, argument_differences, catalogue_actions,
                              listed_actions, report)


def differences(catalogue, listed):
    lines = action_set_differences(catalogue, listed, "the catalogue", "the list")
    for name in sorted(set(catalogue) & set(listed)):
        lines += argument_differences(name, catalogue[name].arguments, listed[name].arguments,
                                      "the catalogue", "the list")
    return lines


def main(argv):
    if len(argv) == 2:
        dump_program, catalogue = argv
        return report(differences(catalogue_actions(catalogue), listed_actions(dump_program)))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
