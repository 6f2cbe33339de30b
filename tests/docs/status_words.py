"""Holds every status table that a sysop reads to the one list it copies: Brindlex's tables (and
the words the board scripts print for its statuses) to converter/statuses.txt, the board scripts'
own status tables to examples/script_statuses.txt. Each table must give the same numbers in the
same order, and for each number the same words. failure.h's enumeration must hold the same
numbers under the enumerators the list names, and each script's code must end with the statuses
of its list and no other.

    status_words.py SOURCE_DIR

A copy is a row of COPIES: the file, how its table is read (a reader giving {number: text}, the
text as plain words, its markup taken off), what each status must say there (a rendering of the
list's fields) and, where a copy leaves some out, which statuses it lists. Words are compared one
by one, blanks and line breaks aside. A field added to Status may be given in the list.
"""

import re
import sys
from dataclasses import dataclass, field, fields
from pathlib import Path


@dataclass
class Status:
    number: int
    enumerator: str
    name: str = ""
    cause: str = ""
    manual: str = ""
    script: str = ""  # the scripts' words for it, where they are not the name alone


@dataclass
class ScriptStatus:
    number: int
    says: str = ""
    posix: str = ""
    windows: str = ""
    page: str = ""


def read_statuses(path, kind=Status):
    """The statuses of the list, in its order: blocks headed by the number (and, for Brindlex's,
    the enumerator)."""
    statuses = []
    texts = [f.name for f in fields(kind) if f.type is str and f.name != "enumerator"]
    head_pattern = r"(\d+) (status\w+)" if kind is Status else r"(\d+)"
    key = None
    for line in path.read_text(encoding="utf-8").splitlines():
        if not line.strip() or line.startswith("#"):
            key = None
            continue
        head = re.fullmatch(head_pattern, line)
        if head:
            statuses.append(kind(int(head[1]), *head.groups()[1:]))
            key = None
            continue
        if line[0] == " " and key:
            setattr(statuses[-1], key, getattr(statuses[-1], key) + " " + line.strip())
            continue
        key, _, value = line.partition(":")
        if not statuses or key not in texts:
            raise ValueError(f"{path}: not a line of the list: {line!r}")
        setattr(statuses[-1], key, value.strip())
    return statuses


def section(text, start, end):
    """The lines after the line `start` up to the first line matching `end` (a pattern)."""
    lines = text.splitlines()
    at = lines.index(start) + 1
    rest = lines[at:]
    for i, line in enumerate(rest):
        if re.match(end, line):
            return rest[:i]
    return rest


# ---- the readers of the tables ------------------------------------------------------------------

def markdown_rows(text, heading):
    """A Markdown table under `heading`: | number | name | cause | rows, code spans and escapes
    taken off, as "name: cause" (the cause alone where the name cell is empty)."""
    rows = {}
    for line in section(text, heading, r"#"):
        cells = [c.strip() for c in re.split(r"(?<!\\)\|", line)[1:-1]]
        if len(cells) != 3 or not cells[0].isdigit():
            continue
        name, cause = (c.replace("`", "").replace("\\|", "|") for c in cells[1:])
        rows[int(cells[0])] = f"{name}: {cause}" if name else cause
    return rows


def indented_list(text, first_line):
    """A plain-text list after the line `first_line` and a blank line: each entry a number at the
    start of its line, its text behind it and on the lines below indented further, up to the next
    blank line."""
    rows = {}
    number = None
    lines = text.splitlines()
    at = lines.index(first_line) + 1
    if lines[at]:
        raise ValueError(f"no blank line after {first_line!r}")
    for line in section("\n".join(lines[at:]), "", r"^$"):
        entry = re.fullmatch(r" {1,4}(\d+)  (\S.*)", line)
        if entry:
            number = int(entry[1])
            rows[number] = entry[2]
        elif number is not None and re.match(r" {5,}\S", line):
            rows[number] += " " + line.strip()
        else:
            raise ValueError(f"not a line of the status list: {line!r}")
    return rows


ROFF_ESCAPES = {r"\-": "-", r"\e": "\\", r"\(en": "\u2013", r"\(dq": '"', r"\&": "", r"\(aq": "'"}


def roff_text(lines):
    """The words of roff lines: font macros give their arguments (.BR, .RB, .IR, .RI alternate
    fonts without a blank between the arguments), escapes give their characters."""
    words = []
    for line in lines:
        macro = re.match(r"\.(B|I|BR|RB|IR|RI|BI|IB)\s+(.*)", line)
        if macro:
            args = [a.strip('"') for a in re.findall(r'"[^"]*"|\S+', macro[2])]
            line = " ".join(args) if len(macro[1]) == 1 else "".join(args)
        elif line.startswith("."):
            raise ValueError(f"a request the reader does not know in a status entry: {line!r}")
        for escape, char in ROFF_ESCAPES.items():
            line = line.replace(escape, char)
        words.append(line)
    return " ".join(words)


