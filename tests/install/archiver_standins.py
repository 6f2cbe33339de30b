#!/usr/bin/env python3
"""The archiver stand-ins (tests/install/archiver_standin.cpp) held to the Linux programs of their
families: Debian's zip/unzip and 7-Zip's 7zz, on the same packets and command lines.

    archiver_standins.py STANDINS_FOLDER WINEPREFIX [WINE]

STANDINS_FOLDER holds ZIP.EXE, UNZIP.EXE and 7Z.EXE. For each packet and each command line of
the templates README.TXT gives, both programs run in a fresh folder: their statuses must be
equal, the listing's size and name columns (REP_COLUMNS) equal, what an unpacking leaves equal
(kind and bytes), and an encrypted entry must be told by the word "password" on both error
outputs. Both are given no input, and neither may wait for one.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

STANDINS = Path(sys.argv[1]).resolve()
PREFIX = Path(sys.argv[2]).resolve()
WINE = sys.argv[3] if len(sys.argv) > 3 else shutil.which("wine") or "/usr/lib/wine/wine64"
DRIVE = PREFIX / "drive_c"
failures = []


def run_real(args, stdin=b""):
    p = subprocess.run(args, input=stdin, capture_output=True, timeout=60)
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")


def run_standin(exe, args, stdin=b""):
    env = dict(os.environ, WINEPREFIX=str(PREFIX), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    for name in ("ZIP", "ZIPOPT", "UNZIP", "UNZIPOPT"):
        env.pop(name, None)
    p = subprocess.run([WINE, str(STANDINS / exe), *args], input=stdin, capture_output=True, timeout=120, env=env)
    return p.returncode, p.stdout.decode("latin-1").replace("\r", ""), p.stderr.decode("latin-1").replace("\r", "")


def win(path):
    return "C:\\" + str(path.relative_to(DRIVE)).replace("/", "\\")


def columns(listing, size, name):
    rows = []
    for line in listing.splitlines():
        words = line.split()
        if len(words) >= name:
            rows.append((words[size - 1], " ".join(words[name - 1:])))
    return [r for r in rows if r[1].upper().endswith(".MSG") or r[1] == "OTHER.TXT"]


def tree(folder):
    return sorted((str(p.relative_to(folder)), "link" if p.is_symlink() else "folder" if p.is_dir() else p.read_bytes())
                  for p in folder.rglob("*")) if folder.exists() else []


def check(name, problems):
    print(("FAIL " if problems else "ok   ") + name)
    for p in problems:
        print(f"     {p}")
    if problems:
        failures.append(name)


def packets(work):
    reply = b"R" * 128 * 5
    src = work / "src"
    src.mkdir()
    (src / "MYBBS.MSG").write_bytes(reply)
    (src / "OTHER.TXT").write_bytes(b"other\r\n")
    (src / "L").mkdir()
    os.symlink("/etc/passwd", src / "L" / "MYBBS.MSG")
    made = {}

    def zipped(name, members, *options):
        out = work / f"{name}.zip"
        subprocess.run(["zip", "-q", "-0", *options, str(out), *members], cwd=src, check=True)
        made[name] = out.read_bytes()

    zipped("reply", ["MYBBS.MSG", "OTHER.TXT"])
    zipped("encrypted", ["MYBBS.MSG"], "-P", "secret")
    zipped("no reply file", ["OTHER.TXT"])
    out = work / "link.zip"
    subprocess.run(["zip", "-q", "-0", "-y", str(out), "MYBBS.MSG"], cwd=src / "L", check=True)
    made["a link"] = out.read_bytes()
    with zipfile.ZipFile(work / "absolute.zip", "w") as z:
        z.writestr("/MYBBS.MSG", reply)
    made["an absolute name"] = (work / "absolute.zip").read_bytes()
    made["not a zip file"] = b"this is no zip file\r\n" * 10
    made["an empty file"] = b""
    return made


def main():
    with tempfile.TemporaryDirectory(dir=DRIVE) as scratch:
        work = Path(scratch)
        for name, data in packets(work).items():
            packet = work / "packet.zip"
            packet.write_bytes(data)
            for family, real_list, standin_list, cols, real_x, standin_x in (
                ("unzip", ["unzip", "-Z", "-s", str(packet)], ("UNZIP.EXE", ["-Z", "-s", win(packet)]), (4, 9),
                 lambda out: ["unzip", "-o", "-P", "no-passphrase-is-given", str(packet), member, "-d", str(out)],
                 lambda out: ("UNZIP.EXE", ["-o", "-P", "no-passphrase-is-given", win(packet), member, "-d", win(out)])),
                ("7z", ["7zz", "l", "-ba", "-pno-passphrase-is-given", str(packet)],
                 ("7Z.EXE", ["l", "-ba", "-pno-passphrase-is-given", win(packet)]), (4, 6),
                 lambda out: ["7zz", "e", "-y", "-bd", "-bso0", "-bsp0", "-pno-passphrase-is-given", f"-o{out}", str(packet), member],
                 lambda out: ("7Z.EXE", ["e", "-y", "-bd", "-bso0", "-bsp0", "-pno-passphrase-is-given", f"-o{win(out)}", win(packet), member])),
            ):
                problems = []
                real = run_real(real_list)
                standin = run_standin(*standin_list)
                if (real[0] == 0) != (standin[0] == 0):
                    problems.append(f"list: status {standin[0]}, the real program's {real[0]}")
                if columns(real[1], *cols) != columns(standin[1], *cols):
                    problems.append(f"list: {columns(standin[1], *cols)}, the real program's {columns(real[1], *cols)}")
                # The batch file unpacks only a name the listing gives as MYBBS.MSG in some case.
                member = next((n for _, n in columns(real[1], *cols) if n.upper() == "MYBBS.MSG"), None)
                if real[0] == 0 and member:
                    out_real, out_standin = work / "real", work / "standin"
                    for out in (out_real, out_standin):
                        shutil.rmtree(out, ignore_errors=True)
                        out.mkdir()
                    real = run_real(real_x(out_real))
                    standin = run_standin(*standin_x(out_standin))
                    if real[0] != standin[0]:
                        problems.append(f"unpack: status {standin[0]}, the real program's {real[0]}")
                    if ("MYBBS.MSG", "link") in tree(out_real):
                        # A link the stand-in makes under Wine is no Unix link; what the batch
                        # file relies on is that no ordinary file of the name is left.
                        if any(isinstance(k, bytes) for _, k in tree(out_standin)):
                            problems.append(f"unpack: left {tree(out_standin)}, the real program a link")
                    elif tree(out_real) != tree(out_standin):
                        problems.append(f"unpack: left {tree(out_standin)}, the real program {tree(out_real)}")
                    if ("password" in real[2]) != ("password" in standin[2]):
                        problems.append(f"unpack: said {standin[2]!r}, the real program {real[2]!r}")
                check(f"{family}: {name}", problems)
        # Packing: the same files by full path, stored under their names alone.
        files = work / "files"
        files.mkdir()
        for n, data in (("MESSAGES.DAT", b"M" * 256), ("CONTROL.DAT", b"c\r\n"), ("DOOR.ID", b"d\r\n")):
            (files / n).write_bytes(data)
        paths = work / "PATHS"
        for family, real_cmd, standin_cmd, stdin in (
            ("zip", lambda out: ["zip", "-q", "-X", "-D", "-j", str(out), "-@"],
             lambda out: ("ZIP.EXE", ["-q", "-X", "-D", "-j", win(out), "-@"]), True),
            ("7z", lambda out: ["7zz", "a", "-tzip", "-bd", "-bso0", "-bsp0", "-y", str(out), f"@{paths}"],
             lambda out: ("7Z.EXE", ["a", "-tzip", "-bd", "-bso0", "-bsp0", "-y", win(out), f"@{win(paths)}"]), False),
        ):
            problems = []
            names = ["MESSAGES.DAT", "CONTROL.DAT", "DOOR.ID"]
            paths.write_text("".join(f"{files / n}\n" for n in names))
            real_out = work / "real.qwk"
            real = run_real(real_cmd(real_out), paths.read_bytes() if stdin else b"")
            paths.write_bytes("".join(f"{win(files / n)}\r\n" for n in names).encode())
            standin_out = work / "standin.qwk"
            standin = run_standin(*standin_cmd(standin_out), paths.read_bytes() if stdin else b"")
            if real[0] != standin[0]:
                problems.append(f"status {standin[0]}, the real program's {real[0]}")
            contents = []
            for out in (real_out, standin_out):
                with zipfile.ZipFile(out) as z:
                    contents.append(sorted((i.filename, z.read(i)) for i in z.infolist()))
            if contents[0] != contents[1]:
                problems.append(f"packed {[n for n, _ in contents[1]]}, the real program {[n for n, _ in contents[0]]}")
            for out in (real_out, standin_out):
                out.unlink(missing_ok=True)
            check(f"{family}: packing by full paths", problems)
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
