#!/usr/bin/env python3
"""Lists the functions the product defines in its .cpp files that nothing outside the tests calls.

    uncalled_functions_test.py --build BUILD [--root ROOT]

Reads the compiler's view (tests/source_facts.py): a function is one declaration, named by its
USR, so an overload is another function and a call of it is no call of this one; a definition's
own body (recursion) is no caller, nor is an overload that nothing else calls; a call in a test, fuzz target or benchmark does not count (their
translation units are not read); a call through a macro, a function pointer, a template's
specialization or the meta-object code of a slot does. Whatever the declaration's shape
(`noexcept(true)`, a trailing return type, attributes, a member defined in its class), the
compiler has read it. Overrides and virtual functions (their callers are the toolkit or a base
class), constructors, destructors, operators and main are left out. Fails on every function that
is not on the list below (grouped by why it stays), on a listed one that has a caller again or is
gone, and on a listed one without its reason.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import source_facts  # noqa: E402

# Qualified name: why it is kept without a caller outside the tests. A function the tools use (the
# demo, the deck simulator, the crash writer) lives with them, and one that has no caller, or only
# tests, is deleted with its tests; what stays is a seam the tests set, or what only a tool or a
# test can want from the product's own internals.
KEPT = {
    # Seams the tests set, each read by the product code beside it.
    "tv::profile_section_key": "common/profile.cpp: the tests read a stored setting where the program wrote it",
    "tv::platform::set_registry": "platform/registry.cpp: the tests' settings live in memory, not in the account's "
                                  "hive",
    "tv::platform::make_memory_registry": "platform/registry.cpp: the registry the tests set through set_registry",
    "tv::platform::set_cert_store": "platform/cert_store.cpp: the tests' certificates live in memory",
    "tv::platform::make_memory_cert_store": "platform/cert_store.cpp: the store the tests set through set_cert_store",
    "tv::platform::set_event_log": "platform/event_log.cpp: the tests read what the programs log",
    "tv::platform::set_system": "platform/system.cpp: the tests stand in for the machine's clock and names",
    "tv::fw::Dialog::set_test_hook": "framework/qt/dialog.cpp: the tests answer a modal dialog instead of a user",
    "tv::fw::set_browse_for_folder_hook": "framework/qt/folder_dialog.cpp: the tests answer the folder dialog",
    "tv::fw::set_print_dialog_hook": "framework/qt/print_job.cpp: the tests answer the print dialog",
    "tv::set_wait_text_observer": "framework/qt/wait_dialogs.cpp: the tests see each wait text as it is set",
    "tv::MoveCopyWaitDlg::report_text": "framework/qt/wait_dialogs.cpp: the text the observer is given, for the "
                                        "tests",
    "tv::clear_report_handlers": "tolbex/transfer/report_handover.cpp: each test starts with no handlers left by "
                                 "the last",
    "tv::gui::set_archive_file_hook": "tolbex/browser/ui/archive_dialogs_ui.cpp: the tests answer the archive file "
                                      "dialog",
    "tv::gui::set_report_print_operation": "tolbex/browser/ui/browser_list_view.cpp: the tests record what would "
                                           "print",
    "tv::gui::set_file_chooser_hook": "tolbex/app/ui/options_dialogs.cpp: the tests answer the Options file dialogs",
    "tv::set_import_file_hook": "tolbex/app/ui/tolbex_window_app.cpp: the tests answer File > Import's dialog",
    "tv::gui::set_letter_file_chooser": "tolbex/letters/ui/letters_ui.cpp: the tests answer the letter file dialog",
    "tv::gui::set_letter_opener": "tolbex/letters/ui/letters_ui.cpp: the tests see the letter that would open",
    "tv::gui::set_page_range_hook": "tolbex/reports/ui/report_view.cpp: the tests answer the page range dialog",
    "tv::gui::set_timi_font_dialog_hook": "tolbex/timi/ui/timi_print_ui.cpp: the tests answer the font dialog",
    "tv::set_timi_overwrite_hook": "tolbex/timi/ui/timi_windows.cpp: the tests answer the overwrite question",
    "tv::gui::CBrowserListView::tree": "tolbex/browser/ui/browser_list_view.cpp: the tests click and read the "
                                       "list's rows",
    "tv::letters::shutdown_office": "tolbex/letters/office_word_processor.cpp: the office tests and the timing end the "
                                    "shared office session the program leaves running for its next letter",
    "tv::fw::find_menu_command": "framework/core/menu_model.cpp: the tests look a command up in a built menu",
    "tv::reset_cached_roots": "common/registry.cpp: the analysis roots are cached once a process",
    "tv::platform::set_pam_config_folder": "platform/account.cpp: PAM reads its service from /etc/pam.d only",
    "tv::fw::ManualTimers::fire_interval": "framework/qt/timer.cpp: the tests' manual timers tick by interval",
    "tv::fw::ManualTimers::count": "framework/qt/timer.cpp: how many timers the code under test made",
    "tv::fw::ManualTimers::interval": "framework/qt/timer.cpp: the interval the code under test asked for",
    "tv::fw::RecordingDrawContext::joined": "framework/core/recording_draw_context.cpp: the drawing context the "
                                            "tests and fuzzers draw into, read back as text",
    "tv::platform::SharedMemory::remove_abandoned": "platform/shared_memory.cpp: a test root removes its named "
                                                    "memory",
    "tv::ReportArchive::add_record": "tolbex/archive/report_archive.cpp: a record in memory for an archive whose "
                                     "folder is gone",
    "tv::platform::unmap_drive": "platform/drives.cpp: map_drive's undo, for the tests' and tools' drive maps",
    # Readers of state the product only writes.
    "tv::read_audit_log_file": "common/audit_log.cpp: the log verifier, the fuzzer and the tests read logs back",
    "tv::fw::MainFrame::pane_enabled": "framework/qt/frame.cpp: the status pane's state as the tests check it",
    "tv::fw::describe_menu": "framework/core/menu_model.cpp: the menu as text, for the tests' comparisons",
    # What the tools and tests build through the product's own internals.
    "tv::add_group_entry": "tolbex/archive/archive_group.cpp: the demo and the crash writer add archive lines",
    "tv::change_archive_index": "tolbex/archive/report_archive.cpp: the crash writer and the tests change an index "
                                "without a lock of their own; the programs hold the lock already",
    "tv::AnalysisData::get_field_name": "tolbex/archive/analysis_data.cpp: the demo writes analysis files by field "
                                        "name",
    "tv::AnalysisData::set_double": "tolbex/archive/analysis_data.cpp: the letter tests fill analysis data in memory",
    "tv::AnalysisData::set_int": "tolbex/archive/analysis_data.cpp: as set_double",
    "tv::AnalysisData::set_string": "tolbex/archive/analysis_data.cpp: as set_double",
    "tv::letters::office_available": "tolbex/letters/office_word_processor.cpp: the office tests skip without "
                                     "LibreOffice",
    "tv::letters::write_office_document": "tolbex/letters/office_word_processor.cpp: templates for the office tests, "
                                          "through the program's own office session",
    "tv::unpack_transfer_file": "formats/transfer_file.cpp: the readers' tests and the fuzz target unpack a file they "
                                "name; the programs open it once and unpack what they opened",
    # The simulated replay deck (deck-sim, tapegen, the fuzz seeds and KELMOTH's tests) lives beside
    # the deck interface it stands in for; no program of the product plays a trace.
    "tv::platform::TraceWriter::open": "platform/deck_model.cpp: tapegen and the fuzz seeds write deck traces",
    "tv::platform::TraceWriter::add": "platform/deck_model.cpp: as TraceWriter::open",
    "tv::platform::TraceWriter::close": "platform/deck_model.cpp: as TraceWriter::open",
    "tv::platform::FileTraceSource::open": "platform/deck_model.cpp: deck-sim and the trace fuzzer play a trace file",
    "tv::platform::DeckModel::received": "platform/deck_model.cpp: what the program sent the simulated deck, for "
                                         "KELMOTH's tests",
    # The grid control's interface the TIMI window does not use: its tests set joined cells,
    # drop-list labels, masks, read-only and coloured cells, locked and heading rows and columns and
    # sheet tabs, and find and replace, through these. Left to go with the features they reach.
    "tv::GridCell::set_join": "tolbex/timi/grid/grid_cell.cpp: the tests join cells",
    "tv::GridCell::set_label": "tolbex/timi/grid/grid_cell.cpp: the tests label a drop list",
    "tv::GridCtrl::set_locked_cols": "tolbex/timi/grid/grid_ctrl.cpp: the tests lock columns",
    "tv::GridCtrl::set_locked_rows": "tolbex/timi/grid/grid_ctrl.cpp: the tests lock rows",
    "tv::GridCtrl::set_num_heading_rows": "tolbex/timi/grid/grid_ctrl.cpp: the tests add heading rows",
    "tv::GridCtrl::set_uniform_row_height": "tolbex/timi/grid/grid_ctrl.cpp: the tests set one row height",
    "tv::GridTabBar::add_tab": "tolbex/timi/grid/grid_tab_bar.cpp: the tests add sheet tabs",
    "tv::GridCell::set_mask": "tolbex/timi/grid/grid_cell.cpp: the tests give a cell an input mask",
    "tv::GridCell::set_read_only": "tolbex/timi/grid/grid_cell.cpp: the tests make a cell read-only",
    "tv::GridCell::set_text_colour": "tolbex/timi/grid/grid_cell.cpp: the tests colour a cell's text",
    "tv::GridCtrl::find": "tolbex/timi/grid/grid_ctrl_moves.cpp: find and replace, which the TIMI window offers no "
                          "dialog for",
}

LEFT_OUT_KINDS = {"constructor", "destructor", "conversion"}


def candidates(facts):
    """{usr: function} of the product's own definitions in .cpp files that could be uncalled."""
    out = {}
    for f in facts.functions():
        if f["where"] != "product" or not f["definition"] or not f["file"].endswith((".cpp", ".cc", ".c")):
            continue
        short = f["name"].split("::")[-1]
        if f["kind"] in LEFT_OUT_KINDS or f["virtual"] or short.startswith("operator") or f["name"] == "main":
            continue
        out.setdefault(f["usr"], f)
    return out


