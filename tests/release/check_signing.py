#!/usr/bin/python3
"""Signed releases made by scripts/sign-release from the build's staged files,
and by scripts/release --sign in a tree of its own,
with a test certificate authority, a code-signing certificate and a
time-stamp authority of their own, all in one temporary folder and offline:
the key from a PKCS#12 file and from a SoftHSM token, the time stamps from a
server on 127.0.0.1 that this test starts and stops.

usage: check_signing.py ARCHIVE STAGING SIGN_RELEASE WINE_RUN
  ARCHIVE       the build's own (unsigned) release archive
  STAGING       the folder the build staged its files in
"""
import hashlib
import http.server
import os
import re
import secrets
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import zipfile

import pefile

ARCHIVE = STAGING = SIGN_RELEASE = WINE_RUN = None
PASSWORD_VARIABLE = "DUVEX_SIGN_PASSWORD"
# The exit status that tells CTest the test was skipped.
SKIPPED = 77
SOFTHSM_MODULES = ["/usr/lib/softhsm/libsofthsm2.so",
                   "/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so"]
TOKEN_KEY = "pkcs11:token=duvex-test;object=signer;type=private"
# The time-stamp server stops by itself after this long, whatever the tests do.
SERVER_LIFETIME_SECONDS = 180
SIGNED_OK = "Signature verification: ok"
STAMP_OK = "Timestamp Server Signature verification: ok"

