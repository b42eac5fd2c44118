#!/usr/bin/env python3
"""Writes a generated archive group for the side-by-side measurements: archives of PER reports
(ARCH0, ARCH1, ...; the first is named STANDARD with --standard), every report folder holding the
files of its type and listed in its archive's ARCHINFO.DAT, and ARCHDIR.DAT naming the archives.
  make_group.py ROOT REPORTS [--per PER] [--standard]"""
import argparse
import os
import time

KINDS = [(".OSB", "Ostrabel", []), (".SGN", "Signed Report", ["signed.dat"]), (".TIM", "TIMI Data", ["DATA.TIMI"]),
         (".CEF", "CEF", ["A.CEF"]), (".RAW", "RAW ECG", ["MAIN.DAT", "RAWECG1.DAT"])]


def make_group(root, reports, per=5000, standard=False):
    group = []
    for a in range((reports + per - 1) // per):
        name = "STANDARD" if standard and a == 0 else "ARCH%d" % a
        group.append("%s\r\nArchive %d\r\n" % (name, a))
        os.mkdir(os.path.join(root, name))
        lines = []
        for r in range(min(per, reports - a * per)):
            suffix, type_name, files = KINDS[r % 5]
            folder = "R%06d%s" % (r, suffix)
            os.mkdir(os.path.join(root, name, folder))
            for f in files:
                open(os.path.join(root, name, folder, f), "w").close()
            when = time.strftime("%a %b %d %H:%M:%S %Y", time.gmtime(1196690709 + r * 3600))
            lines.append("%s\r\nPatient %d of archive %d, Holter 24h\r\n%s\r\n%d\r\n%s\r\n" %
                         (folder, r, a, when, 100000 + r * 37, type_name))
        with open(os.path.join(root, name, "ARCHINFO.DAT"), "w", newline="") as f:
            f.write("".join(lines))
    with open(os.path.join(root, "ARCHDIR.DAT"), "w", newline="") as f:
        f.write("".join(group))


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("root")
    p.add_argument("reports", type=int)
    p.add_argument("--per", type=int, default=5000)
    p.add_argument("--standard", action="store_true")
    a = p.parse_args()
    make_group(a.root, a.reports, a.per, a.standard)
