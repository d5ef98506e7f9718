#!/usr/bin/python3
"""The set-up's steps that change the machine's apt sources: the one that
brings osslsigncode 2.9 from the release's backports suite, and the fetching
of Lua's source, run in a private mount namespace of its own: /etc/apt and
/etc/os-release are the test's folders bound over the machine's, and
stand-ins of apt-get, apt-cache, dpkg-query, dpkg and osslsigncode come first
on the path and write down every call. Each case checks the apt calls in
their order, the source file the set-up wrote (or that it wrote none), and
that apt itself reads the sources that result, offline.

usage: check_setup.py SETUP
  SETUP         scripts/setup, copied into a tree of the test's own
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SETUP = None
# The exit status that tells CTest the test was skipped.
SKIPPED = 77
CODENAME = "bookworm"
BACKPORTS = CODENAME + "-backports"
MIRROR = "http://deb.debian.org/debian"
KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"
WRITTEN_DEB822 = "sources.list.d/duvex-backports.sources"
WRITTEN_ONE_LINE = "sources.list.d/duvex-backports.list"

# The calls the set-up makes, as the stand-ins write them down.
UPDATE = "apt-get update -qq"
UPDATE_WITH_BACKPORTS = UPDATE + f" ({BACKPORTS} named)"
POLICY = "apt-cache policy osslsigncode"
INSTALL_FROM_BACKPORTS = f"apt-get install -y -qq --no-install-recommends -t {BACKPORTS} osslsigncode"
INSTALL = "apt-get install -y -qq --no-install-recommends osslsigncode"
ADDS_THE_SUITE = [UPDATE, POLICY, UPDATE_WITH_BACKPORTS, INSTALL_FROM_BACKPORTS]
HAS_THE_SUITE = [UPDATE_WITH_BACKPORTS, POLICY, INSTALL_FROM_BACKPORTS]

DEBIAN_DEB822 = f"""\
Types: deb
URIs: {MIRROR}
Suites: {CODENAME} {CODENAME}-updates
Components: main
Signed-By: {KEYRING}

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: {CODENAME}-security
Components: main
Signed-By: {KEYRING}
"""
INLINE_KEY = """\
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZZZZZRYJKwYBBAHaRw8BAQdA
 -----END PGP PUBLIC KEY BLOCK-----"""

# Stand-ins, each writing its call (one line) into $CALLS; STATE holds the
# candidate apt-cache reports and the osslsigncode version installed.
STAND_INS = {
    "apt-get": """\
if [ "$1" = update ] && grep -rqsw -- '""" + BACKPORTS + """' /etc/apt/sources.list /etc/apt/sources.list.d; then
  echo "apt-get $* (""" + BACKPORTS + """ named)" >>"$CALLS"
else
  echo "apt-get $*" >>"$CALLS"
fi
case " $* " in
  " source "*) echo "E: Unable to find a source package for lua5.1"; exit 100 ;;
  *" install "*" osslsigncode "*)
    if [ -e "$STATE/install-fails" ]; then echo "E: Unable to locate package osslsigncode"; exit 100; fi
    echo 2.9 >"$STATE/osslsigncode-version" ;;
esac
""",
    "apt-cache": """\
echo "apt-cache $*" >>"$CALLS"
printf 'osslsigncode:\\n  Installed: 2.5-4\\n  Candidate: %s\\n' "$(cat "$STATE/candidate")"
""",
    "dpkg-query": 'echo installed\n',
    "dpkg": """\
if [ "$1" = --print-foreign-architectures ]; then echo i386; exit; fi
case "$1" in --compare-versions) exec /usr/bin/dpkg "$@" ;; esac
echo "dpkg $*" >>"$CALLS"
""",
    "osslsigncode": 'echo "osslsigncode $(cat "$STATE/osslsigncode-version"), using OpenSSL"\n',
}