CERTIFICATE_EXTENSIONS = """\
[req]
distinguished_name = name
[name]
[authority]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[code_signing]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[time_stamping]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""

TIME_STAMP_CONFIG = """\
[tsa]
default_tsa = test_tsa
[test_tsa]
serial = {serial}
signer_digest = sha256
default_policy = 1.3.6.1.4.1.55555.1.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
"""


def missing_tools():
    """The Debian packages whose programs these tests need and do not find."""
    missing = [package for program, package in (("openssl", "openssl"),
                                                ("osslsigncode", "osslsigncode"),
                                                ("softhsm2-util", "softhsm2"))
               if not shutil.which(program)]
    if not any(os.path.isfile(module) for module in SOFTHSM_MODULES):
        missing.append("softhsm2")
    engines = subprocess.run(["openssl", "version", "-e"], capture_output=True, text=True).stdout \
        if shutil.which("openssl") else ""
    folder = re.search(r'ENGINESDIR: "([^"]*)"', engines)
    if not folder or not os.path.isfile(os.path.join(folder.group(1), "pkcs11.so")):
        missing.append("libengine-pkcs11-openssl")
    return sorted(set(missing))


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=120, **options)


def checked(command, **options):
    done = run(command, **options)
    if done.returncode != 0:
        raise AssertionError(f"{command[0]} failed:\n{done.stdout}{done.stderr}")
    return done


class TestAuthority:
    """A CA with a code-signing certificate and a time-stamp authority's
    certificate, the signer's key as a PKCS#12 file and on a SoftHSM token."""

    def __init__(self, folder):
        self.folder = folder
        self.password = "pkcs12-" + secrets.token_hex(12)
        self.pin = "pin-" + secrets.token_hex(12)
        with open(self.path("extensions.cnf"), "w") as config:
            config.write(CERTIFICATE_EXTENSIONS)
        self.ca = self.certificate("ca", "Duvex Test CA", "authority")
        self.signer = self.certificate("signer", "Duvex Test Signer", "code_signing")
        self.tsa = self.certificate("tsa", "Duvex Test Time Stamps", "time_stamping")
        self.chain = self.path("signer-chain.pem")
        with open(self.chain, "w") as chain:
            for name in ("signer.crt", "ca.crt"):
                with open(self.path(name)) as part:
                    chain.write(part.read())
        self.pkcs12 = self.path("signer.p12")
        checked(["openssl", "pkcs12", "-export", "-inkey", self.path("signer.key"),
                 "-in", self.signer, "-certfile", self.ca, "-out", self.pkcs12,
                 "-passout", "stdin"], input=self.password + "\n")
        self.pkcs12_without_password = self.path("signer-open.p12")
        checked(["openssl", "pkcs12", "-export", "-inkey", self.path("signer.key"),
                 "-in", self.signer, "-certfile", self.ca, "-out", self.pkcs12_without_password,
                 "-passout", "pass:"])
        self.make_token()

    def path(self, name):
        return os.path.join(self.folder, name)

    def certificate(self, name, subject, extensions):
        key, certificate = self.path(name + ".key"), self.path(name + ".crt")
        common = ["-config", self.path("extensions.cnf"), "-extensions", extensions, "-days", "30"]
        if extensions == "authority":
            checked(["openssl", "req", "-x509", "-new", "-newkey", "rsa:2048", "-nodes",
                     "-keyout", key, "-subj", "/CN=" + subject, "-out", certificate, *common])
        else:
            request = self.path(name + ".csr")
            checked(["openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                     "-subj", "/CN=" + subject, "-out", request, "-config", self.path("extensions.cnf")])
            checked(["openssl", "x509", "-req", "-in", request, "-CA", self.path("ca.crt"),
                     "-CAkey", self.path("ca.key"), "-CAcreateserial", "-out", certificate,
                     "-extfile", self.path("extensions.cnf"), "-extensions", extensions, "-days", "30"])
        return certificate

    def make_token(self):
        """A SoftHSM token in the test's folder holding the signer's key
        (SoftHSM's tool imports keys only: the chain is a file)."""
        tokens = self.path("tokens")
        os.mkdir(tokens)
        os.environ["SOFTHSM2_CONF"] = self.path("softhsm2.conf")
        with open(os.environ["SOFTHSM2_CONF"], "w") as config:
            config.write(f"directories.tokendir = {tokens}\nobjectstore.backend = file\n")
        self.module = next(module for module in SOFTHSM_MODULES if os.path.isfile(module))
        checked(["softhsm2-util", "--init-token", "--free", "--label", "duvex-test",
                 "--pin", self.pin, "--so-pin", "so-" + self.pin])
        unencrypted = self.path("signer.p8")
        checked(["openssl", "pkcs8", "-topk8", "-nocrypt", "-in", self.path("signer.key"),
                 "-out", unencrypted])
        checked(["softhsm2-util", "--import", unencrypted, "--token", "duvex-test",
                 "--label", "signer", "--id", "01", "--pin", self.pin])
        os.remove(unencrypted)


class TimeStampServer:
    """RFC 3161 over HTTP on 127.0.0.1, on a port the system picks: each
    request is answered by `openssl ts -reply` with the test TSA's key. It
    stops when stopped, and by itself after SERVER_LIFETIME_SECONDS."""

    def __init__(self, authority):
        config = authority.path("tsa.cnf")
        with open(config, "w") as file:
            file.write(TIME_STAMP_CONFIG.format(serial=authority.path("tsa.serial")))
        server = self
        self.answered = 0

        class Handler(http.server.BaseHTTPRequestHandler):
            timeout = 10

            def do_POST(self):
                query = self.rfile.read(int(self.headers["Content-Length"]))
                reply = server.reply(authority, config, query)
                self.send_response(200 if reply else 500)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *arguments):
                pass

        self.http = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/" % self.http.server_address[1]
        self.thread = threading.Thread(target=self.http.serve_forever, kwargs={"poll_interval": 0.1},
                                       daemon=True)
        self.thread.start()
        self.deadline = threading.Timer(SERVER_LIFETIME_SECONDS, self.http.shutdown)
        self.deadline.daemon = True
        self.deadline.start()

    def reply(self, authority, config, query):
        with tempfile.TemporaryDirectory(dir=authority.folder) as work:
            query_file, reply_file = os.path.join(work, "query.tsq"), os.path.join(work, "reply.tsr")
            with open(query_file, "wb") as file:
                file.write(query)
            made = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", query_file,
                                   "-inkey", authority.path("tsa.key"), "-signer", authority.tsa,
                                   "-out", reply_file], capture_output=True, timeout=30)
            if made.returncode != 0:
                return b""
            self.answered += 1
            with open(reply_file, "rb") as file:
                return file.read()

    def stop(self):
        self.deadline.cancel()
        self.http.shutdown()
        self.http.server_close()
        self.thread.join(timeout=10)


