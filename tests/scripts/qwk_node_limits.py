"""The board script examples/qwk-node.sh at its limits: what a reply packet may unpack to, a full
disk, hostile member names, and every setting.

    qwk_node_limits.py BRINDLEX TAVORN

- Reply files beyond MAX_REPLY, by the listing (deflate, bzip2) and by a listing that lies (the
  sizes in the archive's headers patched small): status 5 and its own message, Brindlex never
  started; the lying ones unpacked on a filesystem too small for what they hold, so that any
  unpack not stopped at the bound would end in a full disk instead. A reply file of exactly
  MAX_REPLY bytes is imported.
- A full disk (a tmpfs of the test's own, mounted on the board's folder) at several points of a
  download and an upload: the board's trouble (2, 7 or 8), the REP back in recv/ byte for byte,
  no packet in down/, up/ empty, no lock left; then, space freed, the same runs end with 0.
  Mounting needs root: without it the cases are skipped with the reason, and fail when CI is set.
- Hostile member names (a folder and files under the reply file's name, trailing dots and
  blanks, device names): the upload ends with 0 or 5, and the next upload works.
- Every setting the script refuses (BBSID, BBS, the numbers, PACKET_FILES, NODE_DND,
  NODE_STATUS): status 1, one line naming it, nothing touched, nothing run; NODE_DND and
  NODE_STATUS as given (and by default 0 and 3) in the node's slot of USERON.BBS; the
  archivers' own variables (ZIP, ZIPOPT, UNZIP, UNZIPOPT, ZIPINFO), which change nothing; and a
  board's folder holding % and ^, which is taken.

Needs zip and unzip: without them it fails when CI is set and is skipped otherwise (77).
"""

import bz2  # noqa: F401  (zipfile's bzip2 needs it)
import os
import re
import struct
import subprocess
import sys
import warnings
import zipfile
from pathlib import Path

import node_board
from node_board import EXAMPLES, Board, packet_files
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import board_contract  # noqa: E402

NODE = 2
REPLY = (EXAMPLES / "REPLY.DAT").read_bytes()
STAMP = r"\d{8}-\d{6}(-\d+)?"
SOURCE = node_board.SOURCE


def folders(board):
    return {name: board.qwk(NODE, name) for name in ("down", "recv", "up", "done", "rejected", "work")}


def names_in(folder):
    return sorted(p.name for p in Path(folder).iterdir()) if Path(folder).is_dir() else []


def write_zip(path, members, method=zipfile.ZIP_DEFLATED, claim=None):
    """A zip of (name, bytes) members; with `claim`, every member's uncompressed size in its
    headers is patched to that number (a listing that lies)."""
    path.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(path, "w", compression=method) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, (2024, 1, 5, 20, 15, 0))
            info.external_attr = 0o100644 << 16
            info.compress_type = method
            z.writestr(info, data)
    if claim is not None:
        data = bytearray(path.read_bytes())
        for signature, offset in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
            at = data.find(signature)
            while at >= 0:
                struct.pack_into("<I", data, at + offset, claim)
                at = data.find(signature, at + 4)
        path.write_bytes(data)


def one_line(err):
    return err.count("\n") == 1 and err.endswith("\n") and not err[:-1].endswith((" ", "\t"))


class Tmpfs:
    """A small filesystem of the test's own, mounted on a folder (root only)."""

    def __init__(self, folder, size):
        self.folder = folder
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(folder)],
                              capture_output=True, text=True)
        self.error = None if done.returncode == 0 else (done.stderr.strip() or f"mount ended with {done.returncode}")

    def fill(self, leave):
        """Fills the filesystem but for about `leave` bytes."""
        filler = self.folder / "filler"
        with open(filler, "wb") as f:
            try:
                while True:
                    f.write(b"\0" * 65536)
                    f.flush()
            except OSError:
                pass
        with open(filler, "r+b") as f:
            f.truncate(max(0, filler.stat().st_size - leave))

    def unfill(self):
        (self.folder / "filler").unlink()

    def umount(self):
        subprocess.run(["umount", str(self.folder)], check=False)


# ---- the bound on a reply file -----------------------------------------------------------------

