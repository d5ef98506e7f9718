"""Checks the action catalogue as the built Duvex.lmd carries it (resource
"TEXTFILE" 2000): the same bytes as the source file, well-formed for
xmllint, sixteen actions with their names, return types and arguments in
order, the fixed fields of every argument, and the layout (one element a
line, three spaces a level, CR LF, no line end after the last line).

Usage: check_catalogue.py PATH/Duvex.lmd PATH/catalogue.xml
"""
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import pefile

M, S, V, D = "MainKey", "SubKey", "Value", "Data"
RIGHTS, EXPAND, TYPE, VIEW = "Rights", "AutoExpand", "Type", "RegistryView"

ACTIONS = [
    ("Duvex.DisableFsRedirection", "number", []),
    ("Duvex.RegistryDoesKeyExist", "boolean", [M, S, VIEW]),
    ("Duvex.RegistryCreateKey", "number", [M, S, VIEW]),
    ("Duvex.RegistryDeleteKey", "number", [M, S, VIEW]),
    ("Duvex.RegistryDeleteTree", "number", [M, S, VIEW]),
    ("Duvex.RegistryDeleteValue", "number", [M, S, V, VIEW]),
    ("Duvex.RegistryDisableReflectionKey", "number", [M, S]),
    ("Duvex.RegistryEnableReflectionKey", "number", [M, S]),
    ("Duvex.RegistryGetAccess", "boolean", [M, S, RIGHTS, VIEW]),
    ("Duvex.RegistryGetKeyNames", "table", [M, S, VIEW]),
    ("Duvex.RegistryGetValue", "string", [M, S, V, EXPAND, VIEW]),
    ("Duvex.RegistryGetValueNames", "table", [M, S, VIEW]),
    ("Duvex.RegistryGetValueType", "number", [M, S, V, VIEW]),
    ("Duvex.RegistryQueryReflectionKey", "boolean", [M, S]),
    ("Duvex.RegistrySetValue", "number", [M, S, V, D, TYPE, VIEW]),
    ("Duvex.RevertFsRedirection", "number", []),
]

# Type, Default, Required, EasyMode Default, DataType, Constraints.
ARGUMENT_FIELDS = {
    M: ("number", "", "1", "HKEY_LOCAL_MACHINE", "combo",
        "HKEY_CLASSES_ROOT,HKEY_CURRENT_CONFIG,HKEY_CURRENT_USER,HKEY_LOCAL_MACHINE,HKEY_USERS"),
    S: ("string", "", "1", '"Software\\\\My Application"', "string", "none"),
    V: ("string", "", "1", '"MyValue"', "string", "none"),
    D: ("string", "", "1", '"My Data"', "string", "none"),
    RIGHTS: ("number", "ACCESS_ALL", "0", "ACCESS_ALL", "combo",
             "ACCESS_READ,ACCESS_WRITE,ACCESS_ENUMERATE,ACCESS_ALL"),
    EXPAND: ("boolean", "true", "0", "true", "boolean", "none"),
    TYPE: ("number", "REG_SZ", "0", "REG_SZ", "combo",
           "REG_SZ,REG_EXPAND_SZ,REG_BINARY,REG_DWORD,REG_MULTI_SZ"),
    VIEW: ("number", "", "1", "Duvex.KEY64", "combo", "Duvex.KEY64,Duvex.KEY32"),
}

ACTION_CHILDREN = ["Name", "Description", "ReturnValueType", "Arguments"]
ARG_CHILDREN = ["Name", "Description", "Type", "Default", "Required", "EasyMode"]
EASY_MODE_CHILDREN = ["Default", "DataType", "Constraints"]

failures = []


