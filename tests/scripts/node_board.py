"""A scratch board for the board script examples/qwk-node.sh.

The board's folder BBS lies in a temporary folder, beside `outside/` (files a hostile packet
aims at) and `bin/` (`brindlex` and `tavorn` as wrappers that log each call and start the
programs under test). The script runs as the board runs it: `sh qwk-node.sh NODE ACTION`, with
BBS set and the wrappers first on the PATH, from a terminal of its own, so that a program that
asks a person (unzip asking for a password) would wait, and the test would see it.
"""

import fcntl
import hashlib
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import termios
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from scratch_files import Cases, pack_zip  # noqa: E402,F401  (Cases: for the suites)

SOURCE = Path(__file__).resolve().parents[2]
SCRIPT = SOURCE / "examples" / "qwk-node.sh"
EXAMPLES = SOURCE / "examples"
# Packets and drop files of other projects, beside the source tree (BRINDLEX_SAMPLES elsewhere).
SAMPLES = Path(os.environ.get("BRINDLEX_SAMPLES", SOURCE.parent / "shared" / "samples"))
# DOOR.ID as a board writes it. MultiMail 0.52 crashes on one without VERSION and SYSTEM.
DOOR_ID = b"DOOR = Brindlex\r\nVERSION = 1.0\r\nSYSTEM = My BBS\r\nCONTROLNAME = MYBBS\r\n"
CONTROL_DAT = b"My BBS\r\nSpringfield, IL\r\n"
# Another board's kind of DOOR.SYS: port COM0:, LF-only line ends among CR LF ones, another
# caller (line 10) and location (line 11), and the long form's further lines.
MIXED_DOOR_SYS = (b"COM0:\n38400\r\n8\r\n1\n1\nY\r\nN\r\nY\r\nY\r\nMARY QUITE CONTRARY\n"
                  b"Garden Row\n555-000-0000\n555-000-0001\n\n99\n2630\n01-01-71\n27120\n452\nGR\n"
                  b"25\nN\r\n\r\n\r\n\n43\r\n80\n203\n0\n65535\r\n01-01-71\n")
LOG_LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\d+) (\w+) (.*)$")


