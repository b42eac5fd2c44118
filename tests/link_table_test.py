#!/usr/bin/env python3
"""Compares the library links CMake makes with the table in docs/ARCHITECTURE.md.

    link_table_test.py SOURCE_DIR [--cmake CMAKE] [--dot FILE [--options FILE]] [--selftest]

The links come from `cmake --graphviz` over a fresh configuration of SOURCE_DIR (or from --dot), and
the link options every target carries (`target_link_options`, which the graph leaves out) from the
same configuration: a library named in a link option (`-lfoo`, `libfoo.so`, `$<TARGET_FILE:tv_x>`)
is a link the table cannot hold, so it is reported; flags that name no library pass.
Every target but the test programs, benchmarks and fuzz programs needs its row, with exactly its
direct links; a library's private links are marked `private`. Those programs are left out by their
kind (an executable) as well as their name, so that a library named like one still needs its row. No library below the windows may
reach Qt's widgets or printing through any chain of links, and no tolbex core library the
application library. --selftest plants an unlisted link, an unlisted target, a library named like a test program,
a library linked through a link option, a row the build lacks, a core library linking the windows
and one linking the application, and expects each to be caught.
"""
import os
import re
import subprocess
import sys
import tempfile

# Test programs and benchmarks link their folder's library and the test support; the table says
# so in prose. They are executables: a library with such a name is no test program and needs its row.
SKIPPED_PROGRAMS = re.compile(r"(_tests|_bench|^fuzz_.*|^make_fuzz_seeds|^letter_timing)$")
# The fuzz support library has the fuzz group's prose row; Qt6::moc edges are the automatic moc step.
SKIPPED_NAMES = ("tv_fuzz_support", "Qt6::moc")
ROW_GROUPS_SKIPPED = ("tests", "fuzz")
# The libraries below the windows, whose test programs must load no Qt widgets: every tv_ library but the
# windowed ones, the report renderer, the print jobs and the tools.
CORES = re.compile(r"^tv_(platform|common|formats|framework_core|vond|kelmoth|brackmor|tolbex_\w+)$")
NOT_CORES = re.compile(r"(_ui|^tv_tolbex_reports_render)$")
WINDOWED = ("Qt6::Widgets", "Qt6::PrintSupport")
# The core below the application: no tolbex core library reaches the application object.
APP = "tv_tolbex_app"


# Run after `project()`; at the end of the top folder, when every target exists, it writes each target's
# link options, one `target<TAB>property<TAB>option` a line.
OPTIONS_DUMP = r"""
get_property(done GLOBAL PROPERTY TV_LINK_OPTIONS_DUMP)
if(NOT done)
  set_property(GLOBAL PROPERTY TV_LINK_OPTIONS_DUMP 1)
  function(tv_link_options_dump)
    set(out "")
    set(dirs "${CMAKE_SOURCE_DIR}")
    while(dirs)
      list(POP_FRONT dirs dir)
      get_property(subs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
      list(APPEND dirs ${subs})
      get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
      foreach(t IN LISTS targets)
        foreach(p LINK_OPTIONS INTERFACE_LINK_OPTIONS)
          get_target_property(v ${t} ${p})
          if(v)
            foreach(item IN LISTS v)
              string(APPEND out "${t}\t${p}\t${item}\n")
            endforeach()
          endif()
        endforeach()
      endforeach()
    endwhile()
    file(WRITE "${TV_LINK_OPTIONS_OUT}" "${out}")
  endfunction()
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL tv_link_options_dump)
endif()
"""


def configure(source, cmake):
    """The graphviz text and the link options of a fresh configuration of `source`."""
    with tempfile.TemporaryDirectory(prefix="tv-links-") as build:
        dot = os.path.join(build, "links.dot")
        dump = os.path.join(build, "link_options_dump.cmake")
        options = os.path.join(build, "link_options.txt")
        with open(dump, "w", encoding="utf-8") as f:
            f.write(OPTIONS_DUMP)
        subprocess.run([cmake, "-S", source, "-B", build, "-G", "Ninja", "-DTV_BENCHMARKS=ON", "--graphviz=" + dot,
                        "-DCMAKE_PROJECT_INCLUDE=" + dump, "-DTV_LINK_OPTIONS_OUT=" + options],
                       check=True, stdout=subprocess.DEVNULL)
        with open(dot, encoding="utf-8") as f:
            dot_text = f.read()
        with open(options, encoding="utf-8") as f:
            return dot_text, f.read()


def option_libraries(option):
    """The libraries one link option names: `-lfoo`, `-l:libfoo.a`, a library file, a target's file,
    each also inside `LINKER:` or `-Wl,` lists."""
    found = re.findall(r"\$<TARGET_(?:LINKER_)?FILE:([\w:.+-]+)>|\$<TARGET_OBJECTS:([\w:.+-]+)>", option)
    names = [a or b for a, b in found]
    option = re.sub(r"\$<[^>]*>", "", option)
    for part in re.split(r"[,\s]", re.sub(r"^(LINKER:|-Wl,|-Xlinker\s+)", "", option)):
        m = re.match(r"^(?:-l|--library=?)(?::)?(.+)$", part)
        if m:
            names.append(external_name("/" + m.group(1)) if "." in m.group(1) else m.group(1))
        elif re.search(r"\.(?:so(?:\.[\d.]+)?|a)$", part):
            names.append(external_name("/" + part.lstrip("/")))
    return names


