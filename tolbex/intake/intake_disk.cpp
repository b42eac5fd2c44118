// The recorder disk intake: the disk found through the drive map, stored as it is or mailed.
#include "tolbex/intake/intake.h"

#include <ctime>

#include "common/files.h"
#include "common/ui.h"
#include "formats/cef.h"
#include "platform/drives.h"
#include "platform/fs.h"
#include "tolbex/archive/report_types.h"
#include "tolbex/intake/cef_settings.h"
#include "tolbex/intake/intake_internal.h"
#include "tolbex/mail/mail.h"

namespace tv {

using namespace intake_internal;

std::string find_ostrabel_disk() {
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
        const auto drive = platform::mapped_drive(letter);
        if (!drive || drive->label.size() < 7 ||
            !platform::iequals(std::string_view(drive->label).substr(0, 7), "QUX_FCG"))
            continue;
        if (platform::find_name_ci(drive->folder, "ROZAVEZ.EVT")) return drive->folder;
    }
    return {};
}

namespace {

std::string find_disk_or_say_so() {
    const std::string disk = find_ostrabel_disk();
    if (disk.empty())
        ui().message_box(
            "No Ostrabel recording could be found.\nPlease check that the Ostrabel is inserted correctly, "
            "and try again.",
            "Ostrabel Not Found", MsgIcon::Error, MsgButtons::Ok);
    return disk;
}

}  // namespace

void store_disk_recording() {
    const std::string disk = find_disk_or_say_so();
    if (!disk.empty()) store_recording_in_archive(PatientDetails{}, disk, kReportOstrabel);
}

void disk_intake(int mode, const MailServices& mail) {
    const std::string disk = find_disk_or_say_so();
    if (disk.empty()) return;
    // A disk recording has no channel files of the compressed format: the box is shown, unticked
    // and disabled, so that a ticked box never ends the command without doing anything.
    PatientDetails details;
    details.for_mail = mode == 2;
    details.level = get_cef_bitred(mode == 2);
    details.compress = false;
    details.check_changeable = false;
    details.group_enabled = false;
    if (!windowing().patient_details || !windowing().patient_details(details)) return;
    if (mode == 0) {
        store_recording_in_archive(details, disk, kReportOstrabel);
        return;
    }
    // Mailed as one report: a copy of the disk with the request's PATIENT.TXT and VERSION.TXT.
    TempFolder copy;
    if (copy.path().empty() || copy_matching_files(join_path(disk, "*"), copy.path()) != FileSetResult::AllDone) {
        show_error(kCopyFailedText, kStoreErrorCaption);
        return;
    }
    details.clean();
    const std::string patient =
        platform::find_name_ci(copy.path(), "PATIENT.TXT").value_or(join_path(copy.path(), "PATIENT.TXT"));
    platform::atomic_write_file(patient,
                                format_cef_patient_text(details.patient_text_fields(patient, intake_time_text())) +
                                    "\r\n");
    platform::atomic_write_file(
        platform::find_name_ci(copy.path(), "VERSION.TXT").value_or(join_path(copy.path(), "VERSION.TXT")),
        "V8.006\r\n");
    MailReportEntry entry{platform::strip_trailing_slashes(copy.path()), details.description, kReportOstrabel,
                          static_cast<std::uint32_t>(get_folder_size(disk, false)), std::time(nullptr)};
    mail_reports({entry}, mail);
}

}  // namespace tv
