#include "tolbex/signing/trusted_container.h"

#include <cerrno>
#include <cstring>

#include "common/safe_open.h"
#include "common/text.h"
#include "platform/fs.h"
#include "platform/handles.h"
#include "tolbex/signing/trust.h"

namespace tv::signing {

namespace {

Result<TrustedContainer> fail_copy(const std::string& why) {
    return fail(kErrFile, with_text(kSeriousFileErrorText, std::string(kSignedFileName) + " : " + why));
}

// Every signature verified and trusted, or the reason of the first that is not.
Result<void> all_trusted(const RestoredReport& restored) {
    for (const SignatureRecord& s : restored.signers())
        if (!s.verified) return fail(kErrUntrusted, std::string(kNotVerifiedText) + " : " + s.problem);
    if (restored.signers().empty()) return fail(kErrUntrusted, kNotVerifiedText);
    return {};
}

}  // namespace

Result<TrustedContainer> TrustedContainer::from_report_folder(const ReportFolder& report_folder) {
    const std::string shown = report_folder.path_of(kSignedFileName);
    if (!report_folder.is_open()) return fail(kErrInvalid, with_text(kNotValidText, shown));
    const auto name = report_folder.find(kSignedFileName);
    if (!name) return fail(kErrInvalid, with_text(kNotValidText, shown));
    OutsideRefusal why = OutsideRefusal::None;
    const auto bytes = read_outside_text_at(report_folder.fd(), *name, kMaxSignedFileSize, &why);
    if (!bytes) {
        if (why == OutsideRefusal::Unreadable) return fail_copy(std::strerror(errno));
        return fail(kErrInvalid, why == OutsideRefusal::Missing ? with_text(kNotValidText, shown)
                                                                : outside_refusal_text(shown, why));
    }
    auto copy = std::make_unique<TempFolder>();
    if (copy->path().empty()) return fail_copy(std::strerror(errno));
    const std::string container = copy->path() + kSignedFileName;
    platform::UniqueFd fd = create_new_file(container, 0600);
    if (!fd || !platform::write_all(fd.get(), bytes->data(), bytes->size()) || !fd.close())
        return fail_copy(std::strerror(errno));
    auto restored = verify_signed_report(container);
    if (!restored) return restored.error();
    if (auto trusted = all_trusted(*restored); !trusted) return trusted.error();
    return TrustedContainer(std::move(copy), container, std::move(*restored));
}

Result<TrustedContainer> TrustedContainer::from_private_file(const std::string& signed_dat) {
    auto restored = verify_signed_report(signed_dat);
    if (!restored) return restored.error();
    if (auto trusted = all_trusted(*restored); !trusted) return trusted.error();
    return TrustedContainer(nullptr, signed_dat, std::move(*restored));
}

std::string refused_signed_report_text(const std::string& name, const std::string& verb, const Error& error) {
    return "The signed report \"" + escape_control_chars(name) + "\" cannot be " + verb +
           ", because its signature does not verify" + (error.message.empty() ? "." : ":\n\n" + error.message);
}

}  // namespace tv::signing
