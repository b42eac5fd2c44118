#!/usr/bin/env python3
"""Keeps raw file-system calls out of the programs' code: what others could have placed is opened,
written and deleted through common/safe_open.h (and the helpers of common/files.h and
platform/fs.h), never by a raw call of its own.

    raw_files_check.py --build BUILD [--root ROOT] [--list]

Reads the compiler's view (tests/source_facts.py): every call of, or reference to (a function
pointer too), a libc or POSIX file-system function, syscall() of anything, a std::filesystem call
that asks or changes the file system, a file stream or a Qt file class, or one of the platform
layer's whole-file readers, however it is spelt (a using-declaration, a namespace alias, a macro).
Each is matched against one line of tests/raw_files_allowed.txt (the programs: file | function the
call is made in | call | flags | why) or tests/raw_files_layer.txt (common/ and platform/: file |
routine | calls | flags | why). Flags are checked on the argument's evaluated value, bit by bit:
O_NOFOLLOW, AT_SYMLINK_NOFOLLOW, O_CLOEXEC ... must be set, an octal mode (0700) must be the mode
given. In the layer list a flag may name its call (openat:O_NOFOLLOW). Fails (1) on a call no line
allows, printing the line it would need, on a line that allows no call any more and on a program's
line that allows a maker of temporary names (mkdtemp, mkstemp and their kin); 2 when the build's facts
cannot be read.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import source_facts  # noqa: E402

# libc and POSIX calls that open, read, judge, list, make, change or delete a file by its name.
C_CALLS = {
    "open", "open64", "openat", "openat64", "openat2", "creat", "creat64", "open_by_handle_at",
    "name_to_handle_at", "stat", "stat64", "lstat", "lstat64", "fstatat", "fstatat64", "newfstatat", "statx",
    "__xstat", "__lxstat", "__fxstatat", "opendir", "fdopendir", "scandir", "scandir64", "scandirat", "nftw",
    "nftw64", "ftw", "ftw64", "glob", "glob64", "fopen", "fopen64", "freopen", "freopen64", "access",
    "faccessat", "euidaccess", "eaccess", "readlink", "readlinkat", "realpath", "canonicalize_file_name",
    "statvfs", "statvfs64", "statfs", "statfs64", "chdir", "chroot", "pathconf",
    "mkdir", "mkdirat", "rename", "renameat", "renameat2", "unlink", "unlinkat", "remove", "rmdir",
    "chmod", "lchmod", "fchmodat", "chown", "lchown", "fchownat", "link", "linkat", "symlink", "symlinkat",
    "truncate", "truncate64", "mkfifo", "mkfifoat", "mknod", "mknodat", "mkstemp", "mkstemp64", "mkstemps",
    "mkostemp", "mkostemps", "mkdtemp", "mktemp", "tmpnam", "tmpnam_r", "tempnam", "tmpfile", "tmpfile64",
    "utime", "utimes", "lutimes", "utimensat", "futimesat", "setxattr", "lsetxattr", "getxattr", "lgetxattr",
    "removexattr", "lremovexattr", "listxattr", "llistxattr", "syscall",
}
# The makers of a fresh unique name: common/files.cpp alone makes one (TempFolder, make_unique_folder_at,
# get_temp_file_name), so that every such folder is private and made one way; no program's line allows one.
TEMP_MAKERS = {"mkstemp", "mkstemp64", "mkstemps", "mkostemp", "mkostemps", "mkdtemp", "mktemp", "tmpnam",
               "tmpnam_r", "tempnam", "tmpfile", "tmpfile64"}
# std::filesystem's functions that ask or change the file system (not the path arithmetic).
FILESYSTEM = {
    "exists", "is_directory", "is_regular_file", "is_symlink", "is_empty", "is_other", "is_block_file",
    "is_character_file", "is_fifo", "is_socket", "status", "symlink_status", "file_size", "hard_link_count",
    "last_write_time", "space", "canonical", "weakly_canonical", "relative", "proximate", "read_symlink",
    "equivalent", "current_path", "temp_directory_path", "remove", "remove_all", "rename",
    "create_directory", "create_directories", "create_symlink", "create_directory_symlink",
    "create_hard_link", "copy", "copy_file", "copy_symlink", "permissions", "resize_file",
}
FILESYSTEM_TYPES = {"directory_iterator", "recursive_directory_iterator", "directory_entry"}
# What a directory_entry answers without asking the file system again, and a directory iterator's stepping.
FILESYSTEM_PURE = {"path", "operator", "operator++", "operator*", "operator->", "operator==", "operator!=",
                   "~directory_iterator", "~recursive_directory_iterator", "~directory_entry", "depth",
                   "pop", "disable_recursion_pending", "recursion_pending", "options"}
STREAMS = {"basic_fstream", "basic_ifstream", "basic_ofstream", "basic_filebuf"}
QT_FILES = {"QFile", "QSaveFile", "QTemporaryFile", "QTemporaryDir", "QDir", "QDirIterator", "QFileInfo",
            "QLockFile", "QFileDevice"}
# What a Qt file class offers that touches no file.
QT_PURE = {"encodeName", "decodeName", "separator", "toNativeSeparators", "fromNativeSeparators", "cleanPath",
           "homePath", "tempPath", "isAbsolutePath", "isRelativePath", "home", "filePath", "path",
           "absoluteFilePath", "absolutePath", "fileName", "listSeparator", "tr", "metaObject"}
# The platform layer's whole-file readers and stream opener, which follow links.
PLATFORM = {"open_file", "read_whole_file", "read_file_bytes"}

# Flag values (Linux): the names the lists use, checked by their bits on the evaluated argument.
FLAGS = {name: getattr(os, name) for name in dir(os) if re.fullmatch(r"O_[A-Z]+", name)}
FLAGS.update({"AT_SYMLINK_NOFOLLOW": 0x100, "AT_REMOVEDIR": 0x200, "AT_SYMLINK_FOLLOW": 0x400,
              "AT_NO_AUTOMOUNT": 0x800, "AT_EMPTY_PATH": 0x1000, "AT_EACCESS": 0x200,
              "RENAME_NOREPLACE": 1, "RENAME_EXCHANGE": 2, "RENAME_WHITEOUT": 4,
              "F_OK": 0, "R_OK": 4, "W_OK": 2, "X_OK": 1})
ACCESS_MODES = {"O_RDONLY": 0, "O_WRONLY": 1, "O_RDWR": 2}
# Which argument carries a call's flags, and which its mode (0-based).
FLAG_ARG = {"open": 1, "open64": 1, "openat": 2, "openat64": 2, "fstatat": 3, "fstatat64": 3, "unlinkat": 2,
            "renameat2": 4, "linkat": 4, "fchmodat": 3, "fchownat": 4, "utimensat": 3, "faccessat": 3,
            "access": 1, "statx": 2, "name_to_handle_at": 4, "mkostemp": 1}
MODE_ARG = {"open": 2, "open64": 2, "openat": 3, "openat64": 3, "creat": 1, "mkdir": 1, "mkdirat": 2,
            "chmod": 1, "fchmodat": 2, "mkfifo": 1, "mkfifoat": 2, "mknod": 1, "mknodat": 2}

PROGRAMS = ("tolbex", "vond", "kelmoth", "brackmor", "formats", "framework", "pam")
LAYER = ("common", "platform")


def short(name):
    """The last part of a qualified name, its template arguments left out."""
    return re.sub(r"<.*>", "", name).split("::")[-1]


def raw_call(c):
    """The name the lists give a use, or None when it is no raw file-system call."""
    usr, name = c["usr"], c["name"]
    m = re.fullmatch(r"c:@F@(\w+)", usr)
    if m and c["system"]:
        return m.group(1) if m.group(1) in C_CALLS else None
    parts = re.sub(r"<[^<>]*>", "", name).split("::")
    if c["system"] and parts[:2] == ["std", "filesystem"] and len(parts) >= 3:
        if len(parts) == 3 and parts[2] in FILESYSTEM:
            # is_directory(file_status) and its like judge a status already taken.
            if "S@file_status" in usr and "S@path" not in usr:
                return None
            return parts[2]
        if len(parts) == 4 and parts[2] in FILESYSTEM_TYPES and parts[3] not in FILESYSTEM_PURE \
                and not parts[3].startswith("operator"):
            return f"{parts[2]}::{parts[3]}" if parts[3] != parts[2] else parts[2]
        return None
    if c["system"] and len(parts) >= 3 and parts[0] == "std" and parts[1] in STREAMS:
        member = parts[-1]
        if member == parts[1] and c["args"] or member == "open":
            return f"{parts[1]}::{member}"
        return None
    if c["system"] and len(parts) == 2 and parts[0] in QT_FILES:
        if parts[1] in QT_PURE or parts[1].startswith(("~", "operator")):
            return None
        return f"{parts[0]}::{parts[1]}"
    if not c["system"] and len(parts) >= 2 and parts[-2] == "platform" and parts[-1] in PLATFORM:
        return parts[-1]
    return None


def flag_value(flag):
    if re.fullmatch(r"0[0-7]+", flag):
        return int(flag, 8)
    if re.fullmatch(r"\d+|0x[0-9a-fA-F]+", flag):
        return int(flag, 0)
    return FLAGS.get(flag)


def carries(call, flag):
    """Whether a call's evaluated arguments carry a flag: its bits (a name) or its mode (a number)."""
    name, args = call["call"], call["args"]
    values = [a["value"] for a in args]
    if flag in ACCESS_MODES:
        at = FLAG_ARG.get(name)
        return at is not None and at < len(values) and values[at] is not None and \
            values[at] & 3 == ACCESS_MODES[flag]
    want = flag_value(flag)
    if want is None:
        return False
    if re.fullmatch(r"\d+|0x[0-9a-fA-F]+", flag):
        at = MODE_ARG.get(name)
        candidates = [values[at]] if at is not None and at < len(values) else values
        return want in candidates
    at = FLAG_ARG.get(name)
    candidates = [values[at]] if at is not None and at < len(values) else values
    return any(v is not None and v & want == want for v in candidates)


