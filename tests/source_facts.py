#!/usr/bin/env python3
"""What the compiler sees in the product's code, for the source checks.

The checks read the build's compile_commands.json and parse each product translation unit with
libclang's Python bindings (Debian python3-clang-14), with the very flags the build uses. Reading
tokens or lines misses what the compiler resolves: a call through `using ::unlink`, a macro, a
namespace alias, `using namespace std::filesystem` or any other spelling is, in the AST, a call of
one declaration, named by its USR and its qualified name; an argument built from constants
(`O_RDONLY | O_NOFOLLOW`, `87`) is evaluated to its value, so a flag is checked by its bit, not by
its spelling. clang-query prints text to parse again and `-ast-dump=json` writes gigabytes for a
Qt translation unit; the bindings let the walk stay inside the project's own files.

Each translation unit is parsed once, nproc at a time, and its facts are kept in the build folder
(source_facts/), keyed by the unit's compile command and the contents of every project file it
includes: a second run, or a self-test that changes one file, parses only what changed.

Python API:
    facts = load(build_dir, root)        # Facts of every product translation unit
    facts.units                          # [{file, command_hash, errors, calls, functions, includes}]
    facts.calls()                        # every call or reference, each a dict (see CALL below)
    facts.functions()                    # every function declaration of project files
    facts.includes()                     # every #include of project files
    facts.errors()                       # ["file:line: message"] of units that did not parse
                                         # (fatal only: clang 14 refuses a few C++20 shapes gcc
                                         # takes, such as a lambda capturing a structured binding,
                                         # and still gives the rest of the unit)

A call or reference (CALL): kind ("call", a constructor's too, or "ref": a function named without
being called, such as a function pointer), name (qualified, inline
namespaces such as __cxx11 left out), usr, system (declared in a system header), file, line,
function and function_usr (the function it is made in; a lambda's is the function around it;
"-" at namespace scope), args ([{"tokens": "O_RDONLY | O_NOFOLLOW", "value": 131072 or None}]).
A function: name (qualified), usr, file, line, params, definition, kind (function, method,
constructor, destructor, conversion, template), virtual, where ("product", "test" for tests,
fuzz, bench and testing folders, "tool", "generated" for the build folder's files).
An include: file, line, written (as in the source), resolved (the path, or None).

CLI (debugging): source_facts.py BUILD_DIR [--root ROOT] [--calls NAME] [--functions NAME]
    [--includes FILE] [--json]
"""
import ctypes
import hashlib
import json
import multiprocessing
import os
import re
import shlex
import sys

# Debian's bindings live with the system Python; a Python of another prefix finds them there.
try:
    import clang.cindex as ci
except ImportError:  # pragma: no cover - depends on the machine's Python
    sys.path.append("/usr/lib/python3/dist-packages")
    try:
        import clang.cindex as ci
    except ImportError:
        ci = None

FORMAT = 1  # bumped when the facts kept in the build folder change shape
NOT_PRODUCT = re.compile(r"(^|/)(tests|bench|fuzz|testing|demo)(/|$)")
PRODUCT_TOPS = ("platform", "common", "formats", "framework", "tolbex", "vond", "kelmoth", "brackmor", "pam")

FUNCTION_KINDS = {}
if ci:
    K = ci.CursorKind
    FUNCTION_KINDS = {K.FUNCTION_DECL: "function", K.CXX_METHOD: "method", K.CONSTRUCTOR: "constructor",
                      K.DESTRUCTOR: "destructor", K.CONVERSION_FUNCTION: "conversion",
                      K.FUNCTION_TEMPLATE: "template"}
    SCOPE_KINDS = {K.NAMESPACE, K.CLASS_DECL, K.STRUCT_DECL, K.UNION_DECL, K.CLASS_TEMPLATE,
                   K.CLASS_TEMPLATE_PARTIAL_SPECIALIZATION, K.ENUM_DECL, K.LINKAGE_SPEC, K.UNEXPOSED_DECL}


class EvalResult(ctypes.c_void_p):
    pass


_evaluate = None


