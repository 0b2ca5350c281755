#!/usr/bin/env python3
"""Runs one benchmark briefly for the test suite: QV_BENCH_SMOKE=1 in its environment, its own checks on.

  bench_smoke.py [--zero-ok] [--no-peer] [--needs PATH]... [--unchanged DIR]... -- PROGRAM ARG...

Passes when the program exits 0 and its last line is "ratio: X" with X a number above zero (or zero too,
with --zero-ok, for a benchmark whose ratio prints as 0.00 at two decimals), and no file under an
--unchanged folder was written, added or removed meanwhile. With --no-peer (a benchmark that compares ours
with ours), the line before the ratio must say so ("no outside peer: ..."). No time is judged: the figures
of a smoke run mean nothing. Exits 77 (skipped) when a --needs path is missing.
"""
import os
import re
import subprocess
import sys


USAGE = "usage: bench_smoke.py [--zero-ok] [--no-peer] [--needs PATH]... [--unchanged DIR]... -- PROGRAM ARG..."


def files_under(folder):
    """Every file under `folder` with its size and modification time."""
    seen = {}
    for root, _dirs, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            try:
                st = os.stat(path)
            except FileNotFoundError:
                continue
            seen[path] = (st.st_size, st.st_mtime_ns)
    return seen


def main(argv):
    zero_ok = False
    no_peer = False
    needs = []
    unchanged = []
    while argv and argv[0] != "--":
        if argv[0] == "--zero-ok":
            zero_ok = True
            argv = argv[1:]
        elif argv[0] == "--no-peer":
            no_peer = True
            argv = argv[1:]
        elif argv[0] == "--unchanged" and len(argv) > 1:
            unchanged.append(argv[1])
            argv = argv[2:]
        elif argv[0] == "--needs" and len(argv) > 1:
            needs.append(argv[1])
            argv = argv[2:]
        else:
            print(USAGE, file=sys.stderr)
            return 2
    command = argv[1:]
    if not command:
        print(USAGE, file=sys.stderr)
        return 2
    for path in needs:
        if not os.path.exists(path):
            print("skipped: " + path + " is missing")
            return 77
    before = {folder: files_under(folder) for folder in unchanged}
    env = dict(os.environ, QV_BENCH_SMOKE="1")
    run = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    sys.stdout.write(run.stdout)
    if run.returncode != 0:
        print("bench smoke: " + " ".join(os.path.basename(c) for c in command[:2]) + " exited with " + str(run.returncode))
        return 1
    for folder, files in before.items():
        after = files_under(folder)
        touched = sorted(p for p in set(files) | set(after) if files.get(p) != after.get(p))
        if touched:
            print("bench smoke: the run wrote under " + folder + ": " + ", ".join(touched[:5]))
            return 1
    lines = [line for line in run.stdout.splitlines() if line.strip()]
    last = lines[-1] if lines else ""
    m = re.fullmatch(r"ratio: (\d+(?:\.\d+)?)", last)
    if not m:
        print('bench smoke: the last line is not "ratio: X": ' + repr(last))
        return 1
    if no_peer and not (len(lines) > 1 and lines[-2].startswith("no outside peer: ")):
        print('bench smoke: a benchmark without an outside peer says so on the line before its ratio ("no outside peer: ...")')
        return 1
    if float(m.group(1)) == 0 and not zero_ok:
        print("bench smoke: ratio 0 (a side did not run)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
