#!/usr/bin/env python3
"""QWKNODE.BAT's cases under Wine, side by side.

    wine_lanes.py PACKAGE WINEPREFIX [WINE]

Runs every group of tests/install/qwknode_wine.py with the default tar.exe, the download,
upload, bound and hostile groups again with README.TXT's Info-ZIP and 7-Zip templates, and
tests/install/archiver_standins.py (the stand-ins held to Debian's zip, unzip and 7zz). A run of
the batch file keeps about one core busy and many of the cases wait (on a lock, for a kill), so
the units run in lanes at once: WINE_LANES of them (default: one more than the cores, at most
8). Each lane has a copy of the prefix and of the unpacked package of its own (the cases write
into both: the board in the prefix's C:\\BBS, markers beside TAR.EXE), made from PACKAGE and
WINEPREFIX, which must not be in use. A unit's output is printed whole when it ends, its lines
prefixed with the template's name ("zip: ", "7z: ") as in a run of one template. Exits 1 when a
unit failed, after every unit has run; the lanes' folders are removed when none did.
"""

import os
import queue
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
PACKAGE = Path(sys.argv[1]).resolve()
PREFIX = Path(sys.argv[2]).resolve()
WINE = sys.argv[3] if len(sys.argv) > 3 else shutil.which("wine") or shutil.which("wine64") or "/usr/lib/wine/wine64"
SERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver64"

# The groups run again with each archiver template: the ones whose commands the template changes.
TEMPLATE_GROUPS = ("download", "upload", "bound", "hostile")
# About how long each group takes on one core, in seconds: only the order of the units comes
# from it (the longest first, so that no long one starts last).
WEIGHT = {"upload": 80, "together": 60, "setting": 45, "kill": 42, "download": 30, "stand-ins": 50, "lock": 24,
          "arriving": 18, "report": 16, "node_setting": 13, "hostile": 13, "bound": 9, "full_disk": 5}


def groups():
    listed = subprocess.run([sys.executable, str(HERE / "qwknode_wine.py"), "--groups"], capture_output=True, text=True)
    if listed.returncode != 0 or not listed.stdout.split():
        sys.exit(f"qwknode_wine.py --groups: {listed.stderr.strip()}")
    return listed.stdout.split()


def units():
    made = [("tar", group) for group in groups()]
    made += [(template, group) for template in ("zip", "7z") for group in TEMPLATE_GROUPS]
    made.append(("stand-ins", None))
    return sorted(made, key=lambda unit: -WEIGHT.get(unit[1] or unit[0], 5))


def wine_env(prefix):
    return dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")


def make_lane(n):
    """A prefix and a package of the lane's own, copied from the ones given."""
    lane = PREFIX.parent / f"lane{n}"
    shutil.rmtree(lane, ignore_errors=True)
    lane.mkdir()
    subprocess.run(["cp", "-a", "--reflink=auto", str(PREFIX), str(lane / "prefix")], check=True)
    subprocess.run(["cp", "-a", str(PACKAGE), str(lane / "package")], check=True)
    return lane


def run_unit(lane, unit):
    template, group = unit
    if template == "stand-ins":
        command = [sys.executable, str(HERE / "archiver_standins.py"), str(lane / "package"), str(lane / "prefix"), WINE]
        env = wine_env(lane / "prefix")
    else:
        command = [sys.executable, str(HERE / "qwknode_wine.py"), str(lane / "package"), str(lane / "prefix"), WINE]
        env = dict(wine_env(lane / "prefix"), QWKNODE_TEMPLATE=template, QWKNODE_ONLY=group)
    started = time.monotonic()
    done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
    return done.returncode, done.stdout.decode("latin-1"), time.monotonic() - started


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    if not (PACKAGE / "TAR.EXE").is_file() or not (PACKAGE / "QWKNODE.BAT").is_file():
        sys.exit(f"{PACKAGE} holds no QWKNODE.BAT and TAR.EXE")
    todo = units()
    cores = len(os.sched_getaffinity(0))
    lanes = max(1, min(int(os.environ.get("WINE_LANES", "0")) or min(cores + 1, 8), len(todo)))
    # The prefix is copied as it rests: its server goes first (it writes the registry on exit).
    subprocess.run([SERVER, "-k"], env=wine_env(PREFIX), capture_output=True)
    subprocess.run([SERVER, "-w"], env=wine_env(PREFIX), capture_output=True)
    folders = [make_lane(n) for n in range(1, lanes + 1)]
    work = queue.Queue()
    for unit in todo:
        work.put(unit)
    printing = threading.Lock()
    failed = []

    def lane_loop(folder):
        while True:
            try:
                unit = work.get_nowait()
            except queue.Empty:
                return
            status, output, seconds = run_unit(folder, unit)
            template, group = unit
            name = template if group is None else f"{template}: {group}"
            prefix = f"{template}: " if template in ("zip", "7z") else ""
            with printing:
                print(f"-- {name} ({folder.name}, {seconds:.0f} s{'' if status == 0 else f', status {status}'})")
                for line in output.splitlines():
                    print(prefix + line)
                sys.stdout.flush()
                if status != 0:
                    failed.append(name)

    threads = [threading.Thread(target=lane_loop, args=(folder,)) for folder in folders]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    print(f"{len(todo)} units in {lanes} lanes, {len(failed)} failed{': ' + ', '.join(failed) if failed else ''}")
    if failed:
        return 1
    for folder in folders:
        subprocess.run(["chattr", "-R", "-i", "-a", str(folder)], capture_output=True)
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