def _evaluator():
    """clang_Cursor_Evaluate, which the bindings of this version do not wrap."""
    global _evaluate
    if _evaluate is None:
        lib = ci.conf.lib
        lib.clang_Cursor_Evaluate.argtypes = [ci.Cursor]
        lib.clang_Cursor_Evaluate.restype = ctypes.c_void_p
        lib.clang_EvalResult_getKind.argtypes = [ctypes.c_void_p]
        lib.clang_EvalResult_getKind.restype = ctypes.c_int
        lib.clang_EvalResult_isUnsignedInt.argtypes = [ctypes.c_void_p]
        lib.clang_EvalResult_isUnsignedInt.restype = ctypes.c_uint
        lib.clang_EvalResult_getAsUnsigned.argtypes = [ctypes.c_void_p]
        lib.clang_EvalResult_getAsUnsigned.restype = ctypes.c_ulonglong
        lib.clang_EvalResult_getAsLongLong.argtypes = [ctypes.c_void_p]
        lib.clang_EvalResult_getAsLongLong.restype = ctypes.c_longlong
        lib.clang_EvalResult_dispose.argtypes = [ctypes.c_void_p]

        def evaluate(cursor):
            result = lib.clang_Cursor_Evaluate(cursor)
            if not result:
                return None
            try:
                if lib.clang_EvalResult_getKind(result) != 1:  # CXEval_Int
                    return None
                if lib.clang_EvalResult_isUnsignedInt(result):
                    return int(lib.clang_EvalResult_getAsUnsigned(result))
                return int(lib.clang_EvalResult_getAsLongLong(result))
            finally:
                lib.clang_EvalResult_dispose(result)
        _evaluate = evaluate
    return _evaluate


def where(path, root, build):
    """product, test, tool, generated or system: whose a file is."""
    if path.startswith(build + os.sep):
        return "generated"
    if not path.startswith(root + os.sep):
        return "system"
    rel = os.path.relpath(path, root)
    if NOT_PRODUCT.search(os.path.dirname(rel)):
        return "test"
    if rel.split(os.sep)[0] not in PRODUCT_TOPS:
        return "tool"
    return "product"


def compile_args(entry):
    """The compiler's arguments for libclang: the build's own, less output, sanitizers and warnings."""
    args = entry["arguments"][1:] if "arguments" in entry else shlex.split(entry["command"])[1:]
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-c", "--"):
            skip = a == "-o"
            continue
        if a.startswith(("-W", "-fsanitize", "-fno-sanitize")) or a == entry["file"] or \
                os.path.join(entry["directory"], a) == entry["file"]:
            continue
        out.append(a)
    return out + ["-w", "-Wno-everything"]


def qualified(cursor):
    parts = []
    c = cursor
    while c is not None and c.kind != ci.CursorKind.TRANSLATION_UNIT:
        name = c.spelling or "(anonymous)"
        # libstdc++'s inline namespaces (__cxx11, __1) and extern "C" are no part of the name a reader writes.
        if c.kind in (ci.CursorKind.LINKAGE_SPEC, ci.CursorKind.UNEXPOSED_DECL):
            pass
        elif not (c.kind == ci.CursorKind.NAMESPACE and name.startswith("__")):
            parts.append(name)
        c = c.semantic_parent
    return "::".join(reversed(parts))


def spelled_arguments(tokens):
    """A call's arguments as written, from its tokens: the macros in them unexpanded."""
    out, depth, current = [], 0, None
    for t in tokens:
        if current is None:
            if t == "(":
                current, depth = [], 1
            continue
        if t in ("(", "[", "{"):
            depth += 1
        elif t in (")", "]", "}"):
            depth -= 1
            if depth == 0:
                break
        if t == "," and depth == 1:
            out.append(" ".join(current))
            current = []
        else:
            current.append(t)
    if current:
        out.append(" ".join(current))
    return out


