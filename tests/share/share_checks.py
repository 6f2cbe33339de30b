#!/usr/bin/env python3
"""The checks of a board on an SMB share, run by run-on-share.sh once the share is mounted twice.

Every check runs the real programs with their current folder on one of the two mounts, as a
node on another machine would, and compares what they leave on the server with what they leave
in a local folder. The Linux build and, given --wine, the Windows build under Wine run the same
checks:

- tavorn: 64 nodes at once, odd nodes through one mount and even nodes through the other, for
  several rounds; every slot of USERON.BBS must hold its node's record of that round;
- Brindlex: build and extract of a packet of about 400 messages on the share, several times,
  through either mount in turn (status 0, every file byte-identical to a local run, nothing
  else left in the folder), and extract of a published reply packet;
- the share's own semantics: names that differ only in case, the read-only attribute, links
  made on the server, and (under Wine) the deny-none sharing of USERON.BBS.

Lines starting "ok:" are checks passed, "FAIL:" checks failed, "seen:" what the share does
(written down, not judged). Exit status 0 when no check failed, 1 otherwise.
"""
import argparse
import collections
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile
from pathlib import Path

SLOT = 67
NODES = 64
BOARD = "board"      # the share with `follow symlinks = no`
PLAIN = "plain"      # the share with Samba's defaults

failures = []
figures = []


def ok(text):
    print("ok: " + text, flush=True)


def fail(text):
    failures.append(text)
    print("FAIL: " + text, flush=True)


def seen(text):
    print("seen: " + text, flush=True)


def tree(folder):
    """Every entry of a folder, name -> bytes (a link: its target, marked; a folder: None)."""
    out = {}
    for entry in sorted(os.listdir(folder)):
        p = os.path.join(folder, entry)
        if os.path.islink(p):
            out[entry] = ("link", os.readlink(p))
        elif os.path.isdir(p):
            out[entry] = None
        else:
            out[entry] = Path(p).read_bytes()
    return out


def describe_difference(expected, got):
    missing = sorted(set(expected) - set(got))
    extra = sorted(set(got) - set(expected))
    differing = sorted(n for n in set(expected) & set(got) if expected[n] != got[n])
    parts = []
    if missing:
        parts.append("missing " + ", ".join(missing))
    if extra:
        parts.append("extra " + ", ".join(extra))
    if differing:
        parts.append("different " + ", ".join(differing))
    return "; ".join(parts) or "equal"


def fresh(folder):
    if os.path.lexists(folder):
        if os.path.isdir(folder) and not os.path.islink(folder):
            shutil.rmtree(folder)
        else:
            os.unlink(folder)
    os.makedirs(folder)


class Build:
    """One build of the programs: how to start them, and how they spell a path."""

    def __init__(self, label, brindlex, tavorn, launcher=()):
        self.label = label
        self.brindlex = brindlex
        self.tavorn = tavorn
        self.launcher = list(launcher)

    @property
    def windows(self):
        return bool(self.launcher)

    def path(self, *parts):
        return ("\\" if self.windows else "/").join(parts)

    def converter(self, mode, folder):
        return self.launcher + [self.brindlex, mode, folder]

    def node_status(self, door_sys, useron, node, dnd, status):
        return self.launcher + [self.tavorn, door_sys, useron, str(node), str(dnd), str(status)]


