"""The board script examples/qwk-node.sh on a busy day: runs that overlap, runs killed.

    qwk_node_busy.py BRINDLEX TAVORN

The test plays the board: it imports up/MESSAGES.TXT when an upload ends with 0, and sends
down/MYBBS.QWK when a download does. Stand-in commands first on the script's PATH (mv, brindlex,
tavorn, and QWK_ZIP/QWK_UNZIP) hold a run at one step until the test lets it go, so that what
happens at that step is arranged, not raced for:

- a reply packet arriving while an upload runs (renamed into place, or written in place and still
  being written when the run ends), at each step of the upload;
- a second run of the node while the first is held at each of its steps, every pairing of the
  two actions: the second ends with 9 and the lock's message and touches nothing; then rounds of
  both started at once, unheld;
- locks left behind: a dead process's, another host's old and fresh ones, one without an owner;
- a kill loop: downloads and uploads killed with SIGKILL at random moments (the process group, or
  the script alone, its child running on), each followed by runs until the node is drained.

Invariants throughout: every reply packet is imported exactly once, byte for byte, or is still in
recv/ (or in rejected/ for what it holds, which no packet here does); every packet sent is whole;
at the end nothing of a run is left (work/, the lock, zip's temporary files). KILL_ROUNDS and
PAIR_ROUNDS change the counts. Needs zip and unzip: without them it fails when CI is set and is
skipped otherwise (77).
"""

import os
import random
import re
import shutil
import signal
import socket
import sys
import time
from pathlib import Path

import node_board
from node_board import EXAMPLES, Board, packet_files

NODE = 2
REPLY = (EXAMPLES / "REPLY.DAT").read_bytes()
BUSY = re.compile(r"node 2 is busy: another run holds its lock \((\S+) pid (\d+) since "
                  r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\)")
# A run that finds the lock made but its OWNER not yet written (the other run is between the two)
# names the lock itself: what a run started at the same moment may meet.
BUSY_UNOWNED = re.compile(r"node 2 is busy: another run holds its lock /\S+/node2\.lock")
STEPS = {"download": ["tavorn", "brindlex", "zip", "place"],
         "upload": ["tavorn", "claim", "list", "unpack", "brindlex", "up", "done"]}
BEFORE_CLAIM = {"tavorn", "claim"}
figures = []


def reply(k):
    """The k-th reply file: REPLY with a mark of its own in a message's text."""
    mark = b"reply number %06d" % k
    return REPLY[:256] + mark.ljust(128, b" ") + REPLY[384:]


