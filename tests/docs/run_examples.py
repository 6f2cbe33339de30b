"""Runs every shell example of README.md and of the manual pages in a scratch board, and checks
that the README's other commands are the ones CI runs.

    run_examples.py SOURCE_DIR BRINDLEX TAVORN QWKLIST

A board's example (README `sh` blocks, the manual pages' EXAMPLES) must end with status 0,
print nothing on standard error, start one of the programs, and make no download packet that
still holds the index file of the old packet left in the download folder. A script whose opening comment lists its uses
(`#   name.sh download ...`) runs once per use.
"""

import re
import subprocess
import sys
import zipfile
from pathlib import Path

import doc_examples
import scratch_board


def script_uses(text):
    """The first words of the uses a script lists in its opening comment."""
    return re.findall(r"^#\s+\S+\.sh (\w+)", text, re.M) or [None]


def run_board_example(block, programs, use):
    board = scratch_board.Board(*programs)
    try:
        old_packet = (board.down / "MYBBS.QWK").read_bytes()
        done = board.run(block.text, [use] if use else [])
        problems = []
        if done.returncode != 0:
            problems.append(f"status {done.returncode}")
        if done.stderr:
            problems.append("standard error: " + done.stderr.decode(errors="replace").strip())
        if not board.calls():
            problems.append("started none of brindlex, tavorn and qwklist")
        # A packet the example made must not hold the old packet's index file.
        for packet in board.root.rglob("MYBBS.QWK"):
            if packet.read_bytes() == old_packet:
                continue
            if scratch_board.STALE_INDEX in zipfile.ZipFile(packet).namelist():
                problems.append(f"{packet.name} still holds the old packet's {scratch_board.STALE_INDEX}")
        return problems
    finally:
        board.remove()


def ci_commands(source):
    """What CI runs: the text of .ci/run, and the packages it installs."""
    ci = (source / ".ci" / "run").read_text()
    listed = re.search(r"packages=\((.*?)\)", ci, re.S).group(1).split()
    return ci, set(listed)


def source_tree_problems(block, source):
    """A `shell` block's commands must be CI's: run by .ci/run (or, under Installing, tried by
    the package check), or an install of packages that CI installs too."""
    ci, packages = ci_commands(source)
    problems = []
    installing = "Installing" in block.section.split(" / ")
    for line in block.text.split("\n"):
        command = re.sub(r"\s+#.*$", "", line).strip()
        if not command or command.startswith("#"):
            continue
        install = re.match(r"^(?:sudo )?apt-get install (.*)$", command)
        if install:
            missing = set(install.group(1).split()) - packages
            if missing:
                problems.append(f"'{command}': .ci/run does not install {' '.join(sorted(missing))}")
        elif installing:
            continue   # tests/install/check.sh runs each of these, and fails on any it does not know
        elif not re.search(r"^\s*" + re.escape(command) + r"\s*$", ci, re.M):
            problems.append(f"'{command}' is not run by .ci/run")
    return problems


def main():
    source = Path(sys.argv[1])
    programs = [str(Path(p).resolve()) for p in sys.argv[2:5]]
    cases = scratch_board.Cases()
    readme = doc_examples.markdown_blocks(source / "README.md")
    pages = [b for page in ("Brindlex.1", "tavorn.1", "qwklist.1") for b in doc_examples.man_examples(source / "man" / page)]

    board_examples = [b for b in readme + pages if b.kind == "sh"]
    for block in board_examples:
        for use in script_uses(block.text):
            cases.check(f"{block.source} ({block.section}){' ' + use if use else ''}",
                        run_board_example(block, programs, use))

    for block in (b for b in readme if b.kind == "shell"):
        cases.check(f"{block.source} ({block.section}) is run by CI", source_tree_problems(block, source))

    # The README's excerpts of the Windows package's QWKNODE.BAT are lines of the file as it is.
    batch = (source / "packaging" / "windows" / "QWKNODE.BAT").read_text().split("\n")
    excerpts = [b for b in readme if b.kind == "bat" and b.section.endswith("A Windows board (batch file)")]

    def in_batch(text):
        lines = text.rstrip("\n").split("\n")
        return any(batch[i:i + len(lines)] == lines for i in range(len(batch)))
    cases.check("README.md quotes packaging/windows/QWKNODE.BAT as it is",
                ["the README's Windows board section quotes no lines of QWKNODE.BAT"] if not excerpts else
                [f"{b.source}: lines not in QWKNODE.BAT: {b.text.splitlines()[0]} ..." for b in excerpts if not in_batch(b.text)])

    counted = {"README.md": sum(b.kind == "sh" for b in readme), "manual pages": sum(b.kind == "sh" for b in pages)}
    cases.check("the documents hold shell examples",
                [f"{where} has none" for where, n in counted.items() if n == 0])
    return cases.finish()


if __name__ == "__main__":
    sys.exit(main())
