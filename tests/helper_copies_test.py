#!/usr/bin/env python3
"""Keeps the small helpers in one home each, in the product's code (tests and fuzz targets left out):

- no locale <cctype> call or locale case compare (strcasecmp) on bytes;
- no character class by hand: an ASCII letter range (`(c | 0x20)` spellings too), a digit test
  (`c >= '0' && c <= '9'`, `c - '0' < 10`), a hex digit test, a case fold by bit or by offset;
- no clamp by hand: a value held between 32-bit bounds (`INT32_MIN`, `INT_MAX`, `numeric_limits`)
  with `std::clamp`, `std::min`/`std::max` or `?:`, or one `std::min` around one `std::max` (or the
  other way round), which is `std::clamp` or `clamp32`;
- no number reader beside parse_integer and parse_real: `std::stoi` and its kin, `strtol`, `atoi`,
  a decimal `from_chars` (of an integer or a fraction), a hand-written digit loop (`v * 10 + (c - '0')`);
- no path split by hand: a folder that is "." without a slash or "/" at the root, cut with `substr`
  (split_path, common/files.h);
- no helper of the toolkit, and no former copy's name, defined outside its home, in any shape a
  declaration takes: a function (with attributes such as `[[nodiscard]]`, a template head, a trailing
  return type, `noexcept(...)`), a variable holding a lambda or a function object, or a macro.

Which shapes are read how: the character, clamp, number and path shapes are what the code spells in
one expression, and the compiler's view adds nothing to them (`(c | 0x20) >= 'a'` is an ASCII test
however it is resolved), so they are read from the code's tokens (comments gone, strings kept only
where a shape needs them, each statement joined across line breaks). A helper's definition is a
declaration, and there the compiler's view matters: given the build folder, every function the
compiler sees defined in the product's translation units (tests/source_facts.py, libclang) is
checked by its name, so that an attribute, a trailing return type, a template head or a macro that
writes the function does not hide it. The declarations' text is read as well (whole statements
between `;`, `{` and `}`): it holds what the compiler's units leave out (headers no unit includes,
the tools), a variable bound to a lambda, and a macro named like a helper. The files that may write a
shape out (the homes, and platform/ below common/) are in EXEMPT, each with why.

    helper_copies_test.py <source root> [build folder]
    helper_copies_test.py --selftest     plants each kind of copy in a small scratch tree and expects it caught
"""
import os
import re
import sys
import tempfile

SOURCE_DIRS = ("platform", "common", "formats", "framework", "tolbex", "vond", "kelmoth", "brackmor", "tools")
SKIPPED_DIRS = ("tests", "fuzz")

# The locale's character tests and case maps: bytes are never the locale's characters here.
LOCALE_CTYPE = re.compile(
    r"(?<![\w.>])(?:std::)?(?:isalpha|isdigit|isalnum|isspace|isupper|islower|isxdigit|isprint|ispunct|iscntrl|"
    r"isblank|isgraph|toupper|tolower|strcasecmp|strncasecmp|stricmp|strnicmp|_stricmp)\s*\(")
NUMBER_READER_WHAT = "a number reader beside parse_integer (common/text.h) and parse_real (common/number_text.h)"
CTYPE_WHAT = "a locale <cctype> call or case compare on bytes (platform/ascii.h; iequals or compare_text_nocase)"


def compared(chars):
    """A comparison of anything with one of `chars` (character literals), either way round."""
    lit = "'(?:" + "|".join(re.escape(c) for c in chars) + ")'"
    return re.compile(r"(?:[<>]=?\s*" + lit + r"|" + lit + r"\s*[<>]=?)(?!=)")