class RecordingOsslsigncode:
    """A folder to put first on the path, whose osslsigncode writes the
    arguments (one call a line, each argument ended by a NUL) and the
    environment of every call into the test's folder and then runs the real
    one. The password, handed over in a pipe, must land in neither."""

    def __init__(self, folder):
        self.folder = os.path.join(folder, "recording")
        os.mkdir(self.folder)
        self.calls = os.path.join(self.folder, "calls")
        real = shutil.which("osslsigncode")
        with open(os.path.join(self.folder, "osslsigncode"), "w") as script:
            script.write(f"#!/bin/sh\nprintf '%s\\0' \"$@\" >>'{self.calls}'\n"
                         f"printf '\\n' >>'{self.calls}'\n"
                         f"env >>'{self.folder}/environments'\n"
                         f"exec '{real}' \"$@\"\n")
        os.chmod(os.path.join(self.folder, "osslsigncode"), 0o755)

    def signing_calls(self):
        with open(self.calls, "rb") as file:
            calls = [line.rstrip(b"\0").decode().split("\0") for line in file.read().splitlines()]
        return [call for call in calls if call[0] == "sign"]


class Fixture:
    folder = authority = server = osslsigncode = None
    outputs = []
    staged_before = None


def digest_of_folder(folder):
    digests = {}
    for top, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(top, name)
            with open(path, "rb") as file:
                digests[os.path.relpath(path, folder)] = hashlib.sha256(file.read()).hexdigest()
    return digests


def setUpModule():
    # Cleanups, unlike tearDownModule, run also when this set-up fails halfway.
    Fixture.folder = tempfile.mkdtemp(prefix="duvex-signing-")
    unittest.addModuleCleanup(shutil.rmtree, Fixture.folder, ignore_errors=True)
    Fixture.authority = TestAuthority(Fixture.folder)
    Fixture.server = TimeStampServer(Fixture.authority)
    unittest.addModuleCleanup(Fixture.server.stop)
    Fixture.osslsigncode = RecordingOsslsigncode(Fixture.folder)
    Fixture.staged_before = digest_of_folder(STAGING)


def pkcs12_key():
    return ["--sign-pkcs12", Fixture.authority.pkcs12], Fixture.authority.password


def token_key():
    authority = Fixture.authority
    return ["--sign-pkcs11", authority.module, "--sign-key", TOKEN_KEY,
            "--sign-cert", authority.chain], authority.pin


def sign_release(name, key_options, password, timestamp_url=None):
    """Runs sign-release into the test folder's NAME/; the run and the
    archive's path. A password of None leaves the variable unset."""
    out = os.path.join(Fixture.folder, name)
    archive = os.path.join(out, "Duvex-signed.zip")
    env = {k: v for k, v in os.environ.items() if k != PASSWORD_VARIABLE}
    env["PATH"] = Fixture.osslsigncode.folder + os.pathsep + env["PATH"]
    if password is not None:
        env[PASSWORD_VARIABLE] = password
    command = [SIGN_RELEASE, *key_options]
    if timestamp_url:
        command += ["--timestamp", timestamp_url]
    done = subprocess.run([*command, STAGING, archive], env=env, capture_output=True,
                          text=True, timeout=300)
    Fixture.outputs.append(done.stdout + done.stderr)
    return done, archive


def unpack(archive, folder):
    os.makedirs(folder)
    with zipfile.ZipFile(archive) as packed:
        packed.extractall(folder)
    return folder


def pe_entries(folder):
    names = []
    for top, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(top, name)
            with open(path, "rb") as file:
                if file.read(2) == b"MZ":
                    names.append(os.path.relpath(path, folder).replace(os.sep, "/"))
    return sorted(names)


def verify(path):
    """osslsigncode's verification against the test CA, for both the
    signature and its time stamp; its whole output."""
    authority = Fixture.authority
    done = run(["osslsigncode", "verify", "-CAfile", authority.ca, "-TSA-CAfile", authority.ca,
                "-in", path])
    Fixture.outputs.append(done.stdout + done.stderr)
    return done


def authenticode_data(path):
    """The signed content (digest of the file) osslsigncode computes."""
    data = path + ".authenticode"
    checked(["osslsigncode", "extract-data", "-h", "sha256", "-in", path, "-out", data])
    with open(data, "rb") as file:
        content = file.read()
    os.remove(data)
    return content


