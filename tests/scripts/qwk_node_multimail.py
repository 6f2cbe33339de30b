"""A caller's whole cycle through the board script, with MultiMail as the caller's reader.

    qwk_node_multimail.py BRINDLEX TAVORN

The board writes MESSAGES.TXT, CONTROL.DAT and DOOR.ID for node 1 and runs
`qwk-node.sh 1 download`; MultiMail (driven through tmux by tests/interop) shows every message
of the packet as the board wrote it, and writes two replies, a private one in conference 0 and
a public one; the reply packet MultiMail made is received as it is and `qwk-node.sh 1 upload`
turns it into up/MESSAGES.TXT, which must hold each reply as it was sent. A second upload must
import nothing, and leave up/ as the first left it.

Exit status: 0 passed, 1 failed, 77 skipped (multimail, tmux, zip or unzip missing, CI unset).
"""

import os
import shutil
import sys
import tempfile
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "interop"))
import multimail_interop as mm  # noqa: E402  (the reader's driver)
import node_board  # noqa: E402

INTEROP = Path(mm.HERE)
NODE = 1


def main():
    brindlex, tavorn = (str(Path(p).resolve()) for p in sys.argv[1:3])
    missing = [tool for tool in mm.TOOLS if shutil.which(tool) is None]
    if missing:
        print("missing: %s (install multimail tmux zip unzip)" % " ".join(missing))
        return 1 if os.environ.get("CI") else 77
    board = node_board.Board(brindlex, tavorn, bbsid=mm.BBSID)
    scratch = Path(tempfile.mkdtemp(prefix="brindlex-cycle-"))
    keep = False
    try:
        records = mm.read_exchange_file(INTEROP / "MESSAGES.TXT")
        user, areas = mm.read_control_dat(INTEROP / "CONTROL.DAT")
        board.supply(NODE, messages=INTEROP / "MESSAGES.TXT", control=False)
        # The board writes CONTROL.DAT in lower case: the packet must hold it all the same.
        shutil.copy(INTEROP / "CONTROL.DAT", board.qwk(NODE, "down") / "control.dat")

        done = board.run([NODE, "download"])
        mm.check(done.returncode == 0 and not done.stderr,
                 "download: status %d, %s" % (done.returncode, done.stderr.decode(errors="replace")))
        packet = scratch / (mm.BBSID + ".QWK")
        shutil.copy(board.qwk(NODE, "down") / (mm.BBSID + ".QWK"), packet)
        home = scratch / "home"
        mm.make_home(str(home))
        mm.check_reading(str(home), str(packet), records, areas, True)
        print("ok: MultiMail shows the packet that qwk-node.sh made")

        replies = [mm.REPLIES[0], mm.REPLIES[2]]
        expected = mm.write_replies(str(home), str(packet), records, areas, user, str(scratch), replies)
        rep = home / "mmail" / "up" / (mm.BBSID.lower() + ".rep")
        shutil.copy(rep, board.qwk(NODE, "recv") / rep.name)

        done = board.run([NODE, "upload"])
        mm.check(done.returncode == 0 and not done.stderr,
                 "upload: status %d, %s" % (done.returncode, done.stderr.decode(errors="replace")))
        # up/ holds MESSAGES.TXT alone: the reply file beside it comes from the packet sent.
        sent = scratch / "sent"
        sent.mkdir()
        with zipfile.ZipFile(rep) as packet_zip:
            member = next(n for n in packet_zip.namelist() if n.upper() == mm.BBSID + ".MSG")
            (sent / "MESSAGES.DAT").write_bytes(packet_zip.read(member))
        shutil.copy(board.qwk(NODE, "up") / "MESSAGES.TXT", sent / "MESSAGES.TXT")
        mm.check_records(str(sent), expected)
        print("ok: the replies written in MultiMail reach MESSAGES.TXT as sent")

        replies = (board.qwk(NODE, "up") / "MESSAGES.TXT").read_bytes()
        done = board.run([NODE, "upload"])
        up = sorted(os.listdir(board.qwk(NODE, "up")))
        mm.check(done.returncode == 4 and up == ["MESSAGES.TXT"]
                 and (board.qwk(NODE, "up") / "MESSAGES.TXT").read_bytes() == replies,
                 "a second upload: status %d, up/ holds %s" % (done.returncode, up))
        mm.check(len(os.listdir(board.qwk(NODE, "done"))) == 1, "done/ does not hold the one packet")
        print("ok: a second upload imports nothing")
        return 0
    except mm.Failure as failure:
        print("FAILED: %s" % failure)
        print("scratch folders kept: %s %s" % (scratch, board.root))
        keep = True
        return 1
    finally:
        if not keep:
            shutil.rmtree(scratch, ignore_errors=True)
            board.remove()


if __name__ == "__main__":
    sys.exit(main())