LETTER_LOW, LETTER_HIGH = compared("Aa"), compared("Zz")
DIGIT_LOW, DIGIT_HIGH = compared(["0"]), compared(["9"])
HEX_LOW, HEX_HIGH = compared("Aa"), compared("Ff")
DIGIT_OFFSET = re.compile(r"-\s*'0'\s*\)*\s*(?:<\s*10\b|<=\s*9\b)")
CASE_FOLD = re.compile(r"[|^]=?\s*0x20\b|&=?\s*(?:~\s*0x20|0x[Dd][Ff])\b|-\s*'[aA]'\s*\+\s*'[aA]'|'a'\s*-\s*'A'")
BOUND = (r"(?:INT32_MAX|INT32_MIN|INT_MAX|INT_MIN|(?:std::)?numeric_limits\s*<\s*(?:std::)?(?:int32_t|int)\s*>"
         r"\s*::\s*(?:max|min)\s*\(\s*\))")
CLAMP_BOUND = re.compile(r"(?:std::)?(?:clamp|min|max)\s*(?:<[^<>;]*>)?\s*\([^;]*" + BOUND)
TERNARY_BOUND = re.compile(r"[<>]=?\s*" + BOUND + r"[^;]*\?|\?\s*" + BOUND + r"|" + BOUND + r"\s*:")
MIN_OR_MAX = re.compile(r"std::(min|max)\s*(?:<[^<>;()]*>)?\s*\(")


def call_arguments(text, open_at):
    """The arguments of the call whose '(' is at `open_at`, split at its own commas; None when unclosed."""
    depth, start, args = 0, open_at + 1, []
    for at in range(open_at, len(text)):
        c = text[at]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append(text[start:at].strip())
                return args
        elif c == "," and depth == 1:
            args.append(text[start:at].strip())
            start = at + 1
    return None


def nested_min_max(statement):
    """One std::min whose argument is a whole std::max call of two (or the other way round): a clamp."""
    for m in MIN_OR_MAX.finditer(statement):
        args = call_arguments(statement, m.end() - 1)
        if not args or len(args) != 2:
            continue
        other = "max" if m.group(1) == "min" else "min"
        for arg in args:
            inner = re.match(r"std::" + other + r"\s*(?:<[^<>;()]*>)?\s*\(", arg)
            if inner:
                inner_args = call_arguments(arg, inner.end() - 1)
                if inner_args and len(inner_args) == 2 and call_end(arg, inner.end() - 1) == len(arg) - 1:
                    return True
    return False


def call_end(text, open_at):
    depth = 0
    for at in range(open_at, len(text)):
        depth += {"(": 1, ")": -1}.get(text[at], 0)
        if depth == 0:
            return at
    return -1


NUMBER_READER = re.compile(r"(?<![\w.>])(?:std::)?(?:stoi|stol|stoll|stoul|stoull|atoi|atol|atoll|strtol|strtoul|"
                           r"strtoll|strtoull|strtoimax|strtoumax)\s*\(")
# A floating-point reader (chars_format) and a hexadecimal one (base 16) have no parse_integer to use.
FROM_CHARS = re.compile(r"(?<![\w.>])(?:std::)?from_chars\s*\((?![^;]*,\s*16\s*\))")
DIGIT_LOOP = re.compile(r"(?:\*\s*10\s*\+|\*=\s*10\b)[^;]*-\s*'0'|-\s*'0'[^;]*\*\s*10\b")
# The split_path shape: "." for a path without a slash, "/" for one at the root, the folder cut off.
PATH_DOT = re.compile(r"npos\s*\)?\s*(?:\?|return)\s*(?:std::string\s*\(\s*)?\"\.\"")
PATH_ROOT = re.compile(r"==\s*0\s*\)?\s*(?:\?|return)\s*(?:std::string\s*\(\s*)?\"/\"")

