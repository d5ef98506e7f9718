"""Holds the built Duvex.lmd's whole import table against the allowlist kept
beside this script, and against the rules that keep the module loadable on
Windows XP and free of functions that virus scanners flag:

- only the platform's own libraries, the C runtime and the host's Lua;
- nothing of the thread-control set (the plug-in starts and steers no thread);
- none of the functions the plug-in looks up at run time;
- no function of the secure C library (*_s), which XP's msvcrt.dll lacks;
- no Windows function that the MinGW-w64 headers declare only for Windows
  after XP: a probe naming every imported function of the Windows libraries is
  compiled once with _WIN32_WINNT=0x0501 and once with the newest value; a
  function only the second declares is after XP. The C library's headers are
  not gated by Windows version, so for msvcrt.dll the allowlist and the *_s
  rule are the check.

Every failure is one line naming the library, the function and the reason.

With --bench, only the header probe, over every Windows function that
PATH/duvexhost.exe imports: the test bench, whose self-test a user runs on
the oldest Windows too, also loads there.

Usage: check_imports.py PATH/Duvex.lmd ALLOWLIST C-CROSS-COMPILER
       check_imports.py --bench PATH/duvexhost.exe C-CROSS-COMPILER
"""
import os
import re
import subprocess
import sys
import tempfile

import pefile

LIBRARIES = {"kernel32.dll", "advapi32.dll", "user32.dll", "shlwapi.dll", "msvcrt.dll",
             "lua5.1.dll"}
# The Windows libraries whose functions the header probe judges.
PROBED_LIBRARIES = {"kernel32.dll", "advapi32.dll", "user32.dll", "shlwapi.dll"}
C_RUNTIME = "msvcrt.dll"

THREAD_CONTROL = {
    "SuspendThread", "ResumeThread", "GetThreadContext", "SetThreadContext",
    "Wow64SuspendThread", "Wow64GetThreadContext", "Wow64SetThreadContext",
    "CreateThread", "CreateRemoteThread", "CreateRemoteThreadEx", "TerminateThread",
    "OpenThread", "QueueUserAPC", "_beginthread", "_beginthreadex",
}

# Older platforms lack these, so the plug-in finds them when an action needs
# them; an import would keep the module from loading there. The headers
# declare some of them for XP too, so the probe alone would not see it.
RUN_TIME_LOOKUPS = {
    "RegDeleteKeyExA", "RegDeleteTreeA", "RegDisableReflectionKey", "RegEnableReflectionKey",
    "RegQueryReflectionKey", "Wow64DisableWow64FsRedirection", "Wow64RevertWow64FsRedirection",
}

# The platform versions of the two probes: Windows XP, and the newest these
# headers know (NTDDI_VERSION is expanded only after sdkddkver.h defined it).
XP = "0x0501"
NEWEST = "0x0A00"
XP_DEFINITIONS = [f"-D_WIN32_WINNT={XP}", f"-DWINVER={XP}"]
NEWEST_DEFINITIONS = [f"-D_WIN32_WINNT={NEWEST}", f"-DWINVER={NEWEST}",
                      "-DNTDDI_VERSION=WDK_NTDDI_VERSION"]
PROBE_HEADERS = ("#include <sdkddkver.h>\n#include <windows.h>\n#include <shlwapi.h>\n"
                 "#include <sddl.h>\n#include <tlhelp32.h>\n")
# The bench's libraries that are not the platform's: their functions are
# not judged by Windows version.
NOT_PLATFORM = {C_RUNTIME, "lua5.1.dll"}
UNDECLARED = re.compile(r"error: ['\u2018](\w+)['\u2019] undeclared")

failures = []


def fail(library, function, reason):
    failures.append(f"{library} {function}: {reason}" if function else f"{library}: {reason}")


def module_imports(path):
    """{library as the module names it: [function names, '#n' for ordinals]}"""
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
    return {entry.dll.decode(): [symbol.name.decode() if symbol.name else f"#{symbol.ordinal}"
                                 for symbol in entry.imports]
            for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])}


def read_allowlist(path):
    """{(library in lower case, function): library as written}; a line is
    'LIBRARY FUNCTION REASON...', '#' starts a comment line."""
    allowed = {}
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            fields = line.split(None, 2)
            where = f"{os.path.basename(path)} line {number}"
            if len(fields) < 3:
                fail(where, None, "needs a library, a function and the reason it is imported")
                continue
            key = (fields[0].lower(), fields[1])
            if key in allowed:
                fail(where, None, f"{fields[0]} {fields[1]} is listed twice")
            allowed[key] = fields[0]
    return allowed