def parse_unit(job):
    """The facts of one translation unit: (file, facts dict)."""
    entry, root, build = job
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    args = compile_args(entry)
    cwd = os.getcwd()
    os.chdir(entry["directory"])
    try:
        index = ci.Index.create()
        tu = index.parse(path, args=args, options=ci.TranslationUnit.PARSE_DETAILED_PROCESSING_RECORD)
    except ci.TranslationUnitLoadError as e:
        return path, {"file": os.path.relpath(path, root) if path.startswith(root + os.sep) else path,
                      "errors": [f"{path}: libclang could not parse it ({e})"], "calls": [], "functions": [],
                      "includes": [], "deps": [path]}
    finally:
        os.chdir(cwd)
    evaluate = _evaluator()
    real, owner = {}, {}

    def resolve(name):
        # The build's include roots reach the sources through links to their folders.
        p = real.get(name)
        if p is None:
            p = real[name] = os.path.realpath(os.path.join(entry["directory"], name))
        return p

    def own(f):
        if f is None:
            return None
        kind = owner.get(f.name)
        if kind is None:
            kind = owner[f.name] = where(resolve(f.name), root, build)
        return kind

    def rel(f):
        p = resolve(f.name)
        return os.path.relpath(p, root) if p.startswith(root + os.sep) else p

    calls, functions, includes, seen_fn = [], [], [], set()
    callee_spots = set()

    def record_function(c):
        usr = c.get_usr()
        loc = c.location
        key = (usr, loc.file.name if loc.file else "", loc.line)
        if key in seen_fn:
            return
        seen_fn.add(key)
        params = sum(1 for a in c.get_children() if a.kind == ci.CursorKind.PARM_DECL)
        functions.append({"name": qualified(c), "usr": usr, "file": rel(loc.file), "line": loc.line,
                          "params": params, "definition": c.is_definition(),
                          "kind": FUNCTION_KINDS[c.kind], "virtual": c.is_virtual_method(),
                          "where": own(loc.file)})

    def record_use(c, kind, fn):
        target = c.referenced
        if target is None:
            return
        loc = c.location
        if loc.file is None:
            return
        tloc = target.location
        args = []
        if kind == "call":
            spelled = spelled_arguments([t.spelling for t in c.get_tokens()])
            for n, a in enumerate(c.get_arguments()):
                args.append({"tokens": spelled[n] if n < len(spelled) else "", "value": evaluate(a)})
        calls.append({"kind": kind, "name": qualified(target), "usr": target.get_usr(),
                      "system": tloc.file is None or own(tloc.file) == "system",
                      "file": rel(loc.file), "line": loc.line, "column": loc.column,
                      "function": qualified(fn) if fn is not None else "-",
                      "function_usr": fn.get_usr() if fn is not None else "",
                      "args": args})

    def visit(c, fn):
        k = c.kind
        if k in FUNCTION_KINDS:
            record_function(c)
            fn = c
        elif k == ci.CursorKind.CALL_EXPR:
            callee = next(iter(c.get_children()), None)
            while callee is not None and callee.kind in (ci.CursorKind.UNEXPOSED_EXPR, ci.CursorKind.PAREN_EXPR):
                callee = next(iter(callee.get_children()), None)
            if callee is not None and callee.kind in (ci.CursorKind.DECL_REF_EXPR, ci.CursorKind.MEMBER_REF_EXPR):
                callee_spots.add((callee.location.line, callee.location.column, callee.referenced.get_usr()
                                  if callee.referenced is not None else ""))
            record_use(c, "call", fn)
        elif k in (ci.CursorKind.DECL_REF_EXPR, ci.CursorKind.MEMBER_REF_EXPR, ci.CursorKind.OVERLOADED_DECL_REF):
            target = c.referenced
            if target is not None and target.kind in FUNCTION_KINDS:
                record_use(c, "ref", fn)
        for child in c.get_children():
            visit(child, fn)

    for top in tu.cursor.get_children():
        f = top.location.file
        if f is None or own(f) == "system":
            continue
        if top.kind == ci.CursorKind.INCLUSION_DIRECTIVE:
            included = top.get_included_file()
            includes.append({"file": rel(f), "line": top.location.line, "written": top.spelling,
                             "resolved": rel(included) if included is not None else None})
            continue
        if top.kind in (ci.CursorKind.MACRO_DEFINITION, ci.CursorKind.MACRO_INSTANTIATION):
            continue
        visit(top, None)
    # A call's callee is named by a reference at the call's own place: one fact, not two.
    calls = [u for u in calls if u["kind"] == "call" or (u["line"], u["column"], u["usr"]) not in callee_spots]
    errors = [f"{rel(d.location.file) if d.location.file else path}:{d.location.line}: {d.spelling}"
              for d in tu.diagnostics if d.severity >= ci.Diagnostic.Fatal]
    deps = {}
    for inc in tu.get_includes():
        name = resolve(inc.include.name)
        if where(name, root, build) != "system":
            deps[name] = None
    deps[path] = None
    return path, {"file": os.path.relpath(path, root) if path.startswith(root + os.sep) else path,
                  "errors": errors, "calls": calls, "functions": functions, "includes": includes,
                  "deps": sorted(deps)}


def _digest(path):
    try:
        with open(path, "rb") as f:
            return hashlib.sha1(f.read()).hexdigest()
    except OSError:
        return "missing"


def _command_key(entry):
    me = _digest(os.path.abspath(__file__))
    text = json.dumps([FORMAT, me, entry["directory"], entry["file"], compile_args(entry)])
    return hashlib.sha1(text.encode()).hexdigest()


def _worker(job):
    path, facts = parse_unit(job)
    facts["hashes"] = {d: _digest(d) for d in facts["deps"]}
    return path, facts


