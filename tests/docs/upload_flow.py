"""The README's upload script, run end to end on hostile reply packets.

    upload_flow.py SOURCE_DIR BRINDLEX TAVORN

Each case makes the caller's MYBBS.REP with `zip -y` (symbolic links stored as links) in the
receive folder of a fresh scratch board, with files outside the upload folder that a hostile
packet aims at, runs `qwk-node1.sh upload`, and checks its status and message, what the upload
folder holds afterwards, that MESSAGES.TXT holds the clean replies or none, and that nothing
outside the upload folder changed (content, size, time, existence, links).
"""

import os
import sys
from dataclasses import dataclass, field
from pathlib import Path

import doc_examples
import scratch_board

REPLY = (scratch_board.EXAMPLES / "REPLY.DAT").read_bytes()
# A reply packet whose text must never reach MESSAGES.TXT: the board's private file.
SECRET_MARK = b"SECRET-OF-THE-BOARD"
SECRET = REPLY[:128] + REPLY[128:256] + SECRET_MARK.ljust(128, b" ")
OLD_MARK = b"LAST-TIME-S-REPLY"


@dataclass
class Case:
    name: str
    entries: list                 # what MYBBS.REP holds: (name, kind, what), see Board.pack
    status: int                   # the script's exit status
    message: str = ""             # a part of its standard error ("" : it prints nothing)
    replies: str = "clean"        # MESSAGES.TXT afterwards: "clean", "empty" or "none"
    left: set = field(default_factory=set)   # other names in the upload folder afterwards
    rep_name: str = "MYBBS.REP"
    rep_kind: str = "file"        # "file", "link" (to a packet outside), "none", "garbage"
    leftovers: bool = False       # the upload folder holds an earlier upload's files
    failing_mv: bool = False      # the rename fails
    extracts: bool = True         # brindlex X is started


def hostile_links(board):
    """Links that aim out of the upload folder, under the names Brindlex reads and writes."""
    return [("MESSAGES.TXT", "link", str(board.outside / "victim.txt")),
            ("BRINDLEX.TMP", "link", str(board.outside / "victim.txt")),
            ("brindlex.tmp", "link", str(board.outside / "new.txt")),
            ("MESSAGES.DAT", "link", str(board.outside / "secret.dat")),
            ("Messages.Dat", "link", "/dev/zero")]


def cases(board):
    no_reply = "the packet held no reply file"
    return [
        Case("a plain packet", [("MYBBS.MSG", "file", REPLY)], 0),
        Case("names in lower case", [("mybbs.msg", "file", REPLY)], 0, rep_name="mybbs.rep"),
        Case("links named like Brindlex's files beside the reply file",
             [("MYBBS.MSG", "file", REPLY)] + hostile_links(board), 0),
        Case("the reply file is a link to a private file",
             [("MYBBS.MSG", "link", str(board.outside / "secret.dat"))] + hostile_links(board),
             1, no_reply, "empty", {"MYBBS.MSG"}),
        Case("the reply file is a link to a folder outside",
             [("MYBBS.MSG", "link", str(board.outside))], 1, no_reply, "empty", {"MYBBS.MSG"}),
        Case("the reply file is a dangling link",
             [("MyBbs.Msg", "link", str(board.outside / "new.txt"))], 1, no_reply, "empty", {"MyBbs.Msg"}),
        Case("a link and an ordinary file in two cases of the reply file's name",
             [("MYBBS.MSG", "link", str(board.outside / "secret.dat")), ("mybbs.msg", "file", REPLY)],
             0, left={"MYBBS.MSG"}),
        Case("the reply file is a folder", [("MYBBS.MSG", "folder", None)], 1, no_reply, "empty"),
        Case("the packet holds no reply file", [("OTHER.TXT", "file", b"hello\r\n")] + hostile_links(board),
             1, no_reply, "empty"),
        Case("an earlier upload's files in the upload folder, and no reply file",
             [("OTHER.TXT", "file", b"hello\r\n")], 1, no_reply, "empty", leftovers=True),
        Case("the rename fails", [("MYBBS.MSG", "file", REPLY)], 1, "", "none", {"MYBBS.MSG"},
             leftovers=True, failing_mv=True, extracts=False),
        Case("the packet is no zip file", [], 1, "could not be unpacked", "none", rep_kind="garbage",
             extracts=False),
        Case("no packet received", [], 1, "no MYBBS.REP received", "none", rep_kind="none", extracts=False),
        Case("the received packet is a link", [("MYBBS.MSG", "file", REPLY)], 1, "no MYBBS.REP received",
             "none", rep_kind="link", extracts=False),
    ]