def uncalled(facts):
    """The candidates no product function calls or names but themselves, or an overload that is
    itself uncalled (a forwarding overload only the tests call keeps nothing alive): [function]."""
    found = candidates(facts)
    callers = {}
    for c in facts.calls():
        if c["usr"] in found and c["function_usr"] != c["usr"] and \
                not source_facts.NOT_PRODUCT.search(os.path.dirname(c["file"])):
            callers.setdefault(c["usr"], set()).add((c["function_usr"], c["function"]))
    called = {usr for usr, by in callers.items() if any(name != found[usr]["name"] for _, name in by)}
    grown = True
    while grown:
        grown = False
        for usr, by in callers.items():
            if usr not in called and any(u in called or u not in found for u, _ in by):
                called.add(usr)
                grown = True
    return sorted((f for u, f in found.items() if u not in called), key=lambda f: (f["file"], f["line"]))


def report(found, kept):
    names = {f["name"] for f in found}
    problems = [f"{f['file']}:{f['line']}: {f['name']} is defined but nothing outside the tests calls it"
                for f in found if f["name"] not in kept]
    problems += [f"{name}: on the list of uncalled functions, but it has a caller (or is gone): take it off"
                 for name in sorted(kept) if name not in names]
    problems += [f"{name}: on the list without a reason after its file ('file: why')"
                 for name, why in sorted(kept.items()) if not re.match(r"^\S+: \S", why)]
    return problems


def main(argv):
    import argparse
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--build", required=True, help="the build folder whose compile_commands.json is read")
    p.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    p.add_argument("--no-list", action="store_true", help="check against an empty list (the self-test's trees)")
    a = p.parse_args(argv[1:])
    try:
        facts = source_facts.load(a.build, os.path.realpath(a.root))
    except (OSError, RuntimeError, ValueError) as e:
        print(f"cannot read the build's facts: {e}")
        return 2
    problems = [f"cannot read: {e}" for e in facts.errors()]
    kept = {} if a.no_list else KEPT
    problems += report(uncalled(facts), kept)
    for line in problems:
        print(line)
    if problems:
        print(f"uncalled functions: {len(problems)} problem(s)")
        return 1
    print(f"uncalled functions: none but the {len(kept)} listed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