def windows_path(path):
    """The path under Wine's drive Z:, the root of the Linux tree."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run(argv, cwd):
    p = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    return p.returncode, p.stdout, p.stderr


def run_together(commands):
    """Starts every (argv, cwd) held at a gate, lets them all go at once, returns (status, stderr)."""
    gate_read, gate_write = os.pipe()
    procs = []
    try:
        for argv, cwd in commands:
            procs.append(subprocess.Popen(
                ["/bin/sh", "-c", 'read -r _ <&3; exec 3<&-; exec "$@"', "gate"] + argv,
                cwd=cwd, pass_fds=(gate_read,), stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE))
    finally:
        os.close(gate_read)
        os.close(gate_write)
    results = []
    for p in procs:
        out, err = p.communicate(timeout=600)
        results.append((p.returncode, out + err))
    return results


# ---- tavorn: 64 nodes through two mounts ------------------------------------------------------

def door_sys(port, rate, name, location):
    lines = ["COM%d:" % port, str(rate), "8", "2", "19200", "Y", "N", "Y", "Y", name, location,
             "217-555-0142"]
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


def node_record(port, rate, name, location, dnd, status):
    name_b = name.encode("latin-1")[:35]
    loc_b = location.encode("latin-1")[:25]
    rec = bytearray(SLOT)
    rec[0] = len(name_b)
    rec[1:1 + len(name_b)] = name_b
    rec[36] = port
    rec[37:39] = (rate % 65536).to_bytes(2, "little")
    rec[39] = len(loc_b)
    rec[40:40 + len(loc_b)] = loc_b
    rec[65] = dnd
    rec[66] = status
    return bytes(rec)


def caller(node, rnd):
    # Names and locations of every length up to beyond the fields' widths, so that a slot written
    # over a longer one of an earlier round must clear what that one left.
    name = ("CALLER %d OF ROUND %d " % (node, rnd) + "X" * 40)[:10 + (node * 7 + rnd * 5) % 30]
    location = ("TOWN %d-%d " % (node, rnd) + "Y" * 30)[:6 + (node * 3 + rnd * 11) % 24]
    return {"port": (node + rnd) % 10, "rate": node * 1200 + rnd * 7 + 300, "name": name,
            "location": location, "dnd": (node + rnd) % 2, "status": (node + rnd) % 7}


def check_tavorn(build, mounts, server, rounds):
    label = "tavorn " + build.label
    folder = "nodes-" + build.label
    server_folder = os.path.join(server, folder)
    fresh(server_folder)
    statuses = collections.Counter()
    wrong_slots = 0
    started = time.monotonic()
    for rnd in range(rounds):
        # The first round creates USERON.BBS (every copy at once), the later ones find it.
        callers = {n: caller(n, rnd) for n in range(1, NODES + 1)}
        commands = []
        for n, c in callers.items():
            mount = mounts[(n + 1) % 2]       # odd nodes through the first mount, even through the other
            node_dir = os.path.join(mount, BOARD, folder, "node%d" % n)
            os.makedirs(node_dir, exist_ok=True)
            Path(node_dir, "DOOR.SYS").write_bytes(door_sys(c["port"], c["rate"], c["name"], c["location"]))
            commands.append((build.node_status(build.path("node%d" % n, "DOOR.SYS"), "USERON.BBS", n,
                                               c["dnd"], c["status"]),
                             os.path.join(mount, BOARD, folder)))
        results = run_together(commands)
        for n, (status, output) in zip(callers, results):
            statuses[status] += 1
            if status != 0 or output:
                fail("%s, round %d, node %d: status %d, %r" % (label, rnd + 1, n, status, output[:200]))
        expected = b"".join(node_record(**callers[n]) for n in range(1, NODES + 1))
        views = [("the server", os.path.join(server_folder, "USERON.BBS"))] + [
            ("mount %d" % (i + 1), os.path.join(m, BOARD, folder, "USERON.BBS")) for i, m in enumerate(mounts)]
        for where, path in views:
            got = Path(path).read_bytes()
            if got == expected:
                continue
            bad = [n for n in range(1, NODES + 1) if got[(n - 1) * SLOT:n * SLOT] != expected[(n - 1) * SLOT:n * SLOT]]
            if where == "the server":
                wrong_slots += len(bad)
            fail("%s, round %d: USERON.BBS as %s sees it is %d bytes (%d expected), wrong slots %s"
                 % (label, rnd + 1, where, len(got), len(expected), bad[:20]))
    took = time.monotonic() - started
    runs = rounds * NODES
    figures.append("%s: %d rounds x %d nodes = %d runs through 2 mounts, statuses %s, wrong slots %d; %.1f s"
                   % (label, rounds, NODES, runs, dict(statuses), wrong_slots, took))
    if statuses == {0: runs} and wrong_slots == 0:
        ok("%s: %d rounds of %d nodes at once through both mounts, every slot right" % (label, rounds, NODES))


# ---- Brindlex: a large packet built and extracted on the share --------------------------------

class Reference:
    """The local runs the share runs are held to."""

    def __init__(self, linux, scratch, generator, samples):
        self.scratch = scratch
        self.seconds = {}    # the first local run of each mode, to set the share's times beside
        fresh(scratch)
        self.messages_txt = self._generate(generator, 4000, 20, 19)
        # Two small packets of different mail, for a folder that holds both under one name.
        self.small_texts = (self._generate(generator, 300, 3, 1), self._generate(generator, 200, 2, 2))
        self.build = self._local(linux, "D", {"MESSAGES.TXT": self.messages_txt})
        self.messages_dat = self.build["MESSAGES.DAT"]
        self.extract = self._local(linux, "X", {"MESSAGES.DAT": self.messages_dat})
        self.replies = {}
        rep = os.path.join(samples, "vision-3-bbs", "VISION3.REP")
        if os.path.isfile(rep):
            with zipfile.ZipFile(rep) as z:
                msg = next(n for n in z.namelist() if n.upper().endswith(".MSG"))
                dat = z.read(msg)
            self.replies["VISION3.REP"] = (dat, self._local(linux, "X", {"MESSAGES.DAT": dat}))
        messages = self.messages_txt.count(b"\r\n")
        print("reference packet: %d bytes of MESSAGES.TXT (%d lines), MESSAGES.DAT of %d records, "
              "%d .NDX files, MESSAGES.TXT extracted %d bytes"
              % (len(self.messages_txt), messages, len(self.messages_dat) // 128,
                 sum(1 for n in self.build if n.endswith(".NDX")), len(self.extract["MESSAGES.TXT"])),
              flush=True)

    def _generate(self, generator, records, conferences, seed):
        text = os.path.join(self.scratch, "generated.txt")
        subprocess.run([sys.executable, generator, "--records", str(records), "--conferences", str(conferences),
                        "--seed", str(seed), "--out", text], check=True, stdout=subprocess.DEVNULL)
        data = Path(text).read_bytes()
        os.unlink(text)
        return data

    def _local(self, linux, mode, files):
        folder = os.path.join(self.scratch, "local-%s-%d" % (mode, len(os.listdir(self.scratch))))
        fresh(folder)
        for name, data in files.items():
            Path(folder, name).write_bytes(data)
        started = time.monotonic()
        status, out, err = run(linux.converter(mode, os.path.basename(folder)), cwd=self.scratch)
        self.seconds.setdefault(mode, time.monotonic() - started)
        if status != 0 or out or err:
            raise SystemExit("FAIL: the local reference run Brindlex %s ended with %d %r" % (mode, status, out + err))
        return tree(folder)


# What these statuses mean on the share: a file deleted right after its close is still held open
# by the server for a moment (the client's close reaches it later). On Linux the delete meets
# EBUSY; under Wine the delete seems to succeed, the name stays, and the create that follows finds it.
BUSY_HINT = {
    70: " (Permission denied: a delete met a file the server still held open after its close)",
    57: " (under Wine: a create met the name of a file just deleted, which the server still held open)",
}


def check_converter(build, mounts, server, ref, runs):
    for mode, inputs, expected in (("D", {"MESSAGES.TXT": ref.messages_txt}, ref.build),
                                   ("X", {"MESSAGES.DAT": ref.messages_dat}, ref.extract)):
        label = "Brindlex %s %s" % (mode, build.label)
        folder = "packet-%s-%s" % (mode, build.label)
        server_folder = os.path.join(server, folder)
        fresh(server_folder)
        for name, data in inputs.items():
            Path(mounts[0], BOARD, folder, name).write_bytes(data)
        statuses = collections.Counter()
        differing = 0
        started = time.monotonic()
        for i in range(runs):
            # Through either mount in turn; from the second run on, the outputs of the run before
            # (written through the other mount) are there to be deleted or replaced.
            mount = mounts[i % 2]
            status, out, err = run(build.converter(mode, folder.upper()), cwd=os.path.join(mount, BOARD))
            statuses[status] += 1
            got = tree(server_folder)
            if status != 0 or out or err:
                fail("%s, run %d through mount %d: status %d%s%s; left %s" % (
                    label, i + 1, i % 2 + 1, status, BUSY_HINT.get(status, ""),
                    (", printed %r" % (out + err)[:200]) if out or err else "", ", ".join(sorted(got))))
            elif got != expected:
                differing += 1
                fail("%s, run %d through mount %d: the folder differs from the local run's: %s"
                     % (label, i + 1, i % 2 + 1, describe_difference(expected, got)))
            if status != 0:
                # Start the next run from the inputs alone, as after a clean failure.
                fresh(server_folder)
                for name, data in inputs.items():
                    Path(server_folder, name).write_bytes(data)
        took = time.monotonic() - started
        figures.append("%s: %d runs on the share alternating the 2 mounts, statuses %s, runs of status 0 whose "
                       "folder differs from the local run's %d; %.1f s, %.2f s a run (the local Linux run: %.2f s)"
                       % (label, runs, dict(statuses), differing, took, took / runs, ref.seconds[mode]))
        if statuses == {0: runs} and differing == 0:
            ok("%s: %d runs through either mount, status 0, every file byte-identical to the local run"
               % (label, runs))

    for name, (dat, expected) in ref.replies.items():
        folder = "reply-" + build.label
        server_folder = os.path.join(server, folder)
        good = True
        for i, mount in enumerate(mounts):
            fresh(server_folder)
            Path(mount, BOARD, folder, "MESSAGES.DAT").write_bytes(dat)
            status, out, err = run(build.converter("X", folder), cwd=os.path.join(mount, BOARD))
            got = tree(server_folder)
            if status != 0 or out or err or got != expected:
                good = False
                fail("Brindlex X %s of %s through mount %d: status %d, %s"
                     % (build.label, name, i + 1, status, describe_difference(expected, got)))
        if good:
            ok("Brindlex X %s of the published reply packet %s through each mount, as locally" % (build.label, name))


def check_old_indexes(builds, mounts, server, count=500):
    """A build in a folder of `count` old indexes made on the server: every one is deleted (a delete
    the share drops is found and made again), and the time is a figure."""
    for build in builds:
        label = "Brindlex D %s" % build.label
        folder = "old-indexes-" + build.label
        server_folder = os.path.join(server, folder)
        fresh(server_folder)
        Path(server_folder, "MESSAGES.TXT").write_bytes(b"")
        for i in range(count):
            Path(server_folder, "%d.NDX" % (1000 + i)).write_bytes(b"old")
        started = time.monotonic()
        status, out, err = run(build.converter("D", folder.upper()), cwd=os.path.join(mounts[0], BOARD))
        took = time.monotonic() - started
        left = sorted(n for n in os.listdir(server_folder) if n.upper().endswith(".NDX"))
        figures.append("%s in a folder of %d old indexes: status %d, %d left; %.1f s" % (label, count, status, len(left), took))
        if status != 0 or out or err or left:
            fail("%s in a folder of %d old indexes: status %d%s, %d left (%s)"
                 % (label, count, status, (", printed %r" % (out + err)[:200]) if out or err else "", len(left),
                    ", ".join(left[:5])))
        else:
            ok("%s in a folder of %d old indexes: status 0, every one deleted" % (label, count))


# ---- the share's own semantics ----------------------------------------------------------------

def check_case(builds, mounts, server, ref):
    """Names that differ only in case: the server's folder holds both, the client is folded."""
    folder = os.path.join(server, "case")
    fresh(folder)
    Path(folder, "messages.txt").write_bytes(b"lower")
    seen_text = Path(mounts[0], BOARD, "case", "MESSAGES.TXT").read_bytes()
    listing = sorted(os.listdir(os.path.join(mounts[0], BOARD, "case")))
    seen("names are folded: with only messages.txt on the server, MESSAGES.TXT opened through the share "
         "reads %r; the listing shows %s" % (seen_text, listing))

    # Two case variants of every name the build reads, deletes and writes: the Linux build must
    # choose on the share as it does in a local folder (the exact spelling, else the first in
    # byte order), which holds only if the share opens each spelling as listed.
    first, second = ref.small_texts
    start = {"messages.txt": first, "Messages.Txt": second, "messages.dat": b"old lower\r\n",
             "Messages.Dat": b"old mixed\r\n", "000.ndx": b"old index", "000.NDX": b"OLD INDEX",
             "usErOn.bbs": b"\0" * SLOT * 2}
    for build in builds:
        local = os.path.join(ref.scratch, "case-local-" + build.label)
        fresh(local)
        for n, d in start.items():
            Path(local, n).write_bytes(d)
        share_folder = os.path.join(server, "case-" + build.label)
        fresh(share_folder)
        for n, d in start.items():
            Path(share_folder, n).write_bytes(d)
        ls, lo, le = run(build.converter("D", os.path.basename(local)), cwd=ref.scratch)
        status, out, err = run(build.converter("D", "CASE-" + build.label.upper()), cwd=os.path.join(mounts[1], BOARD))
        want, got = tree(local), tree(share_folder)
        if build.windows:
            # A Windows program never meets two such names on a Windows server; under Wine,
            # which one it is given is Wine's choice. Written down only.
            seen("case variants, %s: local status %d, share status %d, share folder %s the local one (%s)"
                 % (build.label, ls, status, "equals" if want == got else "differs from",
                    describe_difference(want, got)))
        elif (ls, lo + le) == (status, out + err) and want == got:
            ok("case variants, %s: Brindlex D on the share chooses, deletes and writes the same spellings as "
               "in a local folder (status %d)" % (build.label, status))
        else:
            fail("case variants, %s: locally status %d, on the share %d; %s"
                 % (build.label, ls, status, describe_difference(want, got)))

        # tavorn writes into the USERON.BBS that exists in another case, through the share.
        make_door(os.path.join(share_folder, "node1"))
        status, out, err = run(build.node_status(build.path("node1", "DOOR.SYS"), "USERON.BBS", 2, 1, 4),
                               cwd=os.path.join(mounts[0], BOARD, "case-" + build.label))
        names = sorted(n for n in os.listdir(share_folder) if n.upper() == "USERON.BBS")
        slot = Path(share_folder, "usErOn.bbs").read_bytes()
        if status == 0 and not out + err and names == ["usErOn.bbs"] and slot[SLOT:] == EXAMPLE_SLOT_2 \
                and slot[:SLOT] == b"\0" * SLOT:
            ok("case variants, %s: tavorn USERON.BBS on the share writes node 2's slot of the existing "
               "usErOn.bbs, and makes no second file" % build.label)
        else:
            fail("case variants, %s: tavorn through the share: status %s %r, files %s"
                 % (build.label, status, out + err, names))


