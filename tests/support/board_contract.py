"""What both board scripts (examples/qwk-node.sh and QWKNODE.BAT) promise alike, as one table.

Each row is a case: its name, its action, the reply packet prepared in the node's receive folder,
the status, the message of the one line printed (plain text, before where a refused packet was
kept), and where the reply packet ends. The drivers run every row, each with its own hooks:
how a packet is made from the row's members, how a path is spelled in a message, how the action
is spelled on the command line, and how a refused packet's "kept as" tail reads.
"""

from dataclasses import dataclass
from pathlib import Path

REPLY = (Path(__file__).resolve().parents[2] / "examples" / "REPLY.DAT").read_bytes()


@dataclass(frozen=True)
class Row:
    name: str
    action: str                  # "upload" or "download"
    status: int
    message: str                 # the line printed (and logged after the outcome), plain text;
                                 # {recv}, {packet}, {rejected} stand for the node's receive
                                 # folder, the packet in it, its folder of refused packets
                                 # ("": none printed)
    members: tuple = None        # the reply packet: (name, bytes) of its files ...
    raw: bytes = None            # ... or the packet's own bytes (neither: no packet is received)
    encrypted: bool = False      # the members stored under a password
    packet_name: str = "MYBBS.REP"
    ends: str = "rejected"       # where the reply packet ends: "rejected", "done", "recv", None
    imported: int = None         # status 0: the replies the log's ok line gives
    failing: str = None          # the node's folder into which no rename succeeds ("rejected")


ROWS = [
    Row("upload: a whole reply file: its replies imported, counted in the ok line", "upload", 0, "",
        members=(("MYBBS.MSG", REPLY),), ends="done", imported=2),
    Row("upload: a refused packet cannot be moved to rejected/", "upload", 8,
        "the reply packet is encrypted, and {packet} could not be moved to {rejected}",
        members=(("MYBBS.MSG", REPLY),), encrypted=True, ends="recv", failing="rejected"),
    Row("upload: no packet received", "upload", 4, "no reply packet MYBBS.REP received in {recv}", ends=None),
    Row("upload: an encrypted packet", "upload", 5, "the reply packet is encrypted",
        members=(("MYBBS.MSG", REPLY),), encrypted=True),
    Row("upload: the packet holds no reply file", "upload", 5, "the reply packet holds no reply file MYBBS.MSG",
        members=(("OTHER.TXT", b"not a reply\r\n"),)),
    Row("upload: a reply packet of 0 bytes (a transfer broken off)", "upload", 5, "the reply packet is empty",
        raw=b"", packet_name="mybbs.rep"),
    Row("upload: a zip file without a single entry", "upload", 5,
        "the reply packet holds no reply file MYBBS.MSG", raw=b"PK\5\6" + bytes(18), packet_name="mybbs.rep"),
]


def rows(action=None):
    return [row for row in ROWS if action is None or row.action == action]
