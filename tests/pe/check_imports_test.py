"""The rules of check_imports.py over small import tables of its own, so that
each rule is seen to refuse what it is for and to let pass what it must.

Usage: check_imports_test.py C-CROSS-COMPILER RUNTIME-FUNCTIONS-DUMPER
"""
import os
import sys
import tempfile
import unittest

import check_imports
import runtime_functions

COMPILER = None
RUN_TIME_LOOKUPS = None

# Most cases allow every import they make, so that only the rule under test
# can fail; `allowlist` replaces that where the allowlist itself is tested.
CASES = [
    # name, imports, allowlist lines (None: every import), expected (function, reason part)
    ("XP functions of each Windows library pass",
     {"KERNEL32.dll": ["GetTickCount", "GetModuleHandleExA"], "ADVAPI32.dll": ["RegOpenKeyExA"],
      "USER32.dll": ["wsprintfA"], "SHLWAPI.dll": ["SHDeleteKeyA"],
      "msvcrt.dll": ["_initterm", "memcpy"], "lua5.1.dll": ["lua_gettop"]},
     None, []),
    ("library names compare without case",
     {"kernel32.DLL": ["GetProcAddress"], "MSVCRT.dll": ["strlen"]}, None, []),
    ("a kernel32 function of Vista", {"KERNEL32.dll": ["GetTickCount64"]}, None,
     [("GetTickCount64", "only for Windows after XP")]),
    ("a user32 function of Vista", {"USER32.dll": ["AddClipboardFormatListener"]}, None,
     [("AddClipboardFormatListener", "only for Windows after XP")]),
    ("an advapi32 function of Windows 7", {"ADVAPI32.dll": ["RegLoadAppKeyA"]}, None,
     [("RegLoadAppKeyA", "only for Windows after XP")]),
    ("a shlwapi function after XP's Internet Explorer", {"SHLWAPI.dll": ["SHRegGetValueA"]}, None,
     [("SHRegGetValueA", "only for Windows after XP")]),
    ("a function no header declares", {"KERNEL32.dll": ["NoSuchKernelFunction"]}, None,
     [("NoSuchKernelFunction", "declared by no platform header")]),
    ("the thread-control set, allowed or not",
     {"KERNEL32.dll": ["SuspendThread", "ResumeThread", "GetThreadContext", "SetThreadContext"],
      "msvcrt.dll": ["_beginthreadex"]}, None,
     [("SuspendThread", "thread control"), ("ResumeThread", "thread control"),
      ("GetThreadContext", "thread control"), ("SetThreadContext", "thread control"),
      ("_beginthreadex", "thread control")]),
    ("a function the plug-in looks up at run time, which the XP headers declare",
     {"ADVAPI32.dll": ["RegDeleteKeyExA"]}, None,
     [("RegDeleteKeyExA", "looks it up at run time")]),
    ("the kernel32 function of the list", {"KERNEL32.dll": ["GetSystemWow64DirectoryA"]}, None,
     [("GetSystemWow64DirectoryA", "looks it up at run time")]),
    ("the secure C library", {"msvcrt.dll": ["strcpy_s", "_itoa_s"]}, None,
     [("strcpy_s", "secure C library"), ("_itoa_s", "secure C library")]),
    ("a library outside the set", {"VERSION.dll": ["VerQueryValueA"]}, None,
     [(None, "may import only from")]),
    ("a compiler runtime DLL", {"libstdc++-6.dll": ["_ZdlPv"]}, None,
     [(None, "may import only from")]),
    ("an import the allowlist lacks", {"KERNEL32.dll": ["GetProcAddress", "Sleep"]},
     ["KERNEL32.dll GetProcAddress run-time lookups"],
     [("Sleep", "not in the allowlist")]),
    # The headers do not say which library exports a function: the allowlist does.
    ("the same name from another library", {"USER32.dll": ["GetProcAddress"]},
     ["KERNEL32.dll GetProcAddress run-time lookups"],
     [("GetProcAddress", "not in the allowlist"), ("GetProcAddress", "remove its line")]),
    ("an allowlist line the module no longer needs", {"KERNEL32.dll": ["GetProcAddress"]},
     ["KERNEL32.dll GetProcAddress run-time lookups", "KERNEL32.dll Sleep start-up"],
     [("Sleep", "remove its line")]),
    ("an allowlist line without a reason", {"KERNEL32.dll": ["GetProcAddress"]},
     ["KERNEL32.dll GetProcAddress"],
     [(None, "the reason it is imported"), ("GetProcAddress", "not in the allowlist")]),
    ("an import by ordinal", {"KERNEL32.dll": ["#14"]}, ["# nothing allowed"],
     [("#14", "not in the allowlist")]),
]


def allowlist_lines(imports):
    return [f"{library} {function} the case needs it"
            for library, functions in imports.items() for function in functions]


def matches(line, function, reason):
    named = function is None or f" {function}: " in line
    return named and reason in line


class ImportRules(unittest.TestCase):
    def test_cases(self):
        with tempfile.TemporaryDirectory() as folder:
            allowlist = os.path.join(folder, "allowed_imports.txt")
            for name, imports, lines, expected in CASES:
                with self.subTest(name):
                    with open(allowlist, "w", encoding="utf-8") as out:
                        out.write("\n".join(lines or allowlist_lines(imports)) + "\n")
                    found = check_imports.import_failures(imports, allowlist, COMPILER,
                                                          RUN_TIME_LOOKUPS)
                    for function, reason in expected:
                        self.assertTrue(any(matches(line, function, reason) for line in found),
                                        f"{name}: no failure '{reason}' for {function}: {found}")
                    self.assertEqual(len(found), len(expected), f"{name}: {found}")


if __name__ == "__main__":
    COMPILER = sys.argv.pop(1)
    RUN_TIME_LOOKUPS = {name for _, name in runtime_functions.read(sys.argv.pop(1))}
    unittest.main(verbosity=2)
