#include "tolbex/signing/trust.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "common/files.h"
#include "common/safe_open.h"
#include "platform/event_log.h"
#include "platform/fs.h"
#include "platform/handles.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "tolbex/signing/openssl_handles.h"

namespace tv::signing {

namespace {

// Only root may change what an installation trusts; in a relocated root also the account running
// the program, which owns that root. Nobody else may write.
bool kept_by_root(const struct stat& st) {
    const bool owner_ok = st.st_uid == 0 || (!platform::root().empty() && st.st_uid == ::getuid());
    return owner_ok && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Why `st` is not kept as kept_by_root wants it.
std::string keeping_problem(const struct stat& st) {
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others than its owner can write it";
    return "it belongs to account " + std::to_string(st.st_uid);
}

// A trust store or one of its files left unread, for the administrator to find: `what` names it
// and why.
void log_ignored(const std::string& what) {
    platform::event_log().report("tolbex", platform::EventType::Warning, 0, kEventTrustStoreIgnored,
                                 platform::system().user_name(), what);
}

// What one file of the store holds, or why it cannot be used.
struct StoreFile {
    std::vector<X509Ptr> certificates;
    std::vector<X509CrlPtr> lists;
    std::string problem;
};

// Parses the bytes of one store file: PEM blocks of certificates and lists (other blocks are
// passed over), else one DER certificate or list.
std::shared_ptr<const StoreFile> parse_store_file(std::string_view bytes) {
    auto out = std::make_shared<StoreFile>();
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);  // a byte-order mark an editor left
    BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    bool pem = false;
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long len = 0;
        if (PEM_read_bio(bio.get(), &name, &header, &data, &len) != 1) {
            const unsigned long e = ERR_peek_last_error();
            ERR_clear_error();
            if (ERR_GET_LIB(e) == ERR_LIB_PEM && ERR_GET_REASON(e) == PEM_R_NO_START_LINE) break;
            out->problem = "a block in it cannot be read";
            return out;
        }
        pem = true;
        OsslBytes owned_name(reinterpret_cast<unsigned char*>(name)),
            owned_header(reinterpret_cast<unsigned char*>(header)), owned_data(data);
        const std::string_view kind(name);
        const unsigned char* p = data;
        if (kind == PEM_STRING_X509 || kind == PEM_STRING_X509_OLD) {
            X509Ptr x(d2i_X509(nullptr, &p, len));
            if (!x || p != data + len) {
                out->problem = "a certificate in it cannot be read";
                return out;
            }
            out->certificates.push_back(std::move(x));
        } else if (kind == PEM_STRING_X509_CRL) {
            X509CrlPtr crl(d2i_X509_CRL(nullptr, &p, len));
            if (!crl || p != data + len) {
                out->problem = "a revocation list in it cannot be read";
                return out;
            }
            out->lists.push_back(std::move(crl));
        }
    }
    if (!pem) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
        if (X509Ptr x{d2i_X509(nullptr, &p, static_cast<long>(bytes.size()))}) {
            out->certificates.push_back(std::move(x));
        } else {
            p = reinterpret_cast<const unsigned char*>(bytes.data());
            if (X509CrlPtr crl{d2i_X509_CRL(nullptr, &p, static_cast<long>(bytes.size()))})
                out->lists.push_back(std::move(crl));
        }
        ERR_clear_error();
    }
    // Nothing tells a damaged list from a stray file: either one stops the store.
    if (out->certificates.empty() && out->lists.empty())
        out->problem = "it holds neither a certificate nor a revocation list that can be read";
    return out;
}

// A file of the store as it stands: when any of these differ, its contents may have changed.
struct FileIdentity {
    dev_t dev;
    ino_t ino;
    off_t size;
    std::int64_t mtime_ns, ctime_ns;
    auto operator<=>(const FileIdentity&) const = default;
};

