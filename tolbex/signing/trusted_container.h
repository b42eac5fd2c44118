// A signed report as it is named, found, handed over, packed or stored: the container alone, once
// every signature in it verified and the site trusts each signer, and what it restores. Nothing
// that lies beside the container names the report; a container that does not pass is not offered
// as signed anywhere, and the routes that pack, send, store or hand over a report refuse it.
#pragma once
#include <memory>
#include <string>

#include "common/files.h"
#include "common/report_files.h"
#include "common/result.h"
#include "tolbex/signing/signed_report.h"

namespace tv::signing {

class TrustedContainer {
public:
    // The report folder's signed.dat (found without regard to case, never through a link), copied
    // into a private folder first, so that what is packed or stored is exactly what was verified.
    // Errors of verify_signed_report; kErrUntrusted ("Signature not verified : why") when it
    // verified but a signer is not trusted; kErrFile when the private copy cannot be made.
    static Result<TrustedContainer> from_report_folder(const ReportFolder& report_folder);
    // A signed.dat that already lies in a private folder of this run: verified where it lies.
    static Result<TrustedContainer> from_private_file(const std::string& signed_dat);

    // The container that verified (no trailing '/').
    const std::string& container() const { return container_; }
    // The folder holding what it restores (no trailing '/'), removed with this object.
    const std::string& folder() const { return restored_.folder(); }
    const RestoredReport& restored() const { return restored_; }

private:
    TrustedContainer(std::unique_ptr<TempFolder> copy, std::string container, RestoredReport restored)
        : copy_(std::move(copy)), container_(std::move(container)), restored_(std::move(restored)) {}

    std::unique_ptr<TempFolder> copy_;  // holds the private copy; null for from_private_file
    std::string container_;
    RestoredReport restored_;
};

// The sentence for a signed report `name` that a route refused, with the signature's own message
// (or a general one when the error has none): "... cannot be <verb>, because ...".
std::string refused_signed_report_text(const std::string& name, const std::string& verb, const Error& error);

}  // namespace tv::signing
