#include "tolbex/archive/store_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/deferred_stop.h"
#include "common/files.h"
#include "common/folder_judgement.h"
#include "common/registry.h"
#include "common/safe_open.h"
#include "common/text.h"
#include "common/values.h"
#include "platform/ascii.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "tolbex/archive/archive_group.h"
#include "tolbex/archive/change_record.h"
#include "tolbex/archive/report_archive.h"

namespace tv {

namespace {

std::mutex g_hooks_mutex;
CefUnpackHook g_unpacker;

// Copies the plain files of a folder ("WIN386.SWP" and dot files never) into the folder open as
// `target_fd`, each created there exclusively; the sources copied go
// into `copied`. False when the folder is missing, an entry refuses it (FolderFiles: `refusal`
// then says which) or a copy fails.
bool copy_folder_files(const std::string& source_folder, int target_fd, ProgressWindow* progress,
                       std::vector<std::string>& copied, std::string* refusal) {
    FolderFiles listing;
    if (source_folder.empty() || !listing.read(source_folder, "*", "WIN386.SWP")) {
        if (refusal) *refusal = listing.refusal("stored");
        return false;
    }
    for (const std::string& name : listing.names()) {
        if (DeferredStop::requested()) return false;
        const std::string src = join_path(source_folder, name);
        if (progress) progress->set_text(src);
        if (!listing.copy_into(name, target_fd)) return false;
        copied.push_back(src);
    }
    return true;
}

// More than any group's two lines per archive.
constexpr std::uint64_t kGroupIndexMaxBytes = 4 << 20;

// False only when the folder above has an ARCHDIR.DAT that can be read and does not list it.
bool listed_by_its_group(const std::string& archive_folder) {
    const std::string group_folder = get_path_folder(archive_folder);
    const auto index = platform::find_name_ci(group_folder, kGroupIndexName);
    if (!index) return true;
    const platform::UniqueFd group_fd = open_folder_no_link(group_folder);
    OutsideFile file = group_fd ? open_outside_file_at(group_fd.get(), get_path_file_name(*index), kGroupIndexMaxBytes)
                                : OutsideFile{};
    platform::UniqueFile f(file ? ::fdopen(file.fd.get(), "rb") : nullptr);
    if (!f) return true;
    file.fd.release();  // the stream owns it now
    const std::string name = get_path_file_name(archive_folder);
    std::string folder_line, name_line;
    // Folder line, then display name; a last odd line lists nothing.
    while (read_nonblank_line(f.get(), folder_line) && read_nonblank_line(f.get(), name_line))
        if (platform::iequals(folder_line, name)) return true;
    return std::ferror(f.get()) != 0;
}

// Whether two descriptors are one folder.
bool same_folder(int a, int b) {
    struct stat sa, sb;
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Whether the folder open as `folder_fd` holds `name` in any case.
bool find_name_ci_at(int folder_fd, std::string_view name) {
    const auto entries = list_names_at(folder_fd, "");
    return entries && std::any_of(entries->begin(), entries->end(),
                                  [&](const FolderEntry& e) { return platform::iequals(e.name, name); });
}

}  // namespace

void set_cef_unpacker(CefUnpackHook unpacker) {
    std::lock_guard<std::mutex> lock(g_hooks_mutex);
    g_unpacker = std::move(unpacker);
}

int store_exit_code(int store_result) {
    switch (store_result) {
        case kStoreFolderFailed:
        case kStoreCopyFailed:
        case kStoreIndexFailed: return kStoreCodeWriteFailed;
        default: return store_result;
    }
}

int store_code_of_lock(const ArchiveIndexLock& lock) {
    switch (lock.failure()) {
        case platform::LockFailure::Busy: return kStoreCodeArchiveBusy;
        case platform::LockFailure::NotWritable: return kStoreCodeLockDenied;
        case platform::LockFailure::ReadOnly: return kStoreCodeArchiveReadOnly;
        default: return kStoreIndexFailed;
    }
}

namespace {

// store_report_in_archive but for the want of room: `cause` gets the errno of the step that failed,
// taken before anything is undone (ENOSPC for an index without room for its entry).
int store_into_archive(const StoreRequest& request, std::string* refusal, int& cause) {
    const std::string& archive_folder = request.archive_folder;
    const std::string& source = request.source;
    const ReportType type = request.type;
    ProgressWindow* const progress = request.progress;
    const StoreCompletion& complete = request.complete;
    const std::string extension = report_type_extension(type);
    const std::string type_name = report_type_store_name(type);
    const std::string date_text = format_file_date_text(request.time);

    // The archive folder itself, opened in its group's folder: never a link in its place (the
    // lock refuses one swapped in later). Everything below is made relative to it.
    OutsideRefusal why = OutsideRefusal::Missing;
    const platform::UniqueFd archive_fd =
        archive_folder.empty() ? platform::UniqueFd() : open_folder_no_link(archive_folder, &why);
    if (!archive_fd) {
        if (refusal && why == OutsideRefusal::Link)
            *refusal = "The archive folder \"" + archive_folder + "\" is a link, so nothing was stored.";
        else if (refusal && why == OutsideRefusal::Unreadable)
            *refusal =
                "The archive folder \"" + archive_folder + "\" cannot be read by this account, so nothing was stored.";
        return kStoreFolderFailed;
    }
    const int dir = archive_fd.get();
    // A lock is on this archive only when it holds the folder opened above, not one put in its place.
    auto lock_refused = [&](const ArchiveIndexLock& lock) -> std::optional<int> {
        if (!lock.held()) {
            if (refusal) *refusal = lock.busy_error().message;
            return store_code_of_lock(lock);
        }
        if (!same_folder(lock.folder_fd(), dir)) {
            if (refusal)
                *refusal =
                    "The archive folder \"" + archive_folder + "\" was replaced meanwhile, so nothing was stored.";
            return kStoreFolderFailed;
        }
        return std::nullopt;
    };

    // The report is built under a hidden name and gets its own only in the turn of the lock that
    // lists it, so that no other program sees a report folder without its entry. The lock is
    // taken before anything changes: a record names the staging folder, before it exists, for
    // whoever holds the lock after a kill.
    // A SIGTERM or SIGINT while the report is built ends the run only once its staging folder is gone.
    const DeferredStop hold;
    ChangeRecord record;
    archive_io::MadeFolder staging;
    std::string staging_name;
    {
        const ArchiveIndexLock lock(archive_folder);
        if (const auto code = lock_refused(lock)) return *code;
        if (!record.begin(lock, kRecordStore)) {
            cause = errno;
            return kStoreFolderFailed;
        }
        staging_name = archive_io::new_hidden_name("NEW");
        if (!record.note("staging", staging_name)) {
            cause = errno;
            record.finish();
            return kStoreFolderFailed;
        }
        staging = archive_io::make_hidden_folder_at(dir, staging_name);
        if (!staging || !record.note("made", std::to_string(staging.device) + ":" + std::to_string(staging.inode))) {
            cause = errno;
            // What stands under the name now is not known to be ours: the record stays for the next holder.
            if (archive_io::discard_made_folder(dir, staging, staging_name) &&
                probe_entry_at(dir, staging_name).kind == EntryKind::Missing)
                record.finish();
            if (refusal && !staging)
                *refusal =
                    "The new report folder in \"" + archive_folder + "\" could not be made as this program made it.";
            return kStoreFolderFailed;
        }
    }
    // On every failure what the staging folder holds goes through its descriptor, then the folder
    // when its name still holds it, then the record that names it.
    struct Undo {
        int dir;
        archive_io::MadeFolder* staging;
        const std::string* name;
        ChangeRecord* record;
        ~Undo() {
            if (!*staging) return;
            if (archive_io::discard_made_folder(dir, *staging, *name)) record->finish();
        }
    } undo{dir, &staging, &staging_name, &record};

    std::vector<std::string> copied;
    int failure = kStoreCodeOk;
    if (type == kReportCef && !source.empty() && is_regular_file_no_link(source)) {
        // The compressed file stays in the report beside what it unpacks to. It is unpacked in a
        // private folder of this account's, so that the unpacker writes nowhere others can reach.
        if (progress) progress->set_text(source);
        CefUnpackHook unpack;
        {
            std::lock_guard<std::mutex> lock(g_hooks_mutex);
            unpack = g_unpacker;
        }
        const TempFolder unpacked;
        FolderFiles files;
        if (!copy_fd_into(open_outside_file(source, UINT64_MAX).fd, staging.fd.get(), get_path_file_name(source)) ||
            unpacked.path().empty()) {
            cause = errno;
            failure = kStoreCopyFailed;
        } else {
            copied.push_back(source);
            if (!unpack || !unpack(source, unpacked.path()) || !files.read(unpacked.path())) failure = kStoreCopyFailed;
            for (const std::string& name : files.names())
                if (failure == kStoreCodeOk && !files.copy_into(name, staging.fd.get())) {
                    cause = errno;
                    failure = kStoreCopyFailed;
                }
        }
    } else if (!copy_folder_files(source, staging.fd.get(), progress, copied, refusal)) {
        cause = errno;
        failure = kStoreCopyFailed;
    }
    if (failure != kStoreCodeOk) return failure;

    std::string size_text = format_string("%d", request.size);
    if (is_formatted_type(type) && find_name_ci_at(staging.fd.get(), kConfirmFileName)) size_text += 'C';
    const std::string sanitized = sanitize_description(request.description);

    std::string folder;
    {
        const ArchiveIndexLock lock(archive_folder);
        if (const auto code = lock_refused(lock)) return *code;
        // An archive its group dropped meanwhile (a check that found it empty) takes no report.
        if (!listed_by_its_group(lock.folder())) {
            if (refusal)
                *refusal = "The archive \"" + lock.folder() +
                           "\" is no longer listed in its group's ARCHDIR.DAT, so nothing was stored.";
            return kStoreFolderFailed;
        }
        // One read of the index under the lock: a free name is free on disk and in the index (an
        // entry whose folder is gone keeps its name), and the new entry joins what was read.
        int refused = kStoreCodeOk;  // why the change stopped before the index was written
        bool published = false;
        std::string folder_name;
        const Result<void> listed_now = change_archive_index(lock, [&](ArchiveIndexEntries& entries) -> Result<void> {
            // Names are told apart without regard to case; only the few names tried are looked up.
            const auto is_listed = [&](const std::string& name) { return entries.find(name) != nullptr; };
            // The unique name only tells what did not exist a moment ago: a program that does not
            // take the lock may still get there first, and then another name is taken.
            for (int attempt = 0;; ++attempt) {
                // A 12-lead report becomes a full report of the same base when its ECG goes.
                folder_name = make_unique_file_name(archive_folder, extension,
                                                    type == kReportFullOstrabel12 ? report_type_extension(kReportFull)
                                                    : type == kReportFull ? report_type_extension(kReportFullOstrabel12)
                                                                          : std::string(),
                                                    is_listed);
                if (!record.note("name", folder_name)) return fail(refused = kStoreFolderFailed);
                const archive_io::PublishResult publishing =
                    archive_io::publish_made_folder(dir, staging, staging_name, folder_name);
                if (publishing == archive_io::PublishResult::Done) break;
                if (publishing == archive_io::PublishResult::Swapped) {
                    if (refusal)
                        *refusal = "The new report folder \"" + join_path(archive_folder, staging_name) +
                                   "\" was replaced by another entry while it was filled, so nothing was stored.";
                    return fail(refused = kStoreFolderFailed);
                }
                if (publishing != archive_io::PublishResult::Taken || attempt >= 64)
                    return fail(refused = kStoreFolderFailed);
            }
            published = true;
            folder = join_path(archive_folder, folder_name);
            // Listed, the folder is the archive's: it takes the mode a report folder is made with.
            // Its names go to disk before the index that lists it (each file went when written),
            // so that a stored report is whole on disk without a flush of the file system.
            if (::fchmod(staging.fd.get(), staging.mode) != 0 || (complete && !complete(folder, staging.fd.get())) ||
                ::fsync(staging.fd.get()) != 0) {
                cause = errno;
                return fail(refused = kStoreCopyFailed);
            }
            const std::string entry = format_archive_entry(folder_name, sanitized, date_text, size_text, type_name);
            std::string lines[5];
            std::size_t start = 0;
            for (std::string& l : lines) {
                const std::size_t end = entry.find("\r\n", start);
                l = entry.substr(start, end - start);
                start = end + 2;
            }
            auto added =
                std::make_unique<ReportRecord>(lines[4], lines[3], lines[2], lines[0], lock.folder(), lines[1]);
            entries.keep_as_read(added.get(), entry);  // written as format_archive_entry made it
            entries.add(std::move(added));
            return {};
        });
        if (!listed_now) {
            if (!cause) cause = listed_now.error().code == kArchiveNoSpace ? ENOSPC : errno;
            // Back under the hidden name before the lock goes, to be removed with it.
            if (published && archive_io::publish_made_folder(dir, staging, folder_name, staging_name) !=
                                 archive_io::PublishResult::Done) {
                // Not ours to leave unlisted: what it holds goes, or the record stays.
                if (archive_io::discard_made_folder(dir, staging, folder_name)) record.finish();
                staging = {};
            }
            return refused != kStoreCodeOk ? refused : kStoreIndexFailed;
        }
        staging = {};
        record.finish();
    }
    if (request.new_folder_path) *request.new_folder_path = folder;
    if (request.move)
        for (const std::string& src : copied) force_delete_file(src);
    return kStoreCodeOk;
}

}  // namespace

int store_report_in_archive(const StoreRequest& request) {
    const std::string& archive_folder = request.archive_folder;
    if (request.new_folder_path) request.new_folder_path->clear();
    std::string said;
    int cause = 0;
    const int result = store_into_archive(request, &said, cause);
    // A full disk is named whatever step it stopped. Only a step that said so outweighs a refusal
    // that names an entry; an empty disk found afterwards explains only a failure without one.
    const bool written = result == kStoreFolderFailed || result == kStoreCopyFailed || result == kStoreIndexFailed;
    if (written &&
        (cause == ENOSPC || cause == EDQUOT || (said.empty() && failed_for_want_of_space(cause, archive_folder))))
        said = no_space_text("store the report \"" + sanitize_description(request.description) + "\"", archive_folder,
                             "nothing was stored");
    if (request.refusal) *request.refusal = std::move(said);
    return result;
}

// ---------------------------------------------------------------------------------------------

namespace {

bool is_ecg_file_name(const std::string& name) {
    static constexpr const char* kNames[] = {"os12ecg1.dat", "os12ecg2.dat", "os12ecg3.dat",
                                             "os12ecg4.dat", "os12ecg5.dat", "os12ecg6.dat",
                                             "os12ecg7.dat", "os12ecg8.dat", "os12pac.dat"};
    for (const char* n : kNames)
        if (platform::iequals(name, n)) return true;
    return false;
}

// The entries of the open folder named as ECG files, any case; nullopt when it cannot be listed.
std::optional<std::vector<FolderEntry>> list_ecg_files(int folder_fd) {
    auto entries = list_folder_at(folder_fd);
    if (entries) std::erase_if(*entries, [](const FolderEntry& e) { return !is_ecg_file_name(e.name); });
    return entries;
}

}  // namespace

namespace {

// The ECG files of a report, moved aside into a hidden sub-folder of it while the folder and its
// entry change: until drop() nothing is lost, and put_back() restores them. The record names the
// sub-folder before the first file moves. Both folders are held open from the start, so that
// every step stays in them whatever their names come to hold, the report folder's own rename
// included.
class EcgFilesAside {
public:
    // Moves every ECG file of the report folder open as `folder_fd` aside; false, with all of them
    // back, when one cannot move.
    bool move(int folder_fd, ChangeRecord& record) {
        folder_ = open_folder_no_link_at(folder_fd, ".");
        const auto files = folder_ ? list_ecg_files(folder_.get()) : std::nullopt;
        if (!files) return false;
        if (files->empty()) return true;
        for (const FolderEntry& f : *files)
            if (f.folder) return false;  // not an ECG file: it stays
        // Named in the record before it exists, so that a kill right after leaves nothing unnamed.
        // It keeps the group's write bit: another account of the group that settles a killed
        // run moves the files back out of it.
        const std::string aside = archive_io::new_hidden_name("ECG");
        if (!record.note("aside", aside) || !(aside_ = archive_io::make_shared_folder_at(folder_.get(), aside)))
            return false;
        // Its identity too, before anything goes into it: a settler judges the folder, not the name.
        if (!record.note("aside-made", std::to_string(aside_.device) + ":" + std::to_string(aside_.inode))) {
            (void)archive_io::delete_held_folder_at(folder_.get(), aside_);
            aside_ = archive_io::MadeFolder();
            return false;
        }
        for (const FolderEntry& f : *files) {
            const std::string& name = f.name;
            if (!platform::rename_no_replace_at(folder_.get(), name, aside_.fd.get(), name)) {
                put_back();
                return false;
            }
            moved_.push_back(name);
        }
        return true;
    }
    // The files back into the report folder; false when some stayed aside.
    bool put_back() {
        if (!aside_) return true;
        bool all = true;
        for (const std::string& name : moved_)
            if (!platform::rename_no_replace_at(aside_.fd.get(), name, folder_.get(), name)) all = false;
        moved_.clear();
        // Emptied, it goes; what could not move back stays in it, named by the record.
        if (!all || !archive_io::delete_held_folder_at(folder_.get(), aside_)) all = false;
        aside_ = archive_io::MadeFolder();
        return all;
    }
    // Deletes what was moved aside; false when something stays.
    bool drop() {
        if (!aside_) return true;
        const bool gone = archive_io::delete_held_folder_at(folder_.get(), aside_);
        aside_ = archive_io::MadeFolder();
        moved_.clear();
        return gone;
    }

private:
    platform::UniqueFd folder_;
    archive_io::MadeFolder aside_;
    std::vector<std::string> moved_;
};

// How the report folder's rename ended.
enum class Renamed { Done, Failed, Swapped };

// Renames the report folder `held` (named held.name in the archive open as `dir`) to `renamed`,
// or when that name is taken (the reports made in the same second as a 12-lead report share its
// base name) to a fresh .FUL name of the archive that `listed` does not name either; `renamed`
// receives the name taken. Never over an existing entry, and only while its name holds the folder
// judged: a name that holds anything else before the rename, or a name that does not hold it
// after (whatever was renamed then goes back), is Swapped. Each name goes into the record before
// the rename to it.
Renamed rename_to_full(int dir, const std::string& archive_folder, const archive_io::MadeFolder& held,
                       std::string& renamed, const std::function<bool(const std::string&)>& listed,
                       ChangeRecord& record) {
    auto rename_to = [&](const std::string& to) -> std::optional<Renamed> {
        if (!record.note("to", to)) return Renamed::Failed;
        if (!archive_io::holds_made_folder(dir, held.name, held)) return Renamed::Swapped;
        switch (archive_io::publish_made_folder(dir, held, held.name, to)) {
            case archive_io::PublishResult::Done: return Renamed::Done;
            case archive_io::PublishResult::Swapped: return Renamed::Swapped;
            case archive_io::PublishResult::Taken: return std::nullopt;
            default: return Renamed::Failed;
        }
    };
    // The first name too may be listed for a folder that is gone.
    if (!listed(renamed)) {
        if (const auto done = rename_to(renamed)) return *done;
    }
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::string name = make_unique_file_name(archive_folder, ".FUL");
        if (listed(name)) return Renamed::Failed;  // an entry whose folder is gone: never share it
        renamed = name;
        if (const auto done = rename_to(renamed)) return *done;
    }
    return Renamed::Failed;
}

// The record names the renamed folder: its own name with "FUL" for the same base, else the
// fresh folder name; its size is what the folder open as `folder_fd` holds.
void take_new_name(ReportRecord& record, const std::string& folder_name, int folder_fd) {
    const std::string& name = record.get_name();
    const auto name_dot = name.rfind('.');
    const bool same_base = name_dot != std::string::npos && folder_name.size() == name.size() &&
                           platform::iequals(folder_name.substr(0, name_dot + 1), name.substr(0, name_dot + 1));
    record.set_name(same_base ? name.substr(0, name_dot + 1) + "FUL" : folder_name);
    std::int64_t size = 0;
    for (const FolderEntry& e : list_folder_at(folder_fd).value_or(std::vector<FolderEntry>{}))
        if (!e.folder) size += static_cast<std::int64_t>(e.size);
    record.set_size(clamp32(size, 0, INT32_MAX));
}

}  // namespace

int delete_twelve_lead_ecg(const std::string& report_folder, bool must_be_listed, ReportRecord* record,
                           Error* index_error) {
    const std::string folder = platform::strip_trailing_slashes(report_folder);
    const std::string name = get_path_file_name(folder);
    if (!name.ends_with(".O12")) return kDeleteOs12NotTwelveLead;
    std::string renamed = name.substr(0, name.size() - 3) + "FUL";
    EcgFilesAside aside;
    ChangeRecord change;
    archive_io::MadeFolder held;
    bool moved = false;
    int step_failed = kDeleteOs12Done;
    // The lock first: its holder settles what a killed run of this very command left, and only
    // then is the folder judged, in the archive folder the lock holds.
    const ArchiveIndexLock lock(get_path_folder(folder));
    const int dir = lock.folder_fd();
    const EntryState found = dir >= 0 ? probe_entry_at(dir, name) : probe_entry(folder);
    if (found.kind != EntryKind::Folder) return kDeleteOs12NotTwelveLead;
    const Result<void> changed = change_archive_index(lock, [&](ArchiveIndexEntries& entries) -> Result<void> {
        ReportRecord* entry = entries.find(name);
        if (!entry && must_be_listed) return entry_gone_error(lock.folder(), name);
        // From here on the report is the folder opened now, whatever its name comes to hold.
        const archive_io::JudgedFolder opened = archive_io::open_judged_folder_at(dir, name, held);
        if (opened == archive_io::JudgedFolder::Link)
            return fail(kArchiveReplaced,
                        archive_io::replaced_folder_text(folder, true, "its ECG files were left as they are"));
        // A folder this account cannot look into may hold every ECG file: it is left as it is.
        const FolderJudgement judged = held ? judge_folder(held.fd.get(), ".") : judge_folder(dir, name);
        if (!judged.readable() || !held)
            return fail(kArchiveUnreadable, judged.unknown() ? unreadable_folder_text(folder, judged) +
                                                                   ", so its ECG files were left as they are."
                                                             : "The folder \"" + folder + "\" is no longer there.");
        if (!entry) entries.leave_file();  // not listed: there is no entry to bring up to date
        if (!change.begin(lock, kRecordDeleteEcg) || !change.note("from", name) ||
            !change.note("listed", entry ? "1" : "0")) {
            change.finish();
            return archive_io::write_error(lock.folder() + "/" + name);
        }
        if (!aside.move(held.fd.get(), change)) {
            change.finish();
            step_failed = kDeleteOs12DeleteFailed;
            return fail(kArchiveDeleteFailed);
        }
        const Renamed renaming = rename_to_full(
            dir, lock.folder(), held, renamed, [&](const std::string& n) { return entries.find(n) != nullptr; },
            change);
        if (renaming != Renamed::Done) {
            // Whatever was renamed went back under the report's name, and the files go back into
            // the folder that was judged, wherever that is now.
            if (aside.put_back()) change.finish();
            if (renaming == Renamed::Swapped)
                return fail(kArchiveReplaced,
                            archive_io::replaced_folder_text(folder, probe_entry_at(dir, name).kind == EntryKind::Link,
                                                             "its ECG files were left as they are"));
            step_failed = kDeleteOs12RenameFailed;
            return fail(kArchiveWriteFailed);
        }
        held.name = renamed;
        moved = true;
        ReportRecord updated = entry ? *entry : ReportRecord(name, lock.folder(), "", 0, 0, false);
        take_new_name(updated, renamed, held.fd.get());
        if (entry) {
            entry->set_name(updated.get_name());
            entry->set_size(updated.get_size());
        }
        if (record) {
            record->set_name(updated.get_name());
            record->set_size(updated.get_size());
        }
        return {};
    });
    if (step_failed != kDeleteOs12Done) return step_failed;
    if (!changed) {
        // The entry still names the old folder: so must the disk, with its ECG files.
        if (!moved || (archive_io::publish_made_folder(dir, held, renamed, name) == archive_io::PublishResult::Done &&
                       aside.put_back()))
            change.finish();
        if (index_error) *index_error = changed.error();
        return kDeleteOs12IndexFailed;
    }
    // Only now that the index says so do the files go for good; what stays is the next
    // lock holder's to finish.
    if (!aside.drop()) return kDeleteOs12DeleteFailed;
    change.finish();
    return kDeleteOs12Done;
}

int delete_listed_ecg_files(ReportRecord& record, const std::string& report_folder, Error* index_error) {
    ReportRecord updated = record;
    const int result = delete_twelve_lead_ecg(report_folder, true, &updated, index_error);
    if (result == kDeleteOs12Done || result == kDeleteOs12DeleteFailed) {
        record.set_name(updated.get_name());
        record.set_size(updated.get_size());
    }
    return result;
}

std::string locate_card_program() {
    const std::string own_folder = get_module_folder();
    if (own_folder.empty()) return {};
    std::string found = get_card_program_path();
    if (!found.empty()) return found;
    const std::string candidates[] = {
        join_path(own_folder, "VOND.EXE"),
        join_path(join_path(get_analyser_system_root(), "SYSTEM"), "VOND.EXE"),
    };
    for (const std::string& c : candidates) {
        found = platform::resolve_program(platform::resolve_path_ci(c));
        if (!found.empty() && file_exists(found)) return found;
    }
    return {};
}

}  // namespace tv
