// Whether the site trusts a signature's signer. The site's trust store is a folder that an
// administrator keeps (platform::trust_store_dir(): /etc/torvane/trust, owned by root): files of
// certificates of certification authorities or of signers, and of the authorities' revocation
// lists, each PEM (several per file allowed) or DER, up to kMaxTrustFileSize a file (names
// beginning with '.' are not read). A signer is trusted when OpenSSL builds a chain from its
// certificate, through the certificates the signed message carries, to one of those, every
// certificate of the chain was valid at the time the report was signed and fit for signing, and
// no list of its issuer, signed by that issuer, withdraws it. The whole store is refused (nothing
// is trusted, with an event-log entry naming what and why) when the folder or any file in it could
// be changed by an account other than root, or a file cannot be read, is larger, is no plain file,
// or holds neither a certificate nor a list that reads; outside a relocated root (TORVANE_ROOT)
// also when others could change its path; in a relocated root the account running the program may
// own them too, the store is reached from the root one folder at a time, and a link anywhere below
// the root counts as kept by someone else. Each file is parsed once a run while it stays the same
// file (device, inode, size, modification and change times).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "tolbex/signing/crypto.h"

namespace tv::signing {

inline constexpr int kErrUntrusted = 20;  // the signer is not trusted (the text says why)
// The event (a warning of source "tolbex", its text naming the folder or file and why) when a
// trust store is refused.
inline constexpr int kEventTrustStoreIgnored = 40;
// The largest file the trust store reads (far above any real revocation list); a larger one stops
// the store as an unreadable one does.
inline constexpr std::int64_t kMaxTrustFileSize = std::int64_t{256} << 20;

// Ok when `certificate` is meant for signing, else kErrUntrusted saying why: OpenSSL's signing
// purpose (keyUsage, where present, with digitalSignature or nonRepudiation; extendedKeyUsage,
// where present, with emailProtection or anyExtendedKeyUsage).
Result<void> check_signing_purpose(const Certificate& certificate);

// Whether `when` is the time a report was signed, or the moment a signature is about to be made
// (the texts differ: "had expired when the report was signed", "has expired").
enum class TrustMoment { WhenSigned, Now };

// Ok when `signer` chains to the trust store in `trust_folder` with `carried` as intermediates,
// was valid at `when` (seconds since 1970) and every certificate of the chain meets OpenSSL's
// security level 1 (no key under 80 bits of strength, such as RSA under 1024 bits; no certificate
// signed with MD5 or SHA-1); else kErrUntrusted with a sentence for the user, e.g. "the
// certificate of "X" was not issued by an authority that this site trusts".
Result<void> check_trust(const Certificate& signer, const std::vector<Certificate>& carried, std::int64_t when,
                         const std::string& trust_folder, TrustMoment moment = TrustMoment::WhenSigned);
// The certificates of the site's trust store, as check_trust reads them.
std::vector<Certificate> trusted_certificates();
// The same with the site's trust store.
Result<void> check_trust(const Certificate& signer, const std::vector<Certificate>& carried, std::int64_t when,
                         TrustMoment moment = TrustMoment::WhenSigned);

// Shown when a certificate is not used to sign ("%s": why).
inline constexpr const char* kNotForSigningText = "The report cannot be signed with this certificate: %s.";
// Ok when a report signed with `certificate` at `now` would verify, else kErrUntrusted saying why:
// not meant for signing, or not trusted at this moment. A signed report carries the signer's
// certificate only, so an intermediate authority counts only when the trust store holds it.
Result<void> check_signable(const Certificate& certificate, std::int64_t now);

}  // namespace tv::signing
