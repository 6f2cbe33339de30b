"""qwklist end to end: the real program in fresh temporary folders, every byte of its output and
its exit status compared.

    qwklist_test.py SOURCE_DIR BRINDLEX TAVORN QWKLIST

1. The README's board from the package's examples (README "A board from the examples", run as
   it stands with the built programs): its listing must be tests/tools/expected/board.txt, and
   the listing of node 1's packet, unpacked, tests/tools/expected/packet.txt. The package check
   compares the installed qwklist with the same files.
2. A table of small cases: hostile folders (links, to a FIFO and to /dev/null among them, a FIFO,
   a socket, a folder under listed names), files cut in the middle of a record, text without CR
   LF, and the failures (missing, unknown, not an ordinary file, no argument), each with its exact
   output, messages and status. A FIFO that a writer holds with bytes in it must still hold them
   after the run: it was never read (and a run that waited on a FIFO ends at the timeout).
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[0] / "support"))
sys.path.insert(0, str(HERE.parents[0] / "docs"))
from scratch_files import Cases  # noqa: E402
import doc_examples  # noqa: E402

INSTALLED_EXAMPLES = ("CONTROL.DAT", "DOOR.ID", "DOOR.SYS", "MESSAGES.TXT", "MYBBS.REP", "qwk-node.sh")


def run(argv, cwd=None, env=None):
    return subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)


def readme_board(source, brindlex, tavorn, qwklist, scratch):
    """Runs the README's board block; gives the problems found."""
    problems = []
    examples = scratch / "examples"
    tools = scratch / "bin"
    examples.mkdir()
    tools.mkdir()
    for name in INSTALLED_EXAMPLES:
        shutil.copy(source / "examples" / name, examples / name)
    for name, program in (("brindlex", brindlex), ("tavorn", tavorn), ("qwklist", qwklist)):
        os.symlink(program, tools / name)
    (tools / "qwk-node.sh").write_text(f'#!/bin/sh\nexec sh "{examples / "qwk-node.sh"}" "$@"\n')
    (tools / "qwk-node.sh").chmod(0o755)
    board = scratch / "board"
    block = "".join(b.text for b in doc_examples.markdown_blocks(source / "README.md")
                    if b.kind == "sh" and "A board from the examples" in b.section.split(" / "))
    if not block:
        return ["the README has no sh block under 'A board from the examples'"]
    script = block.replace("/srv/bbs", str(board)).replace("/usr/share/doc/brindlex/examples", str(examples))
    env = dict(os.environ, PATH=f"{tools}{os.pathsep}{os.environ['PATH']}")
    done = run(["sh", "-c", script], cwd=scratch, env=env)
    if done.returncode != 0 or done.stderr:
        return [f"the README's board ended with {done.returncode}: {done.stderr.decode(errors='replace')}"]
    listing = done.stdout.decode("latin-1").replace(str(board), "/srv/bbs")
    if listing != (HERE / "expected" / "board.txt").read_text(encoding="latin-1"):
        problems.append("the README's board lists otherwise than expected/board.txt:\n" + listing)
    packet = scratch / "packet"
    packet.mkdir()
    subprocess.run(["unzip", "-q", str(board / "qwk" / "node1" / "down" / "MYBBS.QWK"), "-d", str(packet)], check=True)
    done = run([qwklist, str(packet)])
    if (done.returncode, done.stderr) != (0, b""):
        problems.append(f"the packet's listing ended with {done.returncode}: {done.stderr!r}")
    if done.stdout != (HERE / "expected" / "packet.txt").read_bytes():
        problems.append("node 1's packet lists otherwise than expected/packet.txt:\n" + done.stdout.decode("latin-1"))
    return problems


HEADER = (b" 7      12-20-2614:45" + b"JANE ROE".ljust(25) + b"JOHN DOE".ljust(25) + b"Re: x".ljust(25)
          + b" " * 12 + b"12".ljust(8) + b"2".ljust(6) + b"\xe1" + b"\x07\x00" + b"\x00\x00" + b" ")
assert len(HEADER) == 128

