"""What the Python tests of the board's folders share: zip archives made as a caller's reader
or a hostile caller makes them, and the count of a run's cases."""

import os
import shutil
import subprocess
import tempfile
from pathlib import Path


def pack_zip(scratch, archive, entries, password=None):
    """A zip archive made with `zip -y` (links stored as links) from (name, kind, what) entries:
    kind "file" (what: bytes), "link" (what: target) or "folder"; staged in `scratch`."""
    staging = Path(tempfile.mkdtemp(prefix="pack-", dir=scratch))
    for name, kind, what in entries:
        path = staging / name
        if kind == "file":
            path.write_bytes(what)
        elif kind == "link":
            os.symlink(what, path)
        else:
            path.mkdir()
            (path / "INSIDE.TXT").write_bytes(b"inside\r\n")
    archive = Path(archive).resolve()
    archive.parent.mkdir(parents=True, exist_ok=True)
    if archive.exists():
        archive.unlink()
    secret = ["-P", password] if password else []
    subprocess.run(["zip", "-y", "-q", "-r"] + secret + [str(archive)] + [name for name, _, _ in entries],
                   cwd=staging, check=True)
    shutil.rmtree(staging)


class Cases:
    """Counts the cases of a test run and prints the closing line."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, problems):
        if problems:
            self.failed += 1
            print(f"FAIL {name}")
            for problem in problems:
                print(f"     {problem}")
        else:
            self.passed += 1
            print(f"ok   {name}")

    def finish(self):
        print(f"{self.passed} passed, {self.failed} failed")
        return 1 if self.failed or not self.passed else 0
