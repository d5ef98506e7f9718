#!/usr/bin/python3
"""The product's folders include one another in one direction only:
plugin -> actions -> binding, and host -> actions and binding (the stand-in
host applies the plug-in's own rules and names its result codes). The help
sources' topic map is the plug-in's too.
Prints each include that points another way, with its file and line.

usage: check_include_direction.py SOURCE_DIR
"""
import os
import re
import sys

# The folders each folder's sources may include from, its own always allowed.
ALLOWED = {
    "plugin": {"actions", "binding", "help"},
    "actions": {"binding"},
    "binding": set(),
    "host": {"actions", "binding"},
}
# Every folder of the product's sources, so an include of any of them counts.
FOLDERS = set(ALLOWED) | {"help", "resources"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    """The top folder of a path relative to the source tree."""
    return path.replace(os.sep, "/").split("/", 1)[0]


def wrong_includes(source_dir):
    for top in ALLOWED:
        for base, _, files in os.walk(os.path.join(source_dir, top)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(base, name)
                relative = os.path.relpath(path, source_dir)
                with open(path, encoding="utf-8") as file:
                    for number, line in enumerate(file, 1):
                        match = INCLUDE.match(line)
                        if not match or "/" not in match.group(1):
                            continue
                        target = folder_of(match.group(1))
                        if target in FOLDERS and target != top and target not in ALLOWED[top]:
                            yield f"{relative}:{number}: {top}/ includes {match.group(1)}"


def main():
    problems = list(wrong_includes(sys.argv[1]))
    for problem in problems:
        print("FAILED:", problem)
    print(f"include direction: {'good' if not problems else 'bad'} ({len(problems)} wrong)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