def check(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {detail}" if detail else name)


def catalogue_resource(path):
    pe = pefile.PE(path)
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in directory.entries if directory else []:
        if str(kind.name) != "TEXTFILE":
            continue
        for entry in kind.directory.entries:
            if entry.id == 2000:
                data = entry.directory.entries[0].data.struct
                return pe.get_data(data.OffsetToData, data.Size)
    return None


def xmllint(text, *arguments):
    run = subprocess.run(["xmllint", *arguments, "-"], input=text, capture_output=True)
    return run.returncode, run.stdout.decode(errors="replace") + run.stderr.decode(errors="replace")


def render(element, depth=0):
    """The element in the catalogue's layout, lines without their ends."""
    indent = " " * (3 * depth)
    children = list(element)
    if children:
        return ([f"{indent}<{element.tag}>"]
                + [line for child in children for line in render(child, depth + 1)]
                + [f"{indent}</{element.tag}>"])
    text = element.text or ""
    if element.tag == "Default" and not text:
        return [f"{indent}<Default/>"]
    return [f"{indent}<{element.tag}>{text}</{element.tag}>"]


def texts(element, tags):
    return [element.findtext(tag) or "" for tag in tags]


def check_argument(action, arg):
    name = arg.findtext("Name")
    check(f"{action} {name}: children in order",
          [child.tag for child in arg] == ARG_CHILDREN, [child.tag for child in arg])
    easy = arg.find("EasyMode")
    check(f"{action} {name}: EasyMode children in order",
          easy is not None and [child.tag for child in easy] == EASY_MODE_CHILDREN)
    if name not in ARGUMENT_FIELDS or easy is None:
        return
    fields = tuple(texts(arg, ["Type", "Default", "Required"]) + texts(easy, EASY_MODE_CHILDREN))
    check(f"{action} {name}: fixed fields", fields == ARGUMENT_FIELDS[name], fields)
    check(f"{action} {name}: has a description", (arg.findtext("Description") or "").strip())


def check_structure(root):
    check("root is ActionTemplates", root.tag == "ActionTemplates", root.tag)
    actions = list(root)
    check("16 Action elements and nothing else", [a.tag for a in actions] == ["Action"] * 16,
          [a.tag for a in actions])
    for action, (name, return_type, arguments) in zip(actions, ACTIONS):
        found = action.findtext("Name")
        check(f"action {name}: in its place", found == name, found)
        check(f"{name}: children in order",
              [child.tag for child in action] == ACTION_CHILDREN, [child.tag for child in action])
        check(f"{name}: return type", action.findtext("ReturnValueType") == return_type,
              action.findtext("ReturnValueType"))
        check(f"{name}: has a description", (action.findtext("Description") or "").strip())
        args = action.findall("Arguments/Arg")
        check(f"{name}: arguments in order", [a.findtext("Name") for a in args] == arguments,
              [a.findtext("Name") for a in args])
        for arg in args:
            check_argument(name, arg)
    check("47 Arg elements", len(root.findall("Action/Arguments/Arg")) == 47)


def main(module_path, source_path):
    text = catalogue_resource(module_path)
    if text is None:
        print("FAILED: no TEXTFILE resource 2000 in", module_path)
        return 1
    with open(source_path, "rb") as source:
        check("the resource holds the source file's bytes", text == source.read())
    check("7-bit ASCII", all(byte < 0x80 for byte in text))
    status, output = xmllint(text, "--noout")
    check("well-formed for xmllint", status == 0, output)
    for path, count in (("count(/ActionTemplates/Action)", "16"),
                        ("count(/ActionTemplates/Action/Arguments/Arg)", "47")):
        status, output = xmllint(text, "--xpath", path)
        check(f"xmllint {path}", status == 0 and output.strip() == count, output)
    if status == 0:
        root = ElementTree.fromstring(text)
        check_structure(root)
        lines = text.decode("ascii", errors="replace").split("\r\n")
        check("no bare LF, no line end after the last line",
              "\n" not in "".join(lines) and lines[-1] != "")
        expected = render(root)
        mismatch = next((i for i, (a, b) in enumerate(zip(lines, expected)) if a != b), None)
        check("layout: one element a line, three spaces a level",
              lines == expected,
              f"line {mismatch + 1}: {lines[mismatch]!r} (expected {expected[mismatch]!r})"
              if mismatch is not None else f"{len(lines)} lines, expected {len(expected)}")
    for failure in failures:
        print("FAILED:", failure)
    print(f"catalogue of {module_path}: {'bad' if failures else 'good'} ({len(failures)} failures)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
