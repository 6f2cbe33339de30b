#!/usr/bin/env python3
"""The package's example files in MultiMail, a QWK offline reader written elsewhere.

Brindlex builds a packet from examples/MESSAGES.TXT and it is zipped with the example
CONTROL.DAT and DOOR.ID, as a board packs them. MultiMail (through the driver of
multimail_interop.py) must open it without a fault, list exactly the conferences of
CONTROL.DAT under their names with their message counts, and show every message; a reply
written in it must go into the reply packet named by CONTROL.DAT's BBSID (MYBBS.REP holding
MYBBS.MSG, which is what the board script unpacks) and come back through Brindlex as sent.
The same packet without DOOR.ID's VERSION line, or without its SYSTEM line, is shown to end
MultiMail 0.52 abnormally (a segmentation fault), which is why the example holds both.

Usage: multimail_examples.py BRINDLEX
Exit status: 0 passed, 1 failed, 77 skipped (tools missing and CI unset).
"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import multimail_interop as mm  # noqa: E402

EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(mm.HERE)), "examples")
REPLY = {
    "hour": 10, "minute": 20, "conference": 7, "reply_to": "12", "private": False,
    "to": None, "subject": None, "text": ["A reply to the example packet."],
}


def bbsid_of(control_dat):
    with open(control_dat, "rb") as f:
        return f.read().decode("ascii").split("\r\n")[4].split(",")[1].strip()


def pack(folder, packet, door_id):
    with open(os.path.join(folder, "DOOR.ID"), "wb") as f:
        f.write(door_id)
    names = sorted(n for n in os.listdir(folder) if n.endswith((".NDX", ".DAT", ".ID")))
    if os.path.exists(packet):
        os.remove(packet)
    status, output = mm.run(["zip", "-q", "-j", packet] + [os.path.join(folder, n) for n in names])
    mm.check(status == 0, "zip failed: %s" % output)


def ends_abnormally(home, packet):
    """MultiMail on the packet: True when it ends other than with status 0 before its area list."""
    session = mm.MultiMail(home, packet)
    try:
        deadline = time.monotonic() + mm.STEP_TIMEOUT
        while time.monotonic() < deadline:
            if os.path.exists(session.status_file):
                with open(session.status_file) as f:
                    status = f.read().strip()
                if status:
                    return status != "0"
            try:
                screen = session.tmux.screen()
            except mm.Failure:      # the session ends with MultiMail
                screen = []
            if any("Areas" in line for line in screen):
                return False
            time.sleep(0.1)
        return False
    finally:
        session.tmux.kill()


def main(argv):
    exe = os.path.abspath(argv[1])
    missing = [tool for tool in mm.TOOLS if shutil.which(tool) is None]
    if missing:
        print("missing: %s (install multimail tmux zip unzip)" % " ".join(missing))
        return 1 if os.environ.get("CI") else mm.SKIP
    scratch = tempfile.mkdtemp(prefix="brindlex-examples-")
    keep = False
    try:
        control = os.path.join(EXAMPLES, "CONTROL.DAT")
        mm.BBSID = bbsid_of(control)
        mm.check(mm.BBSID == "MYBBS", "CONTROL.DAT names the BBSID %r, the board script's is MYBBS" % mm.BBSID)
        records = mm.read_exchange_file(os.path.join(EXAMPLES, "MESSAGES.TXT"))
        user, areas = mm.read_control_dat(control)
        with open(control, "rb") as f:
            lines = f.read().decode("ascii").split("\r\n")
        mm.check(int(lines[9]) == len(records), "CONTROL.DAT counts %s messages, MESSAGES.TXT holds %d"
                 % (lines[9], len(records)))
        mm.check(sorted(n for n, _ in areas) == sorted({int(r["conference"]) for r in records}),
                 "CONTROL.DAT lists the conferences %s, MESSAGES.TXT uses %s"
                 % ([n for n, _ in areas], sorted({int(r["conference"]) for r in records})))

        build = os.path.join(scratch, "Packet")
        os.makedirs(build)
        shutil.copy(os.path.join(EXAMPLES, "MESSAGES.TXT"), build)
        mm.brindlex(exe, "D", build)
        shutil.copy(control, build)
        with open(os.path.join(EXAMPLES, "DOOR.ID"), "rb") as f:
            door_id = f.read()
        packet = os.path.join(scratch, mm.BBSID + ".QWK")
        pack(build, packet, door_id)

        home = os.path.join(scratch, "home-read")
        mm.make_home(home)
        mm.check_reading(home, packet, records, areas, True)
        print("ok: MultiMail shows the example packet, its conferences named by CONTROL.DAT")

        home = os.path.join(scratch, "home-reply")
        mm.make_home(home)
        expected = mm.write_replies(home, packet, records, areas, user, scratch, [REPLY])
        rep = os.path.join(home, "mmail", "up", mm.BBSID.lower() + ".rep")
        mm.check(os.path.exists(rep), "MultiMail wrote no %s" % os.path.basename(rep))
        mm.check_extraction(exe, rep, expected, scratch)
        print("ok: MultiMail's reply goes into MYBBS.REP and comes back through Brindlex")

        for left_out in (b"VERSION", b"SYSTEM"):
            bare = b"".join(l + b"\r\n" for l in door_id.split(b"\r\n") if l and not l.startswith(left_out))
            pack(build, packet, bare)
            home = os.path.join(scratch, "home-without-" + left_out.decode())
            mm.make_home(home)
            mm.check(ends_abnormally(home, packet),
                     "MultiMail opened a packet whose DOOR.ID lacks %s" % left_out.decode())
            print("ok: without %s in DOOR.ID, MultiMail ends abnormally" % left_out.decode())
        return 0
    except mm.Failure as failure:
        print("FAILED: %s" % failure)
        print("scratch folder kept: %s" % scratch)
        keep = True
        return 1
    finally:
        if not keep:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
