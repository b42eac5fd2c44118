#!/usr/bin/env python3
"""Keeps the product's functions and files small enough to read: no product function takes more
than 8 parameters, and no product source file is over 1,000 lines.

    function_shape_test.py --build BUILD [--root ROOT]

Reads the compiler's view (tests/source_facts.py): every function the product's translation units
declare in a product file, and every product file they include. What is over today stands in
tests/function_shape_allowed.txt, one line each (`function NAME | why` or `file PATH | why`); the
check fails on anything over that the list does not hold, and on a line that holds nothing over
any more.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import source_facts  # noqa: E402

MAX_PARAMETERS = 8
MAX_LINES = 1000


def read_list(path):
    entries, bad = {}, []
    if not os.path.isfile(path):
        return entries, bad
    with open(path, encoding="utf-8") as f:
        for number, row in enumerate(f, 1):
            if re.match(r"^\s*(#|$)", row):
                continue
            m = re.match(r"^(function|file) (\S+)\s*\|\s*(\S.*)$", row.strip())
            if not m:
                bad.append(f"{path}:{number}: wants `function NAME | why` or `file PATH | why`: {row.strip()}")
                continue
            entries[(m.group(1), m.group(2))] = number
    return entries, bad


def over(facts, root):
    """[(kind, name, where, what)] of every function and file over its limit."""
    found, seen = [], set()
    for f in facts.functions():
        if f["where"] != "product" or f["params"] <= MAX_PARAMETERS:
            continue
        key = ("function", f["name"])
        if key not in seen:
            seen.add(key)
            found.append(("function", f["name"], f"{f['file']}:{f['line']}", f"{f['params']} parameters"))
    files = set()
    for u in facts.units:
        for d in u["deps"]:
            if source_facts.where(d, root, "\0") == "product":
                files.add(d)
    for path in sorted(files):
        with open(path, encoding="utf-8", errors="replace") as f:
            count = sum(1 for _ in f)
        if count > MAX_LINES:
            rel = os.path.relpath(path, root)
            found.append(("file", rel, rel, f"{count} lines"))
    return found


def main(argv):
    import argparse
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--build", required=True, help="the build folder whose compile_commands.json is read")
    p.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    a = p.parse_args(argv[1:])
    root = os.path.realpath(a.root)
    try:
        facts = source_facts.load(a.build, root)
    except (OSError, RuntimeError, ValueError) as e:
        print(f"cannot read the build's facts: {e}")
        return 2
    listed = "tests/function_shape_allowed.txt"
    entries, problems = read_list(os.path.join(root, listed))
    problems += [f"cannot read: {e}" for e in facts.errors()]
    used = set()
    for kind, name, where, what in over(facts, root):
        if (kind, name) in entries:
            used.add((kind, name))
            continue
        limit = f"more than {MAX_PARAMETERS} parameters" if kind == "function" else f"over {MAX_LINES} lines"
        problems.append(f"{where}: {name}: {what}, {limit}: split it (or, with a reason, add to {listed}:"
                        f" `{kind} {name} | why`)")
    problems += [f"{listed}:{number}: {kind} {name} is no longer over its limit: drop the line"
                 for (kind, name), number in sorted(entries.items(), key=lambda e: e[1]) if (kind, name) not in used]
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