class SignedRelease:
    """What every signed release must be; a subclass signs one in
    setUpClass (KEY, STAMPED)."""
    STAMPED = True

    @classmethod
    def setUpClass(cls):
        options, password = cls.KEY()
        name = cls.__name__
        cls.signing, cls.archive = sign_release(name, options, password,
                                                Fixture.server.url if cls.STAMPED else None)
        if cls.signing.returncode != 0:
            raise AssertionError(f"sign-release failed:\n{cls.signing.stderr}")
        cls.signed = unpack(cls.archive, os.path.join(Fixture.folder, name, "unpacked"))
        cls.unsigned = unpack(ARCHIVE, os.path.join(Fixture.folder, name, "unsigned"))

    def test_holds_the_pe_files_in_their_places(self):
        self.assertEqual(pe_entries(self.signed), ["Duvex.lmd", "duvexhost/Duvex.lmd",
                                                   "duvexhost/duvexhost.exe", "duvexhost/lua5.1.dll"])

    def test_every_pe_file_verifies(self):
        for name in pe_entries(self.signed):
            with self.subTest(name):
                done = verify(os.path.join(self.signed, name))
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertIn(SIGNED_OK, done.stdout)
                if self.STAMPED:
                    self.assertIn(STAMP_OK, done.stdout)
                    self.assertIn("Subject: /CN=Duvex Test Time Stamps", done.stdout)
                else:
                    self.assertIn("Timestamp is not available", done.stdout)

    def test_authenticode_digests_equal_the_unsigned_builds(self):
        for name in pe_entries(self.signed):
            with self.subTest(name):
                self.assertEqual(authenticode_data(os.path.join(self.signed, name)),
                                 authenticode_data(os.path.join(self.unsigned, name)))

    def test_only_the_pe_files_and_the_sums_change(self):
        signed, unsigned = digest_of_folder(self.signed), digest_of_folder(self.unsigned)
        self.assertEqual(set(signed), set(unsigned))
        changed = sorted(name.replace(os.sep, "/") for name in signed if signed[name] != unsigned[name])
        self.assertEqual(changed, ["Duvex.lmd", "SHA256SUMS", "duvexhost/Duvex.lmd",
                                   "duvexhost/duvexhost.exe", "duvexhost/lua5.1.dll"])

    def test_the_bench_carries_the_plugin_to_install(self):
        with open(os.path.join(self.signed, "Duvex.lmd"), "rb") as installed, \
             open(os.path.join(self.signed, "duvexhost", "Duvex.lmd"), "rb") as bench:
            self.assertEqual(installed.read(), bench.read())

    def test_the_checksums_match_the_signed_files(self):
        listed = run(["sha256sum", "-c", "--strict", "SHA256SUMS"], cwd=self.signed)
        self.assertEqual(listed.returncode, 0, listed.stdout + listed.stderr)
        self.assertEqual(listed.stdout.count(": OK"), len(digest_of_folder(self.signed)) - 1)
        whole = run(["sha256sum", "-c", "--strict", os.path.basename(self.archive) + ".sha256"],
                    cwd=os.path.dirname(self.archive))
        self.assertEqual(whole.returncode, 0, whole.stdout + whole.stderr)

    def test_one_changed_byte_fails_verification(self):
        for name in pe_entries(self.signed):
            with self.subTest(name):
                tampered = os.path.join(Fixture.folder, type(self).__name__, "tampered")
                shutil.copyfile(os.path.join(self.signed, name), tampered)
                image = pefile.PE(tampered, fast_load=True)
                offset = image.sections[0].PointerToRawData + 16
                image.close()
                with open(tampered, "r+b") as file:
                    file.seek(offset)
                    byte = file.read(1)
                    file.seek(offset)
                    file.write(bytes([byte[0] ^ 0x01]))
                done = verify(tampered)
                self.assertNotEqual(done.returncode, 0, done.stdout)
                self.assertIn("MISMATCH", done.stdout)

    def test_the_signed_bench_runs_an_example(self):
        env = {k: v for k, v in os.environ.items() if k not in ("WINEPATH", "PATH")}
        env["PATH"] = "/usr/bin:/bin"
        done = run([WINE_RUN, os.path.join(self.signed, "duvexhost", "duvexhost.exe"),
                    os.path.join(self.signed, "examples", "fs_redirection.lua")],
                   cwd=self.signed, env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stdout, r"RevertFsRedirection\(\) +result 0, last error 0")