FileIdentity identity_of(const struct stat& st) {
    const auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
    return {st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

// What the store's files held when last read, kept for the run: a large revocation list is parsed
// once, not at every verification. Holds the files of the last store read only.
class ParsedFiles {
public:
    std::shared_ptr<const StoreFile> find(const FileIdentity& id) {
        const std::lock_guard lock(mutex_);
        const auto it = files_.find(id);
        return it == files_.end() ? nullptr : it->second;
    }
    void keep(std::map<FileIdentity, std::shared_ptr<const StoreFile>> files) {
        const std::lock_guard lock(mutex_);
        files_ = std::move(files);
    }

private:
    std::mutex mutex_;
    std::map<FileIdentity, std::shared_ptr<const StoreFile>> files_;
};

ParsedFiles& parsed_files() {
    static ParsedFiles files;
    return files;
}

// The certificates and lists the site trusts; `refused` when the store may not be used at all.
struct TrustStore {
    X509StorePtr store{X509_STORE_new()};
    std::vector<std::shared_ptr<const StoreFile>> files;
    bool refused = false;
};

// Reads the file `name` of the store open as `folder` into `out`, taking what was parsed before
// while it is the same file; `seen` gets it. Empty, or why the file stops the store.
std::string read_store_file(int folder, const std::string& name,
                            std::map<FileIdentity, std::shared_ptr<const StoreFile>>& seen,
                            std::vector<std::shared_ptr<const StoreFile>>& out) {
    const platform::UniqueFd fd = platform::open_regular_at(folder, name);
    if (!fd) {
        if (errno == ELOOP) return "it is a symbolic link";
        if (errno == EINVAL) return "it is not a plain file";
        return std::string("it cannot be opened: ") + std::strerror(errno);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return std::string("it cannot be read: ") + std::strerror(errno);
    if (!kept_by_root(st)) return keeping_problem(st);
    if (st.st_size > kMaxTrustFileSize) return "it is larger than " + std::to_string(kMaxTrustFileSize >> 20) + " MiB";
    const FileIdentity id = identity_of(st);
    std::shared_ptr<const StoreFile> file = parsed_files().find(id);
    if (!file) {
        std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
        if (!platform::pread_all(fd.get(), bytes.data(), bytes.size(), 0))
            return std::string("it cannot be read: ") + std::strerror(errno);
        file = parse_store_file(bytes);
    }
    seen.emplace(id, file);
    if (!file->problem.empty()) return file->problem;
    out.push_back(std::move(file));
    return {};
}

// Where in the chain the first certificate is that a revocation list of the store withdraws (0:
// the signer's); -1 when none is. Only the lists of a certificate's issuer are searched. A list
// counts when the certificate's issuer signed it (found in the chain or the store); its dates do
// not matter: a withdrawal stands until the site removes the list.
int revoked_in_chain(const TrustStore& trust, STACK_OF(X509) * chain) {
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(trust.store.get());
    auto signed_by_issuer = [&](X509_CRL* crl) {
        const X509_NAME* issuer = X509_CRL_get_issuer(crl);
        auto verifies = [&](X509* candidate) {
            if (X509_NAME_cmp(X509_get_subject_name(candidate), issuer) != 0) return false;
            EVP_PKEY* key = X509_get0_pubkey(candidate);
            return key && X509_CRL_verify(crl, key) == 1;
        };
        for (int i = 0; i < sk_X509_num(chain); ++i)
            if (verifies(sk_X509_value(chain, i))) return true;
        for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
            if (X509* x = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i)); x && verifies(x)) return true;
        return false;
    };
    for (int c = 0; c < sk_X509_num(chain); ++c) {
        X509* cert = sk_X509_value(chain, c);
        for (const auto& file : trust.files)
            for (const X509CrlPtr& crl : file->lists) {
                if (X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_issuer_name(cert)) != 0) continue;
                X509_REVOKED* entry = nullptr;
                if (X509_CRL_get0_by_cert(crl.get(), &entry, cert) == 1 && signed_by_issuer(crl.get())) return c;
            }
    }
    return -1;
}

// The trust folder of a relocated root, opened from the root down one folder at a time without
// following a link (a folder the path names outside the root, from the folder that holds it).
// Each folder on the way counts only as kept_by_root says, and a link anywhere counts as kept by
// someone else. Empty with `ignored` set when the store may not be read; empty alone when it is
// missing.
platform::UniqueFd open_relocated_store(const std::string& root, std::string folder, bool& ignored) {
    folder = platform::strip_trailing_slashes(std::move(folder));
    const std::string top = platform::strip_trailing_slashes(root);
    std::string start, below;
    if (folder.size() > top.size() && folder.compare(0, top.size(), top) == 0 && folder[top.size()] == '/') {
        start = top;
        below = folder.substr(top.size() + 1);
    } else {
        PathParts parts = split_path(folder);
        start = std::move(parts.folder);
        below = std::move(parts.name);
    }
    // The root as the environment names it (a link to it is that choice), then no link below it.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(start.c_str(), nullptr), &std::free);
    if (!resolved) return {};
    platform::UniqueFd dir = open_folder_no_link(resolved.get());
    for (std::size_t at = 0; dir && at <= below.size();) {
        std::size_t end = below.find('/', at);
        if (end == std::string::npos) end = below.size();
        const std::string name = below.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            ignored = true;
            return {};
        }
        OutsideRefusal refusal = OutsideRefusal::None;
        platform::UniqueFd next = open_folder_no_link_at(dir.get(), name, &refusal);
        struct stat st;
        if (!next) {
            // A link, or a file where a folder should be, is someone else's doing.
            ignored = refusal == OutsideRefusal::Link || refusal == OutsideRefusal::NotRegular;
            return {};
        }
        if (::fstat(next.get(), &st) != 0) return {};
        if (!kept_by_root(st)) {
            ignored = true;
            return {};
        }
        dir = std::move(next);
    }
    return dir;
}