def man_tagged_paragraphs(text, heading):
    """The .TP entries of a manual page's section: the tag a .B number, the text below it."""
    rows = {}
    number = None
    lines = section(text, heading, r"\.SH ")
    for i, line in enumerate(lines):
        if line.startswith(".TP"):
            tag = re.fullmatch(r"\.B (\d+)", lines[i + 1])
            if not tag:
                raise ValueError(f"a .TP entry whose tag is not a status: {lines[i + 1]!r}")
            number = int(tag[1])
            rows[number] = []
        elif number is not None and not re.fullmatch(r"\.B \d+", line):
            rows[number].append(line)
    return {n: roff_text(body) for n, body in rows.items()}


def shell_case(text, function):
    """The `N) echo "words" ;;` lines of a shell function's case; patterns of several numbers (a
    program that could not be started) and the default are not statuses of the list."""
    rows = {}
    body = section(text, f"{function}() {{", r"}")
    for line in body:
        arm = re.fullmatch(r"\s+(\d+)\) echo \"(.*)\" ;;", line)
        if arm:
            rows[int(arm[1])] = arm[2]
        elif re.match(r"\s+\d+\)", line):
            raise ValueError(f"not a line of the word table: {line!r}")
    return rows


def batch_words(text, label, skip=(9009,)):
    """The `IF "%~1"=="N" SET "WORDS=words"` lines below a batch label; `skip` are not statuses of
    the list (9009: the program could not be started)."""
    rows = {}
    for line in section(text, f":{label}", r"(EXIT /B|GOTO :EOF)"):
        arm = re.fullmatch(r'IF "%~1"=="(\d+)" SET "WORDS=(.*)"', line)
        if arm and int(arm[1]) not in skip:
            rows[int(arm[1])] = arm[2]
    return rows


def comment_list(text, heading, prefix):
    """A list in comment lines (each starting with `prefix`) after the line `heading`: each entry
    `prefix   N  words`, its further lines indented below the words, up to the first line that is
    neither."""
    rows = {}
    number = None
    lines = text.splitlines()
    for line in lines[lines.index(heading) + 1:]:
        entry = re.fullmatch(re.escape(prefix) + r" {2,4}(\d+)  (\S.*)", line)
        more = re.fullmatch(re.escape(prefix) + r" {5,}(\S.*)", line)
        if entry:
            number = int(entry[1])
            rows[number] = entry[2]
        elif more and number is not None:
            rows[number] += " " + more[1]
        else:
            break
    return rows


def markdown_two_columns(text, after, header):
    """The | number | words | rows of the first table headed `header` after the line `after`,
    code spans taken off."""
    rows = {}
    lines = text.splitlines()
    lines = lines[lines.index(after):]
    for line in lines[lines.index(header) + 2:]:
        cells = [c.strip() for c in re.split(r"(?<!\\)\|", line)[1:-1]]
        if len(cells) != 2 or not cells[0].isdigit():
            break
        rows[int(cells[0])] = cells[1].replace("`", "").replace("\\|", "|")
    return rows


# ---- what each status must say --------------------------------------------------------------------

def entry(s):
    """Name and cause, as the tables give them."""
    return f"{s.name}: {s.cause}" if s.name else s.cause


def manual_entry(s):
    """The manual's paragraph: name and cause as a sentence, then what the manual adds."""
    first = entry(s)
    return " ".join(filter(None, [first[0].upper() + first[1:] + ".", s.manual]))


def script_entry(s):
    """The scripts' words for a Brindlex status: their own, or the name."""
    return s.script or s.name


HOSTS = {
    "posix": {"download": "download", "upload": "upload", "folder": lambda f: f + "/",
              "path": lambda f: f + "/"},
    "windows": {"download": "DOWNLOAD", "upload": "UPLOAD", "folder": lambda f: f.upper(),
                "path": lambda f: f.upper() + "\\"},
}
FOLDERS = ("down", "recv", "up", "done", "rejected")


def spelled(text, host):
    """Text with the action and folder names in a host's spelling."""
    spelling = HOSTS[host]
    for folder in FOLDERS:
        text = text.replace("{" + folder + "}/", spelling["path"](folder))
        text = text.replace("{" + folder + "}", spelling["folder"](folder))
    text = text.replace("{download}", spelling["download"]).replace("{upload}", spelling["upload"])
    unknown = re.search(r"\{\w*\}", text)
    if unknown:
        raise ValueError(f"a name the scripts do not spell: {unknown[0]} in {text!r}")
    return text


def joined(*parts):
    """Parts one after the other; one that starts with , ; or ) follows without a blank."""
    text = ""
    for part in filter(None, parts):
        text += part if not text or part[0] in ",;)" else " " + part
    return text


def script_table(host):
    """A script's own table: what both say, then what that script adds."""
    return lambda s: spelled(joined(s.says, getattr(s, host)), host)