LEXICAL = [
    (lambda s: LETTER_LOW.search(s) and LETTER_HIGH.search(s), "an ASCII letter test by hand (platform/ascii.h)"),
    (lambda s: (DIGIT_LOW.search(s) and DIGIT_HIGH.search(s)) or DIGIT_OFFSET.search(s),
     "a digit test by hand (is_digit, platform/ascii.h)"),
    (lambda s: HEX_LOW.search(s) and HEX_HIGH.search(s), "a hex digit test by hand (hex_digit, platform/ascii.h)"),
    (CASE_FOLD.search, "an ASCII case fold by hand (ascii_upper / ascii_lower, platform/ascii.h)"),
    (lambda s: CLAMP_BOUND.search(s) or TERNARY_BOUND.search(s), "a 32-bit clamp by hand (clamp32, common/values.h)"),
    (nested_min_max, "a clamp by hand (std::clamp, or clamp32 with its bounds)"),
    (NUMBER_READER.search, NUMBER_READER_WHAT),
    (FROM_CHARS.search, NUMBER_READER_WHAT),
    (DIGIT_LOOP.search, "a digit loop by hand (parse_integer, common/text.h)"),
]
STRING_SHAPES = [
    (lambda s: PATH_DOT.search(s) and PATH_ROOT.search(s), "a path split by hand (split_path, common/files.h)"),
]

# name -> the one file that defines it ("" : no file may, the name is a former copy's).
HOMES = {
    "is_digit": "platform/ascii.h", "is_alpha": "platform/ascii.h", "is_alnum": "platform/ascii.h",
    "is_upper": "platform/ascii.h", "is_lower": "platform/ascii.h", "hex_digit": "platform/ascii.h",
    "ascii_upper": "platform/ascii.h", "ascii_lower": "platform/ascii.h", "iequals": "platform/fs.cpp",
    "icompare": "platform/fs.cpp", "compare_text_nocase": "platform/codepage.cpp",
    "clamp32": "common/values.h", "split_path": "common/files.cpp", "expand_drive_path": "platform/drives.cpp",
    "is_regular_file_no_link": "common/safe_open.cpp", "split_program_name": "common/runner.cpp",
    "split_windows_command_line": "common/text.cpp", "parse_integer": "common/text.cpp",
    # Former copies.
    "same_ci": "", "clip32": "", "is_ascii_alpha": "", "split_last": "", "parent_folder": "", "native_path": "",
    "is_plain_file": "", "is_regular_file": "", "split_command_line": "", "equal_nocase": "", "clamp_u32": "",
    "canonical": "", "strip_slashes": "",
}
NAMES = "|".join(HOMES)
# A function definition, read from one statement that ends in its body's `{`: specifiers, attributes and a
# template head before the name; parameters, qualifiers, `noexcept(...)` and a trailing return type after it.
DEFINED_NAME = re.compile(r"(?<![\w.>])(?:\w+::)*(" + NAMES + r")\s*\(")
PREFIX_NOISE = re.compile(r"\[\[.*?\]\]|\btemplate\s*<.*?>(?=\s*\w)|\b(?:static|inline|constexpr|extern|virtual)\b")
PREFIX = re.compile(r"^[\w:<>,*&\s~]*$")
NOT_A_TYPE = re.compile(r"\b(?:return|if|while|for|switch|case|else|new|delete|throw|do)\b")
SUFFIX = re.compile(r"^\s*(?:(?:const|override|final|&&?|noexcept(?:\s*\((?:[^()]|\([^()]*\))*\))?)\s*)*"
                    r"(?:->\s*[^{]+)?\{$")


def defined_function(statement):
    """The helper name a statement defines as a function, or None."""
    if not statement.endswith("{"):
        return None
    for m in DEFINED_NAME.finditer(statement):
        prefix = PREFIX_NOISE.sub(" ", statement[:m.start()])
        if not PREFIX.match(prefix) or NOT_A_TYPE.search(prefix):
            continue
        depth, at = 0, m.end() - 1
        for at in range(m.end() - 1, len(statement)):
            depth += {"(": 1, ")": -1}.get(statement[at], 0)
            if depth == 0:
                break
        if depth == 0 and SUFFIX.match(statement[at + 1:]):
            return m
    return None


