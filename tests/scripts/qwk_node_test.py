"""The board script examples/qwk-node.sh, end to end.

    qwk_node_test.py BRINDLEX TAVORN

Each case runs the script in a fresh scratch board (node_board.py) and checks its exit status,
its one line on standard error, its line in the log, what the node's folders hold afterwards
(the packet and its members byte for byte; up/ and where the reply packet went), and that
nothing outside the node's folders changed but the node's own slot of USERON.BBS and the log.
Then two nodes run both actions at the same time.

Needs zip and unzip: without them it fails when CI is set and is skipped otherwise (77).
"""

import os
import re
import shutil
import subprocess
import tempfile
import sys
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable

import node_board
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import board_contract  # noqa: E402
from node_board import EXAMPLES, SAMPLES, Board, packet_files

NODE = 2
REPLY = (EXAMPLES / "REPLY.DAT").read_bytes()
# Bytes that must never reach MESSAGES.TXT: a board's private file, a case variant's reply.
SECRET_MARK = b"SECRET-OF-THE-BOARD"
SECRET = REPLY[:256] + SECRET_MARK.ljust(128, b" ")
# A reply header whose block count is beyond 32767: Brindlex ends with 6 (Overflow).
OVERFLOW = REPLY[:128 + 116] + b"40000 " + REPLY[128 + 122:]
STAMP = r"\d{8}-\d{6}"
EARLIER = b"an earlier packet"
EARLIER_COUNT = 30


@dataclass
class Case:
    name: str
    action: str
    status: int
    message: str = ""             # regex of the one line on standard error ("": none)
    prepare: Callable = None      # prepare(board, folders) sets the case up
    packet: dict = None           # download: name -> bytes of the packet's members
    rep: str = None               # upload: where the reply packet ends: done, rejected, recv
    extracts: bool = None         # brindlex X (upload) or D (download) is started
    env: dict = field(default_factory=dict)
    failing_mv: str = ""          # mv fails: "*" every time, or when its target matches
    warnings: list = field(default_factory=list)  # regexes of the warning lines before the message
    reply: bytes = REPLY          # upload: the reply file sent, whose replies up/ must hold
    imported: int = 2             # upload, status 0: the replies the log's ok line gives
    up_left: list = field(default_factory=list)  # upload: what up/ holds after a run that is not 0


def folders(board):
    return {name: board.qwk(NODE, name) for name in ("down", "recv", "up", "done", "rejected")}


# ---- download -----------------------------------------------------------------------------------

def board_files(board, f, lower=False, extras=()):
    board.supply(NODE)
    if lower:
        for name in ("MESSAGES.TXT", "CONTROL.DAT", "DOOR.ID"):
            (f["down"] / name).rename(f["down"] / name.lower())
    for name, data in extras:
        (f["down"] / name).write_bytes(data)
    # Last time's packet, holding an index file of an earlier build.
    board.pack(f["down"] / "MYBBS.QWK", [("999.NDX", "file", b"\0" * 5)])


def expected_packet(brindlex, extras=()):
    files = node_board.built(brindlex, EXAMPLES / "MESSAGES.TXT")
    files["CONTROL.DAT"] = node_board.CONTROL_DAT
    files["DOOR.ID"] = node_board.DOOR_ID
    files.update(extras)
    return files


def cut_messages(board, f):
    board_files(board, f)
    text = (f["down"] / "MESSAGES.TXT").read_bytes()
    (f["down"] / "MESSAGES.TXT").write_bytes(text[:text.index(b"\r\n", 40) + 2])


def no_node_folder(board, f):
    board.supply(1)
    board.node(NODE).mkdir()
    shutil.copy(EXAMPLES / "DOOR.SYS", board.node(NODE) / "DOOR.SYS")
    (board.bbs / "qwk" / f"node{NODE}").write_bytes(b"a file where the node's folder belongs")


def download_cases(board):
    down = re.escape(str(board.qwk(NODE, "down")))
    welcome = b"Welcome to My BBS\r\n"
    return [
        Case("download: the board's files", "DownLoad", 0, prepare=board_files,
             packet=expected_packet(board.brindlex), extracts=True),
        Case("download: MESSAGES.TXT, CONTROL.DAT and DOOR.ID in lower case", "download", 0,
             prepare=lambda b, f: board_files(b, f, lower=True),
             packet=expected_packet(board.brindlex), extracts=True),
        Case("download: optional files, one there in lower case, one not", "download", 0,
             prepare=lambda b, f: board_files(b, f, extras=[("welcome", welcome)]),
             env={"PACKET_FILES": "WELCOME NEWS"},
             packet=expected_packet(board.brindlex, {"WELCOME": welcome}), extracts=True),
    ] + contract_cases(board, "download") + [
        Case("download: Brindlex fails on a MESSAGES.TXT cut inside a record", "download", 6,
             f"Brindlex could not build the packet in {down}: status 62, Input past end of file: "
             "a record cut short", prepare=cut_messages, extracts=True),
        Case("download: the archiver fails", "download", 7,
             f"false could not make the packet {down}/MYBBS.QWK \\(status 1\\)", prepare=board_files,
             env={"QWK_ZIP": "false"}, extracts=True),
        Case("download: the new packet cannot be moved into place", "download", 8,
             f"the new packet cannot be moved to {down}/MYBBS.QWK", prepare=board_files,
             failing_mv="*", extracts=True),
        Case("download: the node's folders cannot be made", "download", 2,
             "the folders of node 2 cannot be made in " + re.escape(str(board.bbs / "qwk" / "node2"))
             + "; the log cannot be written",
             prepare=no_node_folder, extracts=False),
    ]


