"""Reads the built Duvex.lmd with an independent PE reader and checks what a
host and the platform see of it: the machine, the DLL flags, the export
directory, the imported libraries, the version resource, the manifest and
the catalogue resource.

The functions the module looks up at run time are held to the one list of
actions/runtime_functions.h, as its native dumper writes it: none of them is
imported, and the names of the listed libraries' exports that the module
carries as texts of its own, outside its import directory, are the list's
names exactly (a lookup of a name outside the list shows there).

Usage: check_module.py PATH/Duvex.lmd VERSION RUNTIME-FUNCTIONS-DUMPER WINDOWS-LIBRARY-FOLDER
  VERSION is project()'s x.y.z; the module's file version is x.y.z.0.
  WINDOWS-LIBRARY-FOLDER holds the 32-bit kernel32.dll and advapi32.dll whose
  export tables tell a platform function's name.
"""
import os
import sys
import xml.etree.ElementTree as ElementTree

import pefile

import runtime_functions

US_ENGLISH = 1033
RT_VERSION = pefile.RESOURCE_TYPE["RT_VERSION"]
RT_MANIFEST = pefile.RESOURCE_TYPE["RT_MANIFEST"]

EXPORTS = {
    "irPlg_GetSDKVersion", "irPlg_GetPluginName", "irPlg_GetPluginVersion",
    "irPlg_GetAuthorInfo", "irPlg_GetLuaVersion", "irPlg_GetPluginActionXML",
    "irPlg_Action_RegisterActions", "irPlg_ShowHelpForAction",
    "irPlg_ShowHelpForPlugin", "irPlg_OnProjectBuild",
}

# The platform's own libraries and the host's Lua; no compiler runtime DLL.
ALLOWED_IMPORTS = {
    "kernel32.dll", "advapi32.dll", "user32.dll", "shlwapi.dll",
    "msvcrt.dll", "lua5.1.dll",
}


def version_strings(version):
    """The version resource's strings for project()'s x.y.z."""
    return {
        "FileDescription": "Duvex Actions Plugin",
        "FileVersion": ", ".join(version.split(".") + ["0"]),
        "OriginalFilename": "Duvex.lmd",
        "ProductName": "Duvex Actions Plugin",
        "ProductVersion": "2, 0, 0, 0",
    }


# Present with texts of the project's choosing.
FREE_VERSION_STRINGS = {"Comments", "CompanyName", "InternalName", "LegalCopyright"}

def fixed_file_info(version):
    """The fixed file info for project()'s x.y.z: file version x.y.z.0."""
    major, minor, patch = (int(number) for number in version.split("."))
    return {
        "FileVersionMS": major << 16 | minor, "FileVersionLS": patch << 16,
        "ProductVersionMS": 0x00020000, "ProductVersionLS": 0x00000000,  # 2.0.0.0
        "FileFlagsMask": 0x3F, "FileFlags": 0, "FileOS": 4,
        "FileType": 2, "FileSubtype": 0,
    }

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"

failures = []
PROJECT_VERSION = ""  # x.y.z, the second argument