# Each case: its name, the source files in /etc/apt, apt's candidate, the
# calls, the file written and what it holds (None: none written), and the
# message a failing set-up must give (None: it succeeds).
CASES = [
    ("no candidate, deb822 sources without a key",
     {"sources.list.d/debian.sources": f"Types: deb\nURIs: {MIRROR}\nSuites: {CODENAME}\nComponents: main\n"},
     "(none)", ADDS_THE_SUITE,
     (WRITTEN_DEB822, f"Types: deb\nURIs: {MIRROR}\nSuites: {BACKPORTS}\nComponents: main\n"), None),
    ("Debian's 2.5 only, a one-line sources.list",
     {"sources.list": f"# the release\ndeb {MIRROR} {CODENAME} main\ndeb-src {MIRROR} {CODENAME} main\n"},
     "2.5-4", ADDS_THE_SUITE, (WRITTEN_ONE_LINE, f"deb {MIRROR} {BACKPORTS} main\n"), None),
    ("deb822 sources with Signed-By",
     {"sources.list.d/debian.sources": DEBIAN_DEB822}, "2.5-4", ADDS_THE_SUITE,
     (WRITTEN_DEB822, f"Types: deb\nURIs: {MIRROR}\nSuites: {BACKPORTS}\nComponents: main\n"
                      f"Signed-By: {KEYRING}\n"), None),
    ("deb822 sources with the key written out in Signed-By",
     {"sources.list.d/debian.sources":
      f"Types: deb\nURIs: {MIRROR}\nSuites: {CODENAME}\nComponents: main\n{INLINE_KEY}\n"},
     "2.5-4", ADDS_THE_SUITE,
     (WRITTEN_DEB822, f"Types: deb\nURIs: {MIRROR}\nSuites: {BACKPORTS}\nComponents: main\n"
                      f"{INLINE_KEY}\n"), None),
    ("a one-line sources.list with [signed-by=...]",
     {"sources.list": f"deb [arch=amd64 signed-by={KEYRING}] {MIRROR} {CODENAME} main contrib\n"},
     "2.5-4", ADDS_THE_SUITE,
     (WRITTEN_ONE_LINE, f"deb [arch=amd64 signed-by={KEYRING}] {MIRROR} {BACKPORTS} main\n"), None),
    ("backports configured already in a deb822 file",
     {"sources.list.d/debian.sources": DEBIAN_DEB822.replace(
         f"{CODENAME}-updates\n", f"{CODENAME}-updates {BACKPORTS}\n", 1)},
     "2.5-4", HAS_THE_SUITE, None, None),
    ("backports configured already in a one-line file, the release in deb822",
     {"sources.list.d/debian.sources": DEBIAN_DEB822,
      "sources.list.d/backports.list":
      f"deb [signed-by=/etc/apt/keyrings/backports.gpg] {MIRROR} {BACKPORTS} main\n"},
     "2.5-4", HAS_THE_SUITE, None, None),
    ("backports in a disabled deb822 stanza",
     {"sources.list.d/debian.sources": DEBIAN_DEB822 + f"\nEnabled: no\nTypes: deb\nURIs: {MIRROR}\n"
                                                       f"Suites: {BACKPORTS}\nComponents: main\n"
                                                       f"Signed-By: {KEYRING}\n"},
     "2.5-4", [UPDATE_WITH_BACKPORTS, POLICY, UPDATE_WITH_BACKPORTS, INSTALL_FROM_BACKPORTS],
     (WRITTEN_DEB822, f"Types: deb\nURIs: {MIRROR}\nSuites: {BACKPORTS}\nComponents: main\n"
                      f"Signed-By: {KEYRING}\n"), None),
    ("the release's own is recent enough",
     {"sources.list.d/debian.sources": DEBIAN_DEB822}, "2.9-1", [UPDATE, POLICY, INSTALL], None, None),
    ("no source naming the suite",
     {"sources.list": f"deb {MIRROR} trixie main\n"}, "2.5-4", [UPDATE, POLICY], None,
     f"setup: no apt source names the suite {CODENAME}: cannot add {BACKPORTS} for osslsigncode"),
]


def namespace_command():
    """unshare's private mount namespace, as root or mapped to root; None
    where this machine allows neither."""
    for command in (["unshare", "--mount"], ["unshare", "--map-root-user", "--mount"]):
        probe = subprocess.run([*command, "mount", "--bind", "/tmp", "/tmp"], capture_output=True)
        if probe.returncode == 0:
            return command
    return None


class Case:
    """The folder of one case: etc-apt/ and os-release to bind over the
    machine's, the stand-ins in bin/, their record and state, and a tree
    with a copy of scripts/setup whose Lua source is there already."""

    def __init__(self, folder, sources, candidate):
        self.folder = folder
        self.etc_apt = os.path.join(folder, "etc-apt")
        for part in ("sources.list.d", "apt.conf.d", "preferences.d", "trusted.gpg.d"):
            os.makedirs(os.path.join(self.etc_apt, part))
        for name, text in sources.items():
            self.write(os.path.join(self.etc_apt, name), text)
        self.os_release = self.write(os.path.join(folder, "os-release"),
                                     f"ID=debian\nVERSION_ID=\"12\"\nVERSION_CODENAME={CODENAME}\n")
        self.state = os.path.join(folder, "state")
        self.write(os.path.join(self.state, "candidate"), candidate + "\n")
        self.write(os.path.join(self.state, "osslsigncode-version"), "2.5\n")
        self.calls = os.path.join(folder, "calls")
        self.bin = os.path.join(folder, "bin")
        for name, body in STAND_INS.items():
            os.chmod(self.write(os.path.join(self.bin, name), "#!/bin/sh\n" + body), 0o755)
        self.setup = os.path.join(folder, "tree", "scripts", "setup")
        os.makedirs(os.path.dirname(self.setup))
        shutil.copy2(SETUP, self.setup)
        self.lua_header = self.write(os.path.join(folder, "tree", ".cache", "lua5.1", "src", "lua.h"), "")
        self.temporary = os.path.join(folder, "tmp")
        os.mkdir(self.temporary)

    @staticmethod
    def write(path, text):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as file:
            file.write(text)
        return path

    def run_setup(self, namespace):
        env = {"PATH": self.bin + ":/usr/bin:/bin", "CALLS": self.calls, "STATE": self.state,
               "HOME": self.folder, "LANG": "C.UTF-8", "TMPDIR": self.temporary}
        script = 'mount --bind "$1" /etc/apt && mount --bind "$2" /etc/os-release && exec "$3"'
        return subprocess.run([*namespace, "sh", "-c", script, "sh", self.etc_apt, self.os_release,
                               self.setup], env=env, capture_output=True, text=True, timeout=120)

    def apt_calls(self):
        if not os.path.exists(self.calls):
            return []
        with open(self.calls) as file:
            return [line for line in file.read().splitlines() if line.startswith("apt")]

    def source_files(self):
        found = {}
        for top, _, files in os.walk(self.etc_apt):
            for name in files:
                path = os.path.join(top, name)
                with open(path) as file:
                    found[os.path.relpath(path, self.etc_apt)] = file.read()
        return found

    def apt_reads_the_sources(self):
        """The real apt's index targets for the sources in etc-apt/, read
        offline (no lists, no release files); the run and the suites."""
        lists = os.path.join(self.folder, "lists")
        os.makedirs(os.path.join(lists, "partial"))
        done = subprocess.run(["/usr/bin/apt-get", "-o", "Dir::Etc=" + self.etc_apt,
                               "-o", "Dir::State::Lists=" + lists, "indextargets",
                               "--no-release-info", "--format", "$(RELEASE)"],
                              capture_output=True, text=True, timeout=60)
        return done, set(done.stdout.split())