# ---- upload -------------------------------------------------------------------------------------

def hostile_links(board):
    """Links that aim out of the upload folder, under the names Brindlex reads and writes."""
    return [("MESSAGES.TXT", "link", str(board.outside / "victim.txt")),
            ("BRINDLEX.TMP", "link", str(board.outside / "victim.txt")),
            ("brindlex.tmp", "link", str(board.outside / "new.txt")),
            ("MESSAGES.DAT", "link", str(board.outside / "secret.dat")),
            ("Messages.Dat", "link", "/dev/zero")]


def received(entries, name="MYBBS.REP", password=None, leftovers=False):
    def prepare(board, f):
        board.supply(NODE, messages=False, control=False, door_id=False)
        board.pack(f["recv"] / name, entries(board), password)
        if leftovers:
            earlier_upload(board, f)
    return prepare


# What an earlier upload left in up/: (name, bytes), or (name, "link") for a link to a file outside.
EARLIER_UP = [("MESSAGES.DAT", REPLY), ("MESSAGES.TXT", b"an earlier upload's replies\r\n"),
              ("messages.txt", "link")]


def earlier_upload(board, f):
    f["up"].mkdir(parents=True, exist_ok=True)
    for name, data in EARLIER_UP:
        if isinstance(data, str):
            os.symlink(board.outside / "victim.txt", f["up"] / name)
        else:
            (f["up"] / name).write_bytes(data)


def received_thing(kind):
    """A reply packet that is no ordinary file: a link to a packet outside, a folder, a FIFO."""
    def prepare(board, f):
        board.supply(NODE, messages=False, control=False, door_id=False)
        rep = f["recv"] / "MYBBS.REP"
        rep.parent.mkdir(parents=True)
        if kind == "link":
            board.pack(board.outside / "other.rep", [("MYBBS.MSG", "file", REPLY)])
            os.symlink(board.outside / "other.rep", rep)
        elif kind == "folder":
            rep.mkdir()
            (rep / "MYBBS.MSG").write_bytes(REPLY)
        else:
            os.mkfifo(rep)
    return prepare


def received_bytes(data):
    def prepare(board, f):
        board.supply(NODE, messages=False, control=False, door_id=False)
        f["recv"].mkdir(parents=True)
        (f["recv"] / "mybbs.rep").write_bytes(data(board))
    return prepare