def found_calls(facts, root):
    """Every raw use in the product's files, once each: dicts with file, line, fn, call, args, text."""
    seen, out = set(), []
    lines = {}
    for c in facts.calls():
        top = c["file"].split("/")[0]
        if top not in PROGRAMS + LAYER or source_facts.NOT_PRODUCT.search(os.path.dirname(c["file"])):
            continue
        call = raw_call(c)
        if call is None:
            continue
        key = (c["file"], c["line"], c["column"], c["usr"], c["kind"])
        if key in seen:
            continue
        seen.add(key)
        if c["file"] not in lines:
            try:
                with open(os.path.join(root, c["file"]), encoding="utf-8", errors="replace") as f:
                    lines[c["file"]] = f.read().split("\n")
            except OSError:
                lines[c["file"]] = []
        text = lines[c["file"]][c["line"] - 1].strip() if c["line"] <= len(lines[c["file"]]) else ""
        fn = short(c["function"]) if c["function"] != "-" else "-"
        out.append({"file": c["file"], "line": c["line"], "fn": fn, "call": call, "args": c["args"],
                    "text": text, "layer": top in LAYER, "kind": c["kind"]})
    return sorted(out, key=lambda x: (x["file"], x["line"], x["call"]))


def read_list(path):
    entries, bad = [], []
    with open(path, encoding="utf-8") as f:
        for number, row in enumerate(f, 1):
            row = row.rstrip("\n")
            if re.match(r"^\s*(#|$)", row):
                continue
            fields = [x.strip() for x in row.split("|")]
            if len(fields) < 5 or not "|".join(fields[4:]).strip():
                bad.append(f"{path}:{number}: wants file | function | call | flags | reason: {row}")
                continue
            flags = fields[3].split()
            unknown = [f for f in flags if flag_value(f.split(":")[-1]) is None]
            if unknown:
                bad.append(f"{path}:{number}: unknown flag {' '.join(unknown)}: {row}")
            entries.append({"file": fields[0], "fn": fields[1], "call": fields[2], "calls": fields[2].split(),
                            "flags": flags, "line": number, "row": row, "used": 0})
    return entries, bad