class Board:
    def __init__(self, brindlex, tavorn, bbsid="MYBBS"):
        self.root = Path(tempfile.mkdtemp(prefix="brindlex-node-"))
        self.bbs = self.root / "bbs"
        self.bin = self.root / "bin"
        self.outside = self.root / "outside"
        self.calls_log = self.root / "calls.log"
        self.bbsid = bbsid
        self.brindlex = brindlex
        for folder in (self.bbs, self.bin, self.outside):
            folder.mkdir()
        for name, program in (("brindlex", brindlex), ("tavorn", tavorn)):
            self.wrapper(name, f'echo "{name} $*" >>"{self.calls_log}"\nexec "{program}" "$@"')

    def wrapper(self, name, body, folder=None):
        """A command `name` on the script's PATH (in `folder`, else bin/)."""
        path = Path(folder or self.bin) / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(f"#!/bin/sh\n{body}\n")
        path.chmod(0o755)
        return path

    # The node's files, by the script's own pattern.
    def node(self, n):
        return self.bbs / f"node{n}"

    def qwk(self, n, folder):
        return self.bbs / "qwk" / f"node{n}" / folder

    def log(self, n):
        """Node n's own log, where the script writes it by default."""
        return self.bbs / "qwk" / f"node{n}" / "qwk-node.log"

    def lock(self, n):
        return self.bbs / "qwk" / f"node{n}.lock"

    def supply(self, n, messages=None, door_sys=None, control=True, door_id=True):
        """What the board writes before a download: DOOR.SYS, and MESSAGES.TXT, CONTROL.DAT and
        DOOR.ID in down/."""
        down = self.qwk(n, "down")
        down.mkdir(parents=True, exist_ok=True)
        self.node(n).mkdir(parents=True, exist_ok=True)
        shutil.copy(door_sys or EXAMPLES / "DOOR.SYS", self.node(n) / "DOOR.SYS")
        if messages is not False:
            shutil.copy(messages or EXAMPLES / "MESSAGES.TXT", down / "MESSAGES.TXT")
        if control:
            (down / "CONTROL.DAT").write_bytes(CONTROL_DAT)
        if door_id:
            (down / "DOOR.ID").write_bytes(DOOR_ID)

    def pack(self, archive, entries, password=None):
        """A zip archive of (name, kind, what) entries, made as scratch_files.pack_zip makes it."""
        pack_zip(self.root, archive, entries, password)

    def run(self, args, env=None, path_first=None, wait=True):
        """Starts `sh qwk-node.sh ARGS...` on a terminal of its own; with wait, its result."""
        full = dict(os.environ)
        full["BBS"] = str(self.bbs)
        full["BBSID"] = self.bbsid
        full["PATH"] = os.pathsep.join(([str(path_first)] if path_first else []) + [str(self.bin), full["PATH"]])
        full.update(env or {})
        controller, terminal = os.openpty()

        def own_terminal():      # after setsid: the terminal on standard input becomes its own
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        process = subprocess.Popen(["sh", str(SCRIPT)] + [str(a) for a in args], cwd=self.root, env=full,
                                   stdin=terminal, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   start_new_session=True, preexec_fn=own_terminal)
        os.close(terminal)
        process.terminal = controller
        return self.finish(process) if wait else process

    @staticmethod
    def finish(process, timeout=60):
        try:
            out, err = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, 9)
            out, err = process.communicate()
            err += b"\n(the script did not end within %d seconds)" % timeout
        finally:
            os.close(process.terminal)
        return subprocess.CompletedProcess(process.args, process.returncode, out, err)

    def calls(self):
        return self.calls_log.read_text().splitlines() if self.calls_log.exists() else []

    def work_left(self, n):
        """What node n's work/ holds but the lock folder the last successful run renamed there
        as its last step (the next run removes it)."""
        work = self.qwk(n, "work")
        names = sorted(p.name for p in work.iterdir()) if work.is_dir() else []
        released = [name for name in names if name.startswith("released.")]
        return [name for name in names if name not in released[:1]]

    def log_lines(self, n):
        return self.log(n).read_text().splitlines() if self.log(n).exists() else []

    def snapshot(self, leave_out=()):
        """Every entry below the scratch folder but those in `leave_out` (and the call log):
        its type, and a file's bytes, size and time of change, a link's target."""
        skipped = {Path(p) for p in leave_out} | {self.calls_log}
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

    @staticmethod
    def snapshot_entry(path):
        """What one entry is: a link's target, a file's bytes, a folder's names, another kind."""
        info = Path(path).lstat()
        if stat.S_ISLNK(info.st_mode):
            return ("link", os.readlink(path))
        if stat.S_ISREG(info.st_mode):
            return ("file", hashlib.sha256(Path(path).read_bytes()).hexdigest())
        if stat.S_ISDIR(info.st_mode):
            return ("folder", sorted(p.name for p in Path(path).iterdir()))
        return ("other", stat.S_IFMT(info.st_mode))

    def remove(self):
        shutil.rmtree(self.root)


def programs(argv):
    """BRINDLEX and TAVORN of a suite's command line, resolved, and the status the suite must
    end with at once, or None: without zip or unzip, 1 when CI is set and 77 (skipped) else."""
    brindlex, tavorn = (str(Path(p).resolve()) for p in argv[1:3])
    missing = [tool for tool in ("zip", "unzip") if shutil.which(tool) is None]
    if missing:
        print("missing: " + " ".join(missing) + " (install zip unzip)")
        return brindlex, tavorn, 1 if os.environ.get("CI") else 77
    return brindlex, tavorn, None


def built(brindlex, messages):
    """The files `Brindlex D` makes from a MESSAGES.TXT in a clean folder: name -> bytes."""
    folder = Path(tempfile.mkdtemp(prefix="brindlex-clean-"))
    try:
        shutil.copy(messages, folder / "MESSAGES.TXT")
        subprocess.run([brindlex, "D", str(folder)], check=True, timeout=60)
        return {p.name: p.read_bytes() for p in folder.iterdir() if p.name != "MESSAGES.TXT"}
    finally:
        shutil.rmtree(folder)


def extracted(brindlex, reply):
    """The MESSAGES.TXT that `Brindlex X` writes from a reply file's bytes in a clean folder."""
    folder = Path(tempfile.mkdtemp(prefix="brindlex-clean-"))
    try:
        (folder / "MESSAGES.DAT").write_bytes(reply)
        subprocess.run([brindlex, "X", str(folder)], check=True, timeout=60)
        return (folder / "MESSAGES.TXT").read_bytes()
    finally:
        shutil.rmtree(folder)


def packet_files(path):
    """A zip archive's members: name -> bytes."""
    with zipfile.ZipFile(path) as archive:
        return {name: archive.read(name) for name in archive.namelist()}


def slot(useron, node):
    """Node `node`'s 67-byte slot of USERON.BBS."""
    data = Path(useron).read_bytes()
    return data[(node - 1) * 67:node * 67]