def undeclared_functions(compiler, functions, definitions):
    """The functions the platform headers do not declare with `definitions`."""
    source = PROBE_HEADERS + "".join(
        f"static void *const probe{i} = (void *)&{name};\n" for i, name in enumerate(functions))
    with tempfile.TemporaryDirectory() as folder:
        probe = os.path.join(folder, "import_probe.c")
        with open(probe, "w", encoding="ascii") as out:
            out.write(source)
        try:
            result = subprocess.run(
                [compiler, "-fsyntax-only", "-fmax-errors=0", *definitions, probe],
                capture_output=True, text=True, env={**os.environ, "LC_ALL": "C"}, check=False)
        except OSError as error:
            fail("header probe", None, f"cannot run {compiler}: {error}")
            return set()
    errors = [line for line in result.stderr.splitlines() if "error:" in line]
    undeclared = {match.group(1) for match in map(UNDECLARED.search, errors) if match}
    other_errors = [line for line in errors if not UNDECLARED.search(line)]
    if other_errors or (result.returncode != 0 and not undeclared):
        fail("header probe", None, f"{compiler} {' '.join(definitions)} failed: "
             + "; ".join(other_errors or [result.stderr.strip()]))
    return undeclared


def check_platform_age(compiler, probed):
    """probed: [(library, function)] of the Windows libraries."""
    names = sorted({function for _, function in probed if not function.startswith("#")})
    if not names:
        return
    missing_on_xp = undeclared_functions(compiler, names, XP_DEFINITIONS)
    missing_on_newest = undeclared_functions(compiler, names, NEWEST_DEFINITIONS)
    for library, function in probed:
        if function in missing_on_newest:
            fail(library, function, "declared by no platform header, so its oldest Windows "
                 "version cannot be told")
        elif function in missing_on_xp:
            fail(library, function, "the headers declare it only for Windows after XP "
                 f"(with _WIN32_WINNT={NEWEST}, not with {XP})")


def check_function(library, function, allowed):
    lowered = library.lower()
    if function in THREAD_CONTROL:
        fail(library, function, "thread control: the plug-in starts and steers no thread, and "
             "scanners flag a DLL that imports it")
    if function in RUN_TIME_LOOKUPS:
        fail(library, function, "older platforms lack it; the plug-in looks it up at run time")
    if lowered == C_RUNTIME and function.endswith("_s"):
        fail(library, function, "secure C library function, which XP's msvcrt.dll lacks")
    if (lowered, function) not in allowed:
        fail(library, function, "not in the allowlist")


def import_failures(imports, allowlist, compiler):
    """Every rule over `imports` ({library: [functions]}), one sorted line a
    failure."""
    failures.clear()
    allowed = read_allowlist(allowlist)
    probed = []
    for library, functions in sorted(imports.items()):
        if library.lower() not in LIBRARIES:
            fail(library, None, "the module may import only from " + ", ".join(sorted(LIBRARIES))
                 + f"; it takes {', '.join(functions)}")
            continue
        for function in functions:
            check_function(library, function, allowed)
            if library.lower() in PROBED_LIBRARIES:
                probed.append((library, function))
    check_platform_age(compiler, probed)
    imported = {(library.lower(), function)
                for library, functions in imports.items() for function in functions}
    for key in sorted(set(allowed) - imported):
        fail(allowed[key], key[1], "in the allowlist but not imported: remove its line")
    return sorted(failures)


def main(module, allowlist, compiler):
    imports = module_imports(module)
    found = import_failures(imports, allowlist, compiler)
    for failure in found:
        print("FAILED:", failure)
    counts = ", ".join(f"{library} {len(functions)}" for library, functions in sorted(imports.items()))
    total = sum(len(functions) for functions in imports.values())
    print(f"{module}: {os.path.getsize(module)} bytes, {total} imports ({counts})")
    print(f"{module}: {'bad' if found else 'good'} ({len(found)} failures)")
    return 1 if found else 0


def bench_main(program, compiler):
    imports = module_imports(program)
    failures.clear()
    check_platform_age(compiler, [(library, function)
                                  for library, functions in sorted(imports.items())
                                  if library.lower() not in NOT_PLATFORM
                                  for function in functions])
    for failure in sorted(failures):
        print("FAILED:", failure)
    total = sum(len(functions) for functions in imports.values())
    print(f"{program}: {total} imports, {'bad' if failures else 'good'} ({len(failures)} failures)")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--bench":
        sys.exit(bench_main(*sys.argv[2:]))
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