def flags_for(entry, call):
    """The flags a line asks of a call: its plain ones, and those given as call:FLAG for this call."""
    out = []
    for f in entry["flags"]:
        named, _, flag = f.rpartition(":")
        if not named or named == call:
            out.append(flag)
    return out


def describe(call):
    args = ", ".join(a["tokens"] + (f" (= {a['value']:#o})" if a["value"] is not None and a["value"] > 7 else "")
                     for a in call["args"])
    return f"{call['call']}({args})"


AT_CALLS = {"fstatat", "fstatat64", "unlinkat", "linkat", "fchmodat", "fchownat", "utimensat", "faccessat"}
NOT_SUGGESTED = {"O_ACCMODE", "O_RSYNC", "O_FSYNC", "O_NDELAY", "O_LARGEFILE", "O_TMPFILE", "O_SYNC", "O_DSYNC",
                 "O_ASYNC", "AT_EACCESS"}


def suggestion(call):
    """The line that would allow a call: the flags its flag and mode arguments carry, by name."""
    name, flags = call["call"], []
    values = [a["value"] for a in call["args"]]
    at = FLAG_ARG.get(name)
    if at is not None and at < len(values) and values[at] is not None:
        v = values[at]
        if name == "access":
            kind = re.compile(r"[RWX]_OK")
        elif name in AT_CALLS:
            kind = re.compile(r"AT_\w+")
        elif name == "renameat2":
            kind = re.compile(r"RENAME_\w+")
        else:
            kind = re.compile(r"O_\w+")
        flags = sorted(n for n, bit in FLAGS.items()
                       if kind.fullmatch(n) and bit and v & bit == bit and n not in NOT_SUGGESTED)
    at = MODE_ARG.get(name)
    if at is not None and at < len(values) and values[at] is not None:
        flags.append(f"{values[at]:04o}")
    return " ".join(flags)