EXAMPLE = {"port": 2, "rate": 14400, "name": "JOHN SMITH", "location": "Springfield, IL"}
EXAMPLE_SLOT_2 = node_record(dnd=1, status=4, **EXAMPLE)


def make_door(folder):
    os.makedirs(folder, exist_ok=True)
    Path(folder, "DOOR.SYS").write_bytes(door_sys(**EXAMPLE))


def check_readonly(builds, mounts, server, ref):
    """The DOS read-only attribute over the share, and what the server's mode bits do."""
    for build in builds:
        cases = (
            ("D", "MESSAGES.DAT", {"MESSAGES.TXT": ref.messages_txt, "MESSAGES.DAT": b"old packet\r\n"}),
            ("D", "000.NDX", {"MESSAGES.TXT": ref.messages_txt, "000.NDX": b"old index"}),
            ("X", "MESSAGES.TXT", {"MESSAGES.DAT": ref.messages_dat, "MESSAGES.TXT": b"earlier import\r\n"}),
        )
        for mode, name, files in cases:
            folder = "readonly-%s-%s" % (build.label, name.replace(".", "-").lower())
            server_folder = os.path.join(server, folder)
            fresh(server_folder)
            for n, d in files.items():
                Path(server_folder, n).write_bytes(d)
            # Made read-only by a client, as `attrib +R` or `chmod a-w` on a node would.
            os.chmod(os.path.join(mounts[0], BOARD, folder, name), 0o444)
            server_mode = os.stat(os.path.join(server_folder, name)).st_mode & 0o777
            client_mode = os.stat(os.path.join(mounts[1], BOARD, folder, name)).st_mode & 0o777
            try:
                attrib = os.getxattr(os.path.join(server_folder, name), "user.DOSATTRIB")
            except OSError:
                attrib = None
            before = tree(server_folder)
            status, out, err = run(build.converter(mode, folder.upper()), cwd=os.path.join(mounts[1], BOARD))
            after = tree(server_folder)
            if build.label == "linux" and name == "MESSAGES.DAT":
                seen("read-only through the share: chmod a-w on a client leaves the server's file mode %o and "
                     "stores the DOS attribute in user.DOSATTRIB (%s); the other client sees mode %o"
                     % (server_mode, "present" if attrib else "absent", client_mode))
            if status == 75 and after[name] == before[name] and not out + err:
                ok("read-only %s, Brindlex %s %s through the other mount: status 75, the file unchanged"
                   % (name, mode, build.label))
            else:
                fail("read-only %s, Brindlex %s %s: status %d (75 expected), %s"
                     % (name, mode, build.label, status, describe_difference(before, after)))

    # The owner-write bit cleared on the server itself, not through the share.
    folder = "readonly-server"
    server_folder = os.path.join(server, folder)
    fresh(server_folder)
    Path(server_folder, "MESSAGES.TXT").write_bytes(ref.messages_txt)
    Path(server_folder, "MESSAGES.DAT").write_bytes(b"old packet\r\n")
    os.chmod(os.path.join(server_folder, "MESSAGES.DAT"), 0o444)
    client_mode = os.stat(os.path.join(mounts[0], BOARD, folder, "MESSAGES.DAT")).st_mode & 0o777
    status, _, _ = run(builds[0].converter("D", folder.upper()), cwd=os.path.join(mounts[0], BOARD))
    seen("a file made read-only on the server (mode 444) shows mode %o through the share (map readonly = no, "
         "and the share's user is root): Brindlex D %s ends with %d" % (client_mode, builds[0].label, status))