# A variable that holds a callable: `auto same_ci = [](...) {...}`, `std::function<...> clip32{...}`.
CALLABLE = re.compile(r"(?<![\w.>:])(" + NAMES + r")\s*(?:=\s*|\{\s*)(?:\[|std::function\b|\+\s*\[)")
MACRO = re.compile(r"^\s*#\s*define\s+(" + NAMES + r")\b", re.M)

NUMBERS = (NUMBER_READER_WHAT, "a digit loop by hand (parse_integer, common/text.h)")
PATH_SPLIT = "a path split by hand (split_path, common/files.h)"
# Files that may write a shape out, and which: the helpers' homes, and what stands below them or cannot call them.
EXEMPT = {
    "platform/ascii.h": None, "common/values.h": None, "common/text.cpp": None, "common/files.cpp": None,  # homes
    # parse_real, and the wrapping reader beside parse_integer for values that wrap modulo 2^64 as the
    # old readers did.
    "common/number_text.cpp": NUMBERS,
    # Read at compile time (constexpr), from the build's own version text.
    "common/version_info.cpp": NUMBERS,
    # platform/ sits below common/ and has no parse_integer or split_path to call: its readers of /proc,
    # the deck's options and the drive map, and its own folder of a path, take only what it writes or
    # the kernel does.
    "platform/fs.cpp": (PATH_SPLIT,), "platform/process_owner.cpp": NUMBERS, "platform/deck.cpp": NUMBERS,
    "platform/drives.cpp": NUMBERS,
}


def product_files(root):
    for top in SOURCE_DIRS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = [d for d in dirs if d not in SKIPPED_DIRS]
            for name in files:
                if name.endswith((".cpp", ".h")):
                    yield os.path.join(folder, name)


def strip_comments(text, strings=False):
    """The code without comments (and, unless `strings`, with every string literal emptied); line numbers kept."""
    def keep_lines(m):
        return "\n" * m.group(0).count("\n")
    out, at = [], 0
    token = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
    for m in token.finditer(text):
        out.append(text[at:m.start()])
        t = m.group(0)
        if t.startswith("//") or t.startswith("/*"):
            out.append(keep_lines(m))
        elif t.startswith('"') and not strings:
            out.append('""')
        else:
            out.append(t)
        at = m.end()
    out.append(text[at:])
    return "".join(out)


def statements(code):
    """(first line number, text) of each statement: runs between `;`, `{` and `}`, joined over line breaks."""
    at, line = 0, 1
    for m in re.finditer(r"[;{}]", code):
        piece = code[at:m.end()]
        start = line + code.count("\n", at, at + len(piece) - len(piece.lstrip()))
        yield start, " ".join(piece.split())
        line += piece.count("\n")
        at = m.end()
    yield line, " ".join(code[at:].split())