def prepare(board, case):
    (board.outside / "victim.txt").write_bytes(b"the victim's bytes\n")
    (board.outside / "secret.dat").write_bytes(SECRET)
    (board.recv / "MYBBS.REP").unlink()
    rep = board.recv / case.rep_name
    if case.rep_kind == "file":
        board.pack(rep, case.entries)
    elif case.rep_kind == "link":
        board.pack(board.outside / "other.rep", case.entries)
        os.symlink(board.outside / "other.rep", rep)
    elif case.rep_kind == "garbage":
        rep.write_bytes(b"PK\3\4 this is no zip file")
    if case.leftovers:
        (board.up / "MESSAGES.DAT").write_bytes(REPLY[:256] + OLD_MARK.ljust(128, b" "))
        os.symlink(board.outside / "victim.txt", board.up / "MESSAGES.TXT")
        os.symlink(board.outside / "victim.txt", board.up / "messages.txt")


def failing_mv(board):
    folder = board.root / "failing-mv"
    folder.mkdir()
    (folder / "mv").write_text("#!/bin/sh\necho \"mv: cannot move $1\" >&2\nexit 1\n")
    (folder / "mv").chmod(0o755)
    return folder


def check(board, case, done, clean):
    problems = []
    err = done.stderr.decode(errors="replace")
    if done.returncode != case.status:
        problems.append(f"status {done.returncode}, expected {case.status} (stderr: {err.strip()})")
    if case.message and case.message not in err:
        problems.append(f"standard error '{err.strip()}' does not say '{case.message}'")
    if not case.message and case.status == 0 and err:
        problems.append(f"standard error: {err.strip()}")
    extracted = any(call.startswith("brindlex X") for call in board.calls())
    if extracted != case.extracts:
        problems.append("brindlex X was " + ("not " if case.extracts else "") + "started")

    names = {p.name for p in board.up.iterdir()} if board.up.is_dir() else set()
    expected = set(case.left)
    if case.replies != "none":
        expected.add("MESSAGES.TXT")
    if case.replies == "clean":
        expected.add("MESSAGES.DAT")
    if names != expected:
        problems.append(f"the upload folder holds {sorted(names)}, expected {sorted(expected)}")
    txt = board.up / "MESSAGES.TXT"
    if case.replies != "none":
        if txt.is_symlink() or not txt.is_file():
            problems.append("MESSAGES.TXT is not an ordinary file")
        else:
            want = clean if case.replies == "clean" else b""
            if txt.read_bytes() != want:
                problems.append(f"MESSAGES.TXT holds {len(txt.read_bytes())} bytes, not the {case.replies} replies")
    for path in board.up.rglob("*"):
        if path.is_file() and not path.is_symlink():
            data = path.read_bytes()
            if SECRET_MARK in data or OLD_MARK in data and path.name == "MESSAGES.TXT":
                problems.append(f"{path.name} holds bytes it must never hold")
    return problems


def main():
    source = Path(sys.argv[1])
    brindlex, tavorn = (str(Path(p).resolve()) for p in sys.argv[2:4])
    scripts = [b for b in doc_examples.markdown_blocks(source / "README.md")
               if b.kind == "sh" and "\n# qwk-node1.sh" in b.text]
    if len(scripts) != 1:
        print(f"README.md holds {len(scripts)} qwk-node1.sh scripts, not one")
        return 1
    clean = scratch_board.clean_extract(brindlex)
    results = scratch_board.Cases()
    probe = scratch_board.Board(brindlex, tavorn)
    names = [case.name for case in cases(probe)]
    probe.remove()
    for index, name in enumerate(names):
        board = scratch_board.Board(brindlex, tavorn)
        try:
            case = cases(board)[index]
            prepare(board, case)
            before = board.snapshot(leave_out=[board.up, board.srv / "USERON.BBS"])
            done = board.run(scripts[0].text, ["upload"],
                             path_first=failing_mv(board) if case.failing_mv else None)
            after = board.snapshot(leave_out=[board.up, board.srv / "USERON.BBS", board.root / "failing-mv"])
            before = {p: v for p, v in before.items() if board.root / "failing-mv" not in p.parents
                      and p != board.root / "failing-mv"}
            problems = check(board, case, done, clean)
            changed = sorted(str(p.relative_to(board.root)) for p in set(before) | set(after)
                             if before.get(p) != after.get(p))
            if changed:
                problems.append(f"changed outside the upload folder: {changed}")
            results.check(name, problems)
        finally:
            board.remove()
    return results.finish()


if __name__ == "__main__":
    sys.exit(main())