def check_links(builds, mounts, server, plain_server, ref):
    """Links a server-side unpacker planted in a packet folder."""
    outside_file = os.path.join(os.path.dirname(server.rstrip("/")), "outside-the-share.txt")
    for build in builds:
        cases = (
            # mode, link name, where it leads, the other files of the folder, status
            ("X", "MESSAGES.TXT", "inside", {"MESSAGES.DAT": ref.messages_dat}),
            ("X", "BRINDLEX.TMP", "inside", {"MESSAGES.DAT": ref.messages_dat}),
            ("X", "MESSAGES.DAT", "inside", {}),
            ("X", "MESSAGES.TXT", "out of the share", {"MESSAGES.DAT": ref.messages_dat}),
            ("D", "MESSAGES.TXT", "inside", {}),
            ("D", "MESSAGES.DAT", "inside", {"MESSAGES.TXT": ref.messages_txt}),
            ("D", "000.NDX", "inside", {"MESSAGES.TXT": ref.messages_txt}),
        )
        for k, (mode, name, where, files) in enumerate(cases):
            folder = "link-%s-%s-%s-%s" % (build.label, mode, name.replace(".", "-"), where.split()[0])
            folder = folder.lower()
            server_folder = os.path.join(server, folder)
            victims = os.path.join(server, folder + "-victims")
            fresh(server_folder)
            fresh(victims)
            target = os.path.join(victims, "victim") if where == "inside" else outside_file
            # What the link leads to is a good input, so that following it would show.
            victim_bytes = ref.messages_dat if name == "MESSAGES.DAT" and mode == "X" else \
                ref.messages_txt if name == "MESSAGES.TXT" and mode == "D" else b"victim's own bytes\r\n"
            Path(target).write_bytes(victim_bytes)
            link_text = os.path.relpath(target, server_folder) if where == "inside" else target
            os.symlink(link_text, os.path.join(server_folder, name))
            for n, d in files.items():
                Path(server_folder, n).write_bytes(d)
            status, out, err = run(build.converter(mode, folder.upper()), cwd=os.path.join(mounts[k % 2], BOARD))
            intact = Path(target).read_bytes() == victim_bytes and os.path.islink(os.path.join(server_folder, name)) \
                and os.readlink(os.path.join(server_folder, name)) == link_text
            left = sorted(os.listdir(server_folder))
            text = "link %s %s (leading %s), Brindlex %s %s: status %d, folder %s" % (
                name, "in the packet folder", where, mode, build.label, status, left)
            # A link under an input's name counts as missing (53); under an output's name the
            # share lets the name be neither used nor made, so the run must end with a failure.
            right_status = status == 53 if name == {"X": "MESSAGES.DAT", "D": "MESSAGES.TXT"}[mode] else status != 0
            if intact and right_status and not out + err:
                ok(text + "; the link and what it leads to untouched")
            else:
                fail(text + ("" if intact else "; what the link leads to changed or the link went"))
            if where != "inside":
                os.unlink(target)

    # A link made by a client, as an unpacker on a node would make it.
    try:
        os.symlink("../elsewhere", os.path.join(mounts[0], BOARD, "link-by-a-client"))
        kind = "a link" if os.path.islink(os.path.join(server, "link-by-a-client")) else "no link"
        seen("a client's symlink() through the share succeeds and leaves %s on the server" % kind)
    except OSError as e:
        seen("a client cannot make a link through the share: symlink() fails with %s" % e.strerror)

    # The same link on a share with Samba's defaults: followed, and the client cannot tell.
    folder = os.path.join(plain_server, "up")
    victims = os.path.join(plain_server, "victims")
    fresh(folder)
    fresh(victims)
    Path(victims, "victim").write_bytes(b"victim's own bytes\r\n")
    os.symlink("../victims/victim", os.path.join(folder, "MESSAGES.TXT"))
    Path(folder, "MESSAGES.DAT").write_bytes(ref.messages_dat)
    status, _, _ = run(builds[0].converter("X", "UP"), cwd=os.path.join(mounts[0], PLAIN))
    changed = Path(victims, "victim").read_bytes() != b"victim's own bytes\r\n"
    seen("with Samba's default follow symlinks = yes, a link MESSAGES.TXT -> ../victims/victim looks to the "
         "client like an ordinary file: Brindlex X %s ends with %d and the file it leads to was %s"
         % (builds[0].label, status, "overwritten" if changed else "left alone"))
    # A link out of the share, on the same share: Samba's default wide links = no.
    Path(outside_file).write_bytes(b"outside\r\n")
    os.symlink(outside_file, os.path.join(folder, "OUT.TXT"))
    visible = "OUT.TXT" in os.listdir(os.path.join(mounts[0], PLAIN, "up"))
    seen("with Samba's defaults, a link out of the share is %s to the client"
         % ("visible" if visible else "hidden"))
    os.unlink(outside_file)


