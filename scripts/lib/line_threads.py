#!/usr/bin/env python3
"""Judges an strace -f -y trace of one process: which threads made system calls on the module's
pseudo-terminals (/dev/pts/N), per open of each, and whether the process's main thread (the UI
thread, whose thread id is the process id) made any.

    line_threads.py TRACE PID [--same-thread]

Prints one line per open (path, the threads and how many calls each made) and a summary; exit
status 1 when an open was touched by more than one thread or by the main thread, or (with
--same-thread) when the opens were not all served by one and the same thread, or when the trace
holds no call on a pseudo-terminal at all."""
import collections
import re
import sys

CALL = re.compile(r"^(\d+)\s+(?:<\.\.\. )?(\w+)")
FD = re.compile(r"(\d+)</dev/pts/(\d+)>")
OPENED = re.compile(r"=\s*(\d+)</dev/pts/(\d+)>\s*$")


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    trace, pid = argv[1], argv[2]
    same_thread = "--same-thread" in argv[3:]
    opens = []  # [path, fd, Counter of tid -> calls, closed]
    current = {}  # (fd, path) -> index into opens
    with open(trace, errors="replace") as lines:
        for line in lines:
            call = CALL.match(line)
            if not call:
                continue
            tid, name = call.group(1), call.group(2)
            opened = OPENED.search(line)
            if opened and name in ("openat", "open", "dup", "dup2", "dup3", "fcntl"):
                key = (opened.group(1), opened.group(2))
                current[key] = len(opens)
                opens.append(["/dev/pts/" + key[1], key[0], collections.Counter({tid: 1}), False])
                continue
            for fd, pts in FD.findall(line):
                key = (fd, pts)
                if key not in current:
                    # Opened before the trace began, or a descriptor the trace did not see open.
                    current[key] = len(opens)
                    opens.append(["/dev/pts/" + pts, fd, collections.Counter(), False])
                opens[current[key]][2][tid] += 1
                if name == "close":
                    opens[current[key]][3] = True
                    del current[key]
    failed = False
    threads = set()
    for path, fd, calls, closed in opens:
        touched = ", ".join(f"thread {t}{' (the UI thread)' if t == pid else ''}: {n}" for t, n in calls.items())
        print(f"{path} (descriptor {fd}{'' if closed else ', not closed'}): {touched}")
        threads.update(calls)
        if len(calls) > 1:
            print(f"  more than one thread made calls on {path}")
            failed = True
        if pid in calls:
            print(f"  the UI thread made calls on {path}")
            failed = True
    if not opens:
        print("no system call on a pseudo-terminal in the trace")
        failed = True
    if same_thread and len(threads) > 1:
        print(f"the opens were served by {len(threads)} threads, not one")
        failed = True
    print(f"{len(opens)} opens of a pseudo-terminal, {len(threads)} thread(s) in all: "
          + ("FAILED" if failed else "one thread per open, never the UI thread"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