class AptSteps(unittest.TestCase):
    def test_cases(self):
        for number, (case, sources, candidate, calls, written, failure) in enumerate(CASES):
            with self.subTest(case):
                folder = tempfile.mkdtemp(prefix=f"duvex-setup-{number}-")
                self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
                fixture = Case(folder, sources, candidate)
                done = fixture.run_setup(NAMESPACE)
                if failure:
                    self.assertNotEqual(done.returncode, 0, "the set-up succeeded")
                    self.assertIn(failure, done.stderr)
                else:
                    self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(fixture.apt_calls(), calls, "the apt calls, in order")
                expected = dict(sources)
                if written:
                    expected[written[0]] = written[1]
                self.assertEqual(fixture.source_files(), expected, "the source files")
                read, suites = fixture.apt_reads_the_sources()
                self.assertEqual(read.returncode, 0, read.stderr)
                self.assertEqual(read.stderr, "")
                self.assertEqual(BACKPORTS in suites, INSTALL_FROM_BACKPORTS in calls,
                                 f"{BACKPORTS} in apt's index targets {sorted(suites)}")

    def test_a_failing_source_fetch_is_named_and_leaves_no_temporary_folder(self):
        folder = tempfile.mkdtemp(prefix="duvex-setup-lua-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        fixture = Case(folder, {"sources.list.d/debian.sources": DEBIAN_DEB822}, "2.9-1")
        Case.write(os.path.join(fixture.state, "osslsigncode-version"), "2.9\n")
        os.remove(fixture.lua_header)
        done = fixture.run_setup(NAMESPACE)
        log = os.path.join(folder, "tree", "build", "setup.log")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("setup: fetching the source package lua5.1 (apt-get source) failed "
                      f"(log: {log})", done.stderr)
        self.assertIn("E: Unable to find a source package for lua5.1", done.stderr)
        self.assertEqual(os.listdir(fixture.temporary), [], "the set-up's temporary folder")
        self.assertEqual(fixture.apt_calls(), [UPDATE, "apt-get source -qq lua5.1"])
        self.assertIn("Types: deb-src", fixture.source_files()["sources.list.d/duvex-deb-src.sources"])

    def test_a_failing_install_is_named_and_its_output_kept(self):
        folder = tempfile.mkdtemp(prefix="duvex-setup-failing-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        fixture = Case(folder, {"sources.list.d/debian.sources": DEBIAN_DEB822}, "2.5-4")
        Case.write(os.path.join(fixture.state, "install-fails"), "")
        done = fixture.run_setup(NAMESPACE)
        log = os.path.join(folder, "tree", "build", "setup.log")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn(f"setup: installing -t {BACKPORTS} osslsigncode failed (log: {log})", done.stderr)
        self.assertIn("E: Unable to locate package osslsigncode", done.stderr)
        with open(log) as kept:
            self.assertIn("E: Unable to locate package osslsigncode", kept.read())


if __name__ == "__main__":
    SETUP = os.path.abspath(sys.argv[1])
    NAMESPACE = namespace_command()
    if NAMESPACE is None:
        print("skipped: this machine allows no private mount namespace "
              "(unshare --mount, nor with --map-root-user)")
        sys.exit(SKIPPED)
    result = unittest.TextTestRunner(verbosity=2).run(
        unittest.TestLoader().loadTestsFromTestCase(AptSteps))
    sys.exit(0 if result.wasSuccessful() else 1)
