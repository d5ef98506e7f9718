#!/usr/bin/python3
"""luacheck with the generated standard duvex.luacheckrc and its default warnings.

  luacheck_run.py LUACHECK STANDARD examples DOCS_EXAMPLES EXAMPLES
      Every docs/examples/*.lua (with the documentation's test helper
      `harness` as one more read-only global) and examples/*.lua: no warning.
  luacheck_run.py LUACHECK STANDARD mistake CASES NAME
      The case NAME of the table CASES, alone in a file of its own: exactly
      its one warning, with its code and line.
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

WARNING = re.compile(r"^.*?:(\d+):\d+: \((\w\d+)\) (.*)$")


def luacheck(tool, standard, files, *options):
    run = subprocess.run([tool, "--no-color", "--codes", "--formatter", "plain",
                          "--config", standard, *options, "--", *files],
                         capture_output=True, text=True)
    if run.returncode not in (0, 1) or run.stderr:
        sys.exit(f"luacheck failed ({run.returncode}): {run.stderr}{run.stdout}")
    return [line for line in run.stdout.splitlines() if line.strip()]


def check_examples(tool, standard, docs_examples, examples):
    found = luacheck(tool, standard, sorted(glob.glob(os.path.join(docs_examples, "*.lua"))),
                     "--read-globals", "harness")
    found += luacheck(tool, standard, sorted(glob.glob(os.path.join(examples, "*.lua"))))
    if found:
        sys.exit("luacheck warns about the examples:\n" + "\n".join(found))
    print("the examples give no warning")


def read_case(table, name):
    with open(table, encoding="utf-8") as file:
        for line in file:
            if line.startswith("#") or not line.strip():
                continue
            case, code, number, snippet = (field.strip() for field in line.split("|", 3))
            if case == name:
                return code, int(number), snippet.replace("\\n", "\n") + "\n"
    sys.exit(f"no case {name} in {table}")


def check_mistake(tool, standard, table, name):
    code, line, snippet = read_case(table, name)
    with tempfile.TemporaryDirectory(prefix="duvex-luacheck-") as folder:
        script = os.path.join(folder, name + ".lua")
        with open(script, "w", encoding="utf-8") as file:
            file.write(snippet)
        found = luacheck(tool, standard, [script])
    warnings = [(int(m.group(1)), m.group(2), m.group(3)) for m in map(WARNING.match, found) if m]
    if len(warnings) != 1 or warnings[0][:2] != (line, code):
        sys.exit(f"case {name}: expected {code} on line {line}, luacheck gave:\n" +
                 ("\n".join(found) or "no warning"))
    print(f"case {name}: {code} on line {line}: {warnings[0][2]}")


def main(argv):
    if len(argv) == 6 and argv[3] == "examples":
        check_examples(argv[1], argv[2], argv[4], argv[5])
    elif len(argv) == 6 and argv[3] == "mistake":
        check_mistake(argv[1], argv[2], argv[4], argv[5])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
