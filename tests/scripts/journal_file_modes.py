#!/usr/bin/env python3
"""The Unix mode bits of the files the bench makes from what a script changed.

    journal_file_modes.py WINE_RUN DUVEXHOST

Runs duvexhost.exe under scripts/wine-run (WINE_RUN) in the current folder,
in the prefix DUVEX_WINEARCH chooses, and stats, as files of this system,
the journal of --record, the temporary journal of a --try run while the
run holds it, and the draft of --uninstaller. Each may hold what a script
wrote (a licence key): the bench creates them with a DACL that grants the
current user alone, which Wine maps to the file's mode, and others must
have no bits. Windows code cannot stat the Unix file, hence this step.
(The self-test's report holds no data of a script and is not among them.)
Prints one line per file; exits 1 when a file gives others a bit.
"""
import os
import re
import stat
import subprocess
import sys
import time

WAIT_SECONDS = 60


def bench(wine_run, duvexhost, *arguments, **options):
    return subprocess.run([wine_run, duvexhost, *arguments], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, errors="replace", **options)


def wait_for(test, what):
    deadline = time.monotonic() + WAIT_SECONDS
    while not test():
        if time.monotonic() > deadline:
            sys.exit(f"journal_file_modes: {what} did not come")
        time.sleep(0.05)


def unix_path(wine_run, windows_path):
    answer = subprocess.run([wine_run, "winepath", "-u", windows_path], stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, check=True)
    return answer.stdout.strip()


def trial_journal(wine_run, duvexhost, script, held, release):
    """The --try run's journal, stated while the run holds it; then the run ends."""
    with open(f"{script}.err", "w+") as err:
        run = subprocess.Popen([wine_run, duvexhost, "--try", script], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=err)
        try:
            wait_for(lambda: os.path.exists(held), "the trial's change")
            err.seek(0)
            found = re.search(r"journaled in (\S+) and undone", err.read())
            if found is None:
                sys.exit("journal_file_modes: the trial run named no journal")
            path = unix_path(wine_run, found.group(1))
            mode = os.stat(path).st_mode
        finally:
            open(release, "w").close()
            run.wait(WAIT_SECONDS)
    os.remove(f"{script}.err")
    if run.returncode != 0:
        sys.exit(f"journal_file_modes: the trial run ended with {run.returncode}")
    return path, mode


def main():
    wine_run, duvexhost = sys.argv[1:3]
    tag = f"modes-{os.environ.get('DUVEX_WINEARCH', 'win64')}-{os.getpid()}"
    key = f"Software\\\\DuvexTest\\\\{tag}"
    journal, draft = f"{tag}.journal", f"{tag}-uninstall.lua"
    install, trial = f"{tag}-install.lua", f"{tag}-trial.lua"
    held, release = f"{tag}.held", f"{tag}.release"
    change = (f'Duvex.RegistryCreateKey(HKEY_CURRENT_USER, "{key}", Duvex.KEY64)\n'
              f'assert(Duvex.RegistrySetValue(HKEY_CURRENT_USER, "{key}", "Licence", "K-1234", '
              "REG_SZ, Duvex.KEY64) == 0)\n")
    with open(install, "w") as file:
        file.write(change)
    with open(trial, "w") as file:
        file.write(change + f"io.open('{held}', 'w'):close()\n"
                   f"repeat local go = io.open('{release}') until go and go:close()\n")
    modes = {}
    try:
        if bench(wine_run, duvexhost, "--record", journal, install).returncode != 0:
            sys.exit("journal_file_modes: the recorded run failed")
        modes["the --record journal"] = os.stat(journal).st_mode
        if bench(wine_run, duvexhost, "--uninstaller", draft, journal).returncode != 0:
            sys.exit("journal_file_modes: the draft uninstaller was not written")
        modes["the --uninstaller draft"] = os.stat(draft).st_mode
        bench(wine_run, duvexhost, "--undo", journal)
        _, modes["the --try journal"] = trial_journal(wine_run, duvexhost, trial, held, release)
    finally:
        for name in (journal, draft, install, trial, held, release):
            if os.path.exists(name):
                os.remove(name)
    open_to_others = 0
    for name, mode in modes.items():
        others = mode & stat.S_IRWXO
        open_to_others += others != 0
        print(f"{name}: mode {stat.S_IMODE(mode):04o}, others {'have bits' if others else 'none'}")
    return 1 if open_to_others else 0


if __name__ == "__main__":
    sys.exit(main())
