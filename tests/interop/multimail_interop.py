#!/usr/bin/env python3
"""Round trip through MultiMail, a QWK offline reader written elsewhere.

1. Brindlex builds a packet from MESSAGES.TXT; CONTROL.DAT (written by the BBS
   side, not by Brindlex) is added and the packet is zipped.
2. MultiMail, driven through tmux, opens the packet twice: once with the .NDX
   files, once without them so that it scans MESSAGES.DAT. Every message must
   show in its conference with the right header and body, nothing more.
   MultiMail's scan does not list a message of block count 1, while the
   indexes do: that difference proves the indexes were used.
3. MultiMail writes replies (its editor is reply_editor.py), the reply packet
   is unzipped and Brindlex extracts it; MESSAGES.TXT is checked record for
   record.

Usage: multimail_interop.py BRINDLEX [--keep]
Exit status: 0 passed, 1 failed, 77 skipped (tools missing and CI unset).
"""
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
COLS, ROWS = 240, 50
STEP_TIMEOUT = 15.0  # seconds for any single wait on the screen
MM_LIFETIME = 120  # seconds after which any MultiMail run is ended
SKIP = 77
TOOLS = ["mm", "tmux", "zip", "unzip"]
TEAR_LINE = "--- MultiMail/Linux v0.52"
BBSID = "BRINDLE"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# --------------------------------------------------------------------------
# The fixture: MESSAGES.TXT and CONTROL.DAT as the BBS side writes them.
# --------------------------------------------------------------------------

def read_exchange_file(path):
    """Records of MESSAGES.TXT, one field per line (as the fixture is written)."""
    with open(path, "rb") as f:
        data = f.read()
    check(data.endswith(b"\r\n") or not data, "%s does not end with CR LF" % path)
    lines = [l.decode("ascii") for l in data.split(b"\r\n")[:-1]] if data else []
    records, i = [], 0
    while i < len(lines):
        head = lines[i:i + 8]
        check(len(head) == 8, "%s: record %d cut short" % (path, len(records) + 1))
        count = int(head[7]) if head[7].strip() else 0
        body = lines[i + 8:i + 8 + count]
        check(len(body) == count, "%s: record %d lacks text lines" % (path, len(records) + 1))
        records.append({
            "conference": head[0], "number": head[1], "to": head[2], "from": head[3],
            "subject": head[4], "datetime": head[5], "reference": head[6],
            "count": head[7], "lines": body,
        })
        i += 8 + count
    return records


def read_control_dat(path):
    with open(path, "rb") as f:
        lines = f.read().decode("ascii").split("\r\n")
    user = lines[6].strip()
    count = int(lines[10]) + 1
    areas = [(int(lines[11 + 2 * k]), lines[12 + 2 * k]) for k in range(count)]
    return user, areas


def stored(text, width=25):
    """What a QWK header field of the given width shows once blank-trimmed."""
    return text[:width].rstrip(" ")


def time_24(datetime_line):
    """The 5-byte QWK time field for a 12-hour MESSAGES.TXT date/time line."""
    field = (datetime_line[9:14] + "     ")[:5]
    suffix = datetime_line[9:][-2:]
    hour = int(field[:2])
    if suffix == "pm" and hour != 12:
        return ("%2d" % (hour + 12))[-2:] + field[2:]
    if suffix == "am" and hour == 12:
        return " 0" + field[2:]
    return field


def time_12(field):
    """The time part of an extracted date/time line for a stored QWK time field."""
    hour = int(field[:2])
    suffix = "pm" if hour > 11 else "am"
    hour %= 12
    if hour == 0:
        hour = 12
    return "%2d%s %s" % (hour, field[2:], suffix)


def displayed_body(lines):
    """Body lines as MultiMail's letter window lists them.

    MultiMail drops blanks and line breaks at the very end of a message and
    blanks at the end of each line; a message without text shows one empty line.
    """
    text = "\n".join(lines).rstrip(" \n")
    return [l.rstrip(" ") for l in text.split("\n")]


# --------------------------------------------------------------------------
# Running programs
# --------------------------------------------------------------------------

