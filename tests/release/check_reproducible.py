#!/usr/bin/python3
"""The release is the same bytes from any copy of the sources: builds it a
second time from a copy of the tracked files as they stand in the work tree
(uncommitted changes included), in a folder of another path length that
holds a space, under umask 077 and another time zone, and compares every
staged file, the archive and its checksum file with the build's own. Names
the first file that differs and the first offset where it does.

The copy reuses the fetched Lua source (no set-up, no network) and builds
the release target only, not the tests.

usage: check_reproducible.py SOURCE_DIR ARCHIVE LUA_SOURCE_DIR
ARCHIVE is the build's Duvex-<version>.zip; the staged release files are in
the folder release/ beside it.
Exit status 77 (a skip) when SOURCE_DIR is not a git work tree: the tracked
files are then unknown.
"""
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
# Far from UTC and from any build machine's own zone, with a half-hour offset.
OTHER_TZ = "Asia/Kathmandu"
RELEASE_TARGET = "duvex_release"


def tracked_files(source_dir):
    """Tracked paths that exist in the work tree, or None without git."""
    try:
        listing = subprocess.run(["git", "-C", source_dir, "ls-files", "-z"],
                                 capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    names = [name.decode() for name in listing.split(b"\0") if name]
    return [name for name in names if os.path.isfile(os.path.join(source_dir, name))]


def copy_as_checked_out(source, target):
    """The file's bytes, with the mode a checkout under umask 077 gives."""
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(source, target)
    os.chmod(target, 0o700 if os.access(source, os.X_OK) else 0o600)


def copy_tree(files, source_dir, copy_dir):
    for name in files:
        copy_as_checked_out(os.path.join(source_dir, name), os.path.join(copy_dir, name))


def copy_folder(source, target):
    for top, _, names in os.walk(source):
        for name in names:
            path = os.path.join(top, name)
            copy_as_checked_out(path, os.path.join(target, os.path.relpath(path, source)))


def copy_folder_name(scratch, source_dir):
    """A folder below scratch whose path holds a space and differs in length
    from source_dir's."""
    copy_dir = os.path.join(scratch, "duvex copy")
    if len(copy_dir) == len(source_dir):
        copy_dir += "2"
    return copy_dir


def build_release(copy_dir, lua_source_dir):
    environment = dict(os.environ, TZ=OTHER_TZ)
    environment.pop("SOURCE_DATE_EPOCH", None)
    build_dir = os.path.join(copy_dir, "build")
    commands = [
        ["cmake", "-S", copy_dir, "-B", build_dir,
         "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(copy_dir, "cmake", "i686-w64-mingw32.cmake"),
         "-DLUA_SOURCE_DIR=" + lua_source_dir],
        ["cmake", "--build", build_dir, "--target", RELEASE_TARGET, "-j", str(os.cpu_count() or 1)],
    ]
    old_umask = os.umask(0o077)
    try:
        for command in commands:
            run = subprocess.run(command, env=environment, capture_output=True, text=True)
            if run.returncode != 0:
                sys.exit("check_reproducible: %s failed:\n%s%s"
                         % (" ".join(command), run.stdout[-4000:], run.stderr[-4000:]))
    finally:
        os.umask(old_umask)
    return build_dir


def files_below(folder):
    found = []
    for top, _, names in os.walk(folder):
        found += [os.path.relpath(os.path.join(top, name), folder) for name in names]
    return sorted(found)


def first_difference(first_path, second_path):
    """The offset of the first differing byte, or None if the files match."""
    with open(first_path, "rb") as first, open(second_path, "rb") as second:
        a, b = first.read(), second.read()
    if a == b:
        return None
    return next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))


def compare(archive, copy_build_dir):
    """A message naming the first file that differs, or None."""
    product_dir, archive_name = os.path.split(archive)
    staged, copy_staged = (os.path.join(d, "release") for d in (product_dir, copy_build_dir))
    names = files_below(staged)
    if names != files_below(copy_staged):
        return "the release folders hold different files: %s and %s" % (
            names, files_below(copy_staged))
    # The checksum list after the files it lists, so a difference is named
    # at its source.
    names.sort(key=lambda name: name == "SHA256SUMS")
    pairs = [(os.path.join("release", name), os.path.join(staged, name),
              os.path.join(copy_staged, name)) for name in names]
    pairs += [(name, os.path.join(product_dir, name), os.path.join(copy_build_dir, name))
              for name in (archive_name, archive_name + ".sha256")]
    for label, ours, theirs in pairs:
        if not os.path.isfile(theirs):
            return "%s: not built in the copy" % label
        offset = first_difference(ours, theirs)
        if offset is not None:
            return "%s differs first at offset %d (0x%X)" % (label, offset, offset)
    return None


def main(source_dir, archive, lua_source_dir):
    files = tracked_files(source_dir)
    if files is None:
        print("check_reproducible: skipped: %s is not a git work tree, so its tracked files "
              "are unknown" % source_dir)
        return SKIP
    scratch = tempfile.mkdtemp(prefix="duvex-reproducible-")
    try:
        copy_dir = copy_folder_name(scratch, source_dir)
        copy_tree(files, source_dir, copy_dir)
        # Lua's folder holds its src/ and the COPYRIGHT the release ships.
        lua_copy = os.path.join(copy_dir, ".cache", "lua5.1")
        copy_folder(os.path.dirname(lua_source_dir), lua_copy)
        copy_lua_source = os.path.join(lua_copy, os.path.basename(lua_source_dir))
        problem = compare(archive, build_release(copy_dir, copy_lua_source))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if problem:
        print("check_reproducible: " + problem)
        return 1
    print("check_reproducible: every release file and the archive are the same")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__.split("\n\n")[2])
    sys.exit(main(*(os.path.abspath(argument) for argument in sys.argv[1:])))
