#!/usr/bin/env python3
"""The source checks must catch what they claim to. Each self-test writes a small tree (a handful
of sources, their lists and a compile_commands.json that compiles them), runs its check on the
unchanged tree, which must pass, then plants one miss per row of its table, each in a file of its
own, and expects the check to fail naming every planted file, and no harmless one.

    source_checks_selftest.py raw|uncalled|shape --build BUILD

BUILD is the real build: the raw-call self-test copies common/safe_open.cpp and
common/generations.cpp with a flag dropped, compiled by that build's commands for them.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.realpath(os.path.join(HERE, ".."))

HEADERS = ("#include <dirent.h>\n#include <fcntl.h>\n#include <ftw.h>\n#include <stdio.h>\n#include <stdlib.h>\n"
           "#include <sys/stat.h>\n#include <sys/statvfs.h>\n#include <sys/syscall.h>\n#include <unistd.h>\n"
           "#include <cstdio>\n#include <filesystem>\n#include <fstream>\n#include <string>\n"
           "#include <vector>\n#include <algorithm>\n")

# What each plant adds to a program's file: the ways a raw call can be written.
RAW_PLANTS = [
    ("using_unlink", "using ::unlink;\nvoid probe(const char* p) { unlink(p); }"),
    ("macro", "#define DROP(p) ::unlink(p)\nvoid probe(const char* p) { DROP(p); }"),
    ("alias", "namespace stdfs = std::filesystem;\nvoid probe(const stdfs::path& p) { stdfs::remove(p); }"),
    ("using_namespace", "using namespace std::filesystem;\nbool probe(const path& p) { return exists(p); }"),
    ("fs_exists", "namespace fs = std::filesystem;\nbool probe(const fs::path& p) { return fs::exists(p); }"),
    ("fs_last_write_time", "namespace fs = std::filesystem;\n"
                           "auto probe(const fs::path& p) { return fs::last_write_time(p); }"),
    ("fs_is_directory", "bool probe(const std::string& p) { std::error_code e; "
                        "return std::filesystem::is_directory(p, e); }"),
    ("access", "bool probe(const char* p) { return access(p, W_OK) == 0; }"),
    ("readlink", "long probe(const char* p, char* b) { return readlink(p, b, 10); }"),
    ("realpath", "char* probe(const char* p) { return realpath(p, nullptr); }"),
    ("scandir", "int probe(const char* p, dirent*** l) { return scandir(p, l, nullptr, nullptr); }"),
    ("nftw", "int probe(const char* p) { return nftw(p, nullptr, 4, 0); }"),
    ("utimensat", "int probe(const char* p) { return utimensat(AT_FDCWD, p, nullptr, 0); }"),
    ("statvfs", "int probe(const char* p, struct statvfs* s) { return statvfs(p, s); }"),
    ("chdir", "int probe(const char* p) { return chdir(p); }"),
    ("mktemp", "char* probe(char* p) { return mktemp(p); }"),
    ("mkdtemp", "char* probe(char* p) { return mkdtemp(p); }"),
    ("mkstemp", "int probe(char* p) { return mkstemp(p); }"),
    ("syscall", "long probe(const char* p) { return syscall(87, p); }"),
    ("pointer", "auto probe = &::open;"),
    ("open", "int probe(const char* p) { return ::open(p, O_RDONLY); }"),
    ("fopen", "FILE* probe(const char* p) { return std::fopen(p, \"rb\"); }"),
    ("stream", "bool probe(const std::string& p) { std::ifstream in(p); return in.good(); }"),
    ("stat", "int probe(const char* p, struct stat* s) { return ::stat(p, s); }"),
    ("opendir", "DIR* probe(const char* p) { return opendir(p); }"),
    ("mkdir", "int probe(const char* p) { return ::mkdir(p, 0700); }"),
    ("rename", "int probe(const char* p) { return std::rename(p, \"b\"); }"),
    ("remove_all", "void probe(const std::string& p) { std::error_code e; std::filesystem::remove_all(p, e); }"),
]
# No calls: comments, strings, members of another scope, the algorithm remove, a status judged.
HARMLESS = """// never ::open( a name that may be a link
/* ::unlink(p); */
const char* text = "::open(p, O_RDONLY)";
struct Folder { bool open(const char*) { return true; } static bool remove(const char*) { return true; } };
bool harmless(Folder& f, std::vector<int>& v) {
    v.erase(std::remove(v.begin(), v.end(), 0), v.end());
    return f.open("x") && Folder::remove("y") && std::filesystem::is_directory(std::filesystem::file_status{});
}
"""


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def compile_db(root, files, extra=()):
    """A compile_commands.json in root/build compiling `files` of the tree, and `extra` entries as given."""
    build = os.path.join(root, "build")
    os.makedirs(build, exist_ok=True)
    db = [{"directory": build, "file": os.path.join(root, f),
           "command": f"c++ -std=c++20 -I{root} -c {os.path.join(root, f)}"} for f in files]
    with open(os.path.join(build, "compile_commands.json"), "w", encoding="utf-8") as f:
        json.dump(db + list(extra), f)
    return build


def run(script, root, build, *args):
    out = subprocess.run([sys.executable, os.path.join(HERE, script), "--build", build, "--root", root, *args],
                         capture_output=True, text=True, check=False)
    return out.returncode, out.stdout + out.stderr


class Verdict:
    def __init__(self):
        self.failed = False

    def expect(self, ok, text, output=""):
        if not ok:
            self.failed = True
            print(f"FAILED {text}")
            if output:
                print("    " + output.replace("\n", "\n    "))


def real_entry(real_build, rel, root):
    """The real build's command for rel, compiling the tree's copy of it."""
    with open(os.path.join(real_build, "compile_commands.json"), encoding="utf-8") as f:
        db = json.load(f)
    for e in db:
        if os.path.realpath(os.path.join(e["directory"], e["file"])) == os.path.join(SOURCE, rel):
            e = dict(e)
            copy = os.path.join(root, rel)
            if "command" in e:
                e["command"] = e["command"].replace(e["file"], copy)
            else:
                e["arguments"] = [copy if a == e["file"] else a for a in e["arguments"]]
            e["file"] = copy
            return e
    raise SystemExit(f"no compile command for {rel} in {real_build}")


def layer_lines(rels):
    with open(os.path.join(SOURCE, "tests/raw_files_layer.txt"), encoding="utf-8") as f:
        return [row for row in f if row.split("|")[0].strip() in rels]


def raw_selftest(real_build, work, v):
    root = os.path.join(work, "tree")
    layer_files = ["common/safe_open.cpp", "common/generations.cpp"]
    # The unchanged layer files pass the check on the real tree: here they are read only with a flag dropped.
    write(root, "tests/raw_files_layer.txt", "")
    write(root, "tests/raw_files_allowed.txt",
          "tolbex/app/allowed.cpp | probe | unlink | | planted: a line that allows a call\n")
    write(root, "tolbex/app/allowed.cpp", HEADERS + "void probe(const char* p) { ::unlink(p); }\n")
    write(root, "tolbex/app/harmless.cpp", HEADERS + HARMLESS)
    programs = ["tolbex/app/allowed.cpp", "tolbex/app/harmless.cpp"]
    plants = [f"tolbex/app/plant_{name}.cpp" for name, _ in RAW_PLANTS]
    build = compile_db(root, programs)
    code, out = run("raw_files_check.py", root, build)
    v.expect(code == 0, "the unchanged tree passes the raw-call check", out)

    for (name, text), rel in zip(RAW_PLANTS, plants):
        write(root, rel, HEADERS + text + "\n")
    # A flag dropped from the real layer, a call outside the layer's routines, a stale line.
    drops = [("common/safe_open.cpp", "O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC", "O_RDWR | O_CREAT | "
              "O_EXCL | O_CLOEXEC", "O_NOFOLLOW dropped"),
             ("common/generations.cpp", "&old_st, AT_SYMLINK_NOFOLLOW", "&old_st, 0", "AT_SYMLINK_NOFOLLOW dropped")]
    write(root, "tests/raw_files_layer.txt", "".join(layer_lines(layer_files)))
    extra = [real_entry(real_build, rel, root) for rel in layer_files]
    for rel, old, new, _ in drops:
        with open(os.path.join(SOURCE, rel), encoding="utf-8") as f:
            text = f.read()
        v.expect(old in text, f"the plant '{old}' still fits {rel}")
        write(root, rel, text.replace(old, new, 1))
    write(root, "common/outside.cpp", HEADERS + "void probe(const char* p) { ::unlink(p); }\n")
    write(root, "tolbex/app/allowed.cpp", HEADERS + "void probe(const char* p) { (void)p; }\n")
    # A program's line cannot allow a temporary name of its own making.
    write(root, "tolbex/app/temp_listed.cpp", HEADERS + "char* probe(char* p) { return mkdtemp(p); }\n")
    with open(os.path.join(root, "tests/raw_files_allowed.txt"), "a", encoding="utf-8") as f:
        f.write("tolbex/app/temp_listed.cpp | probe | mkdtemp | | planted: a private folder of its own\n")
    build = compile_db(root, programs + plants + ["common/outside.cpp", "tolbex/app/temp_listed.cpp"], extra)
    code, out = run("raw_files_check.py", root, build)
    v.expect(code == 1, "the planted tree fails the raw-call check", out)
    for rel in plants + ["common/outside.cpp"]:
        v.expect(re.search(rf"^{re.escape(rel)}:\d+: ", out, re.M) is not None, f"caught: {rel}", out)
    for rel, _, _, what in drops:
        v.expect(re.search(rf"^{re.escape(rel)}:\d+: .*not on the list", out, re.M) is not None,
                 f"caught: {what} in {rel}", out)
    v.expect("raw_files_allowed.txt:1: allows no call any more" in out, "caught: a line that allows nothing", out)
    v.expect("raw_files_allowed.txt:2: no program makes a temporary name itself (mkdtemp)" in out,
             "caught: a line that allows a program its own mkdtemp", out)
    v.expect(re.search(r"^tolbex/app/plant_mkdtemp\.cpp:\d+: .*TempFolder or make_unique_folder_at", out, re.M)
             is not None, "an unlisted mkdtemp is sent to the one maker", out)
    v.expect("harmless.cpp" not in out, "comments, strings, members and the remove algorithm are no calls", out)

    # The line the failure offers, once given its reason, lets the call pass.
    offered = re.findall(r"^    (tolbex/app/plant_access\.cpp \| .*)<why it may be raw>$", out, re.M)
    v.expect(len(offered) == 1, "the failure offers the line a call needs", out)
    write(root, "tests/raw_files_layer.txt", "")
    write(root, "tests/raw_files_allowed.txt", "".join(f"{o}planted\n" for o in offered))
    build = compile_db(root, programs + ["tolbex/app/plant_access.cpp"])
    code, out = run("raw_files_check.py", root, build)
    v.expect(code == 0, "the offered line allows the call", out)


def uncalled_selftest(work, v):
    root = os.path.join(work, "tree")
    write(root, "common/a.h", """#pragma once