def run(argv, cwd=None, timeout=60):
    try:
        done = subprocess.run(argv, cwd=cwd, timeout=timeout,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    except subprocess.TimeoutExpired:
        raise Failure("%s did not finish within %ds" % (argv[0], timeout))
    return done.returncode, done.stdout.decode("latin-1")


def brindlex(exe, mode, folder):
    status, output = run([exe, mode, folder], timeout=30)
    check(status == 0, "Brindlex %s %s ended with status %d" % (mode, folder, status))
    check(output == "", "Brindlex printed %r" % output)


class Tmux:
    """One detached tmux session on a private server socket, killed by name."""

    def __init__(self, folder):
        self.session = "brindlex-mm-%d-%s" % (os.getpid(), uuid.uuid4().hex[:8])
        # The server's socket lives in the scratch folder and goes with it.
        self.socket = os.path.join(folder, "tmux-" + self.session[-8:])
        self.started = False

    def tmux(self, *args, check_status=True):
        argv = ["tmux", "-S", self.socket, "-f", "/dev/null"] + list(args)
        status, output = run(argv, timeout=10)
        self.last_status = status
        if check_status and status != 0:
            raise Failure("tmux %s failed: %s" % (args[0], output.strip()))
        return output

    def start(self, command, env):
        assignments = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in sorted(env.items()))
        self.tmux("new-session", "-d", "-s", self.session, "-x", str(COLS), "-y", str(ROWS),
                  "env -u MMAIL %s %s" % (assignments, command))
        self.started = True

    def kill(self):
        if self.started:
            self.tmux("kill-session", "-t", self.session, check_status=False)
            self.started = False

    def alive(self):
        self.tmux("has-session", "-t", self.session, check_status=False)
        return self.last_status == 0

    def screen(self, attributes=False):
        args = ["capture-pane", "-p", "-t", self.session]
        if attributes:
            args.insert(1, "-e")
        return self.tmux(*args).split("\n")

    def keys(self, *keys, literal=False):
        args = ["send-keys", "-t", self.session] + (["-l"] if literal else []) + list(keys)
        self.tmux(*args)

    def wait(self, predicate, what, timeout=STEP_TIMEOUT):
        deadline = time.monotonic() + timeout
        screen = []
        while time.monotonic() < deadline:
            if not self.alive():
                raise Failure("MultiMail ended while waiting for %s" % what)
            screen = self.screen()
            found = predicate(screen)
            if found:
                return found
            time.sleep(0.05)
        raise Failure("timed out waiting for %s; screen:\n%s" % (what, "\n".join(screen).rstrip()))

    def wait_text(self, pattern, what=None, timeout=STEP_TIMEOUT):
        regex = re.compile(pattern)

        def search(screen):
            for line in screen:
                m = regex.search(line)
                if m:
                    return m
            return None
        return self.wait(search, what or pattern, timeout)

    def wait_gone(self, timeout=STEP_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.alive():
                self.started = False
                return
            time.sleep(0.05)
        raise Failure("MultiMail did not end; screen:\n%s" % "\n".join(self.screen()).rstrip())


# --------------------------------------------------------------------------
# MultiMail
# --------------------------------------------------------------------------

RC_SETTINGS = [
    ("UserName", ""), ("InetAddr", ""), ("QuoteHead", "-=> %f wrote to %t <=-"),
    ("InetQuote", "On %d, %f wrote:"), ("mmHomeDir", "{mmail}"), ("TempDir", "{mmail}"),
    ("signature", ""), ("editor", "{editor}"), ("PacketDir", "{mmail}/down"),
    ("ReplyDir", "{mmail}/up"), ("SaveDir", "{mmail}/save"),
    ("AddressBook", "{mmail}/addressbook"), ("TaglineFile", "{mmail}/taglines"),
    ("ColorFile", "{mmail}/colors"), ("UseColors", "No"), ("Transparency", "No"),
    ("BackFill", "No"), ("arjUncompressCommand", "arj e"),
    ("zipUncompressCommand", "unzip -joLq"), ("lhaUncompressCommand", "lha efi"),
    ("rarUncompressCommand", "rar e -cl -o+ -inul"), ("tarUncompressCommand", "tar zxf"),
    ("unknownUncompressCommand", "xxuncompress"), ("arjCompressCommand", "arj a -e"),
    ("zipCompressCommand", "zip -jkq"), ("lhaCompressCommand", "lha af"),
    ("rarCompressCommand", "rar u -ep -inul"), ("tarCompressCommand", "tar zcf"),
    ("unknownCompressCommand", "xxcompress"), ("PacketSort", "Name"), ("AreaMode", "All"),
    ("LetterSort", "Number"), ("LetterMode", "All"), ("ClockMode", "Off"),
    ("Charset", "Latin-1"), ("UseTaglines", "No"), ("AutoSaveReplies", "Yes"),
    ("StripSoftCR", "No"), ("BeepOnPers", "No"), ("UseLynxNav", "Yes"),
    ("ReOnReplies", "Yes"), ("QuoteWrapCols", "78"), ("MaxLines", "0"),
    ("outCharset", "iso-8859-1"), ("UseQPMailHead", "Yes"), ("UseQPNewsHead", "Yes"),
    ("UseQPMail", "Yes"), ("UseQPNews", "No"), ("ExpertMode", "Yes"), ("IgnoreNDX", "No"),
    ("Mouse", "No"),
]


def make_home(path):
    """A HOME with a complete .mmailrc, so MultiMail asks nothing at start."""
    mmail = os.path.join(path, "mmail")
    os.makedirs(mmail)
    values = {"mmail": mmail, "editor": "%s %s" % (sys.executable, os.path.join(HERE, "reply_editor.py"))}
    with open(os.path.join(path, ".mmailrc"), "w") as rc:
        rc.write("Version: 0.52\n")
        for key, value in RC_SETTINGS:
            rc.write("%s: %s\n" % (key, value.format(**values)))
    return mmail


class MultiMail:
    """One MultiMail run on one packet inside a tmux session."""

    def __init__(self, home, packet, extra_env=None):
        self.tmux = Tmux(os.path.dirname(home))
        env = {"HOME": home, "TERM": "screen", "LC_ALL": "C", "PATH": os.environ.get("PATH", "")}
        env.update(extra_env or {})
        self.status_file = os.path.join(home, "mm.status")
        # timeout ends MultiMail, and with it the session, even if this script is killed.
        command = "timeout --foreground %d mm %s; echo $? > %s" % (
            MM_LIFETIME, shlex.quote(packet), shlex.quote(self.status_file))
        self.tmux.start(command, env)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.tmux.kill()
        return False

    def area_list(self):
        """Rows of the area list: (row index, area number text, description, total)."""
        t = self.tmux
        title = re.compile(r"\| (\w+) Areas")
        prompt = "Existing replies found:"

        def ready(screen):
            for line in screen:
                if prompt in line:
                    return prompt
                m = title.search(line)
                if m:
                    return m.group(1)
            return None
        for _ in range(4):
            state = t.wait(ready, "the area list")
            if state == "All":
                break
            # Keep the replies of earlier runs; list all areas, not only the active ones.
            t.keys("s" if state == prompt else "L")
            t.wait(lambda screen: ready(screen) != state, "the screen to change")
        check(state == "All", "MultiMail shows no list of all areas")
        row = re.compile(r"^x x(.)\s*(\S+)  (.*?)\s+(\S+)\s+(\S+)\s+x x\s*$")

        def rows(screen):
            found, seen_header = [], False
            for line in screen:
                if "Area#" in line and "Description" in line:
                    seen_header = True
                    continue
                if not seen_header:
                    continue
                m = row.match(line)
                if not m:
                    break
                found.append((len(found), m.group(2), m.group(3).strip(), m.group(4)))
            return found or None
        return t.wait(rows, "the rows of the area list")

    def open_area(self, index, description):
        t = self.tmux
        t.keys("Home")
        for _ in range(index):
            t.keys("Down")
        t.keys("Enter")
        t.wait_text(r"\| All in %s, by number" % re.escape(description), "letter list of %s" % description)

    def letter_list(self):
        screen = self.tmux.screen()
        numbers = []
        for line in screen[4:]:
            m = re.match(r"^x x.\s*(\d+)  ", line)
            if not m:
                break
            numbers.append(m.group(1))
        return numbers

    def read_letter(self, position, total):
        """Header and body of the letter shown, waiting for 'position of total'."""
        t = self.tmux
        t.wait_text(r"Msg#: \d+ \(%d of %d\)" % (position, total), "letter %d of %d" % (position, total))
        screen = t.screen()
        raw = t.screen(attributes=True)
        header = [l.ljust(COLS) for l in screen[1:5]]
        split = COLS - 33

        def field(line, label):
            text = line[:split]
            check(text.startswith(label), "letter window line %r lacks %r" % (line.rstrip(), label))
            return text[len(label):].strip(" ")
        msg = re.match(r"(\d+) \(", field(header[0], "  Msg#: "))
        lines_shown = re.match(r"Line:\s+(\d+)/(\d+)\s+(\d+)%", header[1][split:].strip())
        check(lines_shown, "no line counter in %r" % header[1].rstrip())
        check(lines_shown.group(1) == "1" and lines_shown.group(3) == "100",
              "letter %d of %d does not fit on one page" % (position, total))
        count = int(lines_shown.group(2))
        stat = [l for l in raw[1:5] if "Stat:" in l]
        letter = {
            "number": msg.group(1),
            "date": header[0][split:].strip()[len("Date: "):],
            "from": field(header[1], "  From: "),
            "to": field(header[2], "    To: "),
            "subject": field(header[3], "  Subj: "),
            "private": bool(stat) and "Stat: \x1b[7mPvt" in stat[0],
            "body": [l.rstrip(" ") for l in screen[6:6 + count]],
        }
        check(6 + count < ROWS, "letter body taller than the window")
        return letter

    def quit(self):
        t = self.tmux
        t.keys("C-x")
        t.wait_gone()
        with open(self.status_file) as f:
            status = f.read().strip()
        check(status == "0", "MultiMail ended with status %s" % status)


def expected_letters(records, with_indexes):
    """conference -> list of letters MultiMail must show, in packet order."""
    areas = {}
    for r in records:
        if not with_indexes and int(r["count"] or 0) == 0:
            # A scan of MESSAGES.DAT skips a header whose block count is 1.
            continue
        areas.setdefault(int(r["conference"]), []).append({
            "number": r["number"].strip(),
            "date": r["datetime"][:8] + " " + time_24(r["datetime"]),
            "from": stored(r["from"]),
            "to": stored(r["to"]),
            "subject": stored(r["subject"]),
            "private": int(r["conference"]) == 0,
            "body": displayed_body(r["lines"]),
        })
    return areas


def check_reading(home, packet, records, control_areas, with_indexes):
    mode = "with the .NDX files" if with_indexes else "scanning MESSAGES.DAT"
    expected = expected_letters(records, with_indexes)
    with MultiMail(home, packet) as mm:
        rows = mm.area_list()
        by_number = {}
        for index, number, description, total in rows:
            if re.fullmatch(r"-?\d+", number):
                by_number[int(number)] = (index, description, total)
        check(sorted(by_number) == sorted(n for n, _ in control_areas),
              "%s: areas %s listed, CONTROL.DAT has %s" % (mode, sorted(by_number),
                                                          sorted(n for n, _ in control_areas)))
        for number, name in control_areas:
            index, description, total = by_number[number]
            letters = expected.get(number, [])
            check(description == name, "%s: area %d is called %r" % (mode, number, description))
            shown = 0 if total == "." else int(total)
            check(shown == len(letters), "%s: area %d lists %d messages, expected %d"
                  % (mode, number, shown, len(letters)))
            if not letters:
                continue
            mm.open_area(index, description)
            numbers = mm.letter_list()
            check(numbers == [l["number"] for l in letters],
                  "%s: area %d lists messages %s, expected %s"
                  % (mode, number, numbers, [l["number"] for l in letters]))
            mm.tmux.keys("Home")
            mm.tmux.keys("Enter")
            for position, want in enumerate(letters, 1):
                if position > 1:
                    mm.tmux.keys("+")
                got = mm.read_letter(position, len(letters))
                for key in want:
                    check(got[key] == want[key], "%s: area %d, message %s: %s is %r, expected %r"
                          % (mode, number, want["number"], key, got[key], want[key]))
            mm.tmux.keys("Left")
            mm.tmux.wait_text(r"\| All in %s, by number" % re.escape(description))
            mm.tmux.keys("Left")
            mm.tmux.wait_text(r"\| All Areas")
        mm.quit()


# --------------------------------------------------------------------------
# Replies
# --------------------------------------------------------------------------

def mm_wrapped(line):
    """How MultiMail cuts a reply line into the reply packet: at a blank after column 80."""
    out, current, count, lastsp, i = [], "", 0, 0, 0
    while i < len(line):
        c = line[i]
        count += 1
        if count > 80 and lastsp:
            keep = lastsp - 1
            i -= count - lastsp
            out.append(current[:keep])
            current, count, lastsp = "", 0, 0
            i += 1
            continue
        current += c
        if c == " ":
            lastsp = count
        i += 1
    out.append(current)
    return out


def timezone_for(hour, minute):
    """A TZ value under which the local clock now reads about hour:minute."""
    now = time.gmtime()
    utc = now.tm_hour * 60 + now.tm_min
    offset = (utc - (hour * 60 + minute)) % 1440
    if offset >= 720:
        offset -= 1440
    sign = "+" if offset >= 0 else "-"
    return "BRX%s%02d:%02d" % (sign, abs(offset) // 60, abs(offset) % 60)


# Each reply is written in a MultiMail run of its own, under a time zone chosen
# so that its header time is known: 12 am, 12 pm, an am and a pm hour.
REPLIES = [
    {
        "hour": 0, "minute": 30, "conference": 0, "reply_to": "107", "private": True,
        "to": None, "subject": None,
        "text": ["Thanks for the note.", "",
                 "This reply line is longer than eighty characters, so MultiMail cuts it at a blank for the packet.",
                 "x" * 80, "y" * 100],
    },
    {
        "hour": 12, "minute": 5, "conference": 300, "reply_to": None, "private": False,
        "to": "Everybody In Three Hundr", "subject": "A subject of 25 bytes.ok",
        "text": ["A new message, not a reply: its reference stays empty.",
                 "   indented, with commas, \"quotes\" and a trailing blank "],
    },
    {
        "hour": 13, "minute": 45, "conference": 7, "reply_to": "108", "private": False,
        "to": None, "subject": "Lines, counted",
        "text": ["One.", "Two.", "Three."],
    },
    {
        "hour": 9, "minute": 15, "conference": 1000, "reply_to": "109", "private": False,
        "to": None, "subject": None,
        "text": ["Reply in a conference above 255."],
    },
]


def stamp(path):
    try:
        st = os.stat(path)
        return (st.st_mtime_ns, st.st_size)
    except FileNotFoundError:
        return None


def write_replies(home, packet, records, control_areas, user, scratch, replies=None):
    """Writes each of `replies` (by default REPLIES) in MultiMail; the records that
    MESSAGES.TXT must then hold."""
    rep = os.path.join(home, "mmail", "up", BBSID.lower() + ".rep")
    positions = {}
    for r in records:
        positions.setdefault(int(r["conference"]), []).append(r["number"].strip())
    expected = []
    for k, reply in enumerate(replies or REPLIES):
        text_file = os.path.join(scratch, "reply%d.txt" % k)
        with open(text_file, "w") as f:
            f.write("\n".join(reply["text"]) + "\n")
        env = {"TZ": timezone_for(reply["hour"], reply["minute"]), "BRINDLEX_REPLY_TEXT": text_file}
        before = stamp(rep)
        with MultiMail(home, packet, env) as mm:
            rows = mm.area_list()
            conf = reply["conference"]
            name = dict(control_areas)[conf]
            index = [r[0] for r in rows if r[1] == str(conf)][0]
            mm.open_area(index, name)
            t = mm.tmux
            if reply["reply_to"]:
                original = [r for r in records if r["number"].strip() == reply["reply_to"]][0]
                position = positions[conf].index(reply["reply_to"]) + 1
                t.keys("Home")
                for _ in range(position - 1):
                    t.keys("Down")
                t.keys("Enter")
                t.wait_text(r"Msg#: %s \(%d of" % (reply["reply_to"], position))
                t.keys("R")
                to = stored(original["from"])
                subject = stored(original["subject"])
                subject = "Re: " + subject if len(subject) + 4 <= 25 else subject
                reference = reply["reply_to"]
            else:
                t.keys("Home")
                t.keys("Enter")
                t.wait_text(r"Msg#: \d+ \(1 of")
                t.keys("E")
                to, subject, reference = "All", "", ""
            t.wait_text(r"Reply goes to area:")
            t.keys("Enter")
            t.wait_text(r"x Subj: ")
            if reply["to"]:
                t.keys("Up")
                t.keys(reply["to"], literal=True)
                to = reply["to"]
                t.keys("Down")
            if reply["subject"]:
                t.keys(reply["subject"], literal=True)
                subject = reply["subject"]
            t.wait_text(r"x Subj: %s" % re.escape(subject))
            t.keys("Enter")
            t.wait_text(r"Make letter private\?")
            t.keys("y" if reply["private"] else "n")
            # Replies are saved as soon as they are written (AutoSaveReplies).
            deadline = time.monotonic() + STEP_TIMEOUT
            while stamp(rep) == before:
                check(time.monotonic() < deadline, "MultiMail did not save reply %d" % (k + 1))
                time.sleep(0.05)
            mm.quit()
        lines = []
        for line in reply["text"]:
            lines += mm_wrapped(line)
        # Blanks at the end of the text go, as MultiMail trims its reply files.
        lines += [" ", TEAR_LINE]
        expected.append({
            "conference": str(reply["conference"]), "number": " 0 ", "to": to, "from": user,
            "subject": subject, "reference": reference, "lines": lines,
            "hour": reply["hour"], "minute": reply["minute"], "private": reply["private"],
        })
    return expected


def qwk_headers(path):
    with open(path, "rb") as f:
        data = f.read()
    headers, offset = [], 128
    while offset + 128 <= len(data):
        h = data[offset:offset + 128]
        blocks = int(h[116:122].decode("ascii").strip())
        headers.append({"status": h[0:1], "number": h[1:8], "date": h[8:16].decode("ascii"),
                        "time": h[16:21].decode("ascii")})
        offset += 128 * blocks
    return headers


def check_extraction(exe, rep, expected, scratch):
    unpacked = os.path.join(scratch, "unpacked")
    os.makedirs(unpacked)
    status, output = run(["unzip", "-q", rep, "-d", unpacked])
    check(status == 0, "unzip of %s failed: %s" % (rep, output))
    names = os.listdir(unpacked)
    check(names == [BBSID + ".MSG"], "reply packet holds %s" % names)
    folder = os.path.join(scratch, "Extract")
    os.makedirs(folder)
    shutil.move(os.path.join(unpacked, BBSID + ".MSG"), os.path.join(folder, "MESSAGES.DAT"))
    brindlex(exe, "X", folder)
    check_records(folder, expected)


def check_records(folder, expected):
    """The reply file (folder/MESSAGES.DAT) holds the replies written, and the MESSAGES.TXT
    extracted from it holds each as it was sent."""
    headers = qwk_headers(os.path.join(folder, "MESSAGES.DAT"))
    check(len(headers) == len(expected), "reply packet holds %d messages, expected %d"
          % (len(headers), len(expected)))
    got = read_exchange_file(os.path.join(folder, "MESSAGES.TXT"))
    check(len(got) == len(expected), "MESSAGES.TXT holds %d records, expected %d" % (len(got), len(expected)))
    for k, (g, want, h) in enumerate(zip(got, expected, headers), 1):
        check(h["number"].decode("ascii").strip() == want["conference"],
              "reply %d: MultiMail put %r in the message-number field" % (k, h["number"]))
        check(h["status"] == (b"*" if want["private"] else b" "),
              "reply %d: status %r" % (k, h["status"]))
        check(int(h["time"][:2]) == want["hour"] and abs(int(h["time"][3:]) - want["minute"]) <= 2,
              "reply %d: MultiMail stamped %s, expected about %02d:%02d"
              % (k, h["time"], want["hour"], want["minute"]))
        line6 = h["date"] + " " + time_12(h["time"])
        for key, value in [("conference", want["conference"]), ("number", want["number"]),
                           ("to", want["to"]), ("from", want["from"]), ("subject", want["subject"]),
                           ("datetime", line6), ("reference", want["reference"]),
                           ("count", str(len(want["lines"]))), ("lines", want["lines"])]:
            check(g[key] == value, "MESSAGES.TXT record %d: %s is %r, expected %r" % (k, key, g[key], value))


# --------------------------------------------------------------------------

def main(argv):
    if len(argv) < 2:
        print("usage: multimail_interop.py BRINDLEX [--keep]")
        return 1
    exe = os.path.abspath(argv[1])
    keep = "--keep" in argv[2:]
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if missing:
        print("missing: %s (install multimail tmux zip unzip)" % " ".join(missing))
        return 1 if os.environ.get("CI") else SKIP

    def stop(signum, _frame):
        raise Failure("stopped by signal %d" % signum)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    scratch = tempfile.mkdtemp(prefix="brindlex-interop-")
    started = time.monotonic()
    try:
        records = read_exchange_file(os.path.join(HERE, "MESSAGES.TXT"))
        user, control_areas = read_control_dat(os.path.join(HERE, "CONTROL.DAT"))

        build = os.path.join(scratch, "Packet")
        os.makedirs(build)
        shutil.copy(os.path.join(HERE, "MESSAGES.TXT"), build)
        brindlex(exe, "D", build)
        shutil.copy(os.path.join(HERE, "CONTROL.DAT"), build)
        ndx = sorted(n for n in os.listdir(build) if n.endswith(".NDX"))
        want_ndx = sorted("%03d.NDX" % c for c in {int(r["conference"]) for r in records})
        check(ndx == want_ndx, "index files %s, expected %s" % (ndx, want_ndx))

        with_ndx = os.path.join(scratch, BBSID + ".QWK")
        without_ndx = os.path.join(scratch, "SCAN.QWK")
        # The second packet lacks the indexes, so MultiMail has to scan MESSAGES.DAT.
        for packet, names in [(with_ndx, ["CONTROL.DAT", "MESSAGES.DAT"] + ndx),
                              (without_ndx, ["CONTROL.DAT", "MESSAGES.DAT"])]:
            status, output = run(["zip", "-q", "-j", packet] + [os.path.join(build, n) for n in names])
            check(status == 0, "zip failed: %s" % output)

        for with_indexes, packet in [(True, with_ndx), (False, without_ndx)]:
            home = os.path.join(scratch, "home-read-%s" % ("ndx" if with_indexes else "scan"))
            make_home(home)
            check_reading(home, packet, records, control_areas, with_indexes)
            print("ok: MultiMail shows the packet %s" % ("with its indexes" if with_indexes
                                                         else "by scanning MESSAGES.DAT"))

        home = os.path.join(scratch, "home-reply")
        make_home(home)
        expected = write_replies(home, with_ndx, records, control_areas, user, scratch)
        rep = os.path.join(home, "mmail", "up", BBSID.lower() + ".rep")
        check(os.path.exists(rep), "MultiMail wrote no %s" % os.path.basename(rep))
        check_extraction(exe, rep, expected, scratch)
        print("ok: MultiMail's replies come back through Brindlex")
        print("passed in %.1fs" % (time.monotonic() - started))
        return 0
    except Failure as failure:
        print("FAILED: %s" % failure)
        print("scratch folder kept: %s" % scratch)
        keep = True
        return 1
    finally:
        if not keep:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