class KeyFromPkcs12(SignedRelease, unittest.TestCase):
    KEY = staticmethod(pkcs12_key)

    def test_the_builds_own_files_stay_unsigned(self):
        self.assertEqual(digest_of_folder(STAGING), Fixture.staged_before)
        whole = run(["sha256sum", "-c", "--strict", os.path.basename(ARCHIVE) + ".sha256"],
                    cwd=os.path.dirname(ARCHIVE))
        self.assertEqual(whole.returncode, 0, whole.stdout + whole.stderr)


class KeyOnToken(SignedRelease, unittest.TestCase):
    KEY = staticmethod(token_key)


class WithoutTimeStamp(SignedRelease, unittest.TestCase):
    KEY = staticmethod(pkcs12_key)
    STAMPED = False


class EmptyPassword(unittest.TestCase):
    """A PKCS#12 file without a password, DUVEX_SIGN_PASSWORD set but empty
    (osslsigncode reads no empty password from a pipe)."""

    def test_signs(self):
        done, archive = sign_release(type(self).__name__,
                                     ["--sign-pkcs12", Fixture.authority.pkcs12_without_password], "")
        self.assertEqual(done.returncode, 0, done.stderr)
        signed = unpack(archive, os.path.join(Fixture.folder, type(self).__name__, "unpacked"))
        verified = verify(os.path.join(signed, "Duvex.lmd"))
        self.assertIn(SIGNED_OK, verified.stdout)


def closed_port_url():
    with http.server.HTTPServer(("127.0.0.1", 0), http.server.BaseHTTPRequestHandler) as probe:
        port = probe.server_address[1]
    return "http://127.0.0.1:%d/" % port


class RefusedSigning(unittest.TestCase):
    """Each case fails the signing with a clear message and leaves nothing
    in its folder: no archive, no .sha256, no work folder."""

    def test_cases(self):
        wrong = "wrong-" + secrets.token_hex(8)
        cases = [
            ("wrong PKCS#12 password", pkcs12_key()[0], wrong, None,
             r"the password or PIN in DUVEX_SIGN_PASSWORD was refused"),
            ("wrong token PIN", token_key()[0], wrong, None,
             r"the password or PIN in DUVEX_SIGN_PASSWORD was refused"),
            ("no password", pkcs12_key()[0], None, None,
             r"set DUVEX_SIGN_PASSWORD to the password of the PKCS#12 file"),
            ("no time-stamp server", pkcs12_key()[0], Fixture.authority.password, closed_port_url(),
             r"the time-stamp server http://127\.0\.0\.1:\d+/ gave no time stamp"),
            ("no such key on the token", ["--sign-pkcs11", Fixture.authority.module, "--sign-key",
                                          "pkcs11:token=duvex-test;object=nonesuch;type=private",
                                          "--sign-cert", Fixture.authority.chain],
             Fixture.authority.pin, None, r"osslsigncode could not sign Duvex\.lmd"),
            ("no such PKCS#12 file", ["--sign-pkcs12", os.path.join(Fixture.folder, "absent.p12")],
             Fixture.authority.password, None, r"no such file: .*absent\.p12"),
        ]
        pin_in_uri = (r"--sign-key: the URI carries pin-value, and the PIN would stand on "
                      r"osslsigncode's command line.*the PIN comes from DUVEX_SIGN_PASSWORD")
        for where, uri in (("path", TOKEN_KEY + ";pin-value=1234"),
                           ("path, first", "pkcs11:pin-value=1234;token=duvex-test;object=signer"),
                           ("query", TOKEN_KEY + "?module-name=softhsm2&pin-value=1234"),
                           ("query, percent-encoded", TOKEN_KEY + "?pin%2Dvalue=1234")):
            cases.append((f"PIN in the key URI's {where}",
                          ["--sign-pkcs11", Fixture.authority.module, "--sign-key", uri,
                           "--sign-cert", Fixture.authority.chain],
                          Fixture.authority.pin, None, pin_in_uri))
        for number, (case, options, password, url, message) in enumerate(cases):
            with self.subTest(case):
                out = os.path.join(Fixture.folder, f"refused-{number}")
                os.makedirs(out)
                stale = os.path.join(out, "Duvex-signed.zip")
                with open(stale, "w") as file:
                    file.write("an earlier signed archive")
                done, _ = sign_release(f"refused-{number}", options, password, url)
                self.assertNotEqual(done.returncode, 0)
                self.assertRegex(done.stderr, "sign-release: " + message)
                self.assertIn("no signed archive was written", done.stderr)
                self.assertEqual(os.listdir(out), [])