def check_sharing(build, mounts, server, hold_file):
    """tavorn.exe and USERON.BBS held by another Windows program that shares nothing."""
    folder = "sharing"
    server_folder = os.path.join(server, folder)
    fresh(server_folder)
    make_door(os.path.join(server_folder, "node3"))
    before = node_record(dnd=0, status=1, port=7, rate=2400, name="SOMEONE ELSE", location="HERE") * 4
    for k, (mount, where) in enumerate(((mounts[0], "the same mount"), (mounts[1], "the other mount"))):
        Path(server_folder, "USERON.BBS").write_bytes(before)
        held = windows_path(os.path.join(mounts[0], BOARD, folder, "USERON.BBS"))
        useron = windows_path(os.path.join(mount, BOARD, folder, "USERON.BBS"))
        argv = build.launcher + [hold_file, held, build.tavorn, build.path("node3", "DOOR.SYS"), useron, "3", "1", "4"]
        started = time.monotonic()
        status, out, err = run(argv, cwd=os.path.join(mounts[0], BOARD, folder))
        took = time.monotonic() - started
        after = Path(server_folder, "USERON.BBS").read_bytes()
        message = (out + err).decode("latin-1", "replace").replace("\r\n", " | ").strip()
        if k == 0:
            # Held on this machine: Windows' sharing rules apply, waited for, then refused.
            if status == 2 and "unable to open" in message and after == before:
                ok("USERON.BBS held sharing nothing by another Windows program on the same mount: tavorn.exe "
                   "ends with 2 after %.1f s (%s), the file unchanged" % (took, message))
            else:
                fail("USERON.BBS held sharing nothing on the same mount: tavorn.exe status %d, %r, file %s"
                     % (status, message, "unchanged" if after == before else "changed"))
        else:
            # Held on another machine: whether the hold reaches this one is the client's and the
            # server's business; written down only.
            seen("USERON.BBS held sharing nothing by a Windows program through one mount, tavorn.exe through the "
                 "other: status %d after %.1f s, the slot %s" % (
                     status, took, "written" if after[2 * SLOT:3 * SLOT] == EXAMPLE_SLOT_3 else "not written"))


