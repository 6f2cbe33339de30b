#!/usr/bin/env python3
"""Stand-in editor for MultiMail: replaces the reply file with a prepared text.

MultiMail starts the editor as `editor FILE`. The text to write is read from
the file named by BRINDLEX_REPLY_TEXT. MultiMail asks whether to cancel the
letter when the file's modification time did not change, so the time is moved
forward explicitly rather than relying on the clock ticking over.
"""
import os
import sys
import time


def main():
    target = sys.argv[-1]
    with open(os.environ["BRINDLEX_REPLY_TEXT"], "rb") as source:
        text = source.read()
    before = os.stat(target).st_mtime if os.path.exists(target) else time.time()
    with open(target, "wb") as reply:
        reply.write(text)
    stamp = max(before, time.time()) + 10
    os.utime(target, (stamp, stamp))
    return 0


if __name__ == "__main__":
    sys.exit(main())