class ReleaseTree:
    """A tree of its own in the test's folder for scripts/release: copies of
    release, sign-release and pack-release, and stand-ins of setup and build
    that write their environment (NUL-separated) into the tree and lay out
    build/ as the real build leaves it, copied from it."""

    def __init__(self, name):
        self.top = os.path.join(Fixture.folder, name)
        scripts = os.path.join(self.top, "scripts")
        os.makedirs(scripts)
        sources = os.path.dirname(SIGN_RELEASE)
        for script in ("release", "sign-release", "pack-release"):
            shutil.copy2(os.path.join(sources, script), scripts)
        build = os.path.dirname(ARCHIVE)
        self.archive = os.path.join(self.top, "build", os.path.basename(ARCHIVE))
        self.write_stand_in("setup", "")
        self.write_stand_in("build", f"""\
mkdir -p "$top/build"
cp '{build}/CMakeCache.txt' '{ARCHIVE}' '{ARCHIVE}.sha256' "$top/build/"
cp -a '{STAGING}' "$top/build/release"
""")

    def write_stand_in(self, name, body):
        path = os.path.join(self.top, "scripts", name)
        with open(path, "w") as script:
            script.write(f"""#!/bin/sh
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
env -0 >"$top/{name}.environment"
{body}""")
        os.chmod(path, 0o755)

    def environment_of(self, name):
        with open(os.path.join(self.top, name + ".environment"), "rb") as file:
            return [entry.decode(errors="replace") for entry in file.read().split(b"\0") if entry]

    def release(self, arguments, password):
        env = {k: v for k, v in os.environ.items() if k != PASSWORD_VARIABLE}
        env["PATH"] = Fixture.osslsigncode.folder + os.pathsep + env["PATH"]
        if password is not None:
            env[PASSWORD_VARIABLE] = password
        done = subprocess.run([os.path.join(self.top, "scripts", "release"), *arguments], env=env,
                              capture_output=True, text=True, timeout=300)
        Fixture.outputs.append(done.stdout + done.stderr)
        return done


def file_bytes(path):
    with open(path, "rb") as file:
        return file.read()


