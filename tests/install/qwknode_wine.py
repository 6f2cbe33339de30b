#!/usr/bin/env python3
"""QWKNODE.BAT of the Windows package, end to end under Wine.

    qwknode_wine.py PACKAGE WINEPREFIX [WINE]

PACKAGE is the unpacked Windows package (Brindlex.exe, tavorn.exe, QWKNODE.BAT as the zip holds
them) with TAR.EXE beside them: the stand-in for the tar.exe of Windows
(tests/install/tar_standin.cpp). The batch file runs as it is, from that folder, on a board in
the prefix's C:\\BBS. Each case checks the status, every line printed, the log line, the files of
the node's folders, and that nothing else changed: the other nodes' folders, the other slots of
USERON.BBS, and a folder C:\\OUTSIDE that hostile packets point at. The packets are made with
Info-ZIP's zip (stored entries, zip -0), links with zip -y, names no Linux folder can hold with
Python's zipfile.

Then the busy day: two runs of one node at once in every pairing (QWKNODE_ROUNDS rounds of
each, default 3), with the test playing the board (it imports UP\\MESSAGES.TXT the moment an
upload ends with 0, and sends DOWN\\MYBBS.QWK the moment a download does), and runs killed at
random moments and run again (QWKNODE_KILLS, default 8). QWKNODE_ONLY=lock,kill runs only
those groups of cases.
"""

import datetime
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import board_contract  # noqa: E402

PACKAGE = Path(sys.argv[1]).resolve()
PREFIX = Path(sys.argv[2] if len(sys.argv) > 2 else ".").resolve()
WINE = sys.argv[3] if len(sys.argv) > 3 else shutil.which("wine") or shutil.which("wine64") or "/usr/lib/wine/wine64"
DRIVE = PREFIX / "drive_c"
BBS = DRIVE / "BBS"
OUTSIDE = DRIVE / "OUTSIDE"
SOURCE = Path(__file__).resolve().parents[2]
EXAMPLES = SOURCE / "examples"
SCRATCH = DRIVE / "SCRATCH"
USAGE = "usage: QWKNODE NODE DOWNLOAD|UPLOAD   (NODE: 1 to 32767)"
STAMP = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d"
failures = []
skipped = []


def check(name, problems):
    if problems:
        failures.append(name)
        print(f"FAIL {name}")
        for problem in problems:
            print(f"     {problem}")
    else:
        print(f"ok   {name}")


# The archivers as README.TXT gives them, run by the stand-ins ZIP.EXE, UNZIP.EXE and 7Z.EXE
# (tests/install/archiver_standin.cpp). QWKNODE_TEMPLATE=zip or 7z runs every case with those
# set instead of the default tar.exe.
TEMPLATES = {
    "tar": {},
    "zip": {"QWK_PACK": 'zip.exe -q -X -D -j "{PACKET}" -@', "REP_LIST": 'unzip.exe -Z -s "{PACKET}"',
            "REP_COLUMNS": "4,9",
            "REP_UNPACK": 'unzip.exe -o -P no-passphrase-is-given "{PACKET}" "{MEMBER}" -d "{FOLDER}"'},
    "7z": {"QWK_PACK": '7z.exe a -tzip -bd -bso0 -bsp0 -y "{PACKET}" @"{PATHS}"',
           "REP_LIST": '7z.exe l -ba -pno-passphrase-is-given "{PACKET}"', "REP_COLUMNS": "4,6",
           "REP_UNPACK": '7z.exe e -y -bd -bso0 -bsp0 -pno-passphrase-is-given -o"{FOLDER}" "{PACKET}" "{MEMBER}"'},
}
TEMPLATE = TEMPLATES[os.environ.get("QWKNODE_TEMPLATE", "tar")]
# The program of REP_LIST and REP_UNPACK, as a damaged packet's message names it, and its family
# (whose statuses the shared table gives).
ARCHIVER, FAMILY = {"tar": ("tar.exe", "tar"), "zip": ("unzip.exe", "unzip"),
                    "7z": ("7z.exe", "7z")}[os.environ.get("QWKNODE_TEMPLATE", "tar")]


def damaged(statuses):
    """A damaged packet's message: the archiver that failed and its status (by family)."""
    return board_contract.DAMAGED.format(archiver=ARCHIVER, status=statuses[FAMILY])


