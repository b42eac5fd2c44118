// Signing a 30-page formatted report (about 2 MB) and verifying it with its restore
// (goals: sign at most 100 ms, verify and restore at most 50 ms); and a verification after the
// first of a run with a trust store of many large revocation lists (goal: at most 0.2 s more
// than with an empty store).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/files.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "tolbex/signing/signed_report.h"
#include "tolbex/signing/tests/signing_fixture.h"

namespace {

// A report folder of 30 pages of about 66 KB each, a patient file and a summary; removed at exit.
const std::string& report_folder() {
    static const std::string folder = [] {
        std::string scratch = tv::TempFolder().release();
        if (scratch.empty()) std::abort();
        static std::string cleanup = scratch;
        std::atexit([] { tv::delete_folder_tree(cleanup, true, false); });
        const std::string report = scratch + "BENCH.IMG";
        if (!tv::create_folder_path(report)) std::abort();
        std::uint32_t x = 12345;
        for (int page = 0; page < 30; ++page) {
            std::string bytes(68000, '\0');
            for (auto& b : bytes) b = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
            if (!tv::platform::atomic_write_file(report + "/page." + std::to_string(page), bytes)) std::abort();
        }
        tv::platform::atomic_write_file(report + "/PATIENT.TXT", "Name\r\n");
        tv::platform::atomic_write_file(report + "/SUMMARY.TXT", "Summary\r\n");
        return report;
    }();
    return folder;
}

void BM_SignReport(benchmark::State& state) {
    const auto id = tv::signing::testing::make_identity("Bench Signer");
    const std::string out = tv::get_path_folder(report_folder()) + "/signed.dat";
    for (auto _ : state) {
        auto record = tv::signing::testing::signer_record(id);
        if (!tv::signing::sign_report_folder(record, report_folder(), "", out)) state.SkipWithError("sign failed");
    }
    state.SetBytesProcessed(state.iterations() * tv::get_folder_size_64(report_folder(), false));
}
BENCHMARK(BM_SignReport)->Unit(benchmark::kMillisecond);

void BM_VerifyAndRestore(benchmark::State& state) {
    const auto id = tv::signing::testing::make_identity("Bench Signer");
    const std::string out = tv::get_path_folder(report_folder()) + "/signed.dat";
    auto record = tv::signing::testing::signer_record(id);
    if (!tv::signing::sign_report_folder(record, report_folder(), "", out)) std::abort();
    for (auto _ : state) {
        auto restored = tv::signing::verify_signed_report(out);
        if (!restored) state.SkipWithError("verify failed");
    }
    state.SetBytesProcessed(state.iterations() * tv::get_folder_size_64(report_folder(), false));
}
BENCHMARK(BM_VerifyAndRestore)->Unit(benchmark::kMillisecond);

// `count` revocation lists (DER) of `ca`, each withdrawing `entries` certificates of other signers,
// written into `folder`.
void write_revocation_lists(const tv::signing::testing::TestCa& ca, int count, int entries, const std::string& folder) {
    for (int list = 0; list < count; ++list) {
        X509_CRL* crl = X509_CRL_new();
        X509_CRL_set_version(crl, 1);
        X509_CRL_set_issuer_name(crl, X509_get_subject_name(ca.id.certificate.x509()));
        ASN1_TIME* when = ASN1_TIME_set(nullptr, 1700000000);
        X509_CRL_set1_lastUpdate(crl, when);
        X509_CRL_set1_nextUpdate(crl, when);
        for (int i = 0; i < entries; ++i) {
            X509_REVOKED* entry = X509_REVOKED_new();
            ASN1_INTEGER* serial = ASN1_INTEGER_new();
            ASN1_INTEGER_set_uint64(serial, 0x5EED000000000000ULL + static_cast<std::uint64_t>(list) * entries + i);
            X509_REVOKED_set_serialNumber(entry, serial);
            X509_REVOKED_set_revocationDate(entry, when);
            X509_CRL_add0_revoked(crl, entry);
            ASN1_INTEGER_free(serial);
        }
        ASN1_TIME_free(when);
        X509_CRL_sort(crl);
        X509_CRL_sign(crl, ca.key, EVP_sha256());
        unsigned char* der = nullptr;
        const int n = i2d_X509_CRL(crl, &der);
        const std::string file = folder + "/list" + std::to_string(list) + ".crl";
        if (n <= 0 || !tv::platform::atomic_write_file(file, std::string(reinterpret_cast<char*>(der), n)) ||
            ::chmod(file.c_str(), 0644) != 0)
            std::abort();
        OPENSSL_free(der);
        X509_CRL_free(crl);
    }
}

// A verification after the first of the run, in a machine root of its own whose trust store holds
// the signer's authority and range(0) lists of range(1) entries of that authority: each list is
// searched, none withdraws the signer.
void BM_VerifyAgainstRevocationLists(benchmark::State& state) {
    const char* was = std::getenv("TORVANE_ROOT");
    const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
    const tv::TempFolder root;
    ::setenv("TORVANE_ROOT", tv::platform::strip_trailing_slashes(root.path()).c_str(), 1);
    const std::string trust = tv::platform::trust_store_dir();
    const auto ca = tv::signing::testing::make_ca("Bench CA");
    if (!tv::create_folder_path(trust) || ::chmod(trust.c_str(), 0755) != 0 ||
        !tv::platform::atomic_write_file(trust + "/ca.pem", ca.id.cert_pem) ||
        ::chmod((trust + "/ca.pem").c_str(), 0644) != 0)
        std::abort();
    write_revocation_lists(ca, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), trust);
    const auto id = tv::signing::testing::make_issued_identity("Bench Signer", ca);
    const std::string out = root.path() + "signed.dat";
    auto record = tv::signing::testing::signer_record(id);
    if (!tv::signing::sign_report_folder(record, report_folder(), "", out)) std::abort();
    const auto verified = [&] {
        auto restored = tv::signing::verify_signed_report(out);
        return restored && restored->signers().size() == 1 && restored->signers()[0].verified;
    };
    if (!verified()) state.SkipWithError("the first verification failed");
    for (auto _ : state)
        if (!verified()) state.SkipWithError("verify failed");
    if (saved)
        ::setenv("TORVANE_ROOT", saved->c_str(), 1);
    else
        ::unsetenv("TORVANE_ROOT");
}
// The brief run takes the first case: the empty store.
BENCHMARK(BM_VerifyAgainstRevocationLists)->Args({0, 0})->Args({200, 5000})->Unit(benchmark::kMillisecond);

}  // namespace