# name: (files to make: name -> bytes, or ("link", target), ("fifo",), ("fifo", bytes a writer
#        left in it), ("socket",), ("folder",)),
#        arguments (relative to the case folder; "." is the folder), status, stdout, stderr
CASES = {
    "a folder of hostile entries: only ordinary files are read": (
        {"MESSAGES.TXT": ("link", "../outside/SECRET.TXT"), "000.NDX": ("fifo",), "DOOR.ID": ("folder",),
         "NOTES.BAK": b"passed over", "CONTROL.DAT": b"My BBS\r\n"},
        ["."], 0,
        "== 000.NDX: not an ordinary file, not read\n"
        "== CONTROL.DAT: 8 bytes\n  (CR LF shown as $)\n  My BBS$\n"
        "== DOOR.ID: not an ordinary file, not read\n"
        "== MESSAGES.TXT: not an ordinary file, not read\n", ""),
    "a folder of sockets, FIFOs and links to them: each named, nothing waited for or read": (
        {"B.DAT": ("socket",), "A.NDX": ("link", "W.NDX"), "W.NDX": ("fifo", b"waiting"),
         "DEV.TXT": ("link", "/dev/null"), "OUT.MSG": ("link", "../outside"), "CONTROL.DAT": b"My BBS\r\n"},
        ["."], 0,
        "== B.DAT: not an ordinary file, not read\n"
        "== OUT.MSG: not an ordinary file, not read\n"
        "== A.NDX: not an ordinary file, not read\n"
        "== CONTROL.DAT: 8 bytes\n  (CR LF shown as $)\n  My BBS$\n"
        "== DEV.TXT: not an ordinary file, not read\n"
        "== W.NDX: not an ordinary file, not read\n", ""),
    "sockets, FIFOs and links to them named on the command line: each refused, none waited for": (
        {"S.DAT": ("socket",), "W.NDX": ("fifo", b"waiting"), "L.NDX": ("link", "W.NDX"),
         "N.TXT": ("link", "/dev/null"), "DOOR.ID": b"QWK\r\n"},
        ["S.DAT", "W.NDX", "L.NDX", "N.TXT", "/dev/null", "DOOR.ID"], 1,
        "== DOOR.ID: 5 bytes\n  (CR LF shown as $)\n  QWK$\n",
        "qwklist: S.DAT: not an ordinary file, not read\n"
        "qwklist: W.NDX: not an ordinary file, not read\n"
        "qwklist: L.NDX: not an ordinary file, not read\n"
        "qwklist: N.TXT: not an ordinary file, not read\n"
        "qwklist: /dev/null: not an ordinary file, not read\n"),
    "a reply file cut inside its text record": (
        {"MYBBS.MSG": b"MYBBS".ljust(128) + HEADER + b"Glad\xe3" + b" " * 20},
        ["MYBBS.MSG"], 0,
        "== MYBBS.MSG: 281 bytes, 2 records\n"
        "  #1 packet: MYBBS\n"
        "  #2 header: status ' ' number [7      ] date [12-20-26] time [14:45] blocks [2     ] conference 7 logical 0\n"
        "       to [JANE ROE                 ] from [JOHN DOE                 ] subject [Re: x                    ] reference [12      ]\n"
        "  (25 bytes after the last whole record)\n", ""),
    "an index and a USERON.BBS cut short, an empty slot passed over": (
        {"007.NDX": b"\x00\x00\x00\x82\x07" + b"\x00\x00", "USERON.BBS": b"\x00" * 67 + b"\x03BOB" + b"\x00" * 32
         + b"\x01\x60\x09\x02AT" + b"\x00" * 23 + b"\x01\x05" + b"\x00" * 10},
        ["007.NDX", "USERON.BBS"], 0,
        "== 007.NDX: 7 bytes, 1 entries\n  record 2 conference byte 7\n  (2 bytes after the last whole entry)\n"
        "== USERON.BBS: 144 bytes\n  node 2: name [BOB] port 1 rate 2400 location [AT] dnd 1 status 5\n"
        "  (10 bytes after the last whole slot)\n", ""),
    "text with LF alone, a lone CR, control bytes and no last line end": (
        {"MESSAGES.TXT": b"0\r\n1\nALL\r\rX\x1a\r\n\xe3end"},
        ["MESSAGES.TXT"], 0,
        "== MESSAGES.TXT: 18 bytes\n  (CR LF shown as $)\n  0$\n  1<0A>ALL<0D><0D>X<1A>$\n  <E3>end\n"
        "  (no CR LF after the last line)\n", ""),
    "the failures: each named, the rest listed, status 1": (
        {"DOOR.SYS": b"COM1:\r\n", "README.md": b"# x\n", "F.DAT": ("fifo",)},
        ["NO.DAT", "README.md", "F.DAT", "DOOR.SYS"], 1,
        "== DOOR.SYS: 7 bytes\n  (CR LF shown as $)\n  COM1:$\n",
        "qwklist: NO.DAT: no such file or folder\n"
        "qwklist: README.md: not a file qwklist knows by its name\n"
        "qwklist: F.DAT: not an ordinary file, not read\n"),
    "no argument: the usage line, status 2": ({}, [], 2, "", "usage: qwklist FILE-OR-FOLDER...\n"),
}


def table_case(qwklist, scratch, files, args, status, stdout, stderr):
    folder = scratch / "case"
    (scratch / "outside").mkdir()
    (scratch / "outside" / "SECRET.TXT").write_bytes(b"secret\r\n")
    folder.mkdir()
    waiting = []  # (read end, what its writer left in it)
    held = []
    try:
        for name, what in files.items():
            path = folder / name
            if isinstance(what, bytes):
                path.write_bytes(what)
            elif what[0] == "link":
                os.symlink(what[1], path)
            elif what[0] == "fifo":
                os.mkfifo(path)
                if len(what) > 1:
                    reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
                    held += [reader, os.open(path, os.O_WRONLY | os.O_NONBLOCK)]
                    os.write(held[-1], what[1])
                    waiting.append((reader, what[1]))
            elif what[0] == "socket":
                with socket.socket(socket.AF_UNIX) as sock:
                    sock.bind(str(path))
            else:
                path.mkdir()
        done = run([qwklist] + args, cwd=folder)
        problems = []
        got = (done.returncode, done.stdout.decode("latin-1"), done.stderr.decode("latin-1"))
        if got != (status, stdout, stderr):
            problems.append(f"got status {got[0]}\n--- stdout\n{got[1]}--- stderr\n{got[2]}")
        for reader, left in waiting:
            try:
                still = os.read(reader, 64)
            except BlockingIOError:
                still = b""
            if still != left:
                problems.append(f"a FIFO was read: {still!r} left of {left!r}")
        return problems
    finally:
        for fd in held:
            os.close(fd)


def main():
    source = Path(sys.argv[1])
    brindlex, tavorn, qwklist = (str(Path(p).resolve()) for p in sys.argv[2:5])
    cases = Cases()
    for name, case in [("the README's board and its packet", None)] + list(CASES.items()):
        scratch = Path(tempfile.mkdtemp(prefix="qwklist-"))
        try:
            if case is None:
                problems = readme_board(source, brindlex, tavorn, qwklist, scratch)
            else:
                problems = table_case(qwklist, scratch, *case)
        finally:
            shutil.rmtree(scratch)
        cases.check(name, problems)
    return cases.finish()


if __name__ == "__main__":
    sys.exit(main())
