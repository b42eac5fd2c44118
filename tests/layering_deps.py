#!/usr/bin/env python3
"""The layering check's view against the compiler's: every project header an object of a Ninja build
included (its dependency log, `ninja -t deps`) must be reached from the object's source through the
include lines the layering check read and judged. One that is not came in a way the check cannot
see (an include built by a macro, an include root it does not know), and is printed.

    layering_deps.py SOURCE_ROOT BUILD_FOLDER EDGES

EDGES holds `file<TAB>header` lines, both from the root, as the check resolved them. Exit status 0
when every header is reached, 1 when one is not, 2 when the build's log cannot be read.
"""
import os
import re
import subprocess
import sys


def project_path(root, build, path):
    """A dependency's path from the root, or None for a system or generated header. The build's
    include roots hold links to the source folders: build/include/<target>/<path from the root>."""
    full = os.path.normpath(os.path.join(build, path))
    include = os.path.join(build, "include") + os.sep
    if full.startswith(include):
        rel = full[len(include):].split(os.sep, 1)
        return rel[1] if len(rel) == 2 and os.path.isfile(os.path.join(root, rel[1])) else None
    if full.startswith(build + os.sep) or not full.startswith(root + os.sep):
        return None
    return os.path.relpath(full, root)


def objects(text):
    """(object, when its log was written in ns, [dependency]) for each object of the log, the source first;
    an object whose log is older than its output (STALE) is left out."""
    current, when, deps, stale = None, 0, [], False
    for line in text.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            if current is not None and not stale:
                yield current, when, deps
            current, deps, stale = line.split(":", 1)[0], [], line.rstrip().endswith("(STALE)")
            m = re.search(r"deps mtime (\d+)", line)
            when = int(m.group(1)) if m else 0
        else:
            deps.append(line.strip())
    if current is not None and not stale:
        yield current, when, deps


def main(root, build, edges_file):
    root, build = os.path.realpath(root), os.path.realpath(build)
    graph = {}
    with open(edges_file, encoding="utf-8") as f:
        for line in f:
            file, _, header = line.rstrip("\n").partition("\t")
            graph.setdefault(file, set()).add(header)
    try:
        log = subprocess.run(["ninja", "-C", build, "-t", "deps"], check=True, capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        print(f"layering: the build's dependency log cannot be read ({e})")
        return 2
    reached_from = {}

    def reached(source):
        if source not in reached_from:
            seen, stack = {source}, [source]
            while stack:
                for header in graph.get(stack.pop(), ()):
                    if header not in seen:
                        seen.add(header)
                        stack.append(header)
            reached_from[source] = seen
        return reached_from[source]

    changed = {}

    def changed_since(path, when):
        """Whether the file changed after the log was written: its includes then are not the ones read now."""
        if path not in changed:
            try:
                changed[path] = os.stat(os.path.join(root, path)).st_mtime_ns
            except OSError:
                changed[path] = 1 << 62
        return changed[path] > when

    unseen, count = set(), 0
    for _, when, deps in objects(log):
        source = project_path(root, build, deps[0]) if deps else None
        if source is None:
            continue  # a generated source (moc, a version block)
        headers = [h for h in (project_path(root, build, d) for d in deps[1:]) if h is not None]
        if changed_since(source, when) or any(changed_since(h, when) for h in headers):
            continue  # not built since it changed: the next build's log is the one to judge
        count += 1
        seen = reached(source)
        for header in headers:
            if header not in seen:
                unseen.add(f"{source}:1: the compiler included {header}, which no include line the check read reaches")
    if count == 0:
        print(f"layering: the dependency log of {build} names no source of {root}: build it first")
        return 2
    for line in sorted(unseen):
        print(line)
    return 1 if unseen else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
