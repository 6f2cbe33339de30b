"""A scratch copy of a board for the documentation's examples.

The examples name the board's folders /srv/bbs and /home/bbs; here those lie inside a temporary
folder (the example's text is changed to match), with the node files, download and upload
folders the examples expect, `brindlex`, `Brindlex`, `tavorn` and `qwklist` on the PATH as
wrappers that log each call and start the programs under test, and the board script
`qwk-node.sh`. The package's examples, `/usr/share/doc/brindlex/examples`, are a copy of the
files the package installs there.
"""

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from scratch_files import Cases, pack_zip  # noqa: E402,F401  (Cases: for the suites)

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"

# The package's example files (cmake/Install.cmake installs these beside qwk-node.sh).
INSTALLED_EXAMPLES = ("CONTROL.DAT", "DOOR.ID", "DOOR.SYS", "MESSAGES.TXT", "MYBBS.REP", "qwk-node.sh")
INSTALLED_EXAMPLES_PATH = "/usr/share/doc/brindlex/examples"

# An old packet left in the download folder, holding an index file of an earlier build.
STALE_INDEX = "999.NDX"


class Board:
    def __init__(self, brindlex, tavorn, qwklist):
        self.root = Path(tempfile.mkdtemp(prefix="brindlex-docs-"))
        self.bin = self.root / "bin"
        self.log = self.root / "calls.log"
        self.cwd = self.root / "cwd"
        self.srv = self.root / "srv" / "bbs"
        self.down = self.srv / "qwk" / "node1" / "down"
        self.recv = self.srv / "qwk" / "node1" / "recv"
        self.up = self.srv / "qwk" / "node1" / "up"
        self.outside = self.root / "outside"
        self.examples = self.root / INSTALLED_EXAMPLES_PATH.lstrip("/")
        self._programs(brindlex, tavorn, qwklist)
        self._folders()

    def _programs(self, brindlex, tavorn, qwklist):
        self.bin.mkdir()
        for name, program in (("brindlex", brindlex), ("Brindlex", brindlex), ("tavorn", tavorn),
                              ("qwklist", qwklist)):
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
        self.examples.mkdir(parents=True)
        for name in INSTALLED_EXAMPLES:
            shutil.copy(EXAMPLES / name, self.examples / name)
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
        pack_zip(self.root, self.recv / "MYBBS.REP", [("MYBBS.MSG", "file", (EXAMPLES / "REPLY.DAT").read_bytes())])
        home = self.root / "home" / "bbs" / "qwk"
        (home / "out").mkdir(parents=True)
        (home / "in").mkdir(parents=True)
        shutil.copy(EXAMPLES / "MESSAGES.TXT", home / "out" / "MESSAGES.TXT")
        shutil.copy(EXAMPLES / "REPLY.DAT", home / "in" / "MESSAGES.DAT")

    def localise(self, text):
        """The example's text with the board's folders and the package's examples moved into the
        scratch folder."""
        return (text.replace("/srv/bbs", str(self.srv)).replace("/home/bbs", str(self.root / "home" / "bbs"))
                .replace(INSTALLED_EXAMPLES_PATH, str(self.examples)))

    def run(self, script_text, args=(), path_first=None):
        script = self.root / "example.sh"
        script.write_text(self.localise(script_text))
        env = dict(os.environ)
        env["PATH"] = os.pathsep.join(([str(path_first)] if path_first else []) + [str(self.bin), env["PATH"]])
        return subprocess.run(["sh", str(script)] + list(args), cwd=self.cwd, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)

    def calls(self):
        return self.log.read_text().splitlines() if self.log.exists() else []

    def remove(self):
        shutil.rmtree(self.root)
