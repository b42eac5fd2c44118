#!/usr/bin/env python3
"""`tolbex /store` of two builds side by side into one generated archive per size: a small report
exported once as a transfer file, stored alternately by each build (RUNS times each), the median
CPU time (user + system) of each, and the system calls of one more store of each (strace -c -f).
Release builds, by hand:
  store_side_by_side.py BEFORE/tolbex AFTER/tolbex [REPORTS ...]     (default 5 5000 50000)"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../brackmor/bench"))
from make_group import make_group  # noqa: E402


def cpu_ms(argv, env):
    """CPU time of one run, in ms; the run must end with 0."""
    child = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    err = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s ended with %d: %s" % (argv, os.waitstatus_to_exitcode(status), err))
    return (usage.ru_utime + usage.ru_stime) * 1000


def calls(argv, env, work):
    out = os.path.join(work, "strace.txt")
    subprocess.run(["strace", "-c", "-f", "-o", out] + argv, env=env, check=True, stdout=subprocess.DEVNULL)
    for line in open(out):
        if line.rstrip().endswith("total"):
            return int(line.split()[2])
    return -1


def main():
    before, after = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    sizes = [int(s) for s in sys.argv[3:]] or [5, 5000, 50000]
    runs = int(os.environ.get("RUNS", "9"))
    work = tempfile.mkdtemp(prefix="store_side.", dir="/dev/shm")
    env = dict(os.environ, TORVANE_ROOT=os.path.join(work, "root"), QT_QPA_PLATFORM="offscreen")
    try:
        print("%-8s %16s %16s %7s %13s %13s" % ("reports", "before CPU ms", "after CPU ms", "ratio",
                                                "before calls", "after calls"))
        for n in sizes:
            group = os.path.join(work, "g%d" % n)
            os.mkdir(group)
            make_group(group, n, per=max(n, 1), standard=True)
            source = os.path.join(work, "source.TVZ")
            if not os.path.exists(source):
                report = os.path.join(group, "STANDARD", "R000004.RAW")
                for f in ("MAIN.DAT", "RAWECG1.DAT"):
                    with open(os.path.join(report, f), "wb") as out:
                        out.write(os.urandom(16384))
                subprocess.run([after, "/export", "TVZ", report, source], env=env, check=True)
            store = lambda exe: [exe, "/store", source, group, "Archive 0"]  # noqa: E731
            cpu_ms(store(before), env)  # both start on a warm tree
            b, a = [], []
            for _ in range(runs):
                b.append(cpu_ms(store(before), env))
                a.append(cpu_ms(store(after), env))
            mb, ma = statistics.median(b), statistics.median(a)
            print("%-8d %16.1f %16.1f %7.2f %13d %13d" % (n, mb, ma, ma / mb, calls(store(before), env, work),
                                                         calls(store(after), env, work)), flush=True)
            shutil.rmtree(group)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