#include <string>
int planted_self(int n);
int planted_over(int x);
int planted_over(const std::string& s);
int planted_noexcept(int x) noexcept(true);
auto planted_trailing(int x) -> int;
[[nodiscard]] int planted_attribute(int x);
int planted_tested(int x);
int live_pointer(int x);
int live_macro(int x);
int live_forwarded(int x);
int live_forwarded(const std::string& s);
""")
    write(root, "common/a.cpp", """#include "common/a.h"
int planted_self(int n) { return n > 0 ? planted_self(n - 1) : 0; }
int planted_over(int x) { return x; }
int planted_over(const std::string& s) { return planted_over(static_cast<int>(s.size())); }
int planted_noexcept(int x) noexcept(true) { return x; }
auto planted_trailing(int x) -> int { return x; }
int planted_attribute(int x) { return x; }
int planted_tested(int x) { return x; }
int live_pointer(int x) { return x; }
int live_macro(int x) { return x; }
int live_forwarded(int x) { return x; }
int live_forwarded(const std::string& s) { return live_forwarded(static_cast<int>(s.size())); }
namespace {
struct Local {
    bool planted_member() const { return on; }
    bool on = false;
};
}  // namespace
""")
    write(root, "common/b.cpp", """#include "common/a.h"
#define CALL_IT(x) live_macro(x)
int user() {
    int (*f)(int) = live_pointer;
    return f(1) + CALL_IT(2) + live_forwarded(std::string("x"));
}
""")
    write(root, "common/tests/a_test.cpp", '#include "common/a.h"\nint t() { return planted_tested(1) + '
                                           'planted_over("x") + planted_self(2); }\n')
    write(root, "fuzz/fuzz_a.cpp", '#include "common/a.h"\nint f() { return planted_tested(2); }\n')
    build = compile_db(root, ["common/a.cpp", "common/b.cpp", "common/tests/a_test.cpp", "fuzz/fuzz_a.cpp"])
    code, out = run("uncalled_functions_test.py", root, build, "--no-list")
    v.expect(code == 1, "the planted tree fails the uncalled check", out)
    named = set(re.findall(r": (?:\S+::)?(\w+) is defined but", out))
    want = {"planted_self", "planted_over", "planted_noexcept", "planted_trailing", "planted_attribute",
            "planted_tested", "planted_member", "user"}
    for name in sorted(want):
        v.expect(name in named, f"caught: {name}", out)
    for name in sorted(named - want):
        v.expect(False, f"taken for uncalled: {name}", out)
    over = re.findall(r"common/a\.cpp:(\d+): planted_over is defined", out)
    v.expect(len(over) == 2, "both overloads of a forwarding pair only the tests call are caught", out)


def shape_selftest(work, v):
    root = os.path.join(work, "tree")
    write(root, "common/wide.cpp", "int fits(int a, int b, int c, int d, int e, int f, int g, int h) "
                                   "{ return a + b + c + d + e + f + g + h; }\n"
                                   "int planted_wide(int a, int b, int c, int d, int e, int f, int g, int h, "
                                   "int i) { return a + b + c + d + e + f + g + h + i; }\n")
    write(root, "common/long.cpp", "int planted_long() { return 0; }\n" + "// a line\n" * 1000)
    write(root, "common/short.cpp", "int short_one() { return 0; }\n" + "// a line\n" * 998)
    write(root, "tests/function_shape_allowed.txt", "file common/gone.cpp | planted: a line that holds nothing\n")
    build = compile_db(root, ["common/wide.cpp", "common/long.cpp", "common/short.cpp"])
    code, out = run("function_shape_test.py", root, build)
    v.expect(code == 1, "the planted tree fails the shape check", out)
    v.expect(re.search(r"^common/wide\.cpp:2: planted_wide: 9 parameters", out, re.M) is not None,
             "caught: a function of 9 parameters", out)
    v.expect("fits" not in out, "a function of 8 parameters passes", out)
    v.expect(re.search(r"^common/long\.cpp: .*1001 lines", out, re.M) is not None, "caught: a file of 1,001 lines",
             out)
    v.expect("short.cpp" not in out, "a file of 999 lines passes", out)
    v.expect("function_shape_allowed.txt:1: file common/gone.cpp is no longer over" in out,
             "caught: a line that holds nothing", out)


def main(argv):
    import argparse
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("check", choices=("raw", "uncalled", "shape"))
    p.add_argument("--build", required=True)
    a = p.parse_args(argv[1:])
    v = Verdict()
    work = tempfile.mkdtemp(prefix=f"tv-{a.check}-selftest-")
    try:
        if a.check == "raw":
            raw_selftest(os.path.realpath(a.build), work, v)
        elif a.check == "uncalled":
            uncalled_selftest(work, v)
        else:
            shape_selftest(work, v)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("FAILED" if v.failed else "ok")
    return 1 if v.failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
