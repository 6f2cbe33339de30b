"""The examples of the documentation: code blocks of README.md and the EXAMPLES sections of the
manual pages, as the tests and the package check take them.

README.md marks its blocks by the word after the opening fence:
  sh     an example for a board: run by run_examples.py in a scratch BBS
  shell  a command run in the source tree (build, install, package): run by .ci/run and
         tests/install/check.sh
  bat    a Windows batch file
The EXAMPLES section of a manual page holds shell examples, and batch examples that begin with
@ECHO OFF.

As a command:
  doc_examples.py commands FILE.md SECTION
      prints the lines of the `shell` blocks under the heading SECTION (its subsections
      included), without comments and blank lines;
  doc_examples.py sh FILE.md SECTION
      prints the `sh` blocks under the heading SECTION (its subsections included), as they are;
  doc_examples.py batch PAGE FOLDER
      writes the batch examples of a manual page into FOLDER as PAGE1.BAT, PAGE2.BAT, ...
      with CR LF line ends, and prints their names.
"""

import re
import sys
from dataclasses import dataclass
from pathlib import Path


@dataclass
class Block:
    source: str      # file name and line of the block's first line
    section: str     # the headings above the block, joined with " / "
    kind: str        # sh, shell or bat
    text: str


def markdown_blocks(path):
    """Every fenced block of a Markdown file, with the headings it stands under."""
    lines = Path(path).read_text(encoding="utf-8").split("\n")
    headings = []
    blocks = []
    i = 0
    while i < len(lines):
        line = lines[i]
        fence = re.match(r"^```(\w*)\s*$", line)
        heading = re.match(r"^(#+)\s+(.*)$", line)
        if fence:
            start = i + 1
            i += 1
            while i < len(lines) and lines[i] != "```":
                i += 1
            blocks.append(Block(f"{Path(path).name}:{start}",
                                " / ".join(h for _, h in headings),
                                fence.group(1), "\n".join(lines[start:i]) + "\n"))
        elif heading:
            level = len(heading.group(1))
            headings = [(l, h) for l, h in headings if l < level] + [(level, heading.group(2))]
        i += 1
    return blocks


def _unroff(line):
    """An example line of a manual page as the reader sees it."""
    return (line.replace(r"\e", "\\").replace(r"\-", "-").replace(r"\(aq", "'")
                .replace(r"\(dq", '"').replace(r"\&", ""))


def man_examples(path):
    """The .EX/.EE blocks of the EXAMPLES section of a manual page."""
    lines = Path(path).read_text(encoding="utf-8").split("\n")
    section = None
    blocks = []
    i = 0
    while i < len(lines):
        if lines[i].startswith(".SH "):
            section = lines[i][4:].strip('"')
        elif lines[i] == ".EX" and section == "EXAMPLES":
            start = i + 1
            i += 1
            while lines[i] != ".EE":
                i += 1
            text = "\n".join(_unroff(l) for l in lines[start:i]) + "\n"
            kind = "bat" if text.startswith("@ECHO OFF") else "sh"
            blocks.append(Block(f"{Path(path).name}:{start}", section, kind, text))
        i += 1
    return blocks


def commands(path, section):
    """The command lines of the `shell` blocks under the heading `section`."""
    result = []
    for block in markdown_blocks(path):
        if block.kind != "shell" or section not in block.section.split(" / "):
            continue
        for line in block.text.split("\n"):
            line = re.sub(r"\s+#.*$", "", line).strip()
            if line and not line.startswith("#"):
                result.append(line)
    return result


def write_batch_examples(page, folder):
    names = []
    for block in (b for b in man_examples(page) if b.kind == "bat"):
        names.append(f"{Path(page).stem.upper()}{len(names) + 1}.BAT")
        Path(folder, names[-1]).write_bytes(block.text.replace("\n", "\r\n").encode("ascii"))
    return names


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "commands":
        found = commands(sys.argv[2], sys.argv[3])
        if not found:
            sys.exit(f"{sys.argv[2]} has no shell commands under the heading {sys.argv[3]}")
        print("\n".join(found))
    elif len(sys.argv) == 4 and sys.argv[1] == "sh":
        found = [b.text for b in markdown_blocks(sys.argv[2])
                 if b.kind == "sh" and sys.argv[3] in b.section.split(" / ")]
        if not found:
            sys.exit(f"{sys.argv[2]} has no sh blocks under the heading {sys.argv[3]}")
        print("".join(found), end="")
    elif len(sys.argv) == 4 and sys.argv[1] == "batch":
        found = write_batch_examples(sys.argv[2], sys.argv[3])
        if not found:
            sys.exit(f"{sys.argv[2]} has no batch examples")
        print("\n".join(found))
    else:
        sys.exit("usage: doc_examples.py commands FILE.md SECTION | sh FILE.md SECTION | batch PAGE FOLDER")