def good_packet_start(board):
    board.pack(board.outside / "whole.rep", [("MYBBS.MSG", "file", REPLY * 8)])
    data = (board.outside / "whole.rep").read_bytes()
    (board.outside / "whole.rep").unlink()
    return data[:len(data) // 2]


def outside_names(board):
    """Names with ../ and an absolute path (zip cannot store them; Python's zipfile can)."""
    import zipfile
    archive = board.root / "evil.zip"
    with zipfile.ZipFile(archive, "w") as z:
        z.writestr("../MYBBS.MSG", SECRET)
        z.writestr("../../outside/MYBBS.MSG", SECRET)
        z.writestr(str(board.outside / "MYBBS.MSG"), SECRET)
    data = archive.read_bytes()
    archive.unlink()
    return data


def done_taken(board, f):
    """done/ already holds packets under the names of the next half minute."""
    received(lambda b: [("MYBBS.MSG", "file", REPLY)])(board, f)
    import time
    f["done"].mkdir(parents=True)
    now = time.time()
    for second in range(EARLIER_COUNT):
        name = time.strftime("MYBBS-%Y%m%d-%H%M%S.REP", time.localtime(now + second))
        (f["done"] / name).write_bytes(EARLIER)


def no_door_sys(board, f):
    received(lambda b: [("MYBBS.MSG", "file", REPLY)])(board, f)
    (board.node(NODE) / "DOOR.SYS").unlink()


def upload_cases(board):
    rejected = re.escape(str(board.qwk(NODE, "rejected")))
    kept = f" \\(kept as {rejected}/MYBBS-{STAMP}\\.REP\\)"
    recv = re.escape(str(board.qwk(NODE, "recv")))
    up = re.escape(str(board.qwk(NODE, "up")))
    work = re.escape(str(board.qwk(NODE, "work")))
    no_reply = "the reply packet holds no reply file MYBBS.MSG" + kept
    not_ordinary = "the reply file MYBBS.MSG in the reply packet is not an ordinary file" + kept
    reply = lambda b: [("MYBBS.MSG", "file", REPLY)]
    return [
        Case("upload: a plain packet: 2 replies imported", "UPLOAD", 0, prepare=received(reply), rep="done", extracts=True),
        Case("upload: names in lower case", "upload", 0,
             prepare=received(lambda b: [("mybbs.msg", "file", REPLY)], "mybbs.rep"), rep="done", extracts=True),
        Case("upload: links named like Brindlex's files beside the reply file", "upload", 0,
             prepare=received(lambda b: reply(b) + hostile_links(b)), rep="done", extracts=True),
        Case("upload: the reply file in three cases: the exact one is used", "upload", 0,
             prepare=received(lambda b: [("MYBBS.MSG", "file", REPLY), ("mybbs.msg", "file", SECRET),
                                         ("MyBbs.Msg", "file", SECRET)]),
             rep="done", extracts=True),
        Case("upload: a link and an ordinary file in two cases of the reply file's name", "upload", 0,
             prepare=received(lambda b: [("MYBBS.MSG", "link", str(b.outside / "secret.dat")),
                                         ("mybbs.msg", "file", REPLY)]),
             rep="done", extracts=True),
        Case("upload: done/ already holds packets of this time", "upload", 0, prepare=done_taken,
             rep="done", extracts=True),
        Case("upload: DOOR.SYS missing: a warning, the mail still goes", "upload", 0,
             prepare=no_door_sys, rep="done", extracts=True,
             warnings=["warning: USERON.BBS was not updated: \\S*tavorn: unable to open \\S*/DOOR.SYS; "
                       "tavorn: No such file or directory"]),
    ] + report_cases(board) + contract_cases(board, "upload") + [
        Case("upload: the reply file is a link to a private file", "upload", 5, not_ordinary,
             received(lambda b: [("MYBBS.MSG", "link", str(b.outside / "secret.dat"))] + hostile_links(b)),
             rep="rejected", extracts=False),
        Case("upload: the reply file is a link to a folder outside", "upload", 5, not_ordinary,
             received(lambda b: [("MYBBS.MSG", "link", str(b.outside))]), rep="rejected", extracts=False),
        Case("upload: the reply file is a dangling link", "upload", 5,
             not_ordinary,
             received(lambda b: [("MyBbs.Msg", "link", str(b.outside / "new.txt"))]), rep="rejected",
             extracts=False),
        Case("upload: the reply file is a folder", "upload", 5, no_reply,
             received(lambda b: [("MYBBS.MSG", "folder", None)]), rep="rejected", extracts=False),
        Case("upload: the packet holds no reply file, links beside its other file", "upload", 5, no_reply,
             received(lambda b: [("OTHER.TXT", "file", b"hello\r\n")] + hostile_links(b)),
             rep="rejected", extracts=False),
        Case("upload: reply files named with ../ and an absolute path", "upload", 5, no_reply,
             received_bytes(outside_names), rep="rejected", extracts=False),
        Case("upload: a packet that is no zip file", "upload", 5,
             "the reply packet is damaged \\(unzip status 9\\)" + kept,
             received_bytes(lambda b: b"PK\3\4 this is no zip file"), rep="rejected", extracts=False),
        Case("upload: a packet cut in half", "upload", 5, "the reply packet is damaged \\(unzip status 9\\)" + kept,
             received_bytes(good_packet_start), rep="rejected", extracts=False),
        Case("upload: the received packet is a link", "upload", 5,
             f"the reply packet {recv}/MYBBS.REP is not an ordinary file" + kept,
             received_thing("link"), rep="rejected", extracts=False),
        Case("upload: the received packet is a folder", "upload", 5,
             f"the reply packet {recv}/MYBBS.REP is not an ordinary file" + kept,
             received_thing("folder"), rep="rejected", extracts=False),
        Case("upload: the received packet is a FIFO", "upload", 5,
             f"the reply packet {recv}/MYBBS.REP is not an ordinary file" + kept,
             received_thing("fifo"), rep="rejected", extracts=False),
        Case("upload: Brindlex fails on the replies", "upload", 6,
             "Brindlex could not extract the replies: status 6, Overflow: a number outside "
             "-32768..32767" + kept,
             received(lambda b: [("MYBBS.MSG", "file", OVERFLOW)]), rep="rejected", extracts=True),
        Case("upload: no file can be moved: the packet is not claimed", "upload", 8,
             f"the reply packet {recv}/MYBBS.REP cannot be moved to {work}", received(reply, leftovers=True),
             rep="recv", failing_mv="*", extracts=False),
        Case("upload: the replies cannot be moved into up/", "upload", 8,
             f"the replies cannot be moved to {up}/MESSAGES.TXT", received(reply, leftovers=True),
             rep="recv", failing_mv="*/up/*", extracts=True),
        Case("upload: the packet cannot be moved to done/", "upload", 8,
             f"the reply packet {recv}/MYBBS.REP cannot be moved to {re.escape(str(board.qwk(NODE, 'done')))}",
             received(reply), rep="recv", failing_mv="*/done/*", extracts=True),
        # Left as they were: a board that starts the upload twice may be importing them still.
        Case("upload: no packet received, an earlier upload's files in up/ are left as they were", "upload", 4,
             f"no reply packet MYBBS.REP received in {recv}",
             lambda b, f: (b.supply(NODE, messages=False), earlier_upload(b, f)), extracts=False,
             up_left=EARLIER_UP),
    ]


def contract_cases(board, action):
    """The rows both scripts share, with this script's hooks: packets made by zip (a password
    for an encrypted one), paths spelled as the node's folders, the action in lower case, the
    archiver unzip (QWK_UNZIP's default)."""
    rejected = re.escape(str(board.qwk(NODE, "rejected")))
    kept = f" \\(kept as {rejected}/MYBBS-{STAMP}\\.REP\\)"

    def prepared(row):
        def prepare(b, f):
            if row.action == "download":
                board_files(b, f)
                (f["down"] / row.missing).unlink()
                if row.missing_as_folder:
                    (f["down"] / row.missing).mkdir()
                return
            b.supply(NODE, messages=False, control=False, door_id=False)
            if row.members is None and row.raw is None:
                pass
            elif row.raw is not None:
                f["recv"].mkdir(parents=True)
                (f["recv"] / row.packet_name).write_bytes(row.raw)
            else:
                b.pack(f["recv"] / row.packet_name, [(name, "file", data) for name, data in row.members],
                       "secret" if row.encrypted else None)
        return prepare
    recv = str(board.qwk(NODE, "recv"))
    return [Case(row.name, row.action, row.status,
                 re.escape(row.message.format(recv=recv, packet=f"{recv}/{row.packet_name}",
                                              rejected=board.qwk(NODE, "rejected"), down=board.qwk(NODE, "down"),
                                              archiver="unzip",
                                              status=(row.archiver_status or {}).get("unzip")))
                 + (kept if row.ends == "rejected" else ""),
                 prepared(row), rep=row.ends,
                 extracts=row.status == 0 if row.status in (0, 3, 4, 5, 8) else None,
                 imported=row.imported, failing_mv=f"*/{row.failing}/*" if row.failing else "",
                 warnings=[re.escape(w) for w in row.warnings],
                 reply=row.reply_file if row.status == 0 and row.members else REPLY)
            for row in board_contract.rows(action)]


def with_status(reply, marks):
    """The reply file with the status byte of each header at record number r (1-based) set."""
    data = bytearray(reply)
    for record, mark in marks.items():
        data[(record - 1) * 128] = ord(mark)
    return bytes(data)


def report_cases(board):
    """What an upload says it brought: the replies imported in its ok line, and a warning for a
    reply file that is cut short, holds no reply or marks replies private outside conference 0."""
    rejected = re.escape(str(board.qwk(NODE, "rejected")))
    kept = f" \\(kept as {rejected}/MYBBS-{STAMP}\\.REP\\)"
    cut = "warning: the last reply is cut short: the reply file MYBBS.MSG "
    unseen = ": the mark does not reach the board"
    # REPLY: record 1 the reader's, reply 1 (conference 7, 2 blocks) at record 2, reply 2
    # (conference 0, 2 blocks) at record 4.
    # and a third reply like the first, to conference 42, at record 6.
    three = REPLY + REPLY[128:129] + b"42".ljust(7) + REPLY[136:384]

    def sent(data):
        return received(lambda b: [("MYBBS.MSG", "file", data)])

    def case(name, data, imported, warnings=()):
        return Case(f"upload: {name}", "upload", 0, prepare=sent(data), rep="done", extracts=True,
                    reply=data, imported=imported, warnings=list(warnings))
    return [
        case("a reply file cut inside a record", REPLY[:600], 2,
             [cut + re.escape("ends inside it (600 bytes)")]),
        case("a reply file cut after a header whose text is missing", REPLY[:512], 2,
             [cut + re.escape("ends inside it (512 bytes)")]),
        case("a private reply in conference 0 is no warning", with_status(REPLY, {4: "*"}), 2),
        case("a reply marked private outside conference 0", with_status(REPLY, {2: "+", 4: "*"}), 2,
             [re.escape("warning: 1 reply marked private outside conference 0 (reply 1, conference 7)" + unseen)]),
        case("three replies, two marked private outside conference 0, one cut short",
             with_status(three[:-1], {2: "*", 4: "+", 6: "*"}), 3,
             [cut + re.escape(f"ends inside it ({len(three) - 1} bytes)"),
              re.escape("warning: 2 replies marked private outside conference 0 (the first: reply 1, conference 7)"
                        + unseen)]),
    ]


# ---- checks -------------------------------------------------------------------------------------

def names_in(folder):
    return sorted(p.name for p in folder.iterdir()) if folder.is_dir() else []


def check_case(board, case, done, sent, clean):
    f = folders(board)
    problems = []
    err = done.stderr.decode(errors="replace")
    lines = err.splitlines()
    if done.returncode != case.status:
        problems.append(f"status {done.returncode}, expected {case.status} (stderr: {err.strip()})")
    want = case.warnings + ([case.message] if case.message else [])
    if len(lines) != len(want) or not all(re.fullmatch(w, l) for w, l in zip(want, lines)):
        problems.append(f"standard error {lines}, expected lines matching {want}")
    log = board.log_lines(NODE)
    # The log: each warning as printed, then the outcome: ok (an upload's with the replies
    # imported and the packet's name in done/), none (4) or failed.
    if case.status == 0 and case.action.lower() == "upload":
        kept = [n for n in names_in(f["done"]) if (f["done"] / n).read_bytes() != EARLIER]
        outcome = (f"ok: {case.imported} repl{'y' if case.imported == 1 else 'ies'} imported, kept as "
                   f"{f['done']}/{kept[-1] if kept else '?'}")
    elif case.status == 0:
        outcome = "ok"
    else:
        outcome = f"{'none' if case.status == 4 else 'failed'} ({case.status}): {lines[-1] if lines else ''}"
    action = case.action.lower()
    want_log = [f"node {NODE} {action} {l}" for l in lines[:len(case.warnings)]]
    want_log.append(f"node {NODE} {action} {outcome}")
    if lines and lines[-1].endswith("; the log cannot be written"):
        want_log = []
    # Whatever the outcome, the run gives its lock up and leaves nothing of its own behind.
    if os.path.lexists(board.lock(NODE)):
        problems.append("the node's lock is left")
    # work/ keeps at most the lock folder a successful run renamed there as its last step,
    # which the next run removes.
    work = [n for n in names_in(board.qwk(NODE, "work")) if not (n.startswith("released.") and case.status == 0)]
    if work or len(names_in(board.qwk(NODE, "work"))) > 1:
        problems.append(f"work/ holds {names_in(board.qwk(NODE, 'work'))}")
    got_log = [m.group(0)[20:] if (m := node_board.LOG_LINE.match(l)) else l for l in log]
    if got_log != want_log:
        problems.append(f"the log holds {log}, expected {want_log}")
    letter = "D" if case.action.lower() == "download" else "X"
    started = any(c.startswith(f"brindlex {letter} ") for c in board.calls())
    if case.extracts is not None and started != case.extracts:
        problems.append(f"brindlex {letter} was {'' if started else 'not '}started")

    if case.action.lower() == "download":
        packet = f["down"] / "MYBBS.QWK"
        if case.packet is not None:
            if not packet.is_file():
                problems.append("no packet made")
            elif packet_files(packet) != case.packet:
                problems.append(f"the packet holds {sorted(packet_files(packet))}, expected {sorted(case.packet)}"
                                " (or other bytes)")
        elif os.path.lexists(packet):
            problems.append("a packet is left where the board would send it")
        stray = [n for n in names_in(f["down"]) if n.startswith(".") or n.endswith(".new")]
        if stray:
            problems.append(f"down/ holds {stray}")
        return problems

    # upload: up/ holds the replies only on success; the packet went where it must.
    expected = ["MESSAGES.TXT"] if case.status == 0 else sorted(name for name, _ in case.up_left)
    if names_in(f["up"]) != expected:
        problems.append(f"up/ holds {names_in(f['up'])}, expected {expected}")
    for name, data in case.up_left:
        path = f["up"] / name
        if (os.readlink(path) != str(board.outside / "victim.txt") if isinstance(data, str)
                else path.read_bytes() != data):
            problems.append(f"up/{name} changed")
    if case.status == 0 and (f["up"] / "MESSAGES.TXT").read_bytes() != clean(case.reply):
        problems.append("MESSAGES.TXT does not hold the replies sent")
    reps = {where: [n for n in names_in(f[where]) if n.upper().endswith(".REP")]
            for where in ("recv", "done", "rejected")}
    earlier = [n for n in reps["done"] if (f["done"] / n).read_bytes() == EARLIER]
    if len(earlier) != (EARLIER_COUNT if case.prepare is done_taken else 0):
        problems.append(f"done/ holds {len(earlier)} earlier packets unchanged")
    for where, names in reps.items():
        if where == "done":
            names = [n for n in names if n not in earlier]
        if where == case.rep:
            pattern = "(?i)MYBBS\\.REP" if where == "recv" else f"MYBBS-{STAMP}(-2)?\\.REP"
            if len(names) != 1 or not re.fullmatch(pattern, names[0]):
                problems.append(f"{where}/ holds {names}, expected the packet")
            elif sent is not None and node_board.Board.snapshot_entry(f[where] / names[0]) != sent:
                problems.append(f"{where}/{names[0]} is not the packet received")
        elif names:
            problems.append(f"{where}/ holds {names}")
    return problems


def run_case(brindlex, tavorn, index, kind):
    board = Board(brindlex, tavorn)
    try:
        case = (download_cases if kind == "download" else upload_cases)(board)[index]
        (board.outside / "victim.txt").write_bytes(b"the victim's bytes\n")
        (board.outside / "secret.dat").write_bytes(SECRET)
        # Another node with files of its own, which no run of node 2 may touch.
        board.supply(3)
        board.pack(board.qwk(3, "recv") / "MYBBS.REP", [("MYBBS.MSG", "file", REPLY)])
        case.prepare(board, folders(board))
        recv = folders(board)["recv"]
        rep = next((recv / n for n in names_in(recv) if n.upper() == "MYBBS.REP"), None)
        sent = node_board.Board.snapshot_entry(rep) if rep else None
        node_folder = board.bbs / "qwk" / f"node{NODE}"
        useron = board.bbs / "USERON.BBS"
        useron.write_bytes(bytes(range(0x41, 0x44)) * 67)   # three slots of other nodes' bytes
        useron_before = useron.read_bytes()
        mv = None
        if case.failing_mv:
            real = shutil.which("mv")
            mv = board.wrapper("mv", f'eval "target=\\${{$#}}"\ncase $target in {case.failing_mv}) '
                               f'echo "mv: cannot move to $target" >&2; exit 1 ;; esac\nexec {real} "$@"',
                               board.root / "failing-mv").parent
        before = board.snapshot(leave_out=[node_folder, useron])
        done = board.run([NODE, case.action], env=case.env, path_first=mv)
        problems = check_case(board, case, done, sent, lambda reply: node_board.extracted(brindlex, reply))
        after = board.snapshot(leave_out=[node_folder, useron])
        changed = sorted(str(p.relative_to(board.root)) for p in set(before) | set(after)
                         if before.get(p) != after.get(p))
        if changed:
            problems.append(f"changed outside the node's folders: {changed}")
        # USERON.BBS: node 2's slot holds its caller (unless DOOR.SYS is missing, or nothing ran),
        # every other byte is kept.
        now = useron.read_bytes()
        if now[:67] != useron_before[:67] or now[134:] != useron_before[134:]:
            problems.append("USERON.BBS changed outside node 2's slot")
        written = case.status != 2 and not any("USERON.BBS" in w for w in case.warnings)
        if (b"JOHN SMITH" in node_board.slot(useron, NODE)) != written:
            problems.append("node 2's slot " + ("does not hold its caller" if written else "was written"))
        return case.name, problems
    finally:
        board.remove()


def usage_cases(brindlex, tavorn):
    """A bad command line ends with 1 and its usage line before anything runs."""
    results = []
    for args in ([], ["2"], ["2", "upload", "now"], ["0", "upload"], ["02", "upload"], ["32768", "upload"],
                 ["99999999999999999999", "upload"], ["+2", "upload"], ["-2", "upload"], [" 2", "upload"],
                 ["2 ", "upload"], ["", "upload"], ["2x", "upload"], ["2", "send"], ["2", ""]):
        board = Board(brindlex, tavorn)
        try:
            done = board.run(args)
            problems = []
            if done.returncode != 1:
                problems.append(f"status {done.returncode}")
            if done.stderr.decode() != "usage: qwk-node.sh NODE download|upload   (NODE: 1 to 32767)\n":
                problems.append(f"standard error {done.stderr!r}")
            if names_in(board.bbs) or board.calls():
                problems.append(f"something ran: {names_in(board.bbs)} {board.calls()}")
            results.append((f"usage: {args}", problems))
        finally:
            board.remove()
    # The highest node is one.
    board = Board(brindlex, tavorn)
    try:
        done = board.run(["32767", "Upload"])
        results.append(("usage: node 32767 is a node", [] if done.returncode == 4 else [f"status {done.returncode}"]))
    finally:
        board.remove()
    return results


def second_upload(brindlex, tavorn):
    """A second upload after a good one imports nothing: 4, one packet in done/, and up/ left as
    the first left it (a board that starts the upload twice still imports the first's replies)."""
    board = Board(brindlex, tavorn)
    try:
        received(lambda b: [("MYBBS.MSG", "file", REPLY)])(board, folders(board))
        first = board.run([NODE, "upload"])
        up = folders(board)["up"] / "MESSAGES.TXT"
        replies = up.read_bytes() if first.returncode == 0 else None
        second = board.run([NODE, "upload"])
        f = folders(board)
        problems = []
        if (first.returncode, second.returncode) != (0, 4):
            problems.append(f"statuses {first.returncode}, {second.returncode}; expected 0, 4")
        if (names_in(f["up"]) != ["MESSAGES.TXT"] or (f["up"] / "MESSAGES.TXT").read_bytes() != replies
                or len(names_in(f["done"])) != 1):
            problems.append(f"up/ holds {names_in(f['up'])}, done/ {names_in(f['done'])}")
        return "upload twice: the second imports nothing and leaves up/ as it was", problems
    finally:
        board.remove()


def two_packets(brindlex, tavorn):
    """Two reply packets in two cases of the name: each upload imports one, each once."""
    board = Board(brindlex, tavorn)
    try:
        f = folders(board)
        board.supply(NODE, messages=False)
        board.pack(f["recv"] / "MYBBS.REP", [("MYBBS.MSG", "file", REPLY)])
        board.pack(f["recv"] / "mybbs.rep", [("MYBBS.MSG", "file", SECRET)])
        problems = []
        for want, reply in ((0, REPLY), (0, SECRET), (4, None)):
            done = board.run([NODE, "upload"])
            if done.returncode != want:
                problems.append(f"status {done.returncode}, expected {want}")
            elif reply and (f["up"] / "MESSAGES.TXT").read_bytes() != node_board.extracted(brindlex, reply):
                problems.append("MESSAGES.TXT does not hold the replies of the packet of this turn")
        if names_in(f["recv"]) or len(names_in(f["done"])) != 2:
            problems.append(f"recv/ holds {names_in(f['recv'])}, done/ {names_in(f['done'])}")
        return "upload: two packets in two cases of the name, imported one after the other", problems
    finally:
        board.remove()


def records_in(text):
    """The records of a MESSAGES.TXT that Brindlex X wrote."""
    lines = text.split(b"\r\n")
    count = at = 0
    while at + 8 < len(lines):
        count += 1
        at += 8 + int(lines[at + 7])
    return count


def header(status, conference, blocks, subject=b"Re: Modem settings"):
    """A reply header like REPLY's first, with its status byte, conference (the message-number
    field), subject and block-count field."""
    return (status + conference.ljust(7) + REPLY[136:199] + subject.ljust(25) + REPLY[224:244]
            + blocks.ljust(6) + REPLY[250:256])


def fields_as_brindlex_reads_them(brindlex, tavorn):
    """The upload's report walks the reply file as Brindlex X reads it: for block-count and
    conference fields written in every way the number value rule reads, the replies in the log's
    ok line, the warning of a reply cut short and of a private reply outside conference 0 must be
    what the real Brindlex makes of the same bytes. Brindlex is the judge: the replies it wrote
    to MESSAGES.TXT; the last reply cut short when the file is no whole number of records, or
    when a record of X bytes added at its end is read as that reply's text (no new reply); the
    replies marked private, those whose subject Brindlex X wrote is PRIVATE (the private headers'
    subject; a text record read as a header has none); the conference as `Brindlex D` reads the
    line Brindlex X wrote."""
    hello = b"Hello\xe3".ljust(128, b" ")
    # Text records that read as private headers when the walk takes them for headers.
    lookalike = header(b"*", b"9", b"1", b"PRIVATE")
    cases = []
    for blocks in (b"2", b"  2", b"+4", b"-1", b"0", b"", b"1.5", b"2.5", b"3.5", b"4.5", b"&H4", b"&o3",
                   b"&HFFFF", b"1E1", b"4D0", b".4E1", b"4\0 9", b"\r4", b"4\r1", b"\t4", b"\n4", b"abc",
                   b"9", b"9 9", b"4,1"):
        cases.append((f"block count {blocks!r}", REPLY[:128] + header(b"*", b"7", blocks, b"PRIVATE") + lookalike * 3
                      + header(b"+", b"7", b"1", b"PRIVATE") + header(b" ", b"9", b"1")
                      + header(b"*", b"42", b"2", b"PRIVATE") + hello))
    for conference in (b"0", b" 0", b"00", b"-0", b"&H0", b"&H10000", b"0.4", b"0.5", b"0.6", b"7", b"\r7", b"7,",
                       b"abc", b"1E-9", b"\t0", b"\x1a", b"0 7", b"\x007"):
        cases.append((f"conference {conference!r}", REPLY[:128] + header(b"+", conference, b"2") + hello))
    results = []
    for name, data in cases:
        folder = Path(tempfile.mkdtemp(prefix="brindlex-judge-"))
        try:
            def judge(dat):
                (folder / "MESSAGES.DAT").write_bytes(dat)
                return subprocess.run([brindlex, "X", str(folder)]).returncode, (folder / "MESSAGES.TXT").read_bytes()
            status, text = judge(data)
            if status:          # Brindlex refuses it: the upload's report is never made
                results.append((f"report: {name}: Brindlex refuses it", []))
                continue
            count = records_in(text)
            privates = text.count(b"\r\nPRIVATE\r\n")
            cut = len(data) % 128 != 0 or (len(data) > 0 and records_in(judge(data + b"X" * 128)[1]) == count)
            (folder / "MESSAGES.DAT").unlink()
            built = subprocess.run([brindlex, "D", str(folder)]).returncode
            dat = (folder / "MESSAGES.DAT").read_bytes() if built == 0 else b""
            conference = int.from_bytes(dat[128 + 123:128 + 125], "little", signed=True) if built == 0 else None
        finally:
            shutil.rmtree(folder)
        board = Board(brindlex, tavorn)
        try:
            received(lambda b: [("MYBBS.MSG", "file", data)])(board, folders(board))
            done = board.run([NODE, "upload"])
            err = done.stderr.decode(errors="replace")
            problems = []
            log = board.log_lines(NODE)
            said = re.search(r" ok: (\d+) repl", log[-1]) if log else None
            if done.returncode != 0 or not said or int(said[1]) != count:
                problems.append(f"status {done.returncode}, {err!r}, log {log[-1:]}; Brindlex wrote {count} replies")
            if ("the last reply is cut short" in err) != cut:
                problems.append(f"the warning of a reply cut short {'missing' if cut else 'given'}: {err!r}")
            private = data[128] in b"*+" and conference != 0
            if privates > 1 and f"warning: {privates} replies marked private outside" not in err:
                problems.append(f"not {privates} replies marked private: {err!r}")
            if ("marked private" in err) != private:
                problems.append(f"the private warning {'missing' if private else 'given'} "
                                f"(Brindlex D reads the conference as {conference}): {err!r}")
            elif private and conference is not None and f"reply 1, conference {conference})" not in err:
                problems.append(f"not conference {conference}: {err!r}")
            results.append((f"report: {name}: {count} replies{', cut short' if cut else ''}"
                            f"{', private outside conference 0' if private else ''}", problems))
        finally:
            board.remove()
    return results


def door_sys_with(path):
    """A DOOR.SYS from another board, and the caller name of its line 10."""
    data = Path(path).read_bytes()
    return Path(path), data.replace(b"\r", b"").split(b"\n")[9][:35].rstrip()


def two_nodes(brindlex, tavorn, door_sys, label):
    """Nodes 1 and 2 run download, then upload, at the same time, three times over: each packet
    holds its own node's messages, each slot its own caller, each MESSAGES.TXT its own replies.
    Node 2's DOOR.SYS is another board's kind (`door_sys`)."""
    board = Board(brindlex, tavorn)
    problems = []
    try:
        own = {1: (EXAMPLES / "MESSAGES.TXT", EXAMPLES / "DOOR.SYS", b"JOHN SMITH", REPLY),
               2: (node_board.SOURCE / "tests" / "interop" / "MESSAGES.TXT",) + door_sys_with(door_sys)
               + (SECRET,)}
        for round in range(3):
            for n, (messages, door_sys, _, reply) in own.items():
                board.supply(n, messages=messages, door_sys=door_sys)
                board.pack(board.qwk(n, "recv") / "MYBBS.REP", [("MYBBS.MSG", "file", reply)])
            for action in ("download", "upload"):
                running = {n: board.run([n, action], wait=False) for n in own}
                for n, process in running.items():
                    done = Board.finish(process)
                    if done.returncode != 0 or done.stderr:
                        problems.append(f"round {round + 1}: node {n} {action}: status {done.returncode}, "
                                        f"{done.stderr.decode(errors='replace').strip()}")
            for n, (messages, _, caller, reply) in own.items():
                packet = packet_files(board.qwk(n, "down") / "MYBBS.QWK")
                want = node_board.built(brindlex, messages)
                if {k: v for k, v in packet.items() if k in want} != want:
                    problems.append(f"round {round + 1}: node {n}'s packet does not hold its own messages")
                if caller not in node_board.slot(board.bbs / "USERON.BBS", n):
                    problems.append(f"round {round + 1}: node {n}'s slot does not hold {caller.decode()}")
                if (board.qwk(n, "up") / "MESSAGES.TXT").read_bytes() != node_board.extracted(brindlex, reply):
                    problems.append(f"round {round + 1}: node {n}'s MESSAGES.TXT is not its own replies")
        for n in own:
            lines = board.log_lines(n)
            bad = [l for l in lines if not re.fullmatch(node_board.LOG_LINE.pattern[:-5] + r"ok(: .*)?", l)]
            if len(lines) != 6 or bad:
                problems.append(f"node {n}'s log holds {len(lines)} lines, not 6 ok lines: {bad}")
        return f"two nodes at the same time (node 2's DOOR.SYS: {label})", problems
    finally:
        board.remove()


def main():
    brindlex, tavorn, status = node_board.programs(sys.argv)
    if status is not None:
        return status
    results = node_board.Cases()
    probe = Board(brindlex, tavorn)
    counts = {"download": len(download_cases(probe)), "upload": len(upload_cases(probe))}
    probe.remove()
    for kind, count in counts.items():
        for index in range(count):
            results.check(*run_case(brindlex, tavorn, index, kind))
    for name, problems in usage_cases(brindlex, tavorn):
        results.check(name, problems)
    for name, problems in fields_as_brindlex_reads_them(brindlex, tavorn):
        results.check(name, problems)
    results.check(*second_upload(brindlex, tavorn))
    results.check(*two_packets(brindlex, tavorn))
    mixed = Path(tempfile.gettempdir()) / f"brindlex-mixed-door-{os.getpid()}.SYS"
    mixed.write_bytes(node_board.MIXED_DOOR_SYS)
    try:
        results.check(*two_nodes(brindlex, tavorn, mixed, "LF and CR LF line ends, COM0:"))
    finally:
        mixed.unlink()
    # An extra run with another project's drop file, where the samples are.
    if (SAMPLES / "space-ace" / "DOOR.SYS").is_file():
        results.check(*two_nodes(brindlex, tavorn, SAMPLES / "space-ace" / "DOOR.SYS", "space-ace's"))
    else:
        print(f"skip two nodes with space-ace's DOOR.SYS: no samples in {SAMPLES} (set BRINDLEX_SAMPLES)")
    return results.finish()


if __name__ == "__main__":
    sys.exit(main())
