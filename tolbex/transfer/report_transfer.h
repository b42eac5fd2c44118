// A report packed as a transfer file (TVZ) with its REPINFO.TXT: the one way "/export", the
// export to a folder, the external program and mail make one. A report on its way out is an
// OutgoingReport: a signed one is its container, verified and trusted before anything else.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "tolbex/archive/report_types.h"
#include "tolbex/signing/trusted_container.h"

namespace tv {

class AuditTrail;

// What REPINFO.TXT says of the report when its folder has none of its own.
struct RepInfoFields {
    std::string description;
    int type = 0;
    std::int64_t time = 0;
    std::int64_t size = 0;
};

// A report as it leaves the program (mail, export, the external program). A signed report
// (is_signed_report_folder) is its container once it verified and the site trusts every signer:
// its name, its patient and what is handed over come from what the container restores, never
// from files beside it. Any other report is its own folder, looked at no further.
class OutgoingReport {
public:
    // Errors of signing::TrustedContainer for a signed report that does not pass.
    static Result<OutgoingReport> open(const std::string& report_folder);

    // The report folder (no trailing '/').
    const std::string& folder() const { return folder_; }
    bool is_signed() const { return container_.has_value(); }
    // Where the report's own files are read: the restored copy of a signed report, else folder().
    const std::string& content_folder() const { return container_ ? container_->folder() : folder_; }
    // The verified container; "" for a report that is not signed.
    std::string container() const { return container_ ? container_->container() : std::string(); }
    // The transfer name of the report's own PATIENT.TXT (read_transfer_name); "" when not valid.
    std::string transfer_name() const;
    // The type it travels as: a signed report always as kReportSigned, any other as `listed`.
    ReportType travel_type(ReportType listed) const { return container_ ? kReportSigned : listed; }

private:
    explicit OutgoingReport(std::string folder) : folder_(std::move(folder)) {}
    std::string folder_;
    std::optional<signing::TrustedContainer> container_;
};

// Packs every file of the report's folder into `target`; a signed report travels as its verified
// container alone, typed kReportSigned whatever `info` says. A folder without its own REPINFO.TXT
// (and every signed report) gets one made from `info`, written into a private temporary folder
// that goes when the packing is done; when it cannot be written nothing is packed. False on
// failure, with `refusal` the sentence to show (empty: the general one, kReportPackFailed).
bool pack_report_transfer_file(const OutgoingReport& report, const RepInfoFields& info, const std::string& target,
                               std::string* refusal = nullptr);

inline constexpr const char* kReportPackFailed = "The compressed copy of the report could not be created.";
inline constexpr const char* kReportPackFailedTitle = "File Compression Error";

// The same as an export, with its messages: the audit log is opened first (a report whose export
// cannot be logged is not exported) and the "Export report" entry is written once the transfer
// file is whole.
bool export_report_transfer_file(AuditTrail& audit, const std::string& report_folder, const RepInfoFields& info,
                                 const std::string& target);
// The same for a report already opened; the folder form first refuses a signed report that does
// not verify, with the signature's message, before the log is opened.
bool export_report_transfer_file(AuditTrail& audit, const OutgoingReport& report, const RepInfoFields& info,
                                 const std::string& target);

}  // namespace tv