def script_page(host):
    """A page's table of a script's statuses: the script's table, then what the pages add."""
    return lambda s: spelled(joined(joined(s.says, getattr(s, host)) + ("." if s.page else ""),
                                    s.page), host)


@dataclass
class Copy:
    path: str
    read: object    # text of the file -> {number: text}
    render: object  # Status -> the text the copy must give
    lists: object = field(default=lambda s: True)  # Status -> whether the copy lists it


COPIES = [
    Copy("README.md", lambda t: markdown_rows(t, "### Exit statuses"), entry),
    Copy("packaging/windows/README.TXT", lambda t: indented_list(t, "batch file:"), entry),
    Copy("man/Brindlex.1", lambda t: man_tagged_paragraphs(t, ".SH EXIT STATUS"), manual_entry),
    Copy("examples/qwk-node.sh", lambda t: shell_case(t, "brindlex_words"), script_entry,
         lambda s: s.number != 0),
    Copy("packaging/windows/QWKNODE.BAT", lambda t: batch_words(t, "WORDS"), script_entry,
         lambda s: s.number != 0),
]

SCRIPT_COPIES = [
    Copy("examples/qwk-node.sh", lambda t: comment_list(t, "# Exit statuses:", "#"),
         script_table("posix")),
    Copy("packaging/windows/QWKNODE.BAT",
         lambda t: comment_list(t, "REM Exit statuses (ERRORLEVEL):", "REM"), script_table("windows")),
    Copy("README.md", lambda t: markdown_two_columns(t, "### A Linux board (shell script)",
                                                     "| Status | Meaning |"), script_page("posix")),
    Copy("README.md", lambda t: comment_list(t, "REM Exit statuses (ERRORLEVEL):", "REM"),
         script_table("windows")),
    Copy("packaging/windows/README.TXT",
         lambda t: indented_list(t, "The exit status (ERRORLEVEL), also listed at the top of "
                                    "QWKNODE.BAT:"), script_page("windows")),
]


def first_difference(want, got):
    for i, (w, g) in enumerate(zip(want, got)):
        if w != g:
            return f"word {i + 1}: {w!r} is {g!r} there"
    return f"the list has {len(want)} words, the copy {len(got)}"


def check_enumeration(source, statuses):
    text = (source / "converter/failure.h").read_text(encoding="utf-8")
    enum = [(int(n), e) for e, n in re.findall(r"^\s*(status\w+) = (\d+),", text, re.M)]
    want = [(s.number, s.enumerator) for s in statuses]
    return [] if enum == want else [f"converter/failure.h: the enumeration is {enum}, the list {want}"]


def check_copy(source, statuses, copy):
    rows = copy.read((source / copy.path).read_text(encoding="utf-8"))
    failures = []
    statuses = [s for s in statuses if copy.lists(s)]
    numbers = [s.number for s in statuses]
    if list(rows) != numbers:
        failures.append(f"{copy.path}: the statuses {list(rows)}, the list {numbers}")
    for s in statuses:
        if s.number not in rows:
            continue
        want, got = copy.render(s).split(), rows[s.number].split()
        if want != got:
            failures.append(f"{copy.path}: status {s.number}: {first_difference(want, got)}\n"
                            f"    the list: {' '.join(want)}\n    the copy: {' '.join(got)}")
    return failures


# The statuses each script ends with, as its code gives them: the statuses of its `fail`, `reject`,
# `trouble` and `exit` (128 + a signal's number aside: the end of a run killed by it), and the
# batch file's `SET "STATUS=N"` and `EXIT /B N`. Comment lines aside.
ENDINGS = [
    ("examples/qwk-node.sh", "#", r"\b(?:fail|reject|trouble|exit) (\d+)\b", lambda n: n < 129),
    ("packaging/windows/QWKNODE.BAT", "REM", r'(?:SET "STATUS=|EXIT /B )(\d+)\b', lambda n: True),
]


def check_endings(source, statuses):
    """Each script ends with the statuses of the list, and with no other."""
    failures = []
    want = sorted(s.number for s in statuses)
    for path, comment, pattern, counts in ENDINGS:
        code = [line for line in (source / path).read_text(encoding="utf-8").splitlines()
                if not line.lstrip().startswith(comment)]
        found = sorted({int(n) for line in code for n in re.findall(pattern, line) if counts(int(n))})
        if found != want:
            failures.append(f"{path}: ends with the statuses {found}, the list has {want}")
    return failures


def main():
    source = Path(sys.argv[1])
    statuses = read_statuses(source / "converter/statuses.txt")
    script_statuses = read_statuses(source / "examples/script_statuses.txt", ScriptStatus)
    failures = check_enumeration(source, statuses) + check_endings(source, script_statuses)
    for copies, listed in ((COPIES, statuses), (SCRIPT_COPIES, script_statuses)):
        for copy in copies:
            found = check_copy(source, listed, copy)
            failures += found
            if not found:
                print(f"ok: {copy.path}, {len([s for s in listed if copy.lists(s)])} statuses")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