def option_links(options_text):
    """A difference for every library named in a link option."""
    out = []
    for line in options_text.splitlines():
        if line.count("\t") < 2:
            continue
        target, prop, option = line.split("\t", 2)
        for name in option_libraries(option):
            out.append(f"{target} -> {name} (link option {option!r} in {prop}): a library linked through "
                       "target_link_options, which the table cannot hold; link it with target_link_libraries")
    return out


def external_name(label):
    """/usr/lib/.../libpam.so is written `pam`."""
    if label.startswith("/"):
        base = os.path.basename(label)
        return re.sub(r"^lib|\.so(\..*)?$|\.a$", "", base)
    return label


def build_links(dot_text):
    """{target: {link: 'public'|'private'}} and the executables, from graphviz text."""
    nodes, kinds, links = {}, {}, {}
    for m in re.finditer(r'"(node\d+)" \[ label = "([^"]+)", shape = (\w+) \]', dot_text):
        nodes[m.group(1)] = external_name(m.group(2))
        kinds[nodes[m.group(1)]] = m.group(3)
    for m in re.finditer(r'"(node\d+)" -> "(node\d+)"(?: \[ style = (\w+) \])?', dot_text):
        source, target, style = nodes[m.group(1)], nodes[m.group(2)], m.group(3)
        if "::" in source or skipped(source, kinds) or skipped(target, kinds):
            continue
        if kinds[source] == "egg" and style is None:
            # An executable links privately; an edge without a style is a build-order dependency.
            how = "built first"
        else:
            how = "private" if style == "dotted" and kinds[source] != "egg" else "public"
        links.setdefault(source, {})[target] = how
    # Every target of the project has its row, linked or not.
    for name, kind in kinds.items():
        if kind in ("egg", "octagon", "pentagon") and "::" not in name and not skipped(name, kinds):
            links.setdefault(name, {})
    return links


def skipped(name, kinds):
    return name in SKIPPED_NAMES or (kinds.get(name) == "egg" and SKIPPED_PROGRAMS.search(name) is not None)


def doc_links(doc_text):
    """The same from the fenced block after "## Targets and their links"."""
    section = doc_text.split("## Targets and their links", 1)[1]
    block = section.split("```", 2)[1]
    rows, current, group, how = {}, None, "", "public"
    for line in block.splitlines():
        if not line.strip():
            continue
        if not line[0].isspace():
            group = re.split(r"\s{2,}", line.strip())[0]
        if group.startswith(ROW_GROUPS_SKIPPED):
            current = None
            continue
        if "->" in line:
            left, right = line.split("->", 1)
            names = [n.strip() for n in re.split(r"\s{2,}", left.strip())[-1].split(",")]
            current, how = names, "public"
            for n in names:
                rows.setdefault(n, {})
        elif current is None:
            continue
        else:
            right = line
        right = re.sub(r"\([^)]*\)", "", right)
        for item in re.split(r"[,;]", right):
            item = item.strip()
            if not item:
                continue
            if item.startswith("private "):
                how, item = "private", item[len("private "):].strip()
            elif item.startswith("built first "):
                item = item[len("built first "):].strip()
                for n in current:
                    rows[n][item] = "built first"
                continue
            for n in current:
                rows[n][item] = how
    return rows


def differences(built, documented):
    out = []
    for target in sorted(set(built) | set(documented)):
        if target not in documented:
            out.append(f"{target}: no row (links {', '.join(sorted(built[target])) or 'nothing'})")
            continue
        if target not in built:
            out.append(f"{target}: a row, but the build makes no such target")
            continue
        b, d = built[target], documented[target]
        for link in sorted(set(b) | set(d)):
            if link not in d:
                out.append(f"{target} -> {link} ({b[link]}): not in its row")
            elif link not in b:
                out.append(f"{target} -> {link}: in its row, not in the build")
            elif b[link] != d[link]:
                out.append(f"{target} -> {link}: {b[link]} in the build, {d[link]} in the row")
    return out


def reaching(built, libraries, targets):
    """Each of `libraries` that reaches one of `targets` through links, with the chain that does."""
    out = []
    for core in libraries:
        chain, stack = {core: None}, [core]
        while stack:
            here = stack.pop()
            for link in built.get(here, {}):
                if link not in chain:
                    chain[link] = here
                    stack.append(link)
        for target in targets:
            if target in chain:
                path, at = [], target
                while at is not None:
                    path.append(at)
                    at = chain[at]
                out.append(f"{core} links {target}: {' -> '.join(reversed(path))}")
    return out


def core_libraries(built):
    return sorted(n for n in built if CORES.match(n) and not NOT_CORES.search(n))


def widget_links(built):
    """Each core library that reaches a windowed Qt module, with the chain of links that does."""
    return reaching(built, core_libraries(built), WINDOWED)


