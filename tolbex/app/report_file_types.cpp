#include "tolbex/app/report_file_types.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/desktop_types.h"
#include "common/files.h"
#include "common/registry.h"

namespace tv {

bool register_report_file_types() {
    const bool tvz = register_file_type(kTransferFileTypeId, "Quorril Report", ".TVZ", kMailSwitch) == 0;
    const bool cef = register_file_type(kCefFileTypeId, "Compressed Quorril Report", ".CEF", kMailSwitch) == 0;
    // The desktop opens a received file with this program too, as the registry's command does.
    DesktopOpener opener{kMailDesktopEntry,
                         "Calvera (Receive Report)",
                         {get_module_path(), kMailSwitch},
                         {{kTransferMimeType, "Quorril Report", ".TVZ"},
                          {kCefMimeType, "Compressed Quorril Report", ".CEF"}},
                         "torvane-reports.xml"};
    // Only the installed program (its installation holds the entry) speaks for this account's
    // desktop; a program run from a build folder leaves the account's openers alone unless
    // TV_REGISTER_FILE_TYPES=1 asks, so a double-clicked report never opens in a stray build.
    // An entry of this account's that an older or a build-folder tolbex left would shadow the
    // installation's, so it goes first.
    const std::string share = installation_share(get_module_path(), kMailDesktopEntry);
    const bool installed = !share.empty();
    const char* asked = std::getenv("TV_REGISTER_FILE_TYPES");
    const bool asked_for = asked && std::string(asked) == "1";
    if (installed && desktop_reads_data_folder(share)) {
        remove_stale_user_entry(opener);
        adopt_installed_opener(opener);
    } else if (installed || asked_for) {
        const DesktopRegistration done = register_desktop_opener(opener);
        // Asked for by hand, its failure is said where it was asked.
        if (asked_for && (done == DesktopRegistration::Failed || done == DesktopRegistration::NoDesktop))
            std::fprintf(stderr, "TV_REGISTER_FILE_TYPES=1: the desktop's file types were not registered (%s).\n",
                         done == DesktopRegistration::Failed ? "a file could not be written or a tool failed"
                                                             : "no desktop session, or its tools are missing");
    }
    // Neither the machine's classes nor the account's own took them: nothing else would tell.
    if (!tvz || !cef) std::fprintf(stderr, "The report file types could not be registered in the registry.\n");
    return tvz && cef;
}

}  // namespace tv
