"""What both board scripts (examples/qwk-node.sh and QWKNODE.BAT) promise alike, as tables.

ROWS: each row is a case of an action: its name, its action, what the node's folders hold
(the reply packet prepared in the receive folder, or the board's file missing from the download
folder), the status, the warnings and the message of the line printed (plain text, before where
a refused packet was kept), and where the reply packet ends. The drivers run every row, each
with its own hooks: how a packet is made from the row's members, how a path is spelled in a
message, how the action is spelled on the command line, which archiver a damaged packet names
(and so its status), and how a refused packet's "kept as" tail reads.

REFUSED: each row is a setting, a value of it and the message of the one line printed: the run
ends with 1 before anything is touched or started. Each driver runs every row with its own
hooks (the actions it runs it on, how a setting reaches the script).

What only one script answers (a host's own checks, its own settings and words) stays in that
script's driver.
"""

import io
import zipfile
from dataclasses import dataclass
from pathlib import Path

REPLY = (Path(__file__).resolve().parents[2] / "examples" / "REPLY.DAT").read_bytes()


def stored(members):
    """A zip file of stored entries, the same bytes on every host: (name, bytes) members."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, (2024, 1, 5, 20, 15, 0))
            info.external_attr = 0o100644 << 16
            z.writestr(info, data)
    return out.getvalue()


def flipped(data, at):
    """The bytes with the byte at `at` inverted."""
    return data[:at] + bytes([data[at] ^ 0xFF]) + data[at + 1:]


# The reply packet of REPLY, whole; its reply file's bytes start after the local header (30
# bytes and the name).
WHOLE = stored([("MYBBS.MSG", REPLY)])
# What the archivers end with on a packet that is no zip file or cut short (the listing fails),
# and on one whose reply file's CRC does not match (the unpacking fails): by archiver family,
# the Info-ZIP unzip (unzip -Z, unzip -p / -o), bsdtar (tar -t, tar -x) and 7-Zip (7z l, 7z e).
UNREADABLE = {"unzip": 9, "tar": 1, "7z": 2}
BAD_CRC = {"unzip": 2, "tar": 1, "7z": 2}
DAMAGED = "the reply packet is damaged ({archiver} status {status})"
CUT = "warning: the last reply is cut short: the reply file {} ends {} bytes into a 128-byte record, " \
      "which is not imported ({} bytes)"
NO_REPLY = "warning: the reply file {} holds no reply"


@dataclass(frozen=True)
class Row:
    name: str
    action: str                  # "upload" or "download"
    status: int
    message: str                 # the line printed (and logged after the outcome), plain text;
                                 # {recv}, {packet}, {rejected}, {down} stand for the node's
                                 # receive folder, the packet in it, its folder of refused
                                 # packets, its download folder; {archiver} and {status} for the
                                 # archiver that failed, as the board set it, and its status
                                 # ("": none printed)
    members: tuple = None        # the reply packet: (name, bytes) of its files ...
    raw: bytes = None            # ... or the packet's own bytes (neither: no packet is received)
    encrypted: bool = False      # the members stored under a password
    packet_name: str = "MYBBS.REP"
    ends: str = "rejected"       # where the reply packet ends: "rejected", "done", "recv", None
    imported: int = None         # status 0: the replies the log's ok line gives
    failing: str = None          # the node's folder into which no rename succeeds ("rejected")
    archiver_status: dict = None  # {status}: what the archiver ends with, by its family
    warnings: tuple = ()         # the warning lines printed (and logged) before the outcome
    missing: str = None          # download: the board's file that is not in the download folder ...
    missing_as_folder: bool = False  # ... or is a folder there

    @property
    def reply_file(self):
        """The bytes of the reply file MYBBS.MSG (in any case) of the row's members."""
        return next(data for name, data in self.members if name.upper() == "MYBBS.MSG")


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
    # Damaged packets: the archiver that failed, and its status.
    Row("upload: damaged: a packet that is no zip file", "upload", 5, DAMAGED,
        raw=b"this is no zip file\r\n" * 10, archiver_status=UNREADABLE),
    Row("upload: damaged: a packet cut short", "upload", 5, DAMAGED, raw=WHOLE[:100], archiver_status=UNREADABLE),
    Row("upload: damaged: a reply file whose CRC does not match", "upload", 5, DAMAGED,
        raw=flipped(WHOLE, 30 + len("MYBBS.MSG") + 200), archiver_status=BAD_CRC),
    # What an upload says it brought: the replies in the ok line, and the warnings of a reply
    # file that ends inside a record or holds no reply, before it.
    Row("upload: report: one reply: 1 reply imported", "upload", 0, "", members=(("MYBBS.MSG", REPLY[:384]),),
        ends="done", imported=1),
    Row("upload: report: whole replies, then 7 bytes of a record", "upload", 0, "",
        members=(("MYBBS.MSG", REPLY + b"PARTIAL"),), ends="done", imported=2,
        warnings=(CUT.format("MYBBS.MSG", 7, len(REPLY) + 7),)),
    Row("upload: report: whole replies, then 50 bytes of a record", "upload", 0, "",
        members=(("MYBBS.MSG", REPLY + b"x" * 50),), ends="done", imported=2,
        warnings=(CUT.format("MYBBS.MSG", 50, len(REPLY) + 50),)),
    Row("upload: report: a part of a header after the reader's record", "upload", 0, "",
        members=(("MYBBS.MSG", REPLY[:200]),), ends="done", imported=0,
        warnings=(CUT.format("MYBBS.MSG", 72, 200), NO_REPLY.format("MYBBS.MSG"))),
    Row("upload: report: the reader's record and 3 bytes, in a reply file named mybbs.msg", "upload", 0, "",
        members=(("mybbs.msg", REPLY[:128] + b"abc"),), ends="done", imported=0,
        warnings=(CUT.format("mybbs.msg", 3, 131), NO_REPLY.format("mybbs.msg"))),
    Row("upload: report: a reply file of the reader's record alone", "upload", 0, "",
        members=(("MYBBS.MSG", REPLY[:128]),), ends="done", imported=0, warnings=(NO_REPLY.format("MYBBS.MSG"),)),
    Row("upload: report: an empty reply file", "upload", 0, "", members=(("MYBBS.MSG", b""),), ends="done",
        imported=0, warnings=(NO_REPLY.format("MYBBS.MSG"),)),
    # The download's files: each one missing, or a folder under its name, ends with 3 before
    # Brindlex runs, and no packet is left where the board would send it.
] + [Row(f"download: {name} missing", "download", 3, f"{name} is missing in {{down}}", ends=None, missing=name)
     for name in ("MESSAGES.TXT", "CONTROL.DAT", "DOOR.ID")] + [
    Row("download: CONTROL.DAT is a folder", "download", 3, "CONTROL.DAT is missing in {down}", ends=None,
        missing="CONTROL.DAT", missing_as_folder=True),
]


@dataclass(frozen=True)
class Refused:
    setting: str
    value: str
    message: str                 # the one line printed


BBSID = "the setting BBSID must be 1 to 8 letters or digits"
NODE_DND = "the setting NODE_DND must be 0 or 1"
NODE_STATUS = "the setting NODE_STATUS must be a status code from 0 to 6"
REFUSED = ([Refused("BBSID", value, BBSID) for value in ("NINECHARS", "../../x", "MY BBS", "MY.BBS", "MY/BBS", "-x",
                                                          "MY&calc")]
           + [Refused("NODE_DND", value, NODE_DND) for value in ("2", "01", "-1", "+1", " 1", "1 ", "yes", "1abc", '"',
                                                                  "1\n1")]
           + [Refused("NODE_STATUS", value, NODE_STATUS) for value in ("7", "03", "-1", "+3", "3 ", "33", "x", "3x",
                                                                        '"&calc')])


def rows(action=None):
    return [row for row in ROWS if action is None or row.action == action]
