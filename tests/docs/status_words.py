"""Holds every status table of Brindlex that a sysop reads to the one list of statuses,
converter/statuses.txt: each table must give the same numbers in the same order, and for each
number the same words. failure.h's enumeration must hold the same numbers under the enumerators
the list names.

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


def read_statuses(path):
    """The statuses of the list, in its order."""
    statuses = []
    texts = [f.name for f in fields(Status) if f.type is str and f.name != "enumerator"]
    key = None
    for line in path.read_text(encoding="utf-8").splitlines():
        if not line.strip() or line.startswith("#"):
            key = None
            continue
        head = re.fullmatch(r"(\d+) (status\w+)", line)
        if head:
            statuses.append(Status(int(head[1]), head[2]))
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


# ---- what each status must say --------------------------------------------------------------------

def entry(s):
    """Name and cause, as the tables give them."""
    return f"{s.name}: {s.cause}" if s.name else s.cause


def manual_entry(s):
    """The manual's paragraph: name and cause as a sentence, then what the manual adds."""
    first = entry(s)
    return " ".join(filter(None, [first[0].upper() + first[1:] + ".", s.manual]))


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


def main():
    source = Path(sys.argv[1])
    statuses = read_statuses(source / "converter/statuses.txt")
    failures = check_enumeration(source, statuses)
    for copy in COPIES:
        found = check_copy(source, statuses, copy)
        failures += found
        if not found:
            print(f"ok: {copy.path}, {len(statuses)} statuses")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