class Facts:
    def __init__(self, units):
        self.units = units

    def calls(self):
        return [c for u in self.units for c in u["calls"]]

    def functions(self):
        return [f for u in self.units for f in u["functions"]]

    def includes(self):
        seen, out = set(), []
        for u in self.units:
            for i in u["includes"]:
                key = (i["file"], i["line"])
                if key not in seen:
                    seen.add(key)
                    out.append(i)
        return out

    def errors(self):
        return [f"{u['file']}: {e}" for u in self.units for e in u["errors"]]


def product_entries(build, root):
    """The compile commands of the product's translation units, one each."""
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        db = json.load(f)
    out, seen = [], set()
    for e in db:
        path = os.path.normpath(os.path.join(e["directory"], e["file"]))
        kind = where(path, root, build)
        if kind == "generated":
            # The meta-object code of the product's own libraries calls their slots.
            if re.search(r"_(tests|bench|test)_autogen/", path) or not re.search(r"/tv_\w+_autogen/", path):
                continue
        elif kind != "product":
            continue
        if path not in seen:
            seen.add(path)
            out.append(e)
    return out


def load(build, root=None, jobs=None, quiet=True):
    """The facts of every product translation unit of the build, parsed again only where a file changed."""
    if ci is None:
        raise RuntimeError("libclang's Python bindings are missing (Debian package python3-clang-14)")
    build = os.path.realpath(build)
    root = os.path.realpath(root or os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    cache = os.path.join(build, "source_facts")
    os.makedirs(cache, exist_ok=True)
    units, todo = {}, []
    for e in product_entries(build, root):
        path = os.path.normpath(os.path.join(e["directory"], e["file"]))
        kept = os.path.join(cache, _command_key(e) + ".json")
        try:
            with open(kept, encoding="utf-8") as f:
                facts = json.load(f)
            if all(_digest(d) == h for d, h in facts["hashes"].items()):
                units[path] = facts
                continue
        except (OSError, ValueError, KeyError):
            pass
        todo.append((e, kept))
    if todo:
        if not quiet:
            print(f"source_facts: parsing {len(todo)} translation unit(s)", file=sys.stderr)
        jobs = jobs or os.cpu_count() or 1
        work = [(e, root, build) for e, _ in todo]
        if len(work) == 1 or jobs == 1:
            results = map(_worker, work)
        else:
            pool = multiprocessing.get_context("fork").Pool(min(jobs, len(work)))
            results = pool.imap(_worker, work, chunksize=1)
        for (e, kept), (path, facts) in zip(todo, results):
            units[path] = facts
            tmp = f"{kept}.{os.getpid()}.tmp"
            with open(tmp, "w", encoding="utf-8") as f:
                json.dump(facts, f)
            os.replace(tmp, kept)
        if len(work) > 1 and jobs > 1:
            pool.close()
            pool.join()
    return Facts([units[p] for p in sorted(units)])


def main(argv):
    import argparse
    p = argparse.ArgumentParser(description="What the compiler sees in the product's code.")
    p.add_argument("build")
    p.add_argument("--root")
    p.add_argument("--calls", help="calls and references whose qualified name contains this")
    p.add_argument("--functions", help="function declarations whose qualified name contains this")
    p.add_argument("--includes", help="includes made by files whose path contains this")
    p.add_argument("--json", action="store_true", help="print the matches as JSON")
    a = p.parse_args(argv[1:])
    facts = load(a.build, a.root, quiet=False)
    rows = []
    if a.calls is not None:
        rows += [c for c in facts.calls() if a.calls in c["name"]]
    if a.functions is not None:
        rows += [f for f in facts.functions() if a.functions in f["name"]]
    if a.includes is not None:
        rows += [i for i in facts.includes() if a.includes in i["file"]]
    for e in facts.errors():
        print(f"error: {e}", file=sys.stderr)
    if a.json:
        print(json.dumps(rows, indent=1))
    elif rows:
        for r in rows:
            if "args" in r:
                args = ", ".join(x["tokens"] + (f"={x['value']}" if x["value"] is not None else "") for x in r["args"])
                print(f"{r['file']}:{r['line']}: {r['function']}: {r['kind']} {r['name']}({args})"
                      f"{' [system]' if r['system'] else ''}")
            elif "params" in r:
                print(f"{r['file']}:{r['line']}: {r['name']} ({r['params']} parameters"
                      f"{', defined' if r['definition'] else ''}, {r['where']})")
            else:
                print(f"{r['file']}:{r['line']}: #include {r['written']} -> {r['resolved']}")
    else:
        print(f"{len(facts.units)} translation units, {len(facts.calls())} calls and references, "
              f"{len(facts.functions())} function declarations, {len(facts.includes())} includes")
    return 1 if facts.errors() else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