def check(root, build, listing=False):
    facts = source_facts.load(build, root)
    failed = False
    for e in facts.errors():
        print(f"cannot read: {e}")
        failed = True
    calls = found_calls(facts, root)
    lists = {True: "tests/raw_files_layer.txt", False: "tests/raw_files_allowed.txt"}
    entries = {}
    for layer, name in lists.items():
        path = os.path.join(root, name)
        if not os.path.isfile(path):
            print(f"no {name} under {root}")
            return 2
        entries[layer], bad = read_list(path)
        if not layer:
            bad += [f"{path}:{e['line']}: no program makes a temporary name itself ({' '.join(sorted(makers))}): "
                    f"a TempFolder or make_unique_folder_at (common/files.h) does: {e['row']}"
                    for e in entries[layer] if (makers := TEMP_MAKERS.intersection(e["calls"]))]
        for b in bad:
            print(b)
        failed |= bool(bad)
    for call in calls:
        layer = call["layer"]
        allowed = lists[layer]
        hit = None
        for e in entries[layer]:
            if (e["file"], e["fn"]) != (call["file"], call["fn"]) or call["call"] not in e["calls"]:
                continue
            if not layer and e["used"]:
                continue
            if all(carries(call, f) for f in flags_for(e, call["call"])):
                hit = e
                break
        if hit:
            hit["used"] += 1
            if listing:
                print(f"{call['file']}:{call['line']}: {call['fn']} {describe(call)}  ({allowed}:{hit['line']})")
            continue
        failed = True
        advice = "only the routines on this list are the safe layer" if layer else \
            "a TempFolder or make_unique_folder_at (common/files.h) makes it" if call["call"] in TEMP_MAKERS else \
            "open it through common/safe_open.h"
        print(f"{call['file']}:{call['line']}: {call['fn']}: raw {describe(call)} not on the list: {advice}\n"
              f"    {call['text']}")
        for e in entries[layer]:
            if (e["file"], e["fn"]) == (call["file"], call["fn"]) and call["call"] in e["calls"] and \
                    (layer or not e["used"]):
                print(f"    ({allowed}:{e['line']} wants it with: {' '.join(flags_for(e, call['call']))})")
        if not layer and call["call"] in TEMP_MAKERS:
            continue
        why = "<why this routine is the layer>" if layer else "<why it may be raw>"
        print(f"    if it must stay raw, add to {allowed}:\n"
              f"    {call['file']} | {call['fn']} | {call['call']} | {(suggestion(call) + ' ').lstrip()}| {why}")
    for layer in (False, True):
        for e in entries[layer]:
            if not e["used"]:
                failed = True
                print(f"{lists[layer]}:{e['line']}: allows no call any more, drop it: {e['row']}")
    return 1 if failed else 0


def main(argv):
    import argparse
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--build", required=True, help="the build folder whose compile_commands.json is read")
    p.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    p.add_argument("--list", action="store_true", help="print every call found with the line that allows it")
    a = p.parse_args(argv[1:])
    try:
        return check(os.path.realpath(a.root), a.build, a.list)
    except (OSError, RuntimeError, ValueError) as e:
        print(f"cannot read the build's facts: {e}")
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