// The store in `folder`. Refused, with an event-log entry that names what and why, when the folder
// or any file in it is not kept by root, or a file cannot be read or holds neither certificates
// nor lists that can be read: a list the program could not read would otherwise leave a signer
// trusted whose certificate the site has withdrawn.
TrustStore load_store(const std::string& folder) {
    TrustStore trust;
    if (!trust.store) {
        trust.refused = true;
        return trust;
    }
    bool ignored = false;
    platform::UniqueFd dir;
    if (const std::string root = platform::root(); !root.empty()) {
        dir = open_relocated_store(root, folder, ignored);
    } else {
        // The path as well as the folder: with a folder on the way that others may write, the
        // trust folder could be swapped for another one.
        dir.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        if (dir && (::fstat(dir.get(), &st) != 0 || !platform::only_root_can_change(folder) || !kept_by_root(st))) {
            dir.reset();
            ignored = true;
        }
    }
    if (ignored) {
        log_ignored(folder + ": others than root can change it or the way to it");
        trust.refused = true;
        return trust;
    }
    if (!dir) return trust;
    const auto entries = list_folder_at(dir.get());
    if (!entries) {
        log_ignored(folder + ": it cannot be listed");
        trust.refused = true;
        return trust;
    }
    std::map<FileIdentity, std::shared_ptr<const StoreFile>> seen;
    for (const FolderEntry& e : *entries) {
        if (e.name[0] == '.') continue;
        const std::string where = platform::strip_trailing_slashes(folder) + "/" + e.name;
        if (std::string why = read_store_file(dir.get(), e.name, seen, trust.files); !why.empty()) {
            parsed_files().keep(std::move(seen));
            log_ignored(where + ": " + why);
            return TrustStore{X509StorePtr(X509_STORE_new()), {}, true};
        }
    }
    parsed_files().keep(std::move(seen));
    for (const auto& file : trust.files)
        for (const X509Ptr& x : file->certificates) X509_STORE_add_cert(trust.store.get(), x.get());
    ERR_clear_error();  // a certificate held twice is refused the second time
    return trust;
}

Error untrusted(std::string text) { return fail(kErrUntrusted, std::move(text)); }

std::string certificate_of(X509* x) { return "the certificate of \"" + Certificate(x, nullptr).subject_name() + "\""; }

// OpenSSL's S/MIME signing purpose, except that an extended key usage allowing any use counts as
// e-mail protection (OpenSSL wants emailProtection itself).
int allow_any_extended_usage(int ok, X509_STORE_CTX* ctx) {
    if (ok || X509_STORE_CTX_get_error(ctx) != X509_V_ERR_INVALID_PURPOSE || X509_STORE_CTX_get_error_depth(ctx) != 0)
        return ok;
    X509* x = X509_STORE_CTX_get_current_cert(ctx);
    return (X509_get_extended_key_usage(x) & XKU_ANYEKU) != 0 &&
           (X509_get_key_usage(x) & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)) != 0;
}

// Why `x` may not sign (its key usage or extended key usage), for a certificate OpenSSL refused
// for the signing purpose.
std::string purpose_problem(X509* x) {
    const std::string who = certificate_of(x);
    if ((X509_get_key_usage(x) & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)) == 0)
        return who + " is not meant for signing: its key usage allows neither digital signatures nor non-repudiation";
    if ((X509_get_extended_key_usage(x) & (XKU_SMIME | XKU_ANYEKU)) == 0)
        return who + " is not meant for signing: its extended key usage does not include e-mail protection";
    return who + " is not meant for signing";
}

}  // namespace

Result<void> check_signing_purpose(const Certificate& certificate) {
    X509* x = certificate.x509();
    if (!x) return untrusted("the signature names no certificate");
    if (X509_check_purpose(x, X509_PURPOSE_SMIME_SIGN, 0) == 1) return {};
    const bool any_use = (X509_get_extended_key_usage(x) & XKU_ANYEKU) != 0 &&
                         (X509_get_key_usage(x) & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)) != 0;
    if (any_use) return {};
    return untrusted(purpose_problem(x));
}