class ReleaseScript(unittest.TestCase):
    """scripts/release as a user runs it, with the set-up and the build
    stood in for: the secret reaches sign-release alone, the signed archive
    lands in build/signed/ and the build's unsigned one stays as it was."""

    def assert_stand_ins_saw_no_secret(self, tree):
        for stand_in in ("setup", "build"):
            names = [entry.split("=", 1)[0] for entry in tree.environment_of(stand_in)]
            self.assertFalse(PASSWORD_VARIABLE in names, f"scripts/{stand_in} saw {PASSWORD_VARIABLE}")

    def assert_unsigned_archive_untouched(self, tree):
        for suffix in ("", ".sha256"):
            self.assertEqual(file_bytes(tree.archive + suffix), file_bytes(ARCHIVE + suffix),
                             "build/" + os.path.basename(ARCHIVE) + suffix)

    def test_signs_into_build_signed(self):
        cases = [
            ("a PKCS#12 file and its password", Fixture.authority.pkcs12, Fixture.authority.password),
            ("a PKCS#12 file without a password, the variable empty",
             Fixture.authority.pkcs12_without_password, ""),
        ]
        for number, (case, pkcs12, password) in enumerate(cases):
            with self.subTest(case):
                tree = ReleaseTree(f"release-signed-{number}")
                done = tree.release(["--sign", "--sign-pkcs12", pkcs12], password)
                self.assertEqual(done.returncode, 0, done.stderr)
                signed = os.path.join(tree.top, "build", "signed", os.path.basename(ARCHIVE))
                self.assertEqual(done.stdout, signed + "\n")
                self.assertTrue(os.path.isfile(signed + ".sha256"))
                self.assert_unsigned_archive_untouched(tree)
                self.assert_stand_ins_saw_no_secret(tree)
                unpacked = unpack(signed, os.path.join(tree.top, "unpacked"))
                self.assertIn(SIGNED_OK, verify(os.path.join(unpacked, "Duvex.lmd")).stdout)

    def test_without_sign_prints_the_unsigned_archive(self):
        tree = ReleaseTree("release-unsigned")
        done = tree.release([], Fixture.authority.password)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, tree.archive + "\n")
        self.assert_unsigned_archive_untouched(tree)
        self.assert_stand_ins_saw_no_secret(tree)
        self.assertFalse(os.path.exists(os.path.join(tree.top, "build", "signed")))

    def test_unset_password_is_not_an_empty_one(self):
        tree = ReleaseTree("release-no-password")
        done = tree.release(["--sign", "--sign-pkcs12", Fixture.authority.pkcs12_without_password],
                            None)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("sign-release: set DUVEX_SIGN_PASSWORD to the password of the PKCS#12 file",
                      done.stderr)
        self.assertIn("release: signing (scripts/sign-release) failed", done.stderr)
        self.assertEqual(done.stdout, "")
        self.assert_unsigned_archive_untouched(tree)


class SecretsStayHidden(unittest.TestCase):
    """Runs last: the password and the PIN in no output of signing or
    verifying and in no file of the test's folder, which holds the
    arguments and the environment of every osslsigncode the signing ran."""

    def test_in_no_output(self):
        for secret in (Fixture.authority.password, Fixture.authority.pin):
            self.assertTrue(Fixture.outputs)
            self.assertFalse([output for output in Fixture.outputs if secret in output])

    def test_in_no_file(self):
        secrets_found = [secret.encode() for secret in (Fixture.authority.password, Fixture.authority.pin)]
        holding = []
        for top, _, files in os.walk(Fixture.folder):
            for name in files:
                with open(os.path.join(top, name), "rb") as file:
                    data = file.read()
                if any(secret in data for secret in secrets_found):
                    holding.append(os.path.relpath(os.path.join(top, name), Fixture.folder))
        self.assertEqual(holding, [])

    def test_osslsigncode_reads_it_from_its_standard_input(self):
        calls = Fixture.osslsigncode.signing_calls()
        self.assertTrue(calls)
        # Messages name no argument: the one after -pass would be the secret.
        for number, call in enumerate(calls):
            reads_its_input = any(call[i:i + 2] == ["-readpass", "-"] for i in range(len(call)))
            needs_a_password = Fixture.authority.pkcs12_without_password not in call
            self.assertEqual(reads_its_input, needs_a_password, f"signing call {number}: -readpass -")
            self.assertNotIn("-pass", call, f"signing call {number} has -pass")

    def test_every_stamp_came_from_the_test_server(self):
        # Two stamped releases of three distinct PE files each.
        self.assertEqual(Fixture.server.answered, 6)


def suite():
    loader = unittest.TestLoader()
    ordered = [KeyFromPkcs12, KeyOnToken, WithoutTimeStamp, EmptyPassword, RefusedSigning,
               ReleaseScript, SecretsStayHidden]
    return unittest.TestSuite(loader.loadTestsFromTestCase(case) for case in ordered)


if __name__ == "__main__":
    ARCHIVE, STAGING, SIGN_RELEASE, WINE_RUN = (os.path.abspath(a) for a in sys.argv[1:5])
    missing = missing_tools()
    if missing:
        print("skipped: missing packages (scripts/setup installs them): " + ", ".join(missing))
        sys.exit(SKIPPED)
    result = unittest.TextTestRunner(verbosity=2).run(suite())
    sys.exit(0 if result.wasSuccessful() else 1)