def env():
    e = dict(os.environ, WINEPREFIX=str(PREFIX), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    for name in ("BBS", "BBSID", "LOG", "PACKET_FILES", "QWK_PACK", "REP_LIST", "REP_COLUMNS", "REP_UNPACK", "BRINDLEX", "TAVORN",
                 "LOCK_WAIT", "LOCK_STALE", "MAX_REPLY", "ZIP", "ZIPOPT", "UNZIP", "UNZIPOPT", "TAR_OPTIONS",
                 "TAR_READER_OPTIONS", "TAR_WRITER_OPTIONS"):
        e.pop(name, None)
    e.update(TEMPLATE)
    return e


def start(args, settings=None, session=False):
    # The node's settings of the batch file come from the case alone.
    settings = dict({"NODE_DND": None, "NODE_STATUS": None, "QWKLIST": None}, **(settings or {}))
    # The output goes to a file: Wine's own helper processes may hold a pipe open long after the
    # batch file has ended.
    output = open(SCRATCH.parent / f"output-{len(args)}-{time.monotonic_ns()}.txt", "w+b")
    process = subprocess.Popen([WINE, "cmd", "/c", *args], cwd=PACKAGE,
                               env={k: v for k, v in dict(env(), **settings).items() if v is not None},
                               stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                               start_new_session=session)
    process.output = output
    return process


def finish(process):
    process.wait(timeout=240)
    process.output.seek(0)
    out = process.output.read()
    process.output.close()
    os.unlink(process.output.name)
    lines = [line.rstrip(" ") for line in out.decode("latin-1").replace("\r", "").split("\n")]
    return process.returncode, [line for line in lines if line]


def batch(*args, settings=None):
    return finish(start(["QWKNODE.BAT", *args], settings))


def snapshot(*roots):
    """Every file and folder under the roots: its kind and bytes."""
    seen = {}
    for root in roots:
        for path in [root, *sorted(root.rglob("*"))] if root.exists() else []:
            key = str(path.relative_to(DRIVE))
            if path.is_symlink():
                seen[key] = "link " + os.readlink(path)
            elif path.is_dir():
                seen[key] = "folder"
            else:
                seen[key] = hashlib.sha256(path.read_bytes()).hexdigest()
    return seen


def node(n):
    return BBS / "QWK" / f"NODE{n}"


def names(folder):
    return sorted(p.name for p in folder.iterdir()) if folder.exists() else None


def log_lines():
    """The lines of every node's log (QWK\\NODEn\\QWKNODE.LOG), the nodes in turn."""
    lines = []
    for log in sorted((BBS / "QWK").glob("NODE*/QWKNODE.LOG"), key=lambda p: int(p.parent.name[4:])):
        lines += log.read_bytes().decode("latin-1").split("\r\n")[:-1]
    return lines


def log_files():
    """Each node's log and its lines."""
    return {str(p): p.read_bytes().decode("latin-1").split("\r\n")[:-1] for p in sorted(BBS.glob("QWK/NODE*/QWKNODE.LOG"))}


def log_of(n):
    log = node(n) / "QWKNODE.LOG"
    return log.read_bytes().decode("latin-1").split("\r\n")[:-1] if log.exists() else []


def slot(n):
    data = (BBS / "USERON.BBS").read_bytes() if (BBS / "USERON.BBS").exists() else b""
    return data[(n - 1) * 67:n * 67]


def door_sys(caller):
    lines = (EXAMPLES / "DOOR.SYS").read_bytes().split(b"\r\n")
    lines[9] = caller.encode()
    return b"\r\n".join(lines)


def board(n, caller="JOHN SMITH", subject=None, control="CONTROL.DAT", door_id="DOOR.ID"):
    """The board's files for node n: DOOR.SYS, and MESSAGES.TXT, CONTROL.DAT, DOOR.ID in DOWN."""
    (BBS / f"NODE{n}").mkdir(parents=True, exist_ok=True)
    (BBS / f"NODE{n}" / "DOOR.SYS").write_bytes(door_sys(caller))
    down = node(n) / "DOWN"
    shutil.rmtree(down, ignore_errors=True)
    down.mkdir(parents=True)
    text = (EXAMPLES / "MESSAGES.TXT").read_bytes()
    if subject:
        text = text.replace(b"Modem settings", subject.encode())
    (down / "MESSAGES.TXT").write_bytes(text)
    (down / control).write_bytes(b"My BBS\r\nNode %d\r\n" % n)
    (down / door_id).write_bytes(b"DOOR = Brindlex\r\n")


def fresh():
    for folder in (BBS, OUTSIDE, SCRATCH):
        subprocess.run(["chattr", "-R", "-i", "-a", str(folder)], capture_output=True)
        shutil.rmtree(folder, ignore_errors=True)
    OUTSIDE.mkdir(parents=True)
    (OUTSIDE / "victim.txt").write_bytes(b"outside the board\r\n")
    SCRATCH.mkdir(parents=True)
    board(1)


def zip_of(members, encrypted=False):
    """A reply packet: a zip file of stored entries; members are (name, bytes), or (name, None)
    for a folder, or (name, "->target") for a symbolic link (zip -y)."""
    work = SCRATCH / "pack"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir()
    archive = SCRATCH / "packet.zip"
    archive.unlink(missing_ok=True)
    for name, data in members:
        path = work / name
        path.parent.mkdir(parents=True, exist_ok=True)
        if data is None:
            path.mkdir(exist_ok=True)
        elif isinstance(data, str):
            os.symlink(data[2:], path)
        else:
            path.write_bytes(data)
        # Stored (-0), links as links (-y), no folder entries of their own (-D) but for a folder.
        options = ["-0", "-q", "-y"] + (["-D"] if data is not None else []) + (["-P", "secret"] if encrypted else [])
        subprocess.run(["zip", *options, str(archive), name], cwd=work, check=True)
    return archive.read_bytes()


REPLY = (EXAMPLES / "REPLY.DAT").read_bytes()


EXPECTED = {}


def expected_replies(dat):
    """What Brindlex.exe X makes of a reply file, run by itself under Wine."""
    if dat not in EXPECTED:
        EXPECTED[dat] = brindlex_x(dat)
    return EXPECTED[dat]


def brindlex_x(dat):
    folder = SCRATCH / "expect"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    (folder / "MESSAGES.DAT").write_bytes(dat)
    # (No pipes: the Wine processes a first run starts would hold them open.)
    subprocess.run([WINE, str(PACKAGE / "Brindlex.exe"), "X", "C:\\" + str(folder.relative_to(DRIVE)).replace("/", "\\")],
                   env=env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return (folder / "MESSAGES.TXT").read_bytes()


def changes(before, after, allowed):
    """The paths that changed outside the allowed ones (prefixes relative to drive C:)."""
    keys = set(before) | set(after)
    return sorted(k for k in keys if before.get(k) != after.get(k)
                  and not any(k == a or k.startswith(a + "/") for a in allowed))


def refused():
    """What the stand-in TAR.EXE refused: a command line that would wait on a person, or -P."""
    marker = PACKAGE / "TAR-REFUSED.TXT"
    if not marker.exists():
        return []
    said = marker.read_text().split()
    marker.unlink()
    return [f"tar refused: {' '.join(said)}"]


def unless(ok, problem):
    return [] if ok else [problem]


def matches(line, want, before=""):
    """A line printed or logged against what is expected: a text, or a compiled pattern."""
    pattern = want.pattern if isinstance(want, re.Pattern) else re.escape(want)
    return re.fullmatch(before + pattern, line) is not None


def run_case(name, args, status, printed, logged, allowed, settings=None, more=None):
    """Runs the batch file once; checks its status, its lines, the log's new line and that
    nothing but the allowed paths changed. `more` returns further problems."""
    before = snapshot(BBS, OUTSIDE)
    log_before = log_files()
    got, lines = batch(*args, settings=settings)
    after = snapshot(BBS, OUTSIDE)
    problems = []
    if got != status:
        problems.append(f"status {got}, expected {status}")
    if len(lines) != len(printed) or not all(matches(g, w) for g, w in zip(lines, printed)):
        problems.append(f"printed {lines}, expected {printed}")
    new_log = []
    for path, now in log_files().items():
        if now[:len(log_before.get(path, []))] != log_before.get(path, []):
            problems.append(f"the earlier lines of {path} changed")
        new_log += now[len(log_before.get(path, [])):]
    if logged is None:
        if new_log:
            problems.append(f"logged {new_log}, expected nothing")
    elif len(new_log) != len(logged) or not all(matches(g, w, STAMP + " ") for g, w in zip(new_log, logged)):
        problems.append(f"logged {new_log}, expected {logged}")
    problems += [f"{p} changed" for p in changes(before, after, allowed + ["BBS/QWK/QWKNODE.LOG"])]
    problems += refused()
    if more:
        problems += more()
    check(name, problems)
    return got, lines


def node_paths(n):
    return [f"BBS/QWK/NODE{n}", "BBS/USERON.BBS"]


def usage_cases():
    fresh()
    for args in [(), ("1",), ("1", "DOWNLOAD", "X"), ("0", "DOWNLOAD"), ("01", "DOWNLOAD"),
                 ("-1", "DOWNLOAD"), ("+1", "DOWNLOAD"), ("32768", "DOWNLOAD"), ("100000", "DOWNLOAD"),
                 ("123456", "DOWNLOAD"), ("1a", "DOWNLOAD"), ("A", "DOWNLOAD"), ("1", "SEND")]:
        run_case(f"usage: QWKNODE {' '.join(args)}", args, 1, [USAGE], None, [])
    run_case("usage: a board folder with a blank is refused", ("1", "DOWNLOAD"), 1,
             ['the board\'s folder "C:\\MY BBS" holds a blank: Brindlex cannot be given such a folder'], None, [],
             settings={"BBS": "C:\\MY BBS"})


def packet_members(n, bbsid="MYBBS"):
    path = node(n) / "DOWN" / f"{bbsid}.QWK"
    if not path.is_file():
        return None
    with zipfile.ZipFile(path) as z:
        return {i.filename: z.read(i) for i in z.infolist()}


def download_cases():
    fresh()
    # Node 1's board writes control.dat and door.id in lower case: they are found and stored in
    # upper case. An old packet is replaced.
    board(1, caller="ANN ONE", subject="Node one only", control="control.dat", door_id="door.id")
    board(2, caller="BOB TWO", subject="Node two only")
    (node(1) / "DOWN" / "MYBBS.QWK").write_bytes(b"last time's packet")
    (node(1) / "DOWN" / "welcome").write_bytes(b"Welcome\r\n")

    def packet_is(n, subject, other, extra=()):
        def more():
            members = packet_members(n)
            if members is None:
                return [f"no packet in node {n}'s DOWN"]
            down = node(n) / "DOWN"
            want = ["MESSAGES.DAT", *sorted(p.name for p in down.glob("*.NDX")), "CONTROL.DAT", "DOOR.ID", *extra]
            problems = []
            if list(members) != want:
                problems.append(f"the packet holds {list(members)}, expected {want}")
            for name, data in members.items():
                on_disk = next((p for p in down.iterdir() if p.name.upper() == name), None)
                if on_disk is None or on_disk.read_bytes() != data:
                    problems.append(f"{name} in the packet differs from the file in DOWN")
            dat = members.get("MESSAGES.DAT", b"")
            if subject.encode() not in dat or other.encode() in dat:
                problems.append(f"the packet does not hold only node {n}'s messages")
            if names(down).count(f"MYBBS.TMP"):
                problems.append("the scratch archive was left")
            return problems
        return more

    run_case("download: node 1 (control.dat and door.id in lower case, an old packet, an optional file)",
             ("1", "DOWNLOAD"), 0, [], ["node 1 DOWNLOAD ok"], node_paths(1),
             settings={"PACKET_FILES": "WELCOME NEWS"},
             more=lambda: packet_is(1, "Node one only", "Node two only", ["WELCOME"])()
             + ([] if b"ANN ONE" in slot(1) else ["slot 1 does not hold node 1's caller"]))
    run_case("download: node 2 after node 1, action in lower case", ("2", "download"), 0, [],
             ["node 2 DOWNLOAD ok"], node_paths(2),
             more=lambda: packet_is(2, "Node two only", "Node one only")()
             + ([] if b"ANN ONE" in slot(1) and b"BOB TWO" in slot(2) else ["the slots do not hold their own callers"]))
    for n in (1, 2):
        for name in ("MESSAGES.DAT",):
            (node(n) / "DOWN" / name).unlink()

    # Two nodes at once: node 1 downloads while node 2 uploads.
    (node(2) / "RECV" / "MYBBS.REP").write_bytes(zip_of([("MYBBS.MSG", REPLY)]))
    board(1, caller="CAROL ONE", subject="Node one again")
    board(2, caller="DAVE TWO", subject="Node two again")
    before = snapshot(BBS, OUTSIDE)
    first, second = start(["QWKNODE.BAT", "1", "DOWNLOAD"]), start(["QWKNODE.BAT", "2", "UPLOAD"])
    (s1, out1), (s2, out2) = finish(first), finish(second)
    problems = unless(s1 == 0 and not out1, f"node 1: status {s1}, printed {out1}")
    problems += unless(s2 == 0 and not out2, f"node 2: status {s2}, printed {out2}")
    problems += packet_is(1, "Node one again", "Node two again", [])() + refused()
    if (node(2) / "UP" / "MESSAGES.TXT").read_bytes() != expected_replies(REPLY):
        problems.append("node 2's MESSAGES.TXT is not the replies of its packet")
    if not (b"CAROL ONE" in slot(1) and b"DAVE TWO" in slot(2)):
        problems.append("the slots do not hold their own callers")
    problems += [f"{p} changed" for p in changes(before, snapshot(BBS, OUTSIDE), node_paths(1) + node_paths(2) + ["BBS/QWK/QWKNODE.LOG"])]
    ends = sorted(line.split(" ", 2)[2] for line in log_of(1)[-1:] + log_of(2)[-1:])
    if ends[0] != "node 1 DOWNLOAD ok" or not re.fullmatch(up_ok(node=2).pattern, ends[1]):
        problems.append(f"the logs end with {log_of(1)[-1:]} and {log_of(2)[-1:]}")
    check("download and upload on two nodes at once", problems)

    # Failures: no packet is left where the board would send it.
    def no_packet():
        left = [n for n in names(node(1) / "DOWN") if n.upper() in ("MYBBS.QWK", "MYBBS.TMP")]
        return [f"DOWN holds {left}"] if left else []

    down = "C:\\BBS\\QWK\\NODE1\\DOWN"
    contract_cases("download")

    board(1)
    text = (EXAMPLES / "MESSAGES.TXT").read_bytes()
    (node(1) / "DOWN" / "MESSAGES.TXT").write_bytes(text[:text.index(b"\r\n", 200) + 2])
    message = f"Brindlex could not build the packet in {down}: status 62, Input past end of file: a record cut short"
    run_case("download: Brindlex fails", ("1", "DOWNLOAD"), 6, [message],
             [f"node 1 DOWNLOAD failed (6): {message}"], node_paths(1), more=no_packet)

    board(1)
    message = f"the archiver could not make the packet {down}\\MYBBS.QWK"
    run_case("download: the archiver fails", ("1", "DOWNLOAD"), 7, [message],
             [f"node 1 DOWNLOAD failed (7): {message}"], node_paths(1), more=no_packet,
             settings={"QWK_PACK": "tar.exe -c --format zip --no-such-option"})

    board(1)
    message = "the archiver could not be started: nosuch.exe -c"
    run_case("download: the archiver cannot be started", ("1", "DOWNLOAD"), 7, [message],
             [f"node 1 DOWNLOAD failed (7): {message}"], node_paths(1), more=no_packet,
             settings={"QWK_PACK": "nosuch.exe -c"})

    board(1, control="control.dat")
    run_case("download: the settings BBSID and LOG from the environment", ("1", "DOWNLOAD"), 0, [], None,
             node_paths(1) + ["BBS/OTHER.LOG"], settings={"BBSID": "OTHER", "LOG": "C:\\BBS\\OTHER.LOG"},
             more=lambda: ([] if packet_members(1, "OTHER") and "CONTROL.DAT" in packet_members(1, "OTHER") else ["no OTHER.QWK holding CONTROL.DAT"])
             + ([] if re.fullmatch(STAMP + " node 1 DOWNLOAD ok\r\n", (BBS / "OTHER.LOG").read_bytes().decode()) else ["OTHER.LOG does not hold the run's line"]))

    # The caller's environment is as it was after the batch file; its status reaches the caller.
    (PACKAGE / "CALLER.BAT").write_bytes(b"@ECHO OFF\r\nSET NODE=keep\r\nCALL QWKNODE.BAT 1 DOWNLOAD\r\nECHO status %ERRORLEVEL%\r\n"
                                         b"FOR %%V IN (BBS BBSID DOWN UP RECV QWK MSG STATUS ACTION LOG TAR) DO IF DEFINED %%V ECHO %%V is set\r\n"
                                         b"ECHO NODE=%NODE%\r\n")
    board(1)
    got, lines = finish(start(["CALLER.BAT"]))
    (PACKAGE / "CALLER.BAT").unlink()
    check("download: the caller's environment is left as it was", [] if lines == ["status 0", "NODE=keep"] else [f"printed {lines}"])

    board(1)
    (BBS / "NODE1" / "DOOR.SYS").unlink()
    before = log_of(1)
    got, lines = batch("1", "DOWNLOAD")
    new = log_of(1)[len(before):]
    warning = "warning: USERON.BBS was not updated: "
    check("download: tavorn fails (no DOOR.SYS): one line of warning, logged, and the packet is made",
          unless(got == 0 and len(lines) == 1 and lines[0].startswith(warning) and len(lines[0]) > len(warning)
                 and len(new) == 2 and new[0].endswith("node 1 DOWNLOAD " + lines[0]) and new[1].endswith("node 1 DOWNLOAD ok"),
                 f"status {got}, printed {lines}, logged {new}")
           + ([] if packet_members(1) else ["no packet"]))


KEPT = r"C:\\BBS\\QWK\\NODE1\\{}\\MYBBS-\d{{8}}-\d{{6}}(-\d+)?\.REP"
UPF = "C:\\BBS\\QWK\\NODE1\\UP"
RECVF = "C:\\BBS\\QWK\\NODE1\\RECV"
WORKF = "C:\\BBS\\QWK\\NODE1\\WORK"


def replies_in(text):
    """The records of a MESSAGES.TXT, as the board reads them: eight lines, the eighth the
    number of text lines that follow."""
    lines = text.split(b"\r\n")[:-1]
    at = count = 0
    while at + 8 <= len(lines):
        at += 8 + int(lines[at + 7])
        count += 1
    return count


def up_ok(count=None, node=1):
    """The pattern of an upload's ok line: the replies imported and the packet's name in DONE."""
    count = replies_in(expected_replies(REPLY)) if count is None else count
    words = "reply" if count == 1 else "replies"
    return re.compile(f"node {node} UPLOAD ok: {count} {words} imported, kept as "
                      + KEPT.format("DONE").replace("NODE1", f"NODE{node}"))


def kept(message, folder="REJECTED"):
    """The pattern of a rejection's message: the message and where the packet was kept."""
    return re.compile(re.escape(message) + r" \(kept as " + KEPT.format(folder) + r"\)")


def upload_state(rep, name="MYBBS.REP"):
    """Node 1 with an earlier upload's files in UP and the caller's packet in RECV."""
    fresh()
    up = node(1) / "UP"
    up.mkdir(parents=True)
    (up / "MESSAGES.TXT").write_bytes(b"an earlier upload's replies\r\n")
    (up / "MESSAGES.DAT").write_bytes(b"an earlier upload")
    (up / "OLD").mkdir()
    (up / "OLD" / "X").write_bytes(b"x")
    for folder in ("DONE", "REJECTED"):
        (node(1) / folder).mkdir()
    recv = node(1) / "RECV"
    recv.mkdir(parents=True)
    if rep is None:
        (recv / name).mkdir()
        (recv / name / "MYBBS.MSG").write_bytes(REPLY)
    else:
        (recv / name).write_bytes(rep)


def kept_packet(folder, rep, allow_n=False):
    """Problems unless the reply packet (bytes, or None for a folder) was moved into folder, alone."""
    files = names(node(1) / folder) or []
    problems = []
    if len(files) != 1 or not re.fullmatch(r"MYBBS-\d{8}-\d{6}" + (r"(-\d+)?" if allow_n else "") + r"\.REP", files[0]):
        problems.append(f"{folder} holds {files}")
    elif rep is not None and (node(1) / folder / files[0]).read_bytes() != rep:
        problems.append(f"the packet in {folder} is not the caller's")
    if names(node(1) / "RECV"):
        problems.append(f"RECV still holds {names(node(1) / 'RECV')}")
    return problems


def up_empty():
    left = names(node(1) / "UP")
    return [f"UP holds {left}: something could be imported"] if left else []


def can_chattr():
    refused = True
    for flag in ("+i", "+a"):
        probe = SCRATCH / "chattr-probe"
        probe.mkdir(parents=True, exist_ok=True)
        (probe / "x").write_bytes(b"x")
        made = subprocess.run(["chattr", flag, str(probe)], capture_output=True).returncode == 0
        refused = refused and made and subprocess.run(["mv", str(probe / "x"), str(probe / "y")], capture_output=True).returncode != 0
        subprocess.run(["chattr", "-i", "-a", str(probe)], capture_output=True)
        shutil.rmtree(probe, ignore_errors=True)
    return refused


def contract_cases(action):
    """The rows both scripts share, with this script's hooks: packets made by zip (-P for an
    encrypted one), paths spelled as drive C: gives them, the action in upper case, the archiver
    of the template in use."""
    for row in board_contract.rows(action):
        spelled = row.action.upper()
        text = row.message.format(recv=RECVF, packet=f"{RECVF}\\{row.packet_name}",
                                  rejected="C:\\BBS\\QWK\\NODE1\\REJECTED", down="C:\\BBS\\QWK\\NODE1\\DOWN",
                                  archiver=ARCHIVER, status=(row.archiver_status or {}).get(FAMILY))
        message = kept(text) if row.ends == "rejected" else re.compile(re.escape(text))
        if row.action == "download":
            # Last time's packet is there, and goes.
            fresh()
            board(1)
            (node(1) / "DOWN" / "MYBBS.QWK").write_bytes(b"last time's packet")
            (node(1) / "DOWN" / row.missing).unlink()
            if row.missing_as_folder:
                (node(1) / "DOWN" / row.missing).mkdir()

            def no_packet():
                left = [n for n in names(node(1) / "DOWN") if n.upper() in ("MYBBS.QWK", "MYBBS.TMP")]
                return [f"DOWN holds {left}"] if left else []
            run_case(row.name, ("1", spelled), row.status, [message],
                     [re.compile(f"node 1 {spelled} failed \\({row.status}\\): " + message.pattern)], node_paths(1),
                     more=lambda: no_packet() + leftovers())
            continue
        rep = row.raw if row.raw is not None else zip_of(list(row.members), encrypted=row.encrypted) \
            if row.members is not None else None
        upload_state(b"" if rep is None else rep, row.packet_name)
        if rep is None:
            (node(1) / "RECV" / row.packet_name).unlink()
        if row.failing:
            if not can_chattr():
                skipped.append(f"{row.name}: chattr +i is not available here")
                continue
            subprocess.run(["chattr", "+i", str(node(1) / row.failing.upper())], check=True)
        earlier = names(node(1) / "UP")
        if row.status == 0:
            printed = list(row.warnings)
            logged = [f"node 1 {spelled} {w}" for w in row.warnings] + [up_ok(row.imported)]
        else:
            outcome = "none" if row.status == 4 else "failed"
            printed = [message]
            logged = [re.compile(f"node 1 {spelled} {outcome} \\({row.status}\\): " + message.pattern)]
        where = {"rejected": "REJECTED", "done": "DONE"}.get(row.ends)

        def more(rep=rep, where=where, row=row, earlier=earlier):
            problems = kept_packet(where, rep) if where else []
            if row.status == 0:
                got = (node(1) / "UP" / "MESSAGES.TXT").read_bytes() if (node(1) / "UP" / "MESSAGES.TXT").is_file() else None
                problems += unless(got == expected_replies(row.reply_file) and replies_in(got) == row.imported,
                                   "UP\\MESSAGES.TXT is not the packet's replies")
            elif row.status == 4:
                problems += unless(names(node(1) / "UP") == earlier, f"UP holds {names(node(1) / 'UP')}, not {earlier}")
            elif row.ends == "recv":
                problems += up_empty() + unless((node(1) / "RECV" / row.packet_name).read_bytes() == rep,
                                                "the packet left RECV")
            else:
                problems += up_empty()
            return problems + leftovers()
        run_case(row.name, ("1", spelled), row.status, printed, logged, node_paths(1), more=more)


def upload_cases():
    bad_crc = board_contract.flipped(board_contract.WHOLE, 30 + len("MYBBS.MSG") + 200)
    too_long = bytearray(REPLY[128:256])
    too_long[116:122] = b"300   "
    bad_reply = REPLY[:128] + bytes(too_long) + b"x" * (299 * 128)
    no_reply = "the reply packet holds no reply file MYBBS.MSG"
    not_ordinary = "the reply file MYBBS.MSG in the reply packet is not an ordinary file"
    rejected = [
        ("the reply file in a subfolder only", lambda: zip_of([("SUB/MYBBS.MSG", REPLY)]), 5, no_reply),
        ("the reply file named with ..", lambda: zip_of([("SUB/../MYBBS.MSGX", REPLY)]), 5, no_reply),
        ("the reply file is a folder", lambda: zip_of([("MYBBS.MSG", None), ("MYBBS.MSG/MESSAGES.DAT", REPLY)]), 5, no_reply),
        ("the reply file is a link out of the folder (zip -y)",
         lambda: zip_of([("MYBBS.MSG", "->../../../../OUTSIDE/victim.txt")]), 5, not_ordinary),
        ("Brindlex fails on the reply file", lambda: zip_of([("MYBBS.MSG", bad_reply)]), 6,
         f"Brindlex could not extract the replies in {WORKF}\\B: status 5, "
         "Illegal function call: a line or a message text longer than 32767 characters"),
    ]
    for name, make, status, message in rejected:
        rep = make()
        upload_state(rep)
        run_case(f"upload rejected: {name}", ("1", "UPLOAD"), status, [kept(message)],
                 [re.compile(f"node 1 UPLOAD failed \\({status}\\): " + kept(message).pattern)], node_paths(1),
                 more=lambda rep=rep: kept_packet("REJECTED", rep) + up_empty())
    contract_cases("upload")
    upload_state(None)
    message = f"the reply packet {RECVF}\\MYBBS.REP is not an ordinary file"
    run_case("upload rejected: the reply packet is a folder", ("1", "UPLOAD"), 5, [kept(message)],
             [re.compile("node 1 UPLOAD failed \\(5\\): " + kept(message).pattern)], node_paths(1),
             more=lambda: kept_packet("REJECTED", None) + up_empty())

    # The full cycle: a packet, its reply packet, the upload, and a second upload.
    fresh()
    board(1, control="control.dat")
    run_case("cycle: download", ("1", "DOWNLOAD"), 0, [], ["node 1 DOWNLOAD ok"], node_paths(1))
    rep = zip_of([("MyBbS.mSg", REPLY)])
    (node(1) / "RECV" / "mybbs.rep").write_bytes(rep)
    (node(1) / "UP" / "MESSAGES.TXT").write_bytes(b"an earlier upload's replies\r\n")
    want = expected_replies(REPLY)
    run_case("cycle: upload of mybbs.rep holding MyBbS.mSg", ("1", "UPLOAD"), 0, [], [up_ok()], node_paths(1),
             more=lambda: kept_packet("DONE", rep)
             + ([] if names(node(1) / "UP") == ["MESSAGES.DAT", "MESSAGES.TXT"] else [f"UP holds {names(node(1) / 'UP')}"])
             + ([] if (node(1) / "UP" / "MESSAGES.TXT").read_bytes() == want else ["MESSAGES.TXT is not the packet's replies"]))
    # No packet: UP is left as it is, for a board still importing the last run's replies.
    message = f"no reply packet MYBBS.REP received in {RECVF}"
    run_case("cycle: a second upload imports nothing, and leaves UP as it was", ("1", "UPLOAD"), 4, [message],
             [f"node 1 UPLOAD none (4): {message}"], node_paths(1),
             more=lambda: unless((node(1) / "UP" / "MESSAGES.TXT").read_bytes() == want, "UP changed"))

    # Case variants of the reply file: the first one in the packet is taken, alone.
    other = REPLY.replace(b"Modem settings", b"Someone else  ")
    rep = zip_of([("mybbs.msg", REPLY), ("MYBBS.MSG", other)])
    upload_state(rep)
    run_case("upload: two case variants of the reply file, the first is taken", ("1", "UPLOAD"), 0, [],
             [up_ok()], node_paths(1),
             more=lambda: ([] if (node(1) / "UP" / "MESSAGES.DAT").read_bytes() == REPLY else ["the other variant was taken"])
             + ([] if names(node(1) / "UP") == ["MESSAGES.DAT", "MESSAGES.TXT"] else [f"UP holds {names(node(1) / 'UP')}"]))

    # A name in DONE that is taken already is not overwritten.
    rep = zip_of([("MYBBS.MSG", REPLY)])
    upload_state(rep)
    done = node(1) / "DONE"
    now = datetime.datetime.now()
    for second in range(-2, 40):
        stamp = (now + datetime.timedelta(seconds=second)).strftime("%Y%m%d-%H%M%S")
        (done / f"MYBBS-{stamp}.REP").write_bytes(b"an earlier packet")
    taken = set(names(done))
    run_case("upload: a taken name in DONE gets -2", ("1", "UPLOAD"), 0, [], [up_ok()], node_paths(1),
             more=lambda: unless(len(set(names(done)) - taken) == 1
                                 and re.fullmatch(r"MYBBS-\d{8}-\d{6}-2\.REP", (set(names(done)) - taken).pop())
                                 and all((done / n).read_bytes() == b"an earlier packet" for n in taken),
                                 f"DONE: {sorted(set(names(done)) - taken)}"))

    # No archiver: the board's fault, so the packet stays for the next run, and nothing is imported.
    for setting in ("REP_LIST", "REP_UNPACK"):
        rep = zip_of([("MYBBS.MSG", REPLY)])
        upload_state(rep)
        message = "the archiver could not be started: nosuch.exe -x"
        run_case(f"upload: the archiver ({setting}) cannot be started", ("1", "UPLOAD"), 7, [message],
                 [f"node 1 UPLOAD failed (7): {message}"], node_paths(1), settings={setting: "nosuch.exe -x"},
                 more=lambda rep=rep: up_empty() + ([] if (node(1) / "RECV" / "MYBBS.REP").read_bytes() == rep
                                                    else ["the packet left RECV"]))

    # Node 32767, the last one: its slot is the last of USERON.BBS.
    fresh()
    message = "no reply packet MYBBS.REP received in C:\\BBS\\QWK\\NODE32767\\RECV"
    (BBS / "NODE32767").mkdir(parents=True)
    (BBS / "NODE32767" / "DOOR.SYS").write_bytes(door_sys("LAST NODE"))
    run_case("upload: node 32767", ("32767", "UPLOAD"), 4, [message], [f"node 32767 UPLOAD none (4): {message}"],
             node_paths(32767), more=lambda: [] if b"LAST NODE" in slot(32767) else ["slot 32767 does not hold its caller"])

    # A folder of the node that cannot be made.
    fresh()
    (BBS / "QWK").mkdir(parents=True, exist_ok=True)
    (BBS / "QWK" / "NODE3").write_bytes(b"a file where the node's folder would be")
    # The node's log lies in that folder too: the run keeps its status, and says so.
    message = "the folder C:\\BBS\\QWK\\NODE3\\DOWN cannot be made; the log cannot be written"
    run_case("a folder of the node cannot be made (nor its log written)", ("3", "UPLOAD"), 2, [message],
             None, ["BBS/USERON.BBS"])

    if not can_chattr():
        skipped.append("failing renames and an upload folder that cannot be emptied: chattr +i/+a is not "
                       "available here (it needs root and a file system that has it)")
        return
    rep = zip_of([("MYBBS.MSG", REPLY)])
    upload_state(rep)
    subprocess.run(["chattr", "+i", str(node(1) / "DONE")], check=True)
    message = f"the reply packet {RECVF}\\MYBBS.REP cannot be moved to C:\\BBS\\QWK\\NODE1\\DONE"
    run_case("failing rename: the reply packet into DONE (nothing imported, the packet stays)", ("1", "UPLOAD"), 8,
             [message], [f"node 1 UPLOAD failed (8): {message}"], node_paths(1),
             more=lambda: up_empty() + ([] if (node(1) / "RECV" / "MYBBS.REP").read_bytes() == rep else ["the packet left RECV"]))
    upload_state(bad_crc)
    subprocess.run(["chattr", "+i", str(node(1) / "REJECTED")], check=True)
    message = (damaged(board_contract.BAD_CRC)
               + f", and {RECVF}\\MYBBS.REP could not be moved to C:\\BBS\\QWK\\NODE1\\REJECTED")
    run_case("failing rename: the reply packet into REJECTED", ("1", "UPLOAD"), 8, [message],
             [f"node 1 UPLOAD failed (8): {message}"], node_paths(1), more=up_empty)
    upload_state(rep)
    for entry in list((node(1) / "UP").iterdir()):
        shutil.rmtree(entry) if entry.is_dir() else entry.unlink()
    subprocess.run(["chattr", "+i", str(node(1) / "UP")], check=True)
    message = f"the replies cannot be moved to {UPF}"
    run_case("failing move: the replies into UP (nothing imported, the packet stays)", ("1", "UPLOAD"), 8,
             [message], [f"node 1 UPLOAD failed (8): {message}"], node_paths(1),
             more=lambda: ([] if (node(1) / "RECV" / "MYBBS.REP").read_bytes() == rep else ["the packet left RECV"])
             + unless("MESSAGES.TXT" not in (names(node(1) / "UP") or []), f"UP holds {names(node(1) / 'UP')}"))
    upload_state(rep)
    subprocess.run(["chattr", "+a", str(node(1) / "UP")], check=True)
    message = f"the folder {UPF} cannot be emptied"
    run_case("the upload folder cannot be emptied", ("1", "UPLOAD"), 2, [message],
             [f"node 1 UPLOAD failed (2): {message}"], node_paths(1),
             more=lambda: [] if (node(1) / "RECV" / "MYBBS.REP").read_bytes() == rep else ["the packet left RECV"])
    fresh()
    (node(1) / "DOWN").mkdir(parents=True, exist_ok=True)
    board(1)
    # The packet is made in WORK: a WORK that lets nothing out keeps it from DOWN.
    (node(1) / "WORK").mkdir(parents=True, exist_ok=True)
    subprocess.run(["chattr", "+a", str(node(1) / "WORK")], check=True)
    message = "the new packet cannot be moved to C:\\BBS\\QWK\\NODE1\\DOWN\\MYBBS.QWK"
    run_case("failing rename: the new packet into place", ("1", "DOWNLOAD"), 8, [message],
             [f"node 1 DOWNLOAD failed (8): {message}"], node_paths(1),
             more=lambda: [] if not (node(1) / "DOWN" / "MYBBS.QWK").exists() else ["a MYBBS.QWK was left"])
    fresh()


BUSY = re.compile(r"node 1 is busy: another run holds its lock \(.*\)")


def reply_of(n):
    """A reply file of its own for round n: REPLY with the subject changed, same length."""
    return REPLY.replace(b"Modem settings", b"Rnd%011d" % n)


def stored_zip(members):
    """A reply packet of stored entries written by zipfile: names a Linux folder cannot hold."""
    out = SCRATCH / "stored.zip"
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        for name, data in members:
            z.writestr(name, data)
    return out.read_bytes()


def leftovers(n=1):
    """What a run must not leave: the lock, a take-over lock, work files, a packet being made."""
    left = sorted(p.name for p in (BBS / "QWK").glob(f"NODE{n}.*"))
    work = node(n) / "WORK"
    left += [f"WORK/{p.relative_to(work)}" for p in work.rglob("*") if p.name != "CLAIM"] if work.exists() else []
    left += [p.name for p in (node(n) / "DOWN").glob("*.TMP")]
    return [f"left behind: {left}"] if left else []


def run_together(actions, settings):
    """Starts one run per action at once; plays the board while they run: the moment an upload
    ends with 0 it imports UP\\MESSAGES.TXT, the moment a download does it sends DOWN\\MYBBS.QWK.
    Returns [(action, status, lines, imported or sent bytes)]."""
    runs = [(a, start(["QWKNODE.BAT", "1", a], settings)) for a in actions]
    results = [None] * len(runs)
    deadline = time.monotonic() + 240
    while None in results:
        if time.monotonic() > deadline:
            for _, process in runs:
                process.kill()
        for i, (action, process) in enumerate(runs):
            if results[i] is None and process.poll() is not None:
                got = None
                if process.returncode == 0:
                    path = node(1) / ("UP/MESSAGES.TXT" if action == "UPLOAD" else "DOWN/MYBBS.QWK")
                    got = path.read_bytes() if path.exists() else b"(missing)"
                status, lines = finish(process)
                results[i] = (action, status, lines, got)
        time.sleep(0.01)
    return results


def whole_packet(data):
    try:
        with zipfile.ZipFile(__import__("io").BytesIO(data)) as z:
            return z.testzip() is None and "MESSAGES.DAT" in z.namelist() and "CONTROL.DAT" in z.namelist()
    except zipfile.BadZipFile:
        return False


def together_cases():
    """Two runs of node 1 at once, each pairing, with the default wait (the second waits for the
    first) and with no wait (the second ends with 9 when they overlap)."""
    rounds = int(os.environ.get("QWKNODE_ROUNDS", "3"))
    tally = {}
    fresh()
    board(1)
    wants = {}
    for r in range(rounds):
        for pair in (("DOWNLOAD", "DOWNLOAD"), ("DOWNLOAD", "UPLOAD"), ("UPLOAD", "UPLOAD")):
            for wait in ("5", "0"):
                n = len(wants) + 1
                dat = reply_of(n)
                if dat not in wants:
                    wants[dat] = expected_replies(dat)
                rep = stored_zip([("MYBBS.MSG", dat)]) if "UPLOAD" in pair else None
                if rep:
                    (node(1) / "RECV" / "MYBBS.REP").write_bytes(rep)
                done_before = set(names(node(1) / "DONE") or [])
                log_before = len(log_of(1))
                results = run_together(pair, {"LOCK_WAIT": wait})
                problems = []
                imported = [got for action, status, _, got in results if action == "UPLOAD" and status == 0]
                for action, status, lines, got in results:
                    tally[(action, status)] = tally.get((action, status), 0) + 1
                    if status == 9:
                        problems += unless(len(lines) == 1 and BUSY.fullmatch(lines[0]), f"status 9 printed {lines}")
                    elif status == 4 and action == "UPLOAD":
                        problems += unless(lines == ["no reply packet MYBBS.REP received in " + RECVF], f"status 4 printed {lines}")
                    elif status != 0:
                        problems.append(f"{action}: status {status}, printed {lines}")
                    else:
                        problems += unless(lines == [], f"{action}: printed {lines}")
                    if action == "DOWNLOAD" and status == 0:
                        problems += unless(whole_packet(got), "a download ended with 0 and its packet is not whole")
                new_done = set(names(node(1) / "DONE")) - done_before
                if rep:
                    in_recv = (node(1) / "RECV" / "MYBBS.REP").exists()
                    if imported:
                        problems += unless(imported == [wants[dat]], "the replies imported are not the packet's, once")
                        problems += unless(len(new_done) == 1 and (node(1) / "DONE" / new_done.pop()).read_bytes() == rep and not in_recv,
                                           "the imported packet is not in DONE, alone")
                    else:
                        problems += unless(in_recv and not new_done, "the packet was neither imported nor left in RECV")
                        (node(1) / "RECV" / "MYBBS.REP").unlink(missing_ok=True)
                else:
                    problems += unless(not new_done, "a download moved something to DONE")
                logged = len(log_of(1)) - log_before
                problems += unless(logged == sum(1 for _, status, _, _ in results if status != 9),
                                   f"{logged} log lines for statuses {[r[1] for r in results]}")
                problems += leftovers() + refused()
                check(f"together, round {r + 1}: {pair[0].lower()} + {pair[1].lower()}, LOCK_WAIT={wait}", problems)
    print("     outcomes: " + ", ".join(f"{a.lower()} {st}: {c}" for (a, st), c in sorted(tally.items())))


def full_disk_cases():
    """The board's disk full while a reply packet is unpacked (the node's folder on a file
    system of two pages, a tmpfs of the test's own: the packet and the listing fill it): the
    board's trouble, status 2, the packet back in RECV, not rejected; the next upload, with
    room, imports it."""
    fresh()
    work = node(1)
    shutil.rmtree(work)
    work.mkdir()
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8k", "tmpfs", str(work)], capture_output=True).returncode != 0:
        skipped.append("a full disk: a tmpfs cannot be mounted here (it needs root)")
        return
    try:
        rep = stored_zip([("MYBBS.MSG", REPLY)])
        (node(1) / "RECV").mkdir(parents=True, exist_ok=True)
        (node(1) / "RECV" / "MYBBS.REP").write_bytes(rep)
        # (tar's own words cannot be kept either, on that disk.)
        message = f"the reply file cannot be unpacked in {WORKF}\\X: the disk is full or the folder cannot be written"
        run_case("a full disk while unpacking: 2, the packet back in RECV", ("1", "UPLOAD"), 2, [message],
                 [f"node 1 UPLOAD failed (2): {message}"], node_paths(1),
                 more=lambda: up_empty() + unless((node(1) / "RECV" / "MYBBS.REP").read_bytes() == rep, "the packet left RECV")
                 + unless(not names(node(1) / "REJECTED"), "the packet was rejected"))
        kept = {p: (node(1) / p).read_bytes() for p in ("RECV/MYBBS.REP", "QWKNODE.LOG") if (node(1) / p).exists()}
    finally:
        subprocess.run(["umount", str(work)], capture_output=True)
    for path, data in kept.items():
        (node(1) / path).parent.mkdir(parents=True, exist_ok=True)
        (node(1) / path).write_bytes(data)
    run_case("a full disk: the next upload, with room, imports the packet", ("1", "UPLOAD"), 0, [], [up_ok()],
             node_paths(1), more=lambda: kept_packet("DONE", rep) + leftovers())


def arriving_cases():
    """A packet that arrives in RECV while an upload runs, renamed into place, at moments spread
    over the run: the run imports the packet it claimed, and the new one waits for the next."""
    fresh()
    board(1)
    (node(1) / "RECV").mkdir(parents=True, exist_ok=True)
    for k, delay in enumerate((0.3, 0.8, 1.3, 1.8)):
        first, second = reply_of(2000 + k), reply_of(3000 + k)
        (node(1) / "RECV" / "MYBBS.REP").write_bytes(stored_zip([("MYBBS.MSG", first)]))
        later = stored_zip([("MYBBS.MSG", second)])
        run = start(["QWKNODE.BAT", "1", "UPLOAD"])
        time.sleep(delay)
        (SCRATCH / "arriving.tmp").write_bytes(later)
        # Not claimed yet: the protocol replaces the first packet, and the run takes the second.
        unclaimed = (node(1) / "RECV" / "MYBBS.REP").exists() and not (node(1) / "WORK" / "CLAIM" / "MYBBS.REP").exists()
        os.replace(SCRATCH / "arriving.tmp", node(1) / "RECV" / "MYBBS.REP")
        status, lines = finish(run)
        problems = []
        got = (node(1) / "UP" / "MESSAGES.TXT").read_bytes() if status == 0 else None
        took_first = got == expected_replies(first)
        problems += unless(took_first or (unclaimed and got == expected_replies(second)),
                           f"status {status}, printed {lines}: the replies imported are neither packet's")
        status, lines = batch("1", "UPLOAD")
        if took_first:
            problems += unless(status == 0 and (node(1) / "UP" / "MESSAGES.TXT").read_bytes() == expected_replies(second),
                               f"the next upload: {status} {lines}")
        else:
            problems += unless(status == 4, f"the next upload: {status} {lines}")
        problems += leftovers()
        when = "after the claim" if took_first else "before the claim (it replaced the first)"
        check(f"a packet arriving {delay} s into an upload, {when}, is the next upload's", problems)


def held_lock(seconds):
    """Node 1's lock as another machine's live run holds it: OWNER, and HELD kept open (as the
    standard error of a ping) for about that many seconds. Returns the holder."""
    lock = BBS / "QWK" / "NODE1.LCK"
    lock.mkdir(parents=True)
    (lock / "OWNER").write_bytes(b"OTHERPC 4242 1799999999\r\n")
    holder = subprocess.Popen([WINE, "cmd", "/c", f"ping -n {seconds} 127.0.0.1 >NUL 2>C:\\BBS\\QWK\\NODE1.LCK\\HELD"],
                              env=env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        if (lock / "HELD").exists():
            break
        time.sleep(0.05)
    time.sleep(0.5)
    return holder


def lock_cases():
    """A lock held by a live run, a stale one, one with no owner, a run killed."""
    fresh()
    board(1)
    lock = BBS / "QWK" / "NODE1.LCK"
    holder = held_lock(12)
    message = "node 1 is busy: another run holds its lock (OTHERPC run 4242 since 1799999999)"
    run_case("lock: held by a live run, waited for 1 s: 9, nothing touched", ("1", "UPLOAD"), 9, [message], None, [],
             settings={"LOCK_WAIT": "1"})
    run_case("lock: held by a live run, no wait: 9", ("1", "DOWNLOAD"), 9, [message], None, [],
             settings={"LOCK_WAIT": "0"})
    holder.wait(timeout=60)
    # The holder is gone: the lock is stale, taken over and logged.
    run_case("lock: its holder gone, taken over", ("1", "DOWNLOAD"), 0, [],
             ["node 1 DOWNLOAD warning: took over a stale lock of OTHERPC run 4242 from 1799999999", "node 1 DOWNLOAD ok"],
             node_paths(1) + ["BBS/QWK/NODE1.LCK"], more=lambda: leftovers() + unless(packet_members(1), "no packet"))
    # A lock folder that never got an OWNER (its run killed at once): taken after two looks.
    lock.mkdir()
    run_case("lock: a folder with no owner, taken over", ("1", "DOWNLOAD"), 0, [],
             ["node 1 DOWNLOAD warning: took over a stale lock with no owner", "node 1 DOWNLOAD ok"],
             node_paths(1) + ["BBS/QWK/NODE1.LCK"], more=leftovers)
    # Another node never waits for node 1.
    holder = held_lock(6)
    board(2)
    run_case("lock: node 2 runs while node 1 is held", ("2", "DOWNLOAD"), 0, [], ["node 2 DOWNLOAD ok"],
             node_paths(2), settings={"LOCK_WAIT": "0"})
    holder.wait(timeout=60)
    shutil.rmtree(lock, ignore_errors=True)


def group_pids(group):
    """The live processes of a process group (zombies left out)."""
    pids = []
    for pid in os.listdir("/proc"):
        try:
            if pid.isdigit() and os.getpgid(int(pid)) == group and " Z " not in Path(f"/proc/{pid}/stat").read_text():
                pids.append(int(pid))
        except (OSError, ProcessLookupError):
            continue
    return pids


def kill_cmd(group):
    """SIGKILL to the cmd.exe running the batch file, alone. (Wine starts it through start.exe,
    the process the test started: killing that one would leave cmd running.)"""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.getpgid(int(pid)) != group:
                continue
            args = Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ").decode("latin-1")
        except (OSError, ProcessLookupError):
            continue
        if "cmd.exe /c QWKNODE.BAT" in args:
            os.kill(int(pid), 9)
            return True
    # Not started yet, or ended already: the start.exe goes.
    try:
        os.killpg(group, 9)
    except ProcessLookupError:
        pass
    return False


def kill_cases():
    """Runs killed at random moments (SIGKILL to the cmd process), then run again: every reply
    packet is imported once by a run that ended with 0, or is still in RECV or claimed."""
    import random
    rounds = int(os.environ.get("QWKNODE_KILLS", "8"))
    rng = random.Random(23)
    fresh()
    board(1)
    counts = {}
    for k in range(rounds):
        action = "UPLOAD" if k % 3 else "DOWNLOAD"
        dat = reply_of(1000 + k)
        rep = stored_zip([("MYBBS.MSG", dat)])
        if action == "UPLOAD":
            (node(1) / "RECV" / "MYBBS.REP").write_bytes(rep)
        done_before = set(names(node(1) / "DONE") or [])
        # Every other kill takes the whole process group: cmd and the program it runs (tar,
        # Brindlex, tavorn, WMIC, ping); the others cmd alone, whose programs run on.
        group = k % 2 == 1
        victim = start(["QWKNODE.BAT", "1", action], session=True)
        time.sleep(rng.uniform(0.1, 1.8))
        cmd_killed = False
        if group:
            try:
                os.killpg(victim.pid, 9)
            except ProcessLookupError:
                pass
        else:
            cmd_killed = kill_cmd(victim.pid)
        killed_status, _ = finish(victim)
        if cmd_killed:
            # The programs cmd ran go on and end by themselves (holding the lock till then); but
            # under Wine one that cmd was starting at the kill never gets past its start (it
            # waits on its dead parent for good). Windows starts a process whole: the test ends
            # such a one after a few seconds, and counts it.
            time.sleep(3)
            if group_pids(victim.pid):
                counts["a program stuck in Wine's start, ended by the test"] = counts.get("a program stuck in Wine's start, ended by the test", 0) + 1
                try:
                    os.killpg(victim.pid, 9)
                except ProcessLookupError:
                    pass
        # (start.exe ends with 0 when the cmd it waits for is killed: that is no 0 of the batch file.)
        if cmd_killed:
            killed_status = -9
        kind = "finished" if killed_status in (0, 4) else "killed (group)" if group else "killed (cmd alone)"
        counts[kind] = counts.get(kind, 0) + 1
        claimed = (node(1) / "WORK" / "CLAIM" / "MYBBS.REP").exists()
        if claimed:
            counts["left claimed in WORK"] = counts.get("left claimed in WORK", 0) + 1
        log_before = len(log_of(1))
        imported = []
        if killed_status == 0 and action == "UPLOAD":
            imported.append((node(1) / "UP" / "MESSAGES.TXT").read_bytes())
        time.sleep(0.5)
        results = run_together([action], {"LOCK_WAIT": "15"})
        problems = []
        action2, status, lines, got = results[0]
        if action == "UPLOAD":
            if status == 0:
                imported.append(got)
            elif status != 4:
                problems.append(f"the run after the kill: {status} {lines}")
            new_done = set(names(node(1) / "DONE")) - done_before
            want = expected_replies(dat)
            if imported:
                problems += unless(imported == [want], f"imported {len(imported)} times")
                problems += unless(len(new_done) == 1, f"DONE gained {sorted(new_done)}")
            else:
                lost = [n for n in new_done if (node(1) / "DONE" / n).read_bytes() == rep]
                if lost:
                    counts["in DONE, not handed over (killed in the last step)"] = counts.get("in DONE, not handed over (killed in the last step)", 0) + 1
                else:
                    problems += unless((node(1) / "RECV" / "MYBBS.REP").exists(), "the packet is lost")
                    (node(1) / "RECV" / "MYBBS.REP").unlink(missing_ok=True)
        else:
            problems += unless(status == 0 and whole_packet(got), f"the download after the kill: {status} {lines}")
        if any("took over a stale lock" in line for line in log_of(1)[log_before:]):
            counts["stale lock taken over"] = counts.get("stale lock taken over", 0) + 1
        # The orphans of a killed cmd (tar, Brindlex) end on their own; the next run cleaned up.
        problems += leftovers() + refused()
        check(f"kill {k + 1}: {action.lower()} killed ({kind}, status {killed_status}), then run again", problems)
    print("     kills: " + ", ".join(f"{k}: {c}" for k, c in sorted(counts.items())))


def bound_cases():
    """What a reply packet may unpack to: its listed size against MAX_REPLY, and a header that
    lies (the stand-in, like bsdtar, writes no more than the listed size)."""
    import struct
    size = len(REPLY)
    for name, packet, settings, status, message in [
        ("larger than MAX_REPLY by its listing", lambda: stored_zip([("MYBBS.MSG", REPLY)]), {"MAX_REPLY": str(size - 1)}, 5,
         f"the reply file MYBBS.MSG is larger than {size - 1} bytes"),
        ("a listing that claims 4 GiB", lambda: patched_size(stored_zip([("MYBBS.MSG", REPLY)]), 0xFFFFFFF0), {}, 5,
         "the reply file MYBBS.MSG is larger than 4194176 bytes"),
        ("a header that claims less than it holds", lambda: patched_size(stored_zip([("MYBBS.MSG", REPLY)]), 100), {}, 5,
         damaged({"tar": 1, "unzip": 2, "7z": 2})),
    ]:
        rep = packet()
        upload_state(rep)
        run_case(f"bound: {name}", ("1", "UPLOAD"), status, [kept(message)],
                 [re.compile(f"node 1 UPLOAD failed \\({status}\\): " + kept(message).pattern)], node_paths(1),
                 settings=settings, more=lambda rep=rep: kept_packet("REJECTED", rep) + up_empty() + leftovers())
    rep = stored_zip([("MYBBS.MSG", REPLY)])
    upload_state(rep)
    run_case("bound: exactly MAX_REPLY", ("1", "UPLOAD"), 0, [], [up_ok()], node_paths(1),
             settings={"MAX_REPLY": str(size)}, more=lambda: kept_packet("DONE", rep))


def patched_size(data, value):
    """The zip with its first entry's unpacked size set to value, in both headers."""
    import struct
    b = bytearray(data)
    struct.pack_into("<I", b, 22, value)
    central = b.rfind(b"PK\x01\x02")
    struct.pack_into("<I", b, central + 24, value)
    return bytes(b)


def hostile_cases():
    """Names Windows cannot open as they are, under the reply file's name, before it: the run's
    unpack folder goes entirely, and the next upload works."""
    # (A device name cannot be made a file: the unpack fails, the packet is damaged.)
    for bad, message in (("MYBBS.MSG/x.", "the reply file MYBBS.MSG in the reply packet is not an ordinary file"),
                         ("MYBBS.MSG/x ", "the reply file MYBBS.MSG in the reply packet is not an ordinary file"),
                         ("MYBBS.MSG/CON", damaged({"tar": 1, "unzip": 2, "7z": 2}))):
        rep = stored_zip([(bad, b"hostile"), ("MYBBS.MSG", REPLY)])
        upload_state(rep)
        run_case(f"hostile: {bad!r} before MYBBS.MSG", ("1", "UPLOAD"), 5, [kept(message)],
                 [re.compile("node 1 UPLOAD failed \\(5\\): " + kept(message).pattern)], node_paths(1),
                 more=lambda rep=rep: kept_packet("REJECTED", rep) + up_empty() + leftovers())
        good = stored_zip([("MYBBS.MSG", REPLY)])
        (node(1) / "RECV" / "MYBBS.REP").write_bytes(good)
        run_case(f"hostile: the next upload after {bad!r} works", ("1", "UPLOAD"), 0, [], [up_ok()], node_paths(1),
                 more=lambda: leftovers() + unless((node(1) / "UP" / "MESSAGES.TXT").read_bytes() == expected_replies(REPLY),
                                                   "MESSAGES.TXT is not the packet's replies"))


def report_cases():
    """What an upload brought, in the log's ok line (the replies imported, the packet in DONE)
    and in warnings, printed and logged before it (the reply files both scripts report alike are
    rows of the shared table): tavorn's warning before the reply file's."""
    fresh()
    board(1)
    # With tavorn's warning first (no DOOR.SYS), all in the order they were logged.
    rep = stored_zip([("MYBBS.MSG", REPLY[:128])])
    upload_state(rep)
    (BBS / "NODE1" / "DOOR.SYS").unlink()
    got, lines = batch("1", "UPLOAD")
    check("report: tavorn's warning, then the reply file's, each printed as logged",
          unless(got == 0 and len(lines) == 2 and lines[0].startswith("warning: USERON.BBS was not updated: ")
                 and lines[1] == "warning: the reply file MYBBS.MSG holds no reply"
                 and [l[20:] for l in log_of(1)[-3:]] == [f"node 1 UPLOAD {lines[0]}", f"node 1 UPLOAD {lines[1]}",
                                                          log_of(1)[-1][20:]]
                 and re.fullmatch(up_ok(0).pattern, log_of(1)[-1][20:]),
                 f"status {got}, printed {lines}, logged {log_of(1)[-3:]}"))


def node_setting_cases():
    """The node's DND flag and status code taken into the node's slot of USERON.BBS (bytes 65 and
    66; empty is the default). (Those not 0 or 1 and one digit 0 to 6 are refused before anything
    runs: rows of the shared table, see setting_cases.)"""
    fresh()
    board(1)
    for settings, want in (({}, b"\0\3"), ({"NODE_DND": "1", "NODE_STATUS": "6"}, b"\1\6"),
                           ({"NODE_DND": "0", "NODE_STATUS": "0"}, b"\0\0"), ({"NODE_DND": "", "NODE_STATUS": ""}, b"\0\3")):
        board(1)
        run_case(f"setting taken: {settings or 'the defaults'} in the node's slot", ("1", "DOWNLOAD"), 0, [],
                 ["node 1 DOWNLOAD ok"], node_paths(1), settings=settings,
                 more=lambda want=want: unless(slot(1)[65:67] == want, f"the slot ends with {slot(1)[65:67]!r}, expected {want!r}"))


def setting_cases():
    """Each setting refused before anything runs: status 1, one line, nothing touched (the
    shared table's refused settings, and this script's own)."""
    fresh()
    board(1)
    # The values both scripts refuse alike, then this script's own.
    cases = [({row.setting: row.value}, row.message) for row in board_contract.REFUSED]
    wildcard = "the setting BBS (the board's folder) holds a wildcard character (* or ?): Brindlex cannot be given such a folder"
    cases += [({"BBS": value}, wildcard) for value in ("C:\\B*S", "C:\\B?S")]
    # (cmd would change a folder holding % or ^ where the templates are filled in.)
    percent = "the setting BBS (the board's folder) holds % or ^: cmd would change such a folder"
    cases += [({"BBS": value}, percent) for value in ("C:\\B%S", "C:\\B^S", "C:\\%OS%", "C:\\B%%S", "C:\\BBS^",
                                                      "%BBS%")]
    cases += [({name: value}, f"the setting {name} must be a number of at most 9 digits, without a leading zero")
              for name, value in (("LOCK_WAIT", "five"), ("LOCK_STALE", "-1"), ("MAX_REPLY", "1e6"), ("MAX_REPLY", "1234567890"),
                                  ("LOCK_WAIT", "08"))]
    cases += [({"BBSID": 'MY"&calc'}, "the setting BBSID holds a double quote"),
              ({"BBS": 'C:\\B"S'}, "the setting BBS holds a double quote"),
              ({"BBS": "C:\\BBS\\..\\OUTSIDE"}, "the setting BBS (the board's folder) holds .."),
              ({"BBSID": "MY\nID"}, "the setting BBSID holds a line break"),
              ({"BBS": "C:\\BBS\nX"}, "the setting BBS holds a line break")]
    columns = "the setting REP_COLUMNS must be two columns 1 to 9, the size's first, as 5,9"
    cases += [({"REP_COLUMNS": value}, columns) for value in ("9,5", "5", "5,5", "5,10", "0,9", "5,9*", '5"&calc', "5,9 delims=,")]
    for settings, message in cases:
        run_case(f"setting refused: {settings}", ("1", "UPLOAD"), 1, [message], None, [], settings=settings)
    # The archivers as templates: the placeholders anywhere in the command, each filled in
    # wherever it stands, and the listing read from the columns REP_COLUMNS names.
    board(1)
    templates = {"QWK_PACK": 'tar.exe -c -T "{LIST}" --format zip -C "{FOLDER}" -f "{PACKET}"',
                 "REP_LIST": 'tar.exe -t -f "{PACKET}" -v', "REP_COLUMNS": "5,9",
                 "REP_UNPACK": 'tar.exe -x -C "{FOLDER}" "{MEMBER}" -q --passphrase none -f "{PACKET}"'}
    run_case("templates: a download with the placeholders in another order", ("1", "DOWNLOAD"), 0, [],
             ["node 1 DOWNLOAD ok"], node_paths(1), settings=templates,
             more=lambda: unless(packet_members(1) and "MESSAGES.DAT" in packet_members(1), "no packet holding MESSAGES.DAT"))
    (node(1) / "RECV" / "MYBBS.REP").write_bytes(stored_zip([("mybbs.msg", REPLY)]))
    run_case("templates: an upload with the placeholders in another order", ("1", "UPLOAD"), 0, [], [up_ok()],
             node_paths(1), settings=templates,
             more=lambda: unless((node(1) / "UP" / "MESSAGES.TXT").read_bytes() == expected_replies(REPLY), "UP\\MESSAGES.TXT"))
    (node(1) / "RECV" / "MYBBS.REP").write_bytes(stored_zip([("MYBBS.MSG", REPLY)]))
    message = "the reply packet holds no reply file MYBBS.MSG"
    refused_as = kept(message)
    run_case("templates: the listing read from other columns finds no name", ("1", "UPLOAD"), 5, [refused_as],
             [re.compile(r"node 1 UPLOAD failed \(5\): " + refused_as.pattern)], node_paths(1),
             settings=dict(templates, REP_COLUMNS="5,8"), more=up_empty)
    # The archivers' own settings never reach them.
    board(1)
    junk = {"ZIP": "-P x", "ZIPOPT": "-P x", "UNZIP": "-P x", "UNZIPOPT": "-P x", "TAR_OPTIONS": "--junk",
            "TAR_READER_OPTIONS": "zip:junk", "TAR_WRITER_OPTIONS": "zip:junk"}
    run_case("the archivers' own settings are cleared: download", ("1", "DOWNLOAD"), 0, [], ["node 1 DOWNLOAD ok"],
             node_paths(1), settings=junk)
    rep = stored_zip([("MYBBS.MSG", REPLY)])
    (node(1) / "RECV" / "MYBBS.REP").write_bytes(rep)
    run_case("the archivers' own settings are cleared: upload", ("1", "UPLOAD"), 0, [], [up_ok()],
             node_paths(1), settings=junk)


def tree(folder):
    """What an unpacking left in a folder: each path with its kind and bytes."""
    return sorted((str(p.relative_to(folder)), "link" if p.is_symlink() else "folder" if p.is_dir() else p.read_bytes())
                  for p in folder.rglob("*"))


def windows_path(path):
    return "C:\\" + str(path.relative_to(DRIVE)).replace("/", "\\")


def standin(*args):
    """The stand-in TAR.EXE under Wine: its status and its standard output's lines."""
    out = SCRATCH / "standin.out"
    with open(out, "wb") as output:
        status = subprocess.run([WINE, str(PACKAGE / "TAR.EXE"), *args], env=env(), stdin=subprocess.DEVNULL,
                                stdout=output, stderr=subprocess.DEVNULL).returncode
    return status, out.read_bytes().decode("latin-1").replace("\r", "").split("\n")[:-1]


def conformance_cases():
    """The stand-in against Debian's bsdtar, the same program as the tar.exe of Windows, on the
    batch file's three command lines: the same outcome (0 or a failure), the same names listed,
    the same files unpacked."""
    bsdtar = shutil.which("bsdtar")
    if not bsdtar:
        skipped.append("the stand-in TAR.EXE against bsdtar: bsdtar is missing (apt-get install libarchive-tools)")
        return
    fresh()
    damaged = bytearray(zip_of([("MYBBS.MSG", REPLY)]))
    damaged[30 + len("MYBBS.MSG") + 200] ^= 0xFF
    packets = [
        ("a reply packet", zip_of([("MYBBS.MSG", REPLY), ("OTHER.TXT", b"x")])),
        ("case variants, and the name in a subfolder first", zip_of([("SUB/MYBBS.MSG", b"sub"), ("mybbs.msg", REPLY), ("MYBBS.MSG", b"other")])),
        ("encrypted", zip_of([("MYBBS.MSG", REPLY)], encrypted=True)),
        ("a CRC that does not match", bytes(damaged)),
        ("cut short", zip_of([("MYBBS.MSG", REPLY)])[:100]),
        ("not a zip file", b"this is no zip file\r\n" * 10),
        ("an empty file", b""),
        ("a zip without a single entry", b"PK\5\6" + bytes(18)),
        ("no reply file", zip_of([("OTHER.TXT", b"x")])),
        ("the reply file is a folder", zip_of([("MYBBS.MSG", None), ("MYBBS.MSG/MESSAGES.DAT", REPLY)])),
        ("a header that claims less than the entry holds", patched_size(stored_zip([("MYBBS.MSG", REPLY)]), 100)),
        ("a listing that claims 4 GiB", patched_size(stored_zip([("MYBBS.MSG", REPLY)]), 0xFFFFFFF0)),
    ]
    work = SCRATCH / "conformance"
    for name, packet in packets:
        shutil.rmtree(work, ignore_errors=True)
        work.mkdir(parents=True)
        archive = work / "PACKET.REP"
        archive.write_bytes(packet)
        listed = subprocess.run([bsdtar, "-t", "-f", str(archive)], stdin=subprocess.DEVNULL, capture_output=True)
        names_listed = listed.stdout.decode("latin-1").split("\n")[:-1]
        got_status, got_names = standin("-t", "-f", windows_path(archive))
        problems = []
        if (listed.returncode == 0) != (got_status == 0) or names_listed != got_names:
            problems.append(f"-t: bsdtar {listed.returncode} {names_listed}, the stand-in {got_status} {got_names}")
        # -t -v as the batch file reads it: the kind, the size (fifth column) and the name (ninth on).
        verbose = subprocess.run([bsdtar, "-t", "-v", "-f", str(archive)], stdin=subprocess.DEVNULL, capture_output=True)
        got_status, got_lines = standin("-t", "-v", "-f", windows_path(archive))

        def columns(lines):
            return [(line[:1], line.split()[4], " ".join(line.split()[8:])) for line in lines if line]
        want_columns = columns(verbose.stdout.decode("latin-1").split("\n"))
        if (verbose.returncode == 0) != (got_status == 0) or want_columns != columns(got_lines):
            problems.append(f"-t -v: bsdtar {verbose.returncode} {want_columns}, the stand-in {got_status} {columns(got_lines)}")
        member = next((n for n in names_listed if n.upper() == "MYBBS.MSG"), "MYBBS.MSG")
        (work / "bsdtar").mkdir()
        (work / "standin").mkdir()
        unpacked = subprocess.run([bsdtar, "-x", "-q", "--passphrase", "no-passphrase-is-given", "-f", str(archive),
                                   "-C", str(work / "bsdtar"), member], stdin=subprocess.DEVNULL, capture_output=True)
        got_status, _ = standin("-x", "-q", "--passphrase", "no-passphrase-is-given", "-f", windows_path(archive),
                                "-C", windows_path(work / "standin"), member)
        if (unpacked.returncode == 0) != (got_status == 0):
            problems.append(f"-x {member}: bsdtar {unpacked.returncode}, the stand-in {got_status}")
        elif unpacked.returncode != 0:
            # What a failed unpack left: no more than the entry's header gives, on either side.
            sizes = [sorted(p.stat().st_size for p in (work / side).rglob("*") if p.is_file()) for side in ("bsdtar", "standin")]
            if sizes[0] != sizes[1]:
                problems.append(f"-x {member} failed: bsdtar left files of {sizes[0]} bytes, the stand-in {sizes[1]}")
        elif unpacked.returncode == 0 and tree(work / "bsdtar") != tree(work / "standin"):
            problems.append(f"-x {member}: bsdtar unpacked {tree(work / 'bsdtar')}, the stand-in {tree(work / 'standin')}")
        check(f"the stand-in TAR.EXE does what bsdtar does: {name}", problems)

    # Making a packet: the names as the list gives them; a name missing fails, the rest is stored.
    for name, missing in (("a packet", False), ("a packet with a name missing", True)):
        shutil.rmtree(work, ignore_errors=True)
        (work / "down").mkdir(parents=True)
        for file in ("MESSAGES.DAT", "001.NDX", "CONTROL.DAT"):
            (work / "down" / file).write_bytes(file.encode())
        (work / "list").write_bytes(b"MESSAGES.DAT\r\n001.NDX\r\nCONTROL.DAT\r\n" + (b"DOOR.ID\r\n" if missing else b""))
        made = subprocess.run([bsdtar, "-c", "--format", "zip", "-f", str(work / "a.zip"), "-C", str(work / "down"),
                               "-T", str(work / "list")], stdin=subprocess.DEVNULL, capture_output=True)
        got_status, _ = standin("-c", "--format", "zip", "-f", windows_path(work / "b.zip"), "-C", windows_path(work / "down"),
                                "-T", windows_path(work / "list"))

        def stored(path):
            if not path.exists() or path.stat().st_size < 22:
                return None
            with zipfile.ZipFile(path) as z:
                return [(i.filename, z.read(i)) for i in z.infolist()]
        problems = []
        if (made.returncode == 0) != (got_status == 0) or stored(work / "a.zip") != stored(work / "b.zip"):
            problems.append(f"bsdtar {made.returncode} {stored(work / 'a.zip')}, the stand-in {got_status} {stored(work / 'b.zip')}")
        check(f"the stand-in TAR.EXE does what bsdtar does: {name}", problems)


GROUPS = [conformance_cases, usage_cases, download_cases, upload_cases, report_cases, node_setting_cases,
          setting_cases, bound_cases, hostile_cases, full_disk_cases, arriving_cases, lock_cases, together_cases, kill_cases]


def main():
    # --groups names the groups of cases, for QWKNODE_ONLY (and tests/install/wine_lanes.py).
    if sys.argv[1] == "--groups":
        print("\n".join(group.__name__.removesuffix("_cases") for group in GROUPS))
        return 0
    if not (PACKAGE / "TAR.EXE").is_file() or not (PACKAGE / "QWKNODE.BAT").is_file():
        sys.exit(f"{PACKAGE} holds no QWKNODE.BAT and TAR.EXE")
    # One Wine server for all the runs (it would start anew for each).
    server = shutil.which("wineserver") or "/usr/lib/wine/wineserver64"
    subprocess.run([server, "-p"], env=env())
    try:
        # Every group may come first (tests/install/wine_lanes.py runs each in a prefix of its
        # own): the board, C:\OUTSIDE and the scratch folder are made before any.
        fresh()
        # QWKNODE_ONLY=bound,hostile runs only those groups (while working on them).
        only = [g for g in os.environ.get("QWKNODE_ONLY", "").split(",") if g]
        for group in GROUPS:
            if not only or group.__name__.removesuffix("_cases") in only:
                group()
    finally:
        subprocess.run([server, "-k"], env=env())
        subprocess.run(["umount", str(node(1))], capture_output=True)
        # Folders made immutable or append-only would outlive the work folder.
        subprocess.run(["chattr", "-R", "-i", "-a", str(BBS)], capture_output=True)
    if skipped:
        print("not run:")
        for case in skipped:
            print(f"     {case}")
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