def bound_cases(brindlex, tavorn):
    zeros = b"\0" * (8 << 20)
    cases = [
        # name, members, method, claim, MAX_REPLY, status, on a small filesystem
        ("the reply file one byte over MAX_REPLY by its listing", [("MYBBS.MSG", REPLY)],
         zipfile.ZIP_DEFLATED, None, len(REPLY) - 1, 5, False),
        ("the reply file exactly MAX_REPLY bytes", [("MYBBS.MSG", REPLY)], zipfile.ZIP_DEFLATED, None,
         len(REPLY), 0, False),
        ("64 MiB of bzip2 in a few hundred bytes, by its listing, the default MAX_REPLY",
         [("MYBBS.MSG", b"\0" * (64 << 20))], zipfile.ZIP_BZIP2, None, None, 5, False),
        ("8 MiB of deflate whose listing claims 1000 bytes, the default MAX_REPLY",
         [("MYBBS.MSG", zeros)], zipfile.ZIP_DEFLATED, 1000, None, 5, False),
        ("8 MiB of deflate whose listing claims 1000 bytes, on a 1 MiB filesystem",
         [("MYBBS.MSG", zeros)], zipfile.ZIP_DEFLATED, 1000, 200000, 5, True),
        ("8 MiB of bzip2 whose listing claims 1000 bytes, on a 1 MiB filesystem",
         [("MYBBS.MSG", zeros)], zipfile.ZIP_BZIP2, 1000, 200000, 5, True),
    ]
    results = []
    for name, members, method, claim, bound, status, small in cases:
        board = Board(brindlex, tavorn)
        mount = None
        problems = []
        try:
            if small:
                mount = Tmpfs(board.bbs, "1m")
                if mount.error:
                    results.append(skipped(f"the bound: {name}", mount.error))
                    mount = None
                    continue
            board.supply(NODE, messages=False, control=False, door_id=False)
            f = folders(board)
            write_zip(f["recv"] / "MYBBS.REP", members, method, claim)
            sent = (f["recv"] / "MYBBS.REP").read_bytes()
            env = {"MAX_REPLY": str(bound)} if bound else {}
            done = board.run([NODE, "upload"], env=env)
            err = done.stderr.decode(errors="replace")
            limit = bound or 4194176
            if done.returncode != status:
                problems.append(f"status {done.returncode}, expected {status}: {err.strip()}")
            if status == 5:
                want = (f"the reply file MYBBS.MSG is larger than {limit} bytes \\(kept as "
                        f"{re.escape(str(f['rejected']))}/MYBBS-{STAMP}\\.REP\\)")
                if not re.fullmatch(want + "\n", err):
                    problems.append(f"standard error {err!r}")
                kept = names_in(f["rejected"])
                if len(kept) != 1 or (f["rejected"] / kept[0]).read_bytes() != sent:
                    problems.append(f"rejected/ holds {kept}")
                if any(c.startswith("brindlex X") for c in board.calls()):
                    problems.append("Brindlex was started")
                if names_in(f["up"]) or board.work_left(NODE):
                    problems.append(f"up/ holds {names_in(f['up'])}, work/ {names_in(f['work'])}")
            elif (f["up"] / "MESSAGES.TXT").read_bytes() != node_board.extracted(brindlex, REPLY):
                problems.append("MESSAGES.TXT is not the replies sent")
            results.append((f"the bound: {name}", problems))
        finally:
            if mount:
                mount.umount()
            board.remove()
    return results


def skipped(name, why):
    if os.environ.get("CI"):
        return (name, [f"cannot mount a small filesystem ({why}), and CI is set"])
    print(f"skip {name}: cannot mount a small filesystem ({why})")
    return None


# ---- a full disk -------------------------------------------------------------------------------