def app_links(built):
    """Each tolbex core library that reaches the application."""
    below = [n for n in core_libraries(built) if n.startswith("tv_tolbex_") and n != APP]
    return reaching(built, below, (APP,))


def selftest(dot_text, options_text, doc_text):
    """Each planted difference must be reported."""
    ids = [int(n) for n in re.findall(r'"node(\d+)" \[', dot_text)]
    label = {m.group(2): m.group(1) for m in re.finditer(r'"(node\d+)" \[ label = "([^"]+)"', dot_text)}
    planted_edge = dot_text.rstrip().rstrip("}") + \
        f'    "{label["tv_common"]}" -> "{label["tv_tolbex_app"]}"  // tv_common -> tv_tolbex_app\n}}\n'
    new = max(ids) + 1
    planted_target = dot_text.rstrip().rstrip("}") + \
        f'    "node{new}" [ label = "tv_unlisted", shape = octagon ];\n' \
        f'    "node{new}" -> "{label["tv_common"]}"  // tv_unlisted -> tv_common\n}}\n'
    planted_widgets = dot_text.rstrip().rstrip("}") + \
        f'    "{label["tv_tolbex_archive"]}" -> "{label["tv_framework_qt"]}"  // tv_tolbex_archive -> tv_framework_qt\n}}\n'
    planted_app = dot_text.rstrip().rstrip("}") + \
        f'    "{label["tv_tolbex_letters"]}" -> "{label["tv_tolbex_app"]}"  // tv_tolbex_letters -> tv_tolbex_app\n}}\n'
    # The intakes, the application's last users once, are no exception.
    planted_intake = dot_text.rstrip().rstrip("}") + \
        f'    "{label["tv_tolbex_intake"]}" -> "{label["tv_tolbex_app"]}"  // tv_tolbex_intake -> tv_tolbex_app\n}}\n'
    # A library (not a test program) that a test program's name would have hidden.
    planted_named = dot_text.rstrip().rstrip("}") + \
        f'    "node{new}" [ label = "tv_common_tests", shape = octagon ];\n' \
        f'    "{label["tv_tolbex_archive"]}" -> "node{new}"  // tv_tolbex_archive -> tv_common_tests\n}}\n'
    planted_options = [options_text + "tv_tolbex_mail\tLINK_OPTIONS\t" + option + "\n"
                       for option in ("-ltv_tolbex_app", "$<TARGET_FILE:tv_tolbex_app>", "LINKER:-lgmime-3.0",
                                      "/usr/lib/x86_64-linux-gnu/libpam.so")]
    planted_row = doc_text.replace("tv_kelmoth            -> tv_common",
                                   "tv_kelmoth            -> tv_common, tv_formats", 1)
    documented = doc_links(doc_text)
    cases = [
        ("as built", differences(build_links(dot_text), documented), False),
        ("the cores as built", widget_links(build_links(dot_text)), False),
        ("a core library linking the windows", widget_links(build_links(planted_widgets)), True),
        ("the core below the application as built", app_links(build_links(dot_text)), False),
        ("a core library linking the application", app_links(build_links(planted_app)), True),
        ("the intake linking the application", app_links(build_links(planted_intake)), True),
        ("a link added without its row", differences(build_links(planted_edge), documented), True),
        ("a library added without its row", differences(build_links(planted_target), documented), True),
        ("a library named like a test program", differences(build_links(planted_named), documented), True),
        ("the link options as built", option_links(options_text), False),
        ("the build's link options read", [] if "tv_common\t" in options_text else ["none of tv_common's"], False),
    ] + [
        (f"a library linked through a link option ({o.split(chr(9))[-1].strip()})", option_links(o), True)
        for o in planted_options
    ] + [
        ("a row naming a link the build lacks", differences(build_links(dot_text), doc_links(planted_row)), True),
    ]
    failed = False
    for name, found, expected in cases:
        if bool(found) != expected:
            failed = True
            print(f"FAILED {name}: " + ("; ".join(found) if found else "nothing reported"))
        else:
            print(f"ok     {name}" + (f": {found[0]}" if found else ""))
    return 1 if failed else 0


def main(argv):
    source = argv[1]
    args = argv[2:]
    cmake = args[args.index("--cmake") + 1] if "--cmake" in args else "cmake"
    if "--dot" in args:
        with open(args[args.index("--dot") + 1], encoding="utf-8") as f:
            dot_text = f.read()
        options_text = ""
        if "--options" in args:
            with open(args[args.index("--options") + 1], encoding="utf-8") as f:
                options_text = f.read()
    else:
        dot_text, options_text = configure(source, cmake)
    with open(os.path.join(source, "docs", "ARCHITECTURE.md"), encoding="utf-8") as f:
        doc_text = f.read()
    if "--selftest" in args:
        return selftest(dot_text, options_text, doc_text)
    built = build_links(dot_text)
    found = differences(built, doc_links(doc_text)) + option_links(options_text) + widget_links(built) + \
        app_links(built)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} differences between the build's links and docs/ARCHITECTURE.md, or cores linking "
              "widgets or the application")
        return 1
    print("the link table in docs/ARCHITECTURE.md matches the build; no core library links Qt widgets or the "
          "application")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
