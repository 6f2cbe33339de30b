"""A scratch copy of a board for the documentation's examples.

The examples name the board's folders /srv/bbs and /home/bbs; here those lie inside a temporary
folder (the example's text is changed to match), with the node files, download and upload
folders the examples expect, `brindlex`, `Brindlex` and `tavorn` on the PATH as wrappers
that log each call and start the programs under test, and the board script `qwk-node.sh`.
"""

import hashlib
import os
import shutil
import stat
import subprocess
import tempfile
from pathlib import Path

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"

# An old packet left in the download folder, holding an index file of an earlier build.
STALE_INDEX = "999.NDX"


class Board:
    def __init__(self, brindlex, tavorn):
        self.root = Path(tempfile.mkdtemp(prefix="brindlex-docs-"))
        self.bin = self.root / "bin"
        self.log = self.root / "calls.log"
        self.cwd = self.root / "cwd"
        self.srv = self.root / "srv" / "bbs"
        self.down = self.srv / "qwk" / "node1" / "down"
        self.recv = self.srv / "qwk" / "node1" / "recv"
        self.up = self.srv / "qwk" / "node1" / "up"
        self.outside = self.root / "outside"
        self._programs(brindlex, tavorn)
        self._folders()

    def _programs(self, brindlex, tavorn):
        self.bin.mkdir()
        for name, program in (("brindlex", brindlex), ("Brindlex", brindlex), ("tavorn", tavorn)):
            wrapper = self.bin / name
            wrapper.write_text(f'#!/bin/sh\necho "{name} $*" >>"{self.log}"\nexec "{program}" "$@"\n')
            wrapper.chmod(0o755)
        # The board script, as a board installs it.
        script = self.bin / "qwk-node.sh"
        script.write_text(f'#!/bin/sh\nexec sh "{EXAMPLES / "qwk-node.sh"}" "$@"\n')
        script.chmod(0o755)
        # The paths the README uses in the source folder.
        for sub, program in (("converter/Brindlex", brindlex), ("nodestatus/tavorn", tavorn)):
            link = self.cwd / "build" / "default" / sub
            link.parent.mkdir(parents=True, exist_ok=True)
            link.write_text(f'#!/bin/sh\necho "{link.name} $*" >>"{self.log}"\nexec "{program}" "$@"\n')
            link.chmod(0o755)

    def _folders(self):
        shutil.copytree(EXAMPLES, self.cwd / "examples")
        shutil.copy(EXAMPLES / "DOOR.SYS", self.cwd / "DOOR.SYS")
        for node in ("node1", "node2", "node7"):
            (self.srv / node).mkdir(parents=True)
            shutil.copy(EXAMPLES / "DOOR.SYS", self.srv / node / "DOOR.SYS")
        for folder in (self.down, self.recv, self.up, self.outside):
            folder.mkdir(parents=True)
        shutil.copy(EXAMPLES / "MESSAGES.TXT", self.down / "MESSAGES.TXT")
        (self.down / "CONTROL.DAT").write_bytes(b"My BBS\r\nSpringfield, IL\r\n")
        (self.down / "DOOR.ID").write_bytes(b"DOOR = Brindlex\r\n")
        # Last time's packet: a new one must not keep its index file.
        (self.down / STALE_INDEX).write_bytes(b"\0" * 5)
        subprocess.run(["zip", "-q", "MYBBS.QWK", STALE_INDEX], cwd=self.down, check=True)
        (self.down / STALE_INDEX).unlink()
        self.pack(self.recv / "MYBBS.REP", [("MYBBS.MSG", "file", (EXAMPLES / "REPLY.DAT").read_bytes())])
        home = self.root / "home" / "bbs" / "qwk"
        (home / "out").mkdir(parents=True)
        (home / "in").mkdir(parents=True)
        shutil.copy(EXAMPLES / "MESSAGES.TXT", home / "out" / "MESSAGES.TXT")
        shutil.copy(EXAMPLES / "REPLY.DAT", home / "in" / "MESSAGES.DAT")

    def pack(self, archive, entries):
        """Makes a zip archive with `zip -y` (links stored as links) from (name, kind, what)
        entries: kind "file" (what: bytes), "link" (what: target) or "folder"."""
        staging = Path(tempfile.mkdtemp(prefix="pack-", dir=self.root))
        for name, kind, what in entries:
            path = staging / name
            if kind == "file":
                path.write_bytes(what)
            elif kind == "link":
                os.symlink(what, path)
            else:
                path.mkdir()
                (path / "INSIDE.TXT").write_bytes(b"inside\r\n")
        archive = Path(archive).resolve()
        if archive.exists():
            archive.unlink()
        subprocess.run(["zip", "-y", "-q", "-r", str(archive)] + [name for name, _, _ in entries],
                       cwd=staging, check=True)
        shutil.rmtree(staging)

    def localise(self, text):
        """The example's text with the board's folders moved into the scratch folder."""
        return text.replace("/srv/bbs", str(self.srv)).replace("/home/bbs", str(self.root / "home" / "bbs"))

    def run(self, script_text, args=(), path_first=None):
        script = self.root / "example.sh"
        script.write_text(self.localise(script_text))
        env = dict(os.environ)
        env["PATH"] = os.pathsep.join(([str(path_first)] if path_first else []) + [str(self.bin), env["PATH"]])
        return subprocess.run(["sh", str(script)] + list(args), cwd=self.cwd, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)

    def calls(self):
        return self.log.read_text().splitlines() if self.log.exists() else []

    def snapshot(self, leave_out=()):
        """Every entry below the scratch folder but those in `leave_out` (and the call log and
        the script): its type, and a file's bytes, size and time of change, a link's target."""
        skipped = {Path(p) for p in leave_out} | {self.log, self.root / "example.sh"}
        result = {}
        for folder, dirs, files in os.walk(self.root):
            for name in dirs + files:
                path = Path(folder) / name
                if path in skipped or any(s in path.parents for s in skipped):
                    continue
                info = path.lstat()
                if stat.S_ISLNK(info.st_mode):
                    result[path] = ("link", os.readlink(path))
                elif stat.S_ISREG(info.st_mode):
                    result[path] = ("file", info.st_size, info.st_mtime_ns,
                                    hashlib.sha256(path.read_bytes()).hexdigest())
                else:   # a folder's time changes with its entries, which are listed themselves
                    result[path] = ("other", stat.S_IFMT(info.st_mode))
        return result

    def remove(self):
        shutil.rmtree(self.root)


def clean_extract(brindlex):
    """The MESSAGES.TXT that `Brindlex X` writes from examples/REPLY.DAT in a clean folder."""
    folder = Path(tempfile.mkdtemp(prefix="brindlex-clean-"))
    try:
        shutil.copy(EXAMPLES / "REPLY.DAT", folder / "MESSAGES.DAT")
        subprocess.run([brindlex, "X", str(folder)], check=True, timeout=60)
        return (folder / "MESSAGES.TXT").read_bytes()
    finally:
        shutil.rmtree(folder)


class Cases:
    """Counts the cases of a test run and prints the closing line."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, problems):
        if problems:
            self.failed += 1
            print(f"FAIL {name}")
            for problem in problems:
                print(f"     {problem}")
        else:
            self.passed += 1
            print(f"ok   {name}")

    def finish(self):
        print(f"{self.passed} passed, {self.failed} failed")
        return 1 if self.failed or not self.passed else 0
