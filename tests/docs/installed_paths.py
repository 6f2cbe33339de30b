"""The installed README names only what the package installs.

    installed_paths.py PREFIX            checks PREFIX/share/doc/brindlex/README.md
    installed_paths.py --install BUILD   installs BUILD into a scratch prefix first (cmake --install)

PREFIX is the installed tree (/usr of an unpacked .deb, the top of the .tar.gz). Every path
the README names must be there: an absolute one under /usr/bin or /usr/share, a relative one
under bin/ or share/, a link's target beside the README. A path of the source tree (build/,
examples/, packaging/, man/, ...) or a link to HACKING.md names nothing that is installed and
must not be named at all. Paths of a board (/srv/bbs, /usr/local/bin, C:\\BBS) are the sysop's own
and are not judged. Prints one line per problem; the status is the number of problems (at most 1).
"""

import re
import subprocess
import sys
import tempfile
from pathlib import Path

README = "share/doc/brindlex/README.md"
# Folders of the source tree: a name beginning with one of them is a source path.
SOURCE_FOLDERS = ("build", "examples", "packaging", "man", "tests", "tools", "cmake", "converter",
                  "nodestatus", "platform", "bench", ".ci")
# A path begins after a blank, a quote, a backtick or a bracket, or after such a one's "./".
BEFORE = r"(?:(?<=[\s`'\"(]\./)|(?<![\w./~:$-]))"
PATH_CHARS = r"[\w./+-]"


def problems_of(prefix):
    prefix = Path(prefix)
    readme = prefix / README
    if not readme.is_file():
        return [f"{readme} is missing"]
    text = readme.read_text(encoding="utf-8")
    found = [] if text.startswith("# Brindlex and tavorn\n") else [f"{readme} is not the README"]
    named = set()
    for m in re.finditer(BEFORE + r"/usr/((?:bin|share)/" + PATH_CHARS + "*)", text):
        named.add((m.group(0), m.group(1)))
    for m in re.finditer(BEFORE + r"((?:bin|share)/" + PATH_CHARS + "*)", text):
        named.add((m.group(1), m.group(1)))
    for shown, inside in sorted(named):
        path = inside.rstrip(".")
        if not (prefix / path).exists() and not (prefix / path).is_symlink():
            found.append(f"the installed README names {shown}, which the package does not install")
    source = re.compile(BEFORE + r"((?:" + "|".join(re.escape(f) for f in SOURCE_FOLDERS) + r")/" + PATH_CHARS + "*)")
    for m in source.finditer(text):
        found.append(f"the installed README names {m.group(1)}, a path of the source tree")
    for m in re.finditer(r"\]\(([^)#\s]+)(?:#[^)]*)?\)", text):
        target = m.group(1)
        if re.match(r"^[a-z]+:", target):
            continue
        if not (readme.parent / target).exists():
            found.append(f"the installed README links to {target}, which the package does not install")
    if "source tree -->" in text:
        found.append("the installed README still holds a source-tree comment")
    return found


def main(argv):
    if len(argv) == 3 and argv[1] == "--install":
        with tempfile.TemporaryDirectory(prefix="brindlex-installed-") as prefix:
            done = subprocess.run(["cmake", "--install", argv[2], "--prefix", prefix],
                                  capture_output=True, text=True)
            if done.returncode != 0:
                print(f"cmake --install {argv[2]} failed:\n{done.stdout}{done.stderr}")
                return 1
            found = problems_of(prefix)
    elif len(argv) == 2:
        found = problems_of(argv[1])
    else:
        print(__doc__)
        return 1
    for line in found:
        print(line)
    if not found:
        print("ok: every path the installed README names is installed")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