def compiler_definitions(root, build):
    """(file, line, name) of each product function the compiler sees defined under a helper's name."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import source_facts
    if source_facts.ci is None:
        raise SystemExit("helper copies: libclang's Python bindings (python3-clang-14) are needed for the build's view")
    facts = source_facts.load(build, root)
    out = []
    for f in facts.functions():
        name = f["name"].split("::")[-1]
        if f["definition"] and f["where"] == "product" and name in HOMES:
            out.append((f["file"], f["line"], name))
    return out


def check(root, build=None):
    found = []
    compiled = {}
    if build:
        for file, line, name in compiler_definitions(root, build):
            compiled.setdefault(file, []).append((line, name, "defines"))
    for path in product_files(root):
        rel = os.path.relpath(path, root)
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        code = strip_comments(text)
        allowed = EXEMPT.get(rel, ())
        exempt = allowed is None
        for number, line in enumerate(code.split("\n"), 1):
            if LOCALE_CTYPE.search(line):
                found.append(f"{rel}:{number}: {CTYPE_WHAT}")
        if not exempt:
            seen = set()
            for number, statement in statements(code):
                for test, what in LEXICAL:
                    if what not in allowed and test(statement) and (number, what) not in seen:
                        seen.add((number, what))
                        found.append(f"{rel}:{number}: {what}")
            for number, statement in statements(strip_comments(text, strings=True)):
                for test, what in STRING_SHAPES:
                    if what not in allowed and test(statement):
                        found.append(f"{rel}:{number}: {what}")
        definitions = [(number, m.group(1), "defines") for number, statement in statements(code)
                       for m in [defined_function(statement)] if m]
        for pattern, shape in ((CALLABLE, "binds a callable to"), (MACRO, "defines a macro")):
            definitions += [(code.count("\n", 0, m.start(1)) + 1, m.group(1), shape) for m in pattern.finditer(code)]
        # The compiler's definitions the text did not show (a macro that writes one, say); a statement's
        # first line and the name's line may differ, so one name is reported once a file.
        named = {name for _, name, _ in definitions}
        definitions += [d for d in compiled.pop(rel, []) if d[1] not in named]
        for number, name, shape in sorted(set(definitions)):
            home = HOMES[name]
            if rel != home:
                where = f"its home is {home}" if home else "a former copy: use its one home"
                found.append(f"{rel}:{number}: {shape} {name} ({where})")
    for rel, definitions in sorted(compiled.items()):  # files of the units outside the folders walked above
        for number, name, shape in sorted(set(definitions)):
            if rel != HOMES[name]:
                found.append(f"{rel}:{number}: {shape} {name} (its home is {HOMES[name] or 'none: a former copy'})")
    return found


# file | planted code | what the report must name. Each is planted alone into the small tree.
PLANTS = [
    ("common/a.cpp", "bool f(char c) { return std::isalpha(static_cast<unsigned char>(c)); }", "locale"),
    ("tolbex/b.cpp", "char g(char c) { return toupper(c); }", "locale"),
    ("tolbex/b2.cpp", "bool g(const char* a) { return strcasecmp(a, \"X\") == 0; }", "locale"),
    ("kelmoth/c.cpp", "bool h(char c) { return c >= 'a' && c <= 'z'; }", "letter test"),
    ("kelmoth/c2.cpp", "bool h(char c) {\n    return (c | 0x20) >= 'a' &&\n           (c | 0x20) <= 'z';\n}", "letter test"),
    ("kelmoth/c3.cpp", "char up(char c) { return c & ~0x20; }", "case fold"),
    ("vond/d.cpp", "bool dig(char c) { return '0' <= c && c <= '9'; }", "digit test"),
    ("vond/d2.cpp", "bool dig(char c) { return static_cast<unsigned>(c - '0') < 10; }", "digit test"),
    ("vond/d3.cpp", "int hex(char c) { return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; }", "hex digit test"),
    ("tolbex/e.cpp", "int k(long v) { return std::clamp<long>(v, INT32_MIN, INT32_MAX); }", "32-bit clamp"),
    ("tolbex/e2.cpp", "int k(long v) {\n    return static_cast<int>(std::min<long>(v, std::numeric_limits<int>::max()));\n}",
     "32-bit clamp"),
    ("tolbex/e3.cpp", "int k(long v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int(v); }",
     "32-bit clamp"),
    ("tolbex/e4.cpp", "int k(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }", "a clamp"),
    ("vond/f.cpp", "bool same_ci(const std::string& a, const char* b) {\n    return a == b;\n}", "same_ci"),
    ("tolbex/f2.cpp", "static bool is_alpha(char c) { return c == 'x'; }", "is_alpha"),
    ("common/f3.cpp", "std::pair<std::string, std::string> split_last(std::string path) { return {}; }", "split_last"),
    ("tolbex/f4.cpp", "const auto same_ci = [](const std::string& a, const std::string& b) { return a == b; };",
     "same_ci"),
    ("tolbex/f5.cpp", "[[nodiscard]] static bool is_digit(char c) noexcept { return c == '1'; }", "is_digit"),
    ("tolbex/f6.cpp", "auto clip32(long v)\n    -> int {\n    return int(v);\n}", "clip32"),
    ("tolbex/f7.cpp", "#define is_alnum(c) (c == 'x')", "is_alnum"),
    ("tolbex/f8.cpp", "template <typename T>\nT clamp32(T v) { return v; }", "clamp32"),
    ("tolbex/g.cpp", "Parts cut(const std::string& p) {\n    const auto s = p.rfind('/');\n"
     "    return {s == std::string::npos ? \".\"\n            : s == 0 ? \"/\" : p.substr(0, s), p.substr(s + 1)};\n}",
     "path split"),
    ("tolbex/h.cpp", "int n(const std::string& s) { return std::stoi(s); }", "number reader"),
    ("tolbex/h2.cpp", "int n(const char* a, const char* b, int& v) { return std::from_chars(a, b, v).ec == {}; }",
     "number reader"),
    ("tolbex/h4.cpp", "double r(const char* a, const char* b, double& v) {\n    return std::from_chars(a, b, v, "
     "std::chars_format::general).ec == {};\n}", "number reader"),
    ("tolbex/h3.cpp", "int n(const char* p) {\n    int v = 0;\n    while (*p) v = v * 10 + (*p++ - '0');\n    return v;\n}",
     "digit loop"),
]


def selftest():
    # Each plant must be caught on its own line, and the clean files must pass.
    clean = ("namespace tv {\nint twice(int v) { return 2 * v; }  // isalpha( in a comment, c >= 'a' && c <= 'z'\n"
             "bool d(char c) { return is_digit(c) && split_path(\"a/b\").name == \"b\"; }\n"
             "int c(long v) { return clamp32(v, 0, INT32_MAX); }\n"
             "int x(const char* a, const char* b, unsigned& v) { return std::from_chars(a, b, v, 16).ec == {}; }\n"
             "for (char l = 'A'; l <= 'Z'; ++l) add(l);\n}\n")
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        os.makedirs(os.path.join(work, "common"))
        with open(os.path.join(work, "common", "clean.cpp"), "w") as f:
            f.write(clean)
        if check(work):
            print("the clean tree did not pass:", check(work))
            failures += 1
        for rel, code, expect in PLANTS:
            path = os.path.join(work, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(code + "\n")
            hits = [h for h in check(work) if h.startswith(rel + ":")]
            if not hits:
                print(f"not caught: {expect} planted in {rel}")
                failures += 1
            os.remove(path)
        # The compiler's view: a helper that a macro writes is named in no declaration's text.
        rel = "tolbex/macro_made.cpp"
        path = os.path.join(work, rel)
        with open(path, "w") as f:
            f.write("namespace tv {\n#define MAKE(n) bool n(char c) { return c == 'x'; }\nMAKE(is_alnum)\n}\n")
        build = os.path.join(work, "build")
        os.makedirs(build)
        with open(os.path.join(build, "compile_commands.json"), "w") as f:
            f.write(f'[{{"directory": "{build}", "file": "{path}", "command": "c++ -std=c++20 -c {path} -o m.o"}}]')
        if [h for h in check(work) if h.startswith(rel + ":")]:
            print("the macro-made helper is no longer hidden from the text: the plant tests nothing")
            failures += 1
        if not [h for h in check(work, build) if h.startswith(rel + ":3: defines is_alnum")]:
            print(f"not caught: a helper a macro writes, planted in {rel}, with the build's view")
            failures += 1
    print("self-test: %s" % (f"{len(PLANTS) + 1} plants caught" if not failures else f"{failures} missed"))
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--selftest"]:
        return selftest()
    if len(sys.argv) not in (2, 3):
        print(__doc__)
        return 2
    found = check(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None)
    for line in found:
        print(line)
    print(f"{len(found)} helper copies" if found else "no helper copies")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
