// The intake's folder and the reads it keeps until they arrive: made, locked, checked, listed
// and offered to the operator again.
#include "tolbex/intake/intake.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/files.h"
#include "common/read_proof.h"
#include "common/safe_open.h"
#include "common/registry.h"
#include "common/runner.h"
#include "common/scramble.h"
#include "common/strings.h"
#include "common/text.h"
#include "common/ui.h"
#include "common/values.h"
#include "formats/cef.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/fs.h"
#include "platform/handles.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tolbex/archive/clinic_code.h"
#include "tolbex/archive/report_archive.h"
#include "tolbex/archive/store_report.h"
#include "tolbex/intake/cef_settings.h"
#include "tolbex/intake/intake_internal.h"
#include "tolbex/mail/mail.h"

namespace tv {

using namespace intake_internal;

bool intake_internal::read_record_complete(const std::string& path, std::string* card) {
    const auto text = read_outside_text(path, 4095);
    if (!text || text->rfind("complete", 0) != 0) return false;
    if (card) {
        const std::size_t from = text->find('\n');
        const std::size_t to = from == std::string::npos ? from : text->find('\n', from + 1);
        *card = from == std::string::npos ? std::string() : clean_patient_text(text->substr(from + 1, to - from - 1));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The intake's folder and the reads it keeps

namespace {

constexpr const char* kFilesName = "files";
constexpr const char* kKeptName = "KEPT.TXT";
constexpr const char* kRecordName = "ECGREAD.DAT";
// Where the read's report went: the archive, the report's folder name, its device and inode.
constexpr const char* kStoredName = "STORED.TXT";
constexpr const char* kNewPrefix = ".new-";
// A delivered read on its way out: renamed first, so that a kill while it is removed never leaves
// a part of it that could be offered again.
constexpr const char* kDonePrefix = ".done-";
constexpr char kCommentBreak = '\x1f';  // a line break of the comments in KEPT.TXT

// The folder every account's kept reads share: in it each account has a folder of its own.
std::string kept_reads_base() { return join_path(platform::user_dir(), "intake"); }
std::string own_kept_folder() { return join_path(kept_reads_base(), std::to_string(::geteuid())); }

std::string errno_reason(const std::string& folder, int error) {
    return format_string("\"%s\": %s", escape_control_chars(folder).c_str(), std::strerror(error));
}

// A kept-reads folder that cannot be had: the intake has no folder to work in.
Error no_kept_folder(std::string reason) { return fail(kCompressCfWorkFolder, std::move(reason)); }

// The shared folder, made sticky so that no account can rename or remove another's folder in it,
// and open to whom the folder around it is open. One an earlier version closed to its maker is
// opened so by that maker. Its error names the folder and the system's reason.
Result<void> ready_kept_reads_base(const std::string& base) {
    if (!create_folder_path(base)) return no_kept_folder(errno_reason(base, errno));
    const EntryState around = probe_entry(get_path_folder(base));
    const platform::UniqueFd held = open_folder_no_link(base);
    if (!held) return no_kept_folder(errno_reason(base, errno ? errno : ENOTDIR));
    const EntryState st = probe_entry_at(held.get(), ".");
    if (around.present() && st.owner == ::geteuid() && !(st.mode & S_ISVTX)) {
        (void)::fchown(held.get(), static_cast<uid_t>(-1), around.group);
        (void)::fchmod(held.get(), (around.mode & 0777) | S_ISVTX);
    }
    return {};
}

// This account's kept-reads folder, made 0700 and checked to be its own; its error names the
// folder and the system's reason.
Result<std::string> kept_reads_folder() {
    const std::string base = kept_reads_base(), own = own_kept_folder();
    if (Result<void> ready = ready_kept_reads_base(base); !ready) return ready.error();
    const auto not_own = [&] {
        return no_kept_folder(format_string("\"%s\" belongs to another account.", escape_control_chars(own).c_str()));
    };
    // Whose it is first: another account's folder in this one's name cannot even be opened.
    if (const EntryState st = probe_entry(own); st.present() && st.owner != ::geteuid()) return not_own();
    if (!create_folder_path(own)) return no_kept_folder(errno_reason(own, errno));
    const platform::UniqueFd held = open_folder_no_link(own);
    const EntryState st = held ? probe_entry_at(held.get(), ".") : EntryState{};
    if (!held || !st.present()) return no_kept_folder(errno_reason(own, errno ? errno : ENOTDIR));
    if (st.owner != ::geteuid()) return not_own();
    if ((st.mode & 077) != 0) (void)::fchmod(held.get(), st.mode & 0700);
    return own;
}

// Takes the folder's lock at once; a closed descriptor when another run has it or it is no folder.
platform::UniqueFd lock_kept_folder(const std::string& folder) {
    platform::UniqueFd fd = open_folder_no_link(folder);
    if (fd && platform::lock_folder_within(fd.get(), 0) != platform::LockFailure::None) fd.reset();
    return fd;
}

std::vector<std::pair<const char*, std::string PatientDetails::*>> kept_fields() {
    return {{"name", &PatientDetails::patient_name},
            {"id", &PatientDetails::patient_id},
            {"birth", &PatientDetails::date_of_birth},
            {"age", &PatientDetails::age},
            {"sex", &PatientDetails::sex},
            {"operator", &PatientDetails::operator_name},
            {"recording", &PatientDetails::recording_id},
            {"physician", &PatientDetails::physician},
            {"insurer", &PatientDetails::insurer},
            {"hospital", &PatientDetails::hospital},
            {"date", &PatientDetails::recording_date},
            {"recorder", &PatientDetails::recorder_id},
            {"analysis", &PatientDetails::analysis_date},
            {"comments", &PatientDetails::comments},
            {"description", &PatientDetails::description}};
}

}  // namespace

IntakeFolder::IntakeFolder() {
    const Result<std::string> kept = kept_reads_folder();
    if (!kept) {
        error_ = kept.error().message;
        return;
    }
    const std::string& base = *kept;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    // Made under a name the listing passes over, and named only once it is locked, so that no
    // listing takes a folder being made for one an intake left.
    const platform::UniqueFd base_fd = open_folder_no_link(base);
    std::string made_name;
    if (!base_fd || !make_unique_folder_at(base_fd.get(), std::string(kNewPrefix) + stamp + "-", made_name)) {
        error_ = errno_reason(base, errno);
        return;
    }
    const std::string made = join_path(base, made_name);
    const std::string name = made_name.substr(std::strlen(kNewPrefix));
    const std::string folder = join_path(base, name);
    platform::UniqueFd lock;
    if (::mkdir(join_path(made, kFilesName).c_str(), 0700) != 0 || !(lock = lock_kept_folder(made)) ||
        !platform::rename_no_replace(made, folder)) {
        error_ = errno_reason(base, errno ? errno : EIO);
        delete_folder_tree(made, true, true);
        return;
    }
    folder_ = folder;
    path_ = join_path(folder_, kFilesName) + "/";
    lock_ = std::move(lock);
}

IntakeFolder::IntakeFolder(const std::string& folder) {
    platform::UniqueFd lock = lock_kept_folder(folder);
    if (!lock) return;
    folder_ = platform::strip_trailing_slashes(folder);
    path_ = join_path(folder_, kFilesName) + "/";
    lock_ = std::move(lock);
    // The read record of an intake that ended before it took it goes beside the files, where it
    // still marks the read whole and is no part of the recording.
    const auto left = platform::find_name_ci(path_, "ECGREAD.DAT");
    if (left && read_record_complete(*left) && !read_record_complete(record_path()) &&
        ::rename(left->c_str(), record_path().c_str()) == 0)
        platform::sync_folder(folder_);
}

IntakeFolder::~IntakeFolder() {
    if (folder_.empty() || !(delivered_ || !holds_read())) return;
    // Out of the listing in one step first: a kill while its files go must not leave a read
    // record without the recording, or a recording without the note of where it went.
    const std::string done = join_path(get_path_folder(folder_), kDonePrefix + get_path_file_name(folder_));
    delete_folder_tree(platform::rename_no_replace(folder_, done) ? done : folder_, true, true);
}

std::string IntakeFolder::file(const std::string& name) const {
    if (auto p = platform::find_name_ci(path_, name)) return *p;
    return join_path(path_, name);
}

std::string IntakeFolder::record_path() const {
    return folder_.empty() ? std::string() : join_path(folder_, "ECGREAD.DAT");
}

bool IntakeFolder::has_record() const {
    return !folder_.empty() && (probe_entry(record_path()).present() || platform::find_name_ci(path_, kRecordName));
}

bool IntakeFolder::holds_read() const {
    if (folder_.empty()) return false;
    if (has_record() || platform::find_name_ci(folder_, kKeptName)) return true;
    // Channel files without a record may be a recording's only copy: they stay until the
    // operator says otherwise.
    for (const bool twelve : {false, true})
        for (int i = 0; i < (twelve ? kCefMaxChannels : kCefMaxRawChannels); ++i)
            if (platform::find_name_ci(path_, cef_channel_file_name(twelve, i))) return true;
    return false;
}

std::string IntakeFolder::damage(const std::vector<FileProof>& read_now) const {
    if (folder_.empty()) return {};
    const std::string record = probe_entry(record_path()).present()
                                   ? record_path()
                                   : platform::find_name_ci(path_, kRecordName).value_or(record_path());
    const auto text = read_outside_text(record, kMaxCardTextBytes);
    if (!text || text->rfind("complete", 0) != 0)
        return "Its read record is missing or empty, so nothing shows that its files are whole.";
    const std::vector<FileProof> proof = parse_proof(*text);
    if (proof.empty()) return "Its read record lists no files to check them against.";
    const auto now = prove_folder(path_, kRecordName, read_now);
    if (!now) return "Its files cannot be read.";
    std::string out;
    for (const std::string& d : proof_differences(proof, *now)) out += (out.empty() ? "" : "\n") + d;
    return out;
}

bool IntakeFolder::note_report(const std::string& report, int report_fd) {
    struct stat st {};
    if (folder_.empty() || ::fstat(report_fd, &st) != 0) return false;
    return platform::atomic_write_file(join_path(folder_, kStoredName),
                                       format_string("archive=%s\nreport=%s\ndevice=%llu\ninode=%llu\n",
                                                     get_path_folder(report).c_str(),
                                                     get_path_file_name(report).c_str(),
                                                     static_cast<unsigned long long>(st.st_dev),
                                                     static_cast<unsigned long long>(st.st_ino)));
}

bool IntakeFolder::stored_whole() const {
    const auto text = folder_.empty() ? std::nullopt : read_outside_text(join_path(folder_, kStoredName), 8192);
    if (!text) return false;
    std::string archive, report, device, inode;
    for (std::string_view line : split_lines(*text)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        for (auto [k, v] :
             {std::pair{"archive", &archive}, {"report", &report}, {"device", &device}, {"inode", &inode}})
            if (key == k) *v = std::string(value);
    }
    if (archive.empty() || !is_safe_path_component(report)) return false;
    // Listed in its archive's index...
    bool listed = false;
    const ReportArchive index(archive, get_path_file_name(archive));
    for (std::int32_t i = 0; i < index.get_count() && !listed; ++i)
        listed = platform::iequals(index.get_record(i)->get_name(), report);
    // ...the very folder the store made...
    const platform::UniqueFd archive_fd = open_folder_no_link(archive);
    const EntryState st = archive_fd ? probe_entry_at(archive_fd.get(), report) : EntryState{};
    if (!listed || st.kind != EntryKind::Folder || std::to_string(st.device) != device ||
        std::to_string(st.inode) != inode)
        return false;
    // ...and holding every file of the read as it is here (its patient texts are the store's own).
    const auto kept = prove_folder(path_, kRecordName), stored = prove_folder(join_path(archive, report));
    if (!kept || !stored || kept->empty()) return false;
    for (const FileProof& f : *kept) {
        if (platform::iequals(f.name, "PATIENT.TXT") || platform::iequals(f.name, "VERSION.TXT")) continue;
        const auto same = std::find_if(stored->begin(), stored->end(), [&](const FileProof& g) {
            return platform::iequals(g.name, f.name) && g.size == f.size && g.crc == f.crc;
        });
        if (same == stored->end()) return false;
    }
    return true;
}

bool IntakeFolder::keep(const PatientDetails& given, bool twelve_lead, const std::string& card_text) {
    if (folder_.empty()) return false;
    PatientDetails details = given;
    details.clean();
    std::string text = format_string("twelve_lead=%d\ncompress=%d\nlevel=%d\n", twelve_lead ? 1 : 0,
                                     details.compress ? 1 : 0, details.level);
    text += "card=" + clean_patient_text(card_text, 1000) + "\ntime=" + clean_patient_text(intake_time_text()) + "\n";
    for (const auto& [key, field] : kept_fields()) {
        std::string value = details.*field;
        std::erase(value, '\r');
        std::replace(value.begin(), value.end(), '\n', kCommentBreak);
        text += std::string(key) + "=" + value + "\n";
    }
    return platform::atomic_write_file(join_path(folder_, kKeptName), text);
}

std::vector<KeptRead> kept_reads() {
    std::vector<KeptRead> out;
    // Every folder of this account's in the shared one: its own (also under another name, which
    // the shared folder's owner could give it but never move it out), and the reads an earlier
    // version kept there directly (each holds its "files").
    std::vector<std::string> bases;
    const std::string shared = kept_reads_base();
    (void)kept_reads_folder();
    if (const platform::UniqueFd fd = open_folder_no_link(shared)) {
        for (const FolderEntry& e : list_folder_at(fd.get()).value_or(std::vector<FolderEntry>{}))
            if (e.folder && !e.link && probe_entry_at(fd.get(), e.name).owner == ::geteuid() &&
                !platform::find_name_ci(join_path(shared, e.name), kFilesName))
                bases.push_back(join_path(shared, e.name));
    }
    bases.push_back(shared);
    std::vector<std::string> folders;
    for (const std::string& base : bases) {
        const platform::UniqueFd base_fd = open_folder_no_link(base);
        const auto entries = base_fd ? list_folder_at(base_fd.get()) : std::nullopt;
        if (!entries) continue;
        std::vector<std::string> names;
        for (const FolderEntry& e : *entries) {
            if (!e.folder || e.link || e.name.empty()) continue;
            if (base == shared && (!platform::find_name_ci(join_path(base, e.name), kFilesName) ||
                                   probe_entry_at(base_fd.get(), e.name).owner != ::geteuid()))
                continue;
            // What a removal a kill cut short left: it was delivered, and goes now.
            if (e.name.rfind(kDonePrefix, 0) == 0) {
                if (lock_kept_folder(join_path(base, e.name))) delete_folder_tree(join_path(base, e.name), true, true);
                continue;
            }
            if (e.name[0] != '.') names.push_back(e.name);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) folders.push_back(join_path(base, name));
    }
    for (const std::string& folder : folders) {
        IntakeFolder held(folder);
        if (!held) continue;               // an intake under way
        if (!held.holds_read()) continue;  // one that ended before its read was complete: it goes now
        // Its report is listed and whole: storing it again would make a second one.
        if (held.stored_whole()) {
            held.delivered();
            continue;
        }
        KeptRead k;
        k.folder = held.folder();
        k.damage = held.damage();
        // Taking the folder moved a record left among the files beside them.
        std::string card = card_fate_text(held);
        k.twelve_lead = platform::find_name_ci(held.path(), cef_channel_file_name(true, 0)).has_value();
        CardSummary summary;
        if (read_card_summary(held.file("PATSUMM.DAT"), summary)) {
            k.details.patient_name = summary.name;
            k.details.patient_id = summary.id;
            k.details.recording_date = summary.recording_date;
            k.details.recorder_id = summary.recorder_id;
            k.details.description = person_name_text(summary.name);
        }
        if (const auto kept = platform::find_name_ci(held.folder(), kKeptName)) {
            if (const auto text = read_outside_text(*kept, kMaxCardTextBytes)) {
                k.details_confirmed = true;
                std::size_t at = 0;
                while (at < text->size()) {
                    std::size_t end = text->find('\n', at);
                    if (end == std::string::npos) end = text->size();
                    const std::string line = text->substr(at, end - at);
                    at = end + 1;
                    const std::size_t eq = line.find('=');
                    if (eq == std::string::npos) continue;
                    const std::string key = line.substr(0, eq);
                    std::string value = line.substr(eq + 1);
                    if (key == "twelve_lead")
                        k.twelve_lead = value == "1";
                    else if (key == "compress")
                        k.details.compress = value == "1";
                    else if (key == "level")
                        k.details.level = static_cast<int>(parse_integer(value, -1, 4).value);
                    else if (key == "card")
                        card = value;
                    else if (key == "time")
                        k.read_time = value;
                    for (const auto& [name_of, field] : kept_fields()) {
                        if (key != name_of) continue;
                        std::string joined;
                        for (char c : value) joined += c == kCommentBreak ? std::string("\r\n") : std::string(1, c);
                        k.details.*field = joined;
                    }
                }
            }
        }
        // One kept before its details were confirmed: when its read was recorded.
        if (const EntryState record = probe_entry(held.record_path()); k.read_time.empty() && record.present())
            k.read_time = intake_time_text(static_cast<std::time_t>(record.mtime_ns / 1000000000));
        k.card_text = card;
        if (const auto wav = platform::find_name_ci(held.path(), "PATIENT.WAV")) k.details.sound_file = *wav;
        out.push_back(std::move(k));
    }
    return out;
}

std::string kept_read_text(const std::string& folder) {
    return format_string(
        "The recording is kept in \"%s\". It is offered again at the next start of the program and under "
        "Recording > Kept Recordings until it is stored or discarded.",
        escape_control_chars(folder).c_str());
}

namespace {

// A kept read stored in an archive or saved as a compressed ECG file, through Patient Details on
// the details it was kept with.
void deliver_kept_read(const KeptRead& kept, IntakeDestination destination, const MailServices& mail) {
    IntakeFolder work(kept.folder);
    if (!work) {
        show_error(format_string("The recording kept in \"%s\" is in use by another intake.",
                                 escape_control_chars(kept.folder).c_str()));
        return;
    }
    PatientDetails details = kept.details;
    details.for_mail = false;
    details.check_changeable = destination == IntakeDestination::Archive;
    if (destination != IntakeDestination::Archive) details.compress = true;
    if (details.level < 0) details.level = get_cef_bitred(false);
    if (!kept.details_confirmed) details.compress = destination != IntakeDestination::Archive || get_cef_want_comp();
    // A damaged read is stored only by the operator's choice, after being told what is wrong.
    const std::string damage = work.damage();
    if (!damage.empty() &&
        ui().message_box(format_string("The recording kept in \"%s\" is not as it was read:\n\n%s\n\nStore it "
                                       "as it is?",
                                       escape_control_chars(kept.folder).c_str(), damage.c_str()),
                         "Damaged Kept Recording", MsgIcon::Warning, MsgButtons::YesNo,
                         MsgDefault::Second) != MsgResult::Yes)
        return;
    if (!windowing().patient_details || !windowing().patient_details(details)) return;
    work.keep(details, kept.twelve_lead, kept.card_text);
    if (analysis_system_running() && (details.compress || destination != IntakeDestination::Archive)) {
        show_error(kAnalysisRunningCefText);
        return;
    }
    deliver_read(work, details, kept.twelve_lead, destination, mail, {}, true);
}

}  // namespace

void review_kept_reads(const MailServices& mail) {
    for (const KeptRead& kept : kept_reads()) {
        if (!windowing().kept_read_choice) return;
        switch (windowing().kept_read_choice(kept)) {
            case KeptReadChoice::Later: break;
            case KeptReadChoice::Store: deliver_kept_read(kept, IntakeDestination::Archive, mail); break;
            case KeptReadChoice::Save: deliver_kept_read(kept, IntakeDestination::Folder, mail); break;
            case KeptReadChoice::Discard: {
                // Enter keeps the patient's only copy.
                if (ui().message_box(
                        format_string("Discard the recording of %s kept in \"%s\"?\n\nIt has not been "
                                      "stored anywhere, and it cannot be recovered afterwards.",
                                      escape_control_chars(person_name_text(kept.details.patient_name)).c_str(),
                                      escape_control_chars(kept.folder).c_str()),
                        "Discard Kept Recording", MsgIcon::Warning, MsgButtons::YesNo,
                        MsgDefault::Second) != MsgResult::Yes)
                    break;
                IntakeFolder work(kept.folder);
                if (work)
                    work.discard();
                else
                    show_error(
                        format_string("The recording kept in \"%s\" is in use by another intake, so it was "
                                      "not discarded.",
                                      escape_control_chars(kept.folder).c_str()));
                break;
            }
        }
    }
}

}  // namespace tv