class Node:
    """A scratch board whose node 2 the test runs as a board would, keeping count."""

    def __init__(self, brindlex, tavorn):
        self.board = Board(brindlex, tavorn)
        self.brindlex = brindlex
        self.hold = self.board.root / "hold"
        self.gate = self.board.root / "gate"
        self.hold.mkdir()
        self.gate.mkdir()
        self.last_up = None               # up/MESSAGES.TXT as the last upload that ended with 0 left it
        real = {"mv": shutil.which("mv"), "zip": shutil.which("zip"), "unzip": shutil.which("unzip"),
                "brindlex": brindlex, "tavorn": tavorn}
        for name, program in real.items():
            self.board.wrapper(name, HOLD.replace("NAME", name).replace("REAL", program), self.hold)
        self.env = {"QWK_ZIP": str(self.hold / "zip"), "QWK_UNZIP": str(self.hold / "unzip"),
                    "HOLD_DIR": str(self.gate)}
        self.board.supply(NODE)
        self.messages = (EXAMPLES / "MESSAGES.TXT").read_bytes()
        self.packet = node_board.built(brindlex, EXAMPLES / "MESSAGES.TXT")
        self.packet.update({"CONTROL.DAT": node_board.CONTROL_DAT, "DOOR.ID": node_board.DOOR_ID})
        self.sent = {}            # reply number -> MESSAGES.TXT it must give
        self.imported = []        # reply numbers, in the order imported
        self.problems = []
        self.packets_sent = 0
        self.statuses = {}
        self.count = 0

    def path(self, folder):
        return self.board.qwk(NODE, folder)

    def send_reply(self, how="renamed", k=None):
        """The caller's next reply packet arrives in recv/: written aside and renamed into place,
        or written in place. Returns its number (and, written in place, the open file)."""
        k = self.count = (self.count + 1) if k is None else k
        data = reply(k)
        self.sent[k] = node_board.extracted(self.brindlex, data)
        staging = self.board.root / "staging.rep"
        self.board.pack(staging, [("MYBBS.MSG", "file", data)])
        recv = self.path("recv")
        recv.mkdir(parents=True, exist_ok=True)
        if how == "renamed":
            os.rename(staging, recv / "MYBBS.REP")
            return k, None
        whole = staging.read_bytes()
        staging.unlink()
        out = open(recv / "MYBBS.REP", "wb")
        if how == "whole":
            out.write(whole)
            out.close()
            return k, None
        out.write(whole[:len(whole) // 2])
        out.flush()
        return k, (out, whole[len(whole) // 2:])

    def start(self, action, hold=None, env=None):
        full = dict(self.env)
        full.update(env or {})
        if hold:
            full["HOLD_AT"] = hold
        return self.board.run([NODE, action], env=full, path_first=self.hold, wait=False)

    def held(self, timeout=30):
        """Waits until the held run is at its step."""
        at = self.gate / "at"
        end = time.monotonic() + timeout
        while not at.exists():
            if time.monotonic() > end:
                raise RuntimeError("the run never reached its step")
            time.sleep(0.005)

    def go(self):
        (self.gate / "go").touch()

    def reset_gate(self):
        for name in ("at", "go"):
            if (self.gate / name).exists():
                (self.gate / name).unlink()

    def finish(self, process, action, label, allowed=(0,)):
        """The board's part once a run ends: import or send on 0."""
        done = Board.finish(process)
        self.statuses[done.returncode] = self.statuses.get(done.returncode, 0) + 1
        err = done.stderr.decode(errors="replace")
        if done.returncode not in allowed:
            self.problems.append(f"{label}: {action} ended with {done.returncode} ({err.strip()})")
        if done.returncode == 0:
            if err:
                self.problems.append(f"{label}: {action} ended with 0 and printed {err.strip()!r}")
            if action == "upload":
                self.import_replies(label)
                self.last_up = (self.path("up") / "MESSAGES.TXT").read_bytes()
            else:
                self.send_packet(label)
        elif action == "upload" and done.returncode not in (4, 9):
            self.last_up = None           # a failed or killed upload may empty up/
        elif done.returncode < 0 or done.returncode > 128:
            pass                          # killed: nothing to say
        elif err.count("\n") != 1 or not err.endswith("\n") or err[:-1].endswith((" ", "\t")):
            self.problems.append(f"{label}: {action} ended with {done.returncode} and printed {err!r}, "
                                 "not one line")
        return done

    def import_replies(self, label):
        text = (self.path("up") / "MESSAGES.TXT").read_bytes()
        which = [k for k, want in self.sent.items() if want == text]
        if not which:
            self.problems.append(f"{label}: up/MESSAGES.TXT holds no reply packet's replies")
            return
        if which[0] in self.imported:
            self.problems.append(f"{label}: reply packet {which[0]} imported a second time")
        self.imported.append(which[0])

    def send_packet(self, label):
        try:
            got = packet_files(self.path("down") / "MYBBS.QWK")
        except Exception as e:            # noqa: BLE001  (no zip, a cut one: the fault shown)
            self.problems.append(f"{label}: the packet sent is no whole zip: {e}")
            return
        if got != self.packet:
            self.problems.append(f"{label}: the packet sent holds {sorted(got)}, not the node's packet")
        self.packets_sent += 1

    def drain(self, label):
        """Uploads until none is left, as the board's next events would."""
        for _ in range(10):
            done = self.finish(self.start("upload", env={"LOCK_WAIT": "30", "LOCK_STALE": "1"}), "upload",
                               label, allowed=(0, 4))
            if done.returncode == 4:
                # No packet, and no other run: up/ is as the last upload that ended with 0 left
                # it, so a board that imports late (its upload event started twice) still finds
                # those replies.
                up = self.path("up") / "MESSAGES.TXT"
                if self.last_up is not None and (not up.is_file() or up.read_bytes() != self.last_up):
                    self.problems.append(f"{label}: an upload without a packet (4) changed up/")
                return
        self.problems.append(f"{label}: uploads never ran out of packets")

    def check_end(self, label):
        """Every reply packet sent imported once; nothing of a run left behind."""
        missing = sorted(set(self.sent) - set(self.imported))
        if missing:
            self.problems.append(f"{label}: reply packets never imported: {missing}")
        leftovers = []
        for folder in ("recv", "rejected"):
            names = sorted(p.name for p in self.path(folder).iterdir()) if self.path(folder).is_dir() else []
            if names:
                leftovers.append(f"{folder}/ holds {names}")
        if self.board.work_left(NODE):
            leftovers.append(f"work/ holds {self.board.work_left(NODE)}")
        done = sorted(p.name for p in self.path("done").iterdir()) if self.path("done").is_dir() else []
        if len(done) != len(self.imported):
            leftovers.append(f"done/ holds {len(done)} packets for {len(self.imported)} imported")
        qwk = self.board.bbs / "qwk"
        stray = [p.name for p in qwk.iterdir() if p.name.startswith(f"node{NODE}.lock")]
        stray += [p.name for p in self.path("down").iterdir()
                  if p.name not in ("MESSAGES.TXT", "CONTROL.DAT", "DOOR.ID", "MYBBS.QWK")]
        if stray:
            leftovers.append(f"left: {stray}")
        for text in leftovers:
            self.problems.append(f"{label}: {text}")

    def remove(self):
        self.board.remove()


# The stand-in for a command: at its step, when HOLD_AT names that step, it says so (HOLD_DIR/at)
# and waits for HOLD_DIR/go, then runs the real command.
HOLD = r'''step=
case NAME in
    mv) eval "target=\${$#}"
        case $target in
            */up/MESSAGES.TXT) step=up ;;
            */done/*) step=done ;;
            */down/*) step=place ;;
            */work/claimed-*) step=claim ;;
        esac ;;
    unzip) case $1 in -Z) step=list ;; -p) step=unpack ;; esac ;;
    *) step=NAME ;;
esac
if [ -n "${HOLD_AT:-}" ] && [ "$step" = "$HOLD_AT" ]; then
    : >"$HOLD_DIR/at"
    while [ ! -e "$HOLD_DIR/go" ]; do sleep 0.005; done
fi
if [ -n "${HOLD_AFTER:-}" ] && [ "$step" = "$HOLD_AFTER" ]; then
    "REAL" "$@"
    status=$?
    : >"$HOLD_DIR/at"
    while [ ! -e "$HOLD_DIR/go" ]; do sleep 0.005; done
    exit "$status"
fi
exec "REAL" "$@"'''


# ---- a packet arriving while an upload runs --------------------------------------------------

def arrivals(brindlex, tavorn):
    results = []
    rounds = 0
    for step in STEPS["upload"]:
        for how in ("renamed", "written"):
            if step in BEFORE_CLAIM and how == "written":
                how = "whole"         # still being written before the claim: see the README
            node = Node(brindlex, tavorn)
            try:
                first, _ = node.send_reply()
                run = node.start("upload", hold=step)
                node.held()
                second, writing = node.send_reply(how)
                node.go()
                label = f"arrival {how} at {step}"
                node.finish(run, "upload", label)
                if writing:
                    out, rest = writing
                    out.write(rest)
                    out.close()
                want = [second] if step in BEFORE_CLAIM else [first]
                if node.imported != want:
                    node.problems.append(f"{label}: the run imported {node.imported}, expected {want}")
                if step in BEFORE_CLAIM:
                    node.sent.pop(first)          # replaced in recv/ by the protocol itself
                node.drain(label)
                node.check_end(label)
                rounds += 1
                results.append((f"a packet {how} into recv/ while the upload is at {step}", node.problems))
            finally:
                node.remove()
    figures.append(f"arrivals: {rounds} rounds")
    return results


# ---- a kill at each step ---------------------------------------------------------------------

# Where each kill point leaves the reply packet: (hold before or after, step, where).
UPLOAD_KILLS = [("at", "tavorn", "recv"), ("at", "claim", "recv"), ("after", "claim", "work"),
                ("at", "list", "work"), ("at", "unpack", "work"), ("at", "brindlex", "work"),
                ("at", "up", "work"), ("after", "up", "work"), ("at", "done", "work"), ("after", "done", "done")]
DOWNLOAD_KILLS = [("at", "tavorn", None), ("at", "brindlex", None), ("at", "zip", None),
                  ("at", "place", None), ("after", "place", "whole")]


def kill_points(brindlex, tavorn):
    """SIGKILL (the process group) at each step of each action: what is left is the README's
    table, and the next run of the action ends with 0, the reply packet imported once."""
    results = []
    for action, points in (("upload", UPLOAD_KILLS), ("download", DOWNLOAD_KILLS)):
        for when, step, where in points:
            node = Node(brindlex, tavorn)
            label = f"{action} killed {when} {step}"
            try:
                if action == "upload":
                    node.send_reply()
                else:
                    node.board.pack(node.path("down") / "MYBBS.QWK", [("OLD.NDX", "file", b"old")])
                run = node.start(action, env={"HOLD_AFTER" if when == "after" else "HOLD_AT": step})
                node.held()
                os.killpg(run.pid, signal.SIGKILL)
                node.finish(run, action, label, allowed=(-9,))
                problems = node.problems
                if action == "upload":
                    got = {f: names for f in ("recv", "work", "done")
                           if (names := [n for n in (sorted(p.name for p in node.path(f).iterdir())
                                                     if node.path(f).is_dir() else [])
                                         if n.upper().endswith(".REP")])}
                    if list(got) != [where] or len(got[where]) != 1:
                        problems.append(f"the reply packet is in {got}, expected in {where}/")
                    note = node.board.lock(NODE) / "DONE"
                    noted = step == "done"    # written just before the move to done/
                    if noted != note.exists():
                        problems.append(f"the lock's note DONE is {'missing' if noted else 'there'}")
                    node.finish(node.start("upload"), "upload", label + ", then an upload")
                    if node.imported != [1]:
                        problems.append(f"imported {node.imported}, expected the packet once")
                    node.drain(label)
                else:
                    packet = node.path("down") / "MYBBS.QWK"
                    if where is None and os.path.lexists(packet):
                        problems.append("a packet is left in down/")
                    if where == "whole" and packet_files(packet) != node.packet:
                        problems.append("the packet in down/ is not whole")
                    node.finish(node.start("download"), "download", label + ", then a download")
                    if node.packets_sent != 1:
                        problems.append("the next download sent no whole packet")
                node.check_end(label)
                results.append((f"killed {when} {step} of {action}: {where or 'no packet'} is left, "
                                "and the next run hands it over", problems))
            finally:
                node.remove()
    return results


# ---- two runs of one node at once ------------------------------------------------------------

def pairings(brindlex, tavorn, free_rounds):
    results = []
    held_rounds = 0
    outcomes = {}
    for first in ("download", "upload"):
        for second in ("download", "upload"):
            node = Node(brindlex, tavorn)
            label = f"{first}+{second}"
            try:
                for step in STEPS[first]:
                    node.reset_gate()
                    if "upload" in (first, second):
                        node.send_reply()
                    run = node.start(first, hold=step)
                    node.held()
                    before = node.board.snapshot(leave_out=[node.gate, node.board.root / "staging.rep"])
                    done = node.finish(node.start(second, env={"LOCK_WAIT": "0"}), second,
                                       f"{label} at {step}", allowed=(9,))
                    err = done.stderr.decode(errors="replace").strip()
                    m = BUSY.fullmatch(err)
                    if not m or m.group(1) != node_board_host() or int(m.group(2)) != run.pid:
                        node.problems.append(f"{label} at {step}: the second run said {err!r}")
                    after = node.board.snapshot(leave_out=[node.gate, node.board.root / "staging.rep"])
                    if before != after:
                        changed = sorted(str(p) for p in set(before) | set(after) if before.get(p) != after.get(p))
                        node.problems.append(f"{label} at {step}: the busy run changed {changed}")
                    node.go()
                    node.finish(run, first, f"{label} at {step}")
                    node.drain(f"{label} at {step}")
                    held_rounds += 1
                node.reset_gate()
                for k in range(free_rounds):
                    if "upload" in (first, second):
                        node.send_reply()
                    a = node.start(first, env={"LOCK_WAIT": "0"})
                    b = node.start(second, env={"LOCK_WAIT": "0"})
                    for process, action in ((a, first), (b, second)):
                        done = node.finish(process, action, f"{label} unheld round {k + 1}", allowed=(0, 4, 9))
                        key = f"{label}: {action} {done.returncode}"
                        outcomes[key] = outcomes.get(key, 0) + 1
                        said = done.stderr.decode(errors="replace").strip()
                        if done.returncode == 9 and not (BUSY.fullmatch(said) or BUSY_UNOWNED.fullmatch(said)):
                            node.problems.append(f"{label} unheld round {k + 1}: {done.stderr!r}")
                    node.drain(f"{label} unheld round {k + 1}")
                node.check_end(label)
                results.append((f"two runs of one node: {label}, held at each step of the {first} and "
                                f"{free_rounds} rounds unheld", node.problems))
            finally:
                node.remove()
    figures.append(f"pairings: {held_rounds} held rounds, {4 * free_rounds} unheld rounds, outcomes {outcomes}")
    return results


def node_board_host():
    name = re.sub(r"[^A-Za-z0-9.-]", "_", socket.gethostname())
    return re.sub(r"_+", "_", name).rstrip("_") or "localhost"


# ---- locks left behind -----------------------------------------------------------------------

def left_locks(brindlex, tavorn):
    """A lock in each state a run may find it: taken over, or waited for and then 9."""
    host = node_board_host()
    now = int(time.time())
    dead = os.fork()
    if dead == 0:
        os._exit(0)
    os.waitpid(dead, 0)               # a pid of this host that is surely gone
    cases = [
        ("a dead process of this host", f"{host} {dead} {now}\n", 0, True),
        ("another host's, older than LOCK_STALE", f"othermachine 4242 {now - 700}\n", 0, True),
        ("another host's, fresh", f"othermachine 4242 {now}\n", 0, False),
        ("this host's, alive (this test)", f"{host} {os.getpid()} {now}\n", 0, False),
        ("one without an owner, older than LOCK_STALE", None, 700, True),
        ("one without an owner, fresh", None, 0, False),
    ]
    results = []
    for name, owner, age, taken in cases:
        node = Node(brindlex, tavorn)
        try:
            lock = node.board.lock(NODE)
            lock.mkdir(parents=True)
            if owner:
                (lock / "OWNER").write_text(owner)
            if age:
                os.utime(lock, (now - age, now - age))
            k, _ = node.send_reply()
            started = time.monotonic()
            # A lock taken over is taken at once, long before its wait of 20 s would end, however
            # loaded the machine; one that is not ends after its wait of 1 s.
            done = node.finish(node.start("upload", env={"LOCK_WAIT": "20" if taken else "1"}), "upload", name,
                               allowed=(0,) if taken else (9,))
            took = time.monotonic() - started
            log = node.board.log_lines(NODE)
            if taken:
                words = owner.split() if owner else None
                want = (f"warning: took over a stale lock of {words[0]} pid {words[1]} from "
                        f"{time.strftime('%Y-%m-%d %H:%M:%S', time.localtime(int(words[2])))}" if words else
                        f"warning: took over a stale lock without an owner ({lock})")
                if not log or log[0][20:] != f"node {NODE} upload {want}":
                    node.problems.append(f"the log holds {log}, expected first {want!r}")
                if lock.exists():
                    node.problems.append("the lock is left")
                if name.startswith("a dead") and took > 10:
                    node.problems.append(f"the dead holder's lock was waited for ({took:.1f} s)")
            else:
                err = done.stderr.decode(errors="replace").strip()
                if owner and not BUSY.fullmatch(err):
                    node.problems.append(f"the message is {err!r}")
                if not owner and err != f"node 2 is busy: another run holds its lock {lock}":
                    node.problems.append(f"the message is {err!r}")
                if log or not (node.path("recv") / "MYBBS.REP").exists() or not lock.exists():
                    node.problems.append(f"the busy run touched the node: log {log}")
                node.sent.pop(k)
            results.append((f"a lock left behind: {name}: {'taken over' if taken else 'waited for, 9'}",
                            node.problems))
        finally:
            node.remove()
    return results


# ---- the kill loop ---------------------------------------------------------------------------

def kill_loop(brindlex, tavorn, rounds):
    node = Node(brindlex, tavorn)
    rng = random.Random(int(os.environ.get("KILL_SEED", "23")))
    # A run that waits for a live holder must not end with 9 on a loaded machine: the bound on the
    # wait is not what the loop is about.
    env = {"LOCK_WAIT": "30", "LOCK_STALE": "1"}
    kills = {"group": 0, "script alone": 0, "ended first": 0}
    took_over = 0
    try:
        # How long a run takes here, to spread the kills over it.
        t0 = time.monotonic()
        node.finish(node.start("download", env=env), "download", "timing")
        node.send_reply()
        node.finish(node.start("upload", env=env), "upload", "timing")
        span = (time.monotonic() - t0) / 2
        for k in range(rounds):
            action = rng.choice(("download", "upload"))
            if action == "upload":
                node.send_reply()
            process = node.start(action, env=env)
            time.sleep(rng.uniform(0, span))
            how = rng.choice(("group", "script alone"))
            if process.poll() is not None:
                kills["ended first"] += 1
            else:
                try:
                    if how == "group":
                        os.killpg(process.pid, signal.SIGKILL)
                    else:
                        os.kill(process.pid, signal.SIGKILL)
                    kills[how] += 1
                except ProcessLookupError:
                    kills["ended first"] += 1
            label = f"kill round {k + 1} ({action}, {how})"
            node.finish(process, action, label, allowed=(0, -9))
            packet = node.path("down") / "MYBBS.QWK"
            if action == "download" and os.path.lexists(packet):
                try:
                    if packet_files(packet) != node.packet:
                        node.problems.append(f"{label}: down/ holds a packet of other files")
                except Exception as e:    # noqa: BLE001
                    node.problems.append(f"{label}: down/ holds a partial packet ({e})")
            # The board's next events: a download, then the uploads that are due.
            node.finish(node.start("download", env=env), "download", label)
            node.drain(label)
        # The children of scripts killed alone are gone by now; one more pair of runs clears
        # whatever they wrote after their script's end.
        time.sleep(0.5)
        node.finish(node.start("download", env=env), "download", "the last round")
        node.drain("the last round")
        node.check_end("the kill loop")
        took_over = sum("took over a stale lock" in line for line in node.board.log_lines(NODE))
        if took_over == 0:
            node.problems.append("no stale lock was ever taken over")
        figures.append(f"kill loop: {rounds} rounds, kills {kills}, stale locks taken over {took_over}, "
                       f"reply packets imported {len(node.imported)} of {len(node.sent)}, packets sent "
                       f"{node.packets_sent}, statuses {node.statuses}")
        return [(f"the kill loop: {rounds} rounds of runs killed at random moments", node.problems)]
    finally:
        node.remove()


def main():
    brindlex, tavorn, status = node_board.programs(sys.argv)
    if status is not None:
        return status
    results = node_board.Cases()
    for name, problems in arrivals(brindlex, tavorn):
        results.check(name, problems)
    for name, problems in kill_points(brindlex, tavorn):
        results.check(name, problems)
    for name, problems in pairings(brindlex, tavorn, int(os.environ.get("PAIR_ROUNDS", "10"))):
        results.check(name, problems)
    for name, problems in left_locks(brindlex, tavorn):
        results.check(name, problems)
    for name, problems in kill_loop(brindlex, tavorn, int(os.environ.get("KILL_ROUNDS", "120"))):
        results.check(name, problems)
    for line in figures:
        print("figures: " + line)
    return results.finish()


if __name__ == "__main__":
    sys.exit(main())
