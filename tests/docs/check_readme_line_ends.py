#!/usr/bin/env python3
"""check_readme_line_ends.py README ARCHIVE: the script authors' read-me, as
the build wrote it and as the release archive carries it, ends every line in
CR LF, the last line included, with no bare CR or LF anywhere: Notepad before
Windows 10 shows a read-me with bare LFs as one long line. Prints one line
per problem and exits non-zero if there is any."""
import sys
import zipfile

README_IN_ARCHIVE = "README-scripts.txt"


def line_end_problems(name, data):
    problems = []
    if not data:
        return [f"{name}: empty"]
    line = 1
    for index, byte in enumerate(data):
        before = data[index - 1] if index else None
        after = data[index + 1] if index + 1 < len(data) else None
        if byte == 0x0A:
            if before != 0x0D:
                problems.append(f"{name}: line {line} ends in a bare LF")
            line += 1
        elif byte == 0x0D and after != 0x0A:
            problems.append(f"{name}: line {line} holds a bare CR")
    if not data.endswith(b"\r\n"):
        problems.append(f"{name}: the last line has no CR LF")
    return problems


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    readme, archive = argv
    with open(readme, "rb") as file:
        problems = line_end_problems(readme, file.read())
    with zipfile.ZipFile(archive) as packed:
        problems += line_end_problems(f"{archive}:{README_IN_ARCHIVE}",
                                      packed.read(README_IN_ARCHIVE))
    for problem in problems:
        print(f"check_readme_line_ends: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