def check(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {detail}" if detail else name)


def resources(pe, type_key):
    """(id, language, data) of every resource of one type, name or number."""
    found = []
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in directory.entries if directory else []:
        kind_key = str(kind.name) if kind.name is not None else kind.id
        if kind_key != type_key:
            continue
        for entry in kind.directory.entries:
            for language in entry.directory.entries:
                data = pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
                found.append((entry.id, language.id, data))
    return found


def check_header(pe):
    check("machine is i386", pe.FILE_HEADER.Machine == 0x14C, hex(pe.FILE_HEADER.Machine))
    check("IMAGE_FILE_DLL is set",
          pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_DLL"])
    check("IMAGE_FILE_EXECUTABLE_IMAGE is set",
          pe.FILE_HEADER.Characteristics
          & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_EXECUTABLE_IMAGE"])
    check("32-bit optional header", pe.OPTIONAL_HEADER.Magic == 0x10B)
    for flag, purpose in (("DYNAMIC_BASE", "address space layout randomisation"),
                          ("NX_COMPAT", "data execution prevention")):
        check(f"IMAGE_DLLCHARACTERISTICS_{flag} is set ({purpose})",
              pe.OPTIONAL_HEADER.DllCharacteristics
              & pefile.DLL_CHARACTERISTICS[f"IMAGE_DLLCHARACTERISTICS_{flag}"],
              hex(pe.OPTIONAL_HEADER.DllCharacteristics))
    relocations = pe.OPTIONAL_HEADER.DATA_DIRECTORY[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    check("carries base relocations, so the loader may move it", relocations.Size > 0)
    check("relocations are not stripped",
          not pe.FILE_HEADER.Characteristics
          & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_RELOCS_STRIPPED"])


def check_exports(pe):
    directory = pe.DIRECTORY_ENTRY_EXPORT
    name = pe.get_string_at_rva(directory.struct.Name).decode()
    check("export directory names Duvex.dll", name == "Duvex.dll", name)
    names = [symbol.name.decode() if symbol.name else f"#{symbol.ordinal}"
             for symbol in directory.symbols]
    check("exactly the ten exports, by name", sorted(names) == sorted(EXPORTS), names)


def imported_functions(pe):
    return {symbol.name.decode() for entry in pe.DIRECTORY_ENTRY_IMPORT
            for symbol in entry.imports if symbol.name}


def check_imports(pe, run_time_lookups):
    libraries = {entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT}
    check("imports only system libraries and lua5.1.dll", libraries <= ALLOWED_IMPORTS,
          sorted(libraries - ALLOWED_IMPORTS))
    check("imports lua5.1.dll", "lua5.1.dll" in libraries)
    functions = imported_functions(pe)
    check("imports none of the functions looked up at run time",
          not functions & run_time_lookups, sorted(functions & run_time_lookups))


def exported_names(path):
    library = pefile.PE(path, fast_load=True)
    library.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
    return {symbol.name.decode() for symbol in library.DIRECTORY_ENTRY_EXPORT.symbols
            if symbol.name}


def check_lookups(pe, listed, library_folder):
    """The platform names the module carries besides its imports: the names
    it hands to GetProcAddress."""
    platform_names = set()
    for library in sorted({library.lower() for library, _ in listed}):
        platform_names |= exported_names(os.path.join(library_folder, library))
    import_directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]]
    own_data = b"".join(section.get_data() for section in pe.sections
                        if not section.contains_rva(import_directory.VirtualAddress))
    carried = {name for name in platform_names if name.encode() + b"\0" in own_data}
    looked_up = carried - imported_functions(pe)
    names = {name for _, name in listed}
    check("the platform functions named outside the imports are the list of those looked up "
          "at run time", looked_up == names,
          f"not in the list: {sorted(looked_up - names)}; "
          f"listed but never named: {sorted(names - looked_up)}")


def check_version_resource(pe):
    version = PROJECT_VERSION
    found = resources(pe, RT_VERSION)
    check("one version resource, id 1, language 1033",
          [(rid, lang) for rid, lang, _ in found] == [(1, US_ENGLISH)],
          [(rid, lang) for rid, lang, _ in found])
    fixed = pe.VS_FIXEDFILEINFO[0]
    for field, value in fixed_file_info(version).items():
        check(f"fixed file info {field}", getattr(fixed, field) == value,
              hex(getattr(fixed, field)))
    tables = []
    translations = []
    for info in pe.FileInfo[0]:
        tables += getattr(info, "StringTable", [])
        translations += getattr(info, "Var", [])
    check("one string table block 040904b0", [t.LangID for t in tables] == [b"040904b0"],
          [t.LangID for t in tables])
    if tables:
        strings = {key.decode(): value.decode() for key, value in tables[0].entries.items()}
        expected = version_strings(version)
        check("the string table's names",
              set(strings) == set(expected) | FREE_VERSION_STRINGS, sorted(strings))
        for key, value in expected.items():
            check(f"version string {key}", strings.get(key) == value, strings.get(key))
        for key in FREE_VERSION_STRINGS:
            check(f"version string {key} is not empty", strings.get(key))
    check("one Translation entry: 0x0409, code page 1200",
          len(translations) == 1 and translations[0].ValueLength == 4
          and translations[0].entry == {b"Translation": "0x0409 0x04b0"},
          [getattr(t, "entry", None) for t in translations])


def check_manifest(pe):
    found = resources(pe, RT_MANIFEST)
    check("one manifest, id 2, language 1033",
          [(rid, lang) for rid, lang, _ in found] == [(2, US_ENGLISH)],
          [(rid, lang) for rid, lang, _ in found])
    if not found:
        return
    root = ElementTree.fromstring(found[0][2])
    check("manifest root is an assembly", root.tag == ASM_V1 + "assembly", root.tag)
    path = [ASM_V3 + "trustInfo", ASM_V3 + "security", ASM_V3 + "requestedPrivileges",
            ASM_V3 + "requestedExecutionLevel"]
    element = root
    for tag in path:
        children = list(element)
        check(f"manifest: {element.tag} holds only {tag}",
              [child.tag for child in children] == [tag], [child.tag for child in children])
        if not children:
            return
        element = children[0]
    check("execution level asInvoker, uiAccess false, nothing else",
          element.attrib == {"level": "asInvoker", "uiAccess": "false"}, element.attrib)
    check("requestedExecutionLevel is empty", len(element) == 0 and not (element.text or "").strip())


def check_catalogue_resource(pe):
    found = resources(pe, "TEXTFILE")
    check("one TEXTFILE resource, id 2000, language 1033, 26047 bytes",
          [(rid, lang, len(data)) for rid, lang, data in found] == [(2000, US_ENGLISH, 26047)],
          [(rid, lang, len(data)) for rid, lang, data in found])


def main(path, dumper, library_folder):
    pe = pefile.PE(path)
    listed = runtime_functions.read(dumper)
    steps = ((check_header, ()), (check_exports, ()),
             (check_imports, ({name for _, name in listed},)),
             (check_lookups, (listed, library_folder)), (check_version_resource, ()),
             (check_manifest, ()), (check_catalogue_resource, ()))
    for step, arguments in steps:
        try:
            step(pe, *arguments)
        except (AttributeError, IndexError, ElementTree.ParseError) as error:
            failures.append(f"{step.__name__}: {error!r}")
    for failure in failures:
        print("FAILED:", failure)
    print(f"{path}: {'bad' if failures else 'good'} ({len(failures)} failures)")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    PROJECT_VERSION = sys.argv[2]
    sys.exit(main(sys.argv[1], *sys.argv[3:]))