Result<void> check_trust(const Certificate& signer, const std::vector<Certificate>& carried, std::int64_t when,
                         const std::string& trust_folder, TrustMoment moment) {
    const bool now = moment == TrustMoment::Now;
    if (signer.empty()) return untrusted("the signature names no certificate");
    const std::string who = certificate_of(signer.x509());
    const TrustStore trust = load_store(trust_folder);
    if (trust.refused)
        return untrusted("this site's trust store is not in order, so no signature counts (the event log says why)");
    X509_STORE* store = trust.store.get();
    X509StackPtr chain(sk_X509_new_null());
    X509StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!store || !chain || !ctx) return untrusted("the trust store could not be read");
    for (const Certificate& c : carried)
        if (!c.empty()) sk_X509_push(chain.get(), c.x509());
    if (X509_STORE_CTX_init(ctx.get(), store, signer.x509(), chain.get()) != 1)
        return untrusted("the trust store could not be read");
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    // A signer's own certificate may be what the site trusts, not only an authority's.
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(when));
    // Whatever the library's own default: a weak key or digest never vouches for a signer.
    X509_VERIFY_PARAM_set_auth_level(param, 1);
    X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SMIME_SIGN);
    X509_STORE_CTX_set_verify_cb(ctx.get(), allow_any_extended_usage);
    if (X509_verify_cert(ctx.get()) == 1) {
        STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(ctx.get());
        const int revoked = revoked_in_chain(trust, built);
        if (revoked < 0) return {};
        return untrusted((revoked == 0
                              ? who
                              : "the certificate of the authority \"" +
                                    Certificate(sk_X509_value(built, revoked), nullptr).subject_name() + "\"") +
                         " has been revoked by its issuer (a revocation list of this site withdraws it)");
    }
    const int error = X509_STORE_CTX_get_error(ctx.get());
    X509* at = X509_STORE_CTX_get_current_cert(ctx.get());
    // The certificate the error is about: the signer's or an authority's on the way.
    const std::string whose =
        at && X509_STORE_CTX_get_error_depth(ctx.get()) > 0
            ? "the certificate of the authority \"" + Certificate(at, nullptr).subject_name() + "\""
            : who;
    // OpenSSL names an authority of the store by its name alone when it reports the authority's
    // dates: one of the same name that did not sign the certificate below it is a stranger.
    if ((error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID) && at &&
        X509_STORE_CTX_get_error_depth(ctx.get()) > 0) {
        STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(ctx.get());
        const int depth = X509_STORE_CTX_get_error_depth(ctx.get());
        X509* below = built && depth <= sk_X509_num(built) ? sk_X509_value(built, depth - 1) : nullptr;
        EVP_PKEY* key = X509_get0_pubkey(at);
        if (below && (!key || X509_verify(below, key) != 1))
            return untrusted(certificate_of(below) + " was not issued by an authority that this site trusts");
    }
    switch (error) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return untrusted(whose + (now ? " has expired" : " had expired when the report was signed"));
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return untrusted(whose + (now ? " is not yet valid" : " was not yet valid when the report was signed"));
        case X509_V_ERR_EE_KEY_TOO_SMALL:
        case X509_V_ERR_CA_KEY_TOO_SMALL:
            return untrusted(whose + " has a key too short to be safe (RSA keys need at least 1024 bits)");
        case X509_V_ERR_CA_MD_TOO_WEAK:
            return untrusted(whose + " is signed with a digest too weak to be safe (MD5 or SHA-1)");
        case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
            return untrusted(whose + " has a critical extension that this system does not know");
        case X509_V_ERR_INVALID_PURPOSE: return untrusted(purpose_problem(at ? at : signer.x509()));
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            // Its issuer's name is its own, but its own key did not sign it: an authority gave a
            // signer its own name, and such a certificate cannot be told from the authority's.
            if (EVP_PKEY* key = X509_get0_pubkey(signer.x509()); key && X509_verify(signer.x509(), key) != 1)
                return untrusted(who +
                                 " names its own subject as its issuer, so it cannot be told apart from the "
                                 "authority that issued it");
            return untrusted(who + " was not issued by an authority that this site trusts");
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:  // it names a trusted authority that did not sign it
            return untrusted(who + " was not issued by an authority that this site trusts");
        default: return untrusted(whose + " cannot be trusted: " + X509_verify_cert_error_string(error));
    }
}

std::vector<Certificate> trusted_certificates() {
    std::vector<Certificate> out;
    const TrustStore trust = load_store(platform::trust_store_dir());
    if (trust.refused) return out;
    STACK_OF(X509)* all = X509_STORE_get1_all_certs(trust.store.get());
    for (int i = 0; i < sk_X509_num(all); ++i) out.emplace_back(sk_X509_value(all, i), nullptr);
    sk_X509_pop_free(all, X509_free);
    return out;
}

Result<void> check_trust(const Certificate& signer, const std::vector<Certificate>& carried, std::int64_t when,
                         TrustMoment moment) {
    return check_trust(signer, carried, when, platform::trust_store_dir(), moment);
}

Result<void> check_signable(const Certificate& certificate, std::int64_t now) {
    if (Result<void> purpose = check_signing_purpose(certificate); !purpose) return purpose;
    // What a verification will have: the signer's certificate and the trust store.
    return check_trust(certificate, {certificate}, now, TrustMoment::Now);
}

}  // namespace tv::signing