EXAMPLE_SLOT_3 = node_record(dnd=1, status=4, **EXAMPLE)


# ---- the board script: nodes on two machines, one node through both ---------------------------

# A stand-in for Brindlex that, when HOLD_AT is set, says so (HOLD_DIR/at) and waits for
# HOLD_DIR/go: a run held there holds its node's lock while another machine's run tries it.
HOLD_BRINDLEX = """#!/bin/sh
if [ -n "${HOLD_AT:-}" ]; then
    : >"$HOLD_DIR/at"
    while [ ! -e "$HOLD_DIR/go" ]; do sleep 0.01; done
fi
exec "%s" "$@"
"""
LOG_LINE = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node %d %s (ok(: .*)?|failed \(9\).*)"


def check_node_script(linux, mounts, server, script, scratch, rounds):
    """qwk-node.sh with the board's folder on the share: nodes 1 and 2 through the two mounts at
    once (a download and an upload each, then the other way), and node 3 through both mounts at
    once, held and unheld: its lock must hold across the two "machines"."""
    examples = Path(script).parent
    messages = Path(examples, "MESSAGES.TXT").read_bytes()
    reply = Path(examples, "REPLY.DAT").read_bytes()
    door_sys_bytes = Path(examples, "DOOR.SYS").read_bytes()
    control, door_id = b"My BBS\r\nSpringfield, IL\r\n", b"DOOR = Brindlex\r\nVERSION = 1.0\r\nSYSTEM = My BBS\r\n"
    local = os.path.join(scratch, "script-reference")
    fresh(local)
    Path(local, "MESSAGES.TXT").write_bytes(messages)
    run(linux.converter("D", local), cwd=scratch)
    packet = {n: Path(local, n).read_bytes() for n in os.listdir(local) if n != "MESSAGES.TXT"}
    packet.update({"CONTROL.DAT": control, "DOOR.ID": door_id})

    def reply_of(node, rnd):
        mark = ("node %d round %d" % (node, rnd)).encode().ljust(128, b" ")
        return reply[:256] + mark + reply[384:]

    def extracted(data):
        folder = os.path.join(scratch, "script-extract")
        fresh(folder)
        Path(folder, "MESSAGES.DAT").write_bytes(data)
        run(linux.converter("X", folder), cwd=scratch)
        return Path(folder, "MESSAGES.TXT").read_bytes()

    board_name = "script-board"
    server_board = os.path.join(server, board_name)
    fresh(server_board)
    gate = os.path.join(scratch, "script-gate")
    fresh(gate)
    hold = os.path.join(scratch, "hold-brindlex")
    Path(hold).write_text(HOLD_BRINDLEX % linux.brindlex)
    os.chmod(hold, 0o755)

    def bbs(mount):
        return os.path.join(mount, BOARD, board_name)

    def supply(node, rnd):
        qwk = os.path.join(server_board, "qwk", "node%d" % node)
        for folder in ("down", "recv"):
            os.makedirs(os.path.join(qwk, folder), exist_ok=True)
        os.makedirs(os.path.join(server_board, "node%d" % node), exist_ok=True)
        Path(server_board, "node%d" % node, "DOOR.SYS").write_bytes(door_sys_bytes)
        Path(qwk, "down", "MESSAGES.TXT").write_bytes(messages)
        Path(qwk, "down", "CONTROL.DAT").write_bytes(control)
        Path(qwk, "down", "DOOR.ID").write_bytes(door_id)
        data = reply_of(node, rnd)
        with zipfile.ZipFile(os.path.join(qwk, "recv", "MYBBS.REP"), "w", zipfile.ZIP_DEFLATED) as z:
            info = zipfile.ZipInfo("MYBBS.MSG", (2024, 1, 5, 20, 15, 0))
            info.external_attr = 0o100644 << 16
            z.writestr(info, data)
        return extracted(data)

    def start(node, action, mount, **env):
        full = dict(os.environ, BBS=bbs(mount), BRINDLEX=hold, TAVORN=linux.tavorn, HOLD_DIR=gate)
        full.update(env)
        return subprocess.Popen(["sh", script, str(node), action], cwd=scratch, env=full, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def finish(process):
        out, err = process.communicate(timeout=300)
        return process.returncode, (out + err).decode("latin-1", "replace").strip()

    problems = []
    statuses = collections.Counter()
    imports = collections.Counter()
    wanted = {}
    sent = 0

    def board_acts(node, action, status, label):
        nonlocal sent
        qwk = os.path.join(server_board, "qwk", "node%d" % node)
        if status != 0:
            return
        if action == "upload":
            text = Path(qwk, "up", "MESSAGES.TXT").read_bytes()
            match = [k for k, want in wanted.items() if k[0] == node and want == text]
            if not match:
                problems.append("%s: node %d's up/MESSAGES.TXT holds no packet's replies" % (label, node))
            else:
                imports[match[0]] += 1
        else:
            try:
                with zipfile.ZipFile(os.path.join(qwk, "down", "MYBBS.QWK")) as z:
                    got = {n: z.read(n) for n in z.namelist()}
            except (OSError, zipfile.BadZipFile) as e:
                problems.append("%s: node %d's packet is no whole zip: %s" % (label, node, e))
                return
            if got != packet:
                problems.append("%s: node %d's packet holds %s" % (label, node, sorted(got)))
            sent += 1

    started = time.monotonic()
    runs = 0
    # Two nodes, two machines, both actions at once.
    for rnd in range(rounds):
        for node in (1, 2):
            wanted[(node, rnd)] = supply(node, rnd)
        for first, second in (("download", "upload"), ("upload", "download")):
            label = "two nodes, round %d, node 1 %s and node 2 %s" % (rnd + 1, first, second)
            procs = [(1, first, start(1, first, mounts[0])), (2, second, start(2, second, mounts[1]))]
            for node, action, p in procs:
                status, said = finish(p)
                runs += 1
                statuses[status] += 1
                if status != 0 or said:
                    problems.append("%s: node %d %s: status %d, %r" % (label, node, action, status, said))
                board_acts(node, action, status, label)
    two_node_runs = runs
    # One node through both machines: held, the other machine's run must end with 9.
    held_rounds = 0
    for rnd in range(rounds):
        for first, second in (("download", "upload"), ("upload", "upload"), ("upload", "download")):
            wanted[(3, held_rounds)] = supply(3, held_rounds)
            label = "node 3 through both mounts, held, round %d (%s, then %s)" % (rnd + 1, first, second)
            for name in ("at", "go"):
                if os.path.exists(os.path.join(gate, name)):
                    os.unlink(os.path.join(gate, name))
            a = start(3, first, mounts[0], HOLD_AT="1")
            end = time.monotonic() + 120
            while not os.path.exists(os.path.join(gate, "at")) and time.monotonic() < end and a.poll() is None:
                time.sleep(0.02)
            b = start(3, second, mounts[1], LOCK_WAIT="0")
            status_b, said_b = finish(b)
            Path(gate, "go").touch()
            status_a, said_a = finish(a)
            runs += 2
            statuses[status_a] += 1
            statuses[status_b] += 1
            if status_b != 9 or not said_b.startswith("node 3 is busy: another run holds its lock ("):
                problems.append("%s: the second machine's run: status %d, %r" % (label, status_b, said_b))
            if status_a != 0 or said_a:
                problems.append("%s: the first machine's run: status %d, %r" % (label, status_a, said_a))
            board_acts(3, first, status_a, label)
            if "upload" in (first, second) and first != "upload":
                status, said = finish(start(3, "upload", mounts[1]))
                runs += 1
                statuses[status] += 1
                board_acts(3, "upload", status, label + ", the upload again")
            held_rounds += 1
    # One node through both machines at once, unheld: one run waits for the other, or ends 9.
    for rnd in range(rounds):
        key = (3, 1000 + rnd)
        wanted[key] = supply(3, 1000 + rnd)
        label = "node 3 through both mounts at once, round %d" % (rnd + 1)
        procs = [("download", start(3, "download", mounts[0], BRINDLEX=linux.brindlex)),
                 ("upload", start(3, "upload", mounts[1], BRINDLEX=linux.brindlex, LOCK_WAIT="30"))]
        for action, p in procs:
            status, said = finish(p)
            runs += 1
            statuses[status] += 1
            if status not in (0, 9) or (status == 9 and not said.startswith("node 3 is busy")) or \
                    (status == 0 and said):
                problems.append("%s: %s: status %d, %r" % (label, action, status, said))
            board_acts(3, action, status, label)
        if not Path(server_board, "qwk", "node3", "recv").is_dir() or \
                os.listdir(os.path.join(server_board, "qwk", "node3", "recv")):
            status, said = finish(start(3, "upload", mounts[1], BRINDLEX=linux.brindlex))
            runs += 1
            statuses[status] += 1
            board_acts(3, "upload", status, label + ", the upload again")
    took = time.monotonic() - started

    never = sorted(k for k in wanted if imports[k] == 0)
    twice = sorted(k for k in wanted if imports[k] > 1)
    if never or twice:
        problems.append("reply packets (node, round) never imported: %s; imported twice: %s" % (never, twice))
    for node in (1, 2, 3):
        qwk = os.path.join(server_board, "qwk", "node%d" % node)
        log = Path(qwk, "qwk-node.log").read_text().splitlines() if os.path.exists(os.path.join(qwk, "qwk-node.log")) else []
        bad = [line for line in log if not re.fullmatch(LOG_LINE % (node, "(download|upload)"), line)]
        if not log or bad:
            problems.append("node %d's log on the share (%d lines): %s" % (node, len(log), bad[:3]))
        left = [n for n in os.listdir(os.path.join(qwk, "work")) if not n.startswith("released.")]
        if left or os.path.exists(os.path.join(server_board, "qwk", "node%d.lock" % node)):
            problems.append("node %d: left behind: work/ %s, the lock %s" % (
                node, left, os.path.exists(os.path.join(server_board, "qwk", "node%d.lock" % node))))
    figures.append("qwk-node.sh on the share: %d rounds of nodes 1 and 2 through the two mounts (%d runs), "
                   "%d held rounds of node 3 through both, %d unheld; %d runs in all, statuses %s, packets sent "
                   "%d, reply packets imported %d of %d; %.1f s, %.2f s a run"
                   % (rounds, two_node_runs, held_rounds, rounds, runs, dict(statuses), sent,
                      sum(imports.values()), len(wanted), took, took / max(runs, 1)))
    for text in problems:
        fail("qwk-node.sh on the share: " + text)
    if not problems:
        ok("qwk-node.sh on the share: nodes 1 and 2 through two mounts at once, node 3 through both mounts "
           "(the second machine's run ends with 9 while the first holds the lock); every packet whole, every "
           "reply packet imported once, each node's log on the share")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--brindlex", required=True)
    ap.add_argument("--tavorn", required=True)
    ap.add_argument("--mount", action="append", required=True, help="the server's folder through a mount (twice)")
    ap.add_argument("--server-board", required=True)
    ap.add_argument("--server-plain", required=True)
    ap.add_argument("--generator", required=True)
    ap.add_argument("--samples", required=True)
    ap.add_argument("--scratch", required=True)
    ap.add_argument("--rounds", type=int, default=20)
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--wine")
    ap.add_argument("--brindlex-exe")
    ap.add_argument("--tavorn-exe")
    ap.add_argument("--wine-rounds", type=int, default=5)
    ap.add_argument("--wine-runs", type=int, default=4)
    ap.add_argument("--hold-file", help="hold_file.exe, which runs a program while it holds a file")
    ap.add_argument("--script", help="the board script qwk-node.sh, run with the Linux build")
    ap.add_argument("--script-rounds", type=int, default=5)
    args = ap.parse_args()
    if len(args.mount) != 2:
        ap.error("give --mount twice")

    linux = Build("linux", args.brindlex, args.tavorn)
    builds = [(linux, args.rounds, args.runs)]
    if args.wine:
        builds.append((Build("windows", windows_path(args.brindlex_exe), windows_path(args.tavorn_exe),
                             launcher=[args.wine]), args.wine_rounds, args.wine_runs))

    ref = Reference(linux, args.scratch, args.generator, args.samples)
    for build, rounds, runs in builds:
        check_tavorn(build, args.mount, args.server_board, rounds)
        check_converter(build, args.mount, args.server_board, ref, runs)
    every = [b for b, _, _ in builds]
    check_case(every, args.mount, args.server_board, ref)
    check_readonly(every, args.mount, args.server_board, ref)
    check_links(every, args.mount, args.server_board, args.server_plain, ref)
    check_old_indexes(every, args.mount, args.server_board)
    if args.wine and args.hold_file:
        check_sharing(builds[1][0], args.mount, args.server_board, windows_path(args.hold_file))
    if args.script:
        check_node_script(linux, args.mount, args.server_board, args.script, args.scratch, args.script_rounds)

    print("figures:")
    for f in figures:
        print("  " + f)
    print("share checks: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