def full_disk(brindlex, tavorn):
    """The board's disk full at several points of a download and an upload."""
    results = []
    big_reply = REPLY * 400                     # about 0.5 MB of replies
    text = SOURCE / "bench" / "generate.py"
    for action in ("upload", "download"):
        board = Board(brindlex, tavorn)
        mount = Tmpfs(board.bbs, "8m")
        problems = []
        if mount.error:
            results.append(skipped(f"a full disk during {action}", mount.error))
            board.remove()
            continue
        try:
            f = folders(board)
            if action == "upload":
                board.supply(NODE, messages=False)
                extracted = node_board.extracted(brindlex, big_reply)
            else:
                messages = board.root / "MESSAGES.TXT"
                subprocess.run([sys.executable, str(text), "--records", "3000", "--conferences", "4",
                                "--seed", "5", "--out", str(messages)], check=True, stdout=subprocess.DEVNULL)
                board.supply(NODE, messages=messages)
                packet = node_board.built(brindlex, messages)
                packet.update({"CONTROL.DAT": node_board.CONTROL_DAT, "DOOR.ID": node_board.DOOR_ID})
            outcomes = []
            # Room for the lock and the log, then for part of the reply file or MESSAGES.DAT,
            # then for it and part of what Brindlex writes.
            size = len(big_reply) if action == "upload" else sum(len(v) for v in packet.values())
            for leave in (16 << 10, size // 2, size + (32 << 10)):
                if action == "upload":
                    write_zip(f["recv"] / "MYBBS.REP", [("MYBBS.MSG", big_reply)])
                    sent = (f["recv"] / "MYBBS.REP").read_bytes()
                else:
                    board.pack(f["down"] / "MYBBS.QWK", [("OLD.NDX", "file", b"old")])
                mount.fill(leave)
                done = board.run([NODE, action])
                mount.unfill()
                err = done.stderr.decode(errors="replace")
                outcomes.append(done.returncode)
                where = f"{leave >> 10} KiB left"
                if done.returncode not in (2, 7, 8) or not one_line(err):
                    problems.append(f"{where}: status {done.returncode}, {err!r}")
                if action == "upload":
                    if names_in(f["recv"]) != ["MYBBS.REP"] or (f["recv"] / "MYBBS.REP").read_bytes() != sent:
                        problems.append(f"{where}: recv/ holds {names_in(f['recv'])}, not the packet sent")
                    if names_in(f["rejected"]) or names_in(f["done"]) or names_in(f["up"]):
                        problems.append(f"{where}: rejected/ {names_in(f['rejected'])}, done/ "
                                        f"{names_in(f['done'])}, up/ {names_in(f['up'])}")
                elif os.path.lexists(f["down"] / "MYBBS.QWK"):
                    problems.append(f"{where}: a packet is left in down/")
                if os.path.lexists(board.lock(NODE)) or names_in(f["work"]):
                    problems.append(f"{where}: the lock or work/ {names_in(f['work'])} is left")
            done = board.run([NODE, action])
            if done.returncode != 0 or done.stderr:
                problems.append(f"with room again: status {done.returncode}, {done.stderr!r}")
            elif action == "upload" and (f["up"] / "MESSAGES.TXT").read_bytes() != extracted:
                problems.append("with room again: MESSAGES.TXT is not the replies sent")
            elif action == "download" and packet_files(f["down"] / "MYBBS.QWK") != packet:
                problems.append("with room again: the packet is not whole")
            results.append((f"a full disk during {action}: statuses {outcomes}, then 0 with room again",
                            problems))
        finally:
            mount.umount()
            board.remove()
    return results


# ---- hostile member names ----------------------------------------------------------------------

def hostile_names(brindlex, tavorn):
    cases = [
        ("a folder under the reply file's name, with files in it, before the reply file", 0,
         [("MYBBS.MSG/", b""), ("MYBBS.MSG/x", b"x"), ("MYBBS.MSG/CON", b"c"), ("MYBBS.MSG", REPLY)]),
        ("names with trailing dots and blanks and device names, no reply file", 5,
         [("MYBBS.MSG.", REPLY), ("MYBBS.MSG ", REPLY), ("CON", b"c"), ("NUL.MSG", b"n"), ("MYBBS.MSG/x.", b"x")]),
        ("the reply file twice under one name", 5, [("MYBBS.MSG", REPLY), ("MYBBS.MSG", REPLY)]),
    ]
    results = []
    for name, status, members in cases:
        board = Board(brindlex, tavorn)
        problems = []
        try:
            board.supply(NODE, messages=False)
            f = folders(board)
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")      # zipfile's "Duplicate name"
                write_zip(f["recv"] / "MYBBS.REP", members)
            done = board.run([NODE, "upload"])
            if done.returncode != status or not one_line(done.stderr.decode()) and status:
                problems.append(f"status {done.returncode}, {done.stderr!r}")
            if board.work_left(NODE) or (status and names_in(f["up"])):
                problems.append(f"work/ holds {names_in(f['work'])}, up/ {names_in(f['up'])}")
            board.pack(f["recv"] / "MYBBS.REP", [("MYBBS.MSG", "file", REPLY)])
            done = board.run([NODE, "upload"])
            if done.returncode != 0 or names_in(f["up"]) != ["MESSAGES.TXT"]:
                problems.append(f"the next upload: status {done.returncode}, {done.stderr!r}")
            results.append((f"hostile names: {name}: {status}, and the next upload works", problems))
        finally:
            board.remove()
    return results


# ---- settings ----------------------------------------------------------------------------------

def settings(brindlex, tavorn):
    bbsid = "the setting BBSID must be 1 to 8 letters or digits"
    bbs = "the setting BBS (the board's folder) must hold no blank, control character, backslash, * or ?"
    files = "the setting PACKET_FILES must list file names of letters, digits, '.', '_' and '-' only"
    wait = "the setting LOCK_WAIT must be a whole number of seconds"
    stale = "the setting LOCK_STALE must be a whole number of seconds, 1 or more"
    bound = "the setting MAX_REPLY must be a whole number of bytes, 1 or more"
    # The values both scripts refuse alike, then this script's own.
    refused = [({row.setting: row.value}, row.message) for row in board_contract.REFUSED]
    refused += [({"BBSID": v}, bbsid) for v in ("MY\nBBS", 'MY"BBS', "M\u00c4BBS")]
    refused += [({"BBS": "{bbs}" + v}, bbs) for v in (" x", "*", "?", "\\x", "\nx", "\tx", "\rx")]
    refused += [({"BBS": "-x"}, bbs)]
    refused += [({"PACKET_FILES": v}, files) for v in ("../SECRET", "/etc/passwd", "*", "NEWS a/b", ".HIDDEN",
                                                      "NEWS\n../x")]
    refused += [({"LOCK_WAIT": v}, wait) for v in ("x", "-1", "1.5", "05", " 5", "9999999999999")]
    refused += [({"LOCK_STALE": v}, stale) for v in ("0", "ten", "1e3")]
    refused += [({"MAX_REPLY": v}, bound) for v in ("0", "4k", "1e6", "+100", "9999999999999")]
    results = []
    for env, message in refused:
        for action in ("download", "upload"):
            board = Board(brindlex, tavorn)
            try:
                board.supply(NODE)
                board.pack(board.qwk(NODE, "recv") / "MYBBS.REP", [("MYBBS.MSG", "file", REPLY)])
                env = {k: v.replace("{bbs}", str(board.bbs)) for k, v in env.items()}
                before = board.snapshot()
                done = board.run([NODE, action], env=env)
                problems = []
                if done.returncode != 1 or done.stderr.decode(errors="replace") != message + "\n":
                    problems.append(f"status {done.returncode}, {done.stderr!r}")
                if board.snapshot() != before or board.calls():
                    problems.append(f"something ran or changed: {board.calls()}")
                results.append((f"setting {env!r}, {action}: refused", problems))
            finally:
                board.remove()
    # A log that cannot be written (a folder under its name, which no one can open for writing,
    # root included): the run keeps its status, and its one line says so.
    for log_name, env in (("the node's own log", {}), ("a LOG set by the sysop", {"LOG": "{root}/log-folder"})):
        board = Board(brindlex, tavorn)
        try:
            board.supply(NODE)
            env = {k: v.replace("{root}", str(board.root)) for k, v in env.items()}
            where = Path(env.get("LOG", board.log(NODE)))
            where.mkdir(parents=True)
            problems = []
            for action, status, err in (
                    ("download", 0, f"warning: the log {where} cannot be written\n"),
                    ("upload", 4, f"no reply packet MYBBS.REP received in {board.qwk(NODE, 'recv')}; "
                                  "the log cannot be written\n")):
                done = board.run([NODE, action], env=env)
                if done.returncode != status or done.stderr.decode(errors="replace") != err:
                    problems.append(f"{action}: status {done.returncode}, {done.stderr!r}")
            results.append((f"{log_name} cannot be written: the runs keep their statuses, one line each", problems))
        finally:
            board.remove()
    # Settings that are taken: the archivers' own variables, which Info-ZIP reads as default
    # options, are cleared and change nothing; the node's DND flag and status code reach its
    # slot of USERON.BBS (bytes 65 and 66; by default 0 and 3) on both actions.
    own = {"ZIP": "-P secret", "ZIPOPT": "-P secret", "UNZIP": "-x MYBBS.MSG", "UNZIPOPT": "-a",
           "ZIPINFO": "-1", "ZIPINFOOPT": "-1"}
    for name, env, slot in (
            (f"the archivers' own variables {sorted(own)} change nothing", own, (0, 3)),
            ("the archivers' own variables ZIP and UNZIP naming the archivers change nothing",
             {"ZIP": "/usr/bin/zip", "UNZIP": "unzip"}, (0, 3)),
            ("NODE_DND 1 and NODE_STATUS 0 reach the node's slot", {"NODE_DND": "1", "NODE_STATUS": "0"}, (1, 0)),
            ("NODE_DND 0 and NODE_STATUS 6 reach the node's slot", {"NODE_DND": "0", "NODE_STATUS": "6"}, (0, 6))):
        board = Board(brindlex, tavorn)
        try:
            board.supply(NODE)
            board.pack(board.qwk(NODE, "recv") / "MYBBS.REP", [("MYBBS.MSG", "file", REPLY)])
            problems = []
            for action in ("download", "upload"):
                (board.bbs / "USERON.BBS").write_bytes(b"\xff" * 67 * 3)
                done = board.run([NODE, action], env=env)
                got = tuple(node_board.slot(board.bbs / "USERON.BBS", NODE)[65:67])
                if done.returncode != 0 or done.stderr or got != slot:
                    problems.append(f"{action}: status {done.returncode}, {done.stderr!r}, DND and status {got}")
            try:
                packet_files(board.qwk(NODE, "down") / "MYBBS.QWK")
            except Exception as e:          # noqa: BLE001  (encrypted: the fault shown)
                problems.append(f"the packet cannot be read: {e}")
            up = board.qwk(NODE, "up") / "MESSAGES.TXT"
            if not up.exists() or up.read_bytes() != node_board.extracted(brindlex, REPLY):
                problems.append("MESSAGES.TXT is not the replies sent")
            results.append((name, problems))
        finally:
            board.remove()
    # A board's folder holding % and ^ (which cmd would change) is taken as it is: both actions
    # work in it, and nothing is made beside it.
    board = Board(brindlex, tavorn)
    try:
        beside = names_in(board.root)
        board.bbs = board.root / "my%PATH%^bbs"
        board.bbs.mkdir()
        board.supply(NODE)
        board.pack(board.qwk(NODE, "recv") / "MYBBS.REP", [("MYBBS.MSG", "file", REPLY)])
        problems = []
        for action in ("download", "upload"):
            done = board.run([NODE, action])
            if done.returncode != 0 or done.stderr:
                problems.append(f"{action}: status {done.returncode}, {done.stderr!r}")
        if not (board.qwk(NODE, "down") / "MYBBS.QWK").is_file():
            problems.append("no packet in down/")
        up = board.qwk(NODE, "up") / "MESSAGES.TXT"
        if not up.exists() or up.read_bytes() != node_board.extracted(brindlex, REPLY):
            problems.append("MESSAGES.TXT is not the replies sent")
        if names_in(board.root) != sorted(beside + [board.bbs.name, "calls.log"]):
            problems.append(f"beside the board's folder: {names_in(board.root)}")
        results.append(("a board's folder holding % and ^ is taken as it is", problems))
    finally:
        board.remove()
    return results


def main():
    brindlex, tavorn, status = node_board.programs(sys.argv)
    if status is not None:
        return status
    results = node_board.Cases()
    for group in (bound_cases, full_disk, hostile_names, settings):
        for result in group(brindlex, tavorn):
            if result:
                results.check(*result)
    return results.finish()


if __name__ == "__main__":
    sys.exit(main())
