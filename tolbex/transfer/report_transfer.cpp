#include "tolbex/transfer/report_transfer.h"

#include <optional>
#include <vector>

#include "common/audit_log.h"
#include "common/files.h"
#include "common/safe_open.h"
#include "common/ui.h"
#include "formats/transfer_file.h"
#include "platform/fs.h"
#include "platform/handles.h"
#include "tolbex/archive/audit_trail.h"
#include "tolbex/archive/clinic_code.h"
#include "tolbex/archive/report_types.h"

namespace tv {

Result<OutgoingReport> OutgoingReport::open(const std::string& report_folder) {
    OutgoingReport out(platform::strip_trailing_slashes(report_folder));
    const ReportFolder folder(out.folder_);
    if (!is_signed_report_folder(folder)) return out;
    auto container = signing::TrustedContainer::from_report_folder(folder);
    if (!container) return container.error();
    out.container_.emplace(std::move(*container));
    return out;
}

std::string OutgoingReport::transfer_name() const { return read_transfer_name(content_folder()); }

bool pack_report_transfer_file(const OutgoingReport& report, const RepInfoFields& info, const std::string& target,
                               std::string* refusal) {
    if (info.type == kReportSigned && !report.is_signed()) {
        if (refusal) *refusal = "The signed report has no signed file (" + std::string(kSignedContainerName) + ").";
        return false;
    }
    std::vector<std::string> list;
    std::optional<TempFolder> temp_folder;  // only for a REPINFO.TXT of our making
    // A signed report travels as its container alone, described by what the caller knows of it.
    if (report.is_signed() || !platform::find_name_ci(report.folder(), std::string(kRepInfoName))) {
        temp_folder.emplace();
        if (temp_folder->path().empty()) return false;
        // A fresh file in a folder of our own: written and checked, not flushed to disk.
        const std::string repinfo = temp_folder->path() + std::string(kRepInfoName);
        const std::string text =
            format_repinfo_text(info.description, report.travel_type(info.type), info.time, info.size);
        platform::UniqueFd fd = create_new_file(repinfo, 0600);
        if (!fd || !platform::write_all(fd.get(), text.data(), text.size()) || !fd.close()) return false;
        list.push_back(repinfo);
    }
    list.push_back(report.is_signed() ? report.container() : join_path(report.folder(), "*.*"));
    return pack_transfer_file(list, target, refusal) == 0;
}

bool export_report_transfer_file(AuditTrail& audit, const std::string& report_folder, const RepInfoFields& info,
                                 const std::string& target) {
    const auto report = OutgoingReport::open(report_folder);
    if (!report) {
        ui().message_box(signing::refused_signed_report_text(info.description, "exported", report.error()),
                         kReportPackFailedTitle, MsgIcon::Error, MsgButtons::Ok);
        return false;
    }
    return export_report_transfer_file(audit, *report, info, target);
}

bool export_report_transfer_file(AuditTrail& audit, const OutgoingReport& report, const RepInfoFields& info,
                                 const std::string& target) {
    const std::string& folder = report.folder();
    if (!audit.open(folder)) {
        // A file planted at the log's name stays so: trying again cannot help.
        const std::string refused = audit.refusal();
        ui().message_box(refused.empty()
                             ? "The report cannot be exported, because the logfile cannot be opened.\n\n"
                               "Please attempt the operation again."
                             : "The report cannot be exported, because " + refused +
                                   ".\n\nThe archive's owner or an administrator can remove what stands at that name.",
                         "", MsgIcon::Error, MsgButtons::Ok);
        audit.close();
        return false;
    }
    std::string refusal;
    if (!pack_report_transfer_file(report, info, target, &refusal)) {
        // A transfer file that failed never took the target's name (it is written aside and renamed).
        ui().message_box(refusal.empty() ? std::string(kReportPackFailed) : refusal, kReportPackFailedTitle,
                         MsgIcon::Error, MsgButtons::Ok);
        audit.close();
        return false;
    }
    audit.write(kAuditExport, info.description, folder, "");
    audit.close();
    return true;
}

}  // namespace tv
