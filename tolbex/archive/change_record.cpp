#include "tolbex/archive/change_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>

#include "common/files.h"
#include "common/text.h"
#include "common/folder_judgement.h"
#include "common/safe_open.h"
#include "platform/fs.h"
#include "platform/process_owner.h"
#include "tolbex/archive/report_archive.h"

namespace tv {

namespace {

constexpr const char* kRecordPrefix = ".TVREC.";
constexpr std::size_t kRecordKeyMax = 32;
// The first byte of the archive's lock file: Clear when the last holder let go of a folder in
// which nothing but the record folder wanted settling; Held while a holder that found it so runs.
// Anything else (an empty lock file, one of an older version) has the whole folder looked at.
constexpr char kFolderClear = 'c', kFolderHeld = 'h';

// The record folder of the archive open as `folder_fd`; with `make`, made when missing: its
// writer's, with the archive folder's group write (whatever the umask), so that every account
// that may take the lock may write its records there.
platform::UniqueFd open_record_folder(int folder_fd, bool make, OutsideRefusal* refusal = nullptr) {
    OutsideRefusal why = OutsideRefusal::None;
    platform::UniqueFd fd = open_folder_no_link_at(folder_fd, kRecordFolderName, &why);
    if (refusal) *refusal = why;
    if (fd || !make || why != OutsideRefusal::Missing) return fd;
    archive_io::MadeFolder made = archive_io::make_shared_folder_at(folder_fd, kRecordFolderName);
    if (!made) return open_folder_no_link_at(folder_fd, kRecordFolderName, refusal);  // made meanwhile
    struct stat st;
    if (::fstat(folder_fd, &st) != 0) return {};
    const unsigned group = (st.st_mode & S_IWGRP) ? S_IRWXG : (made.mode & S_IRWXG & ~S_IWGRP);
    if (::fchmod(made.fd.get(), (made.mode & (S_ISGID | S_IRWXU | S_IROTH | S_IXOTH)) | group) != 0 ||
        ::fsync(folder_fd) != 0)
        return {};
    return std::move(made.fd);
}

std::string field_line(std::string_view key, std::string_view value) {
    std::string line(key);
    line += '=';
    for (char c : value) line += (c == '\r' || c == '\n') ? '?' : c;  // names never hold these
    return line + "\r\n";
}

std::string get(const ChangeRecordFields& f, std::string_view key) {
    const auto it = f.find(key);
    return it == f.end() ? std::string() : it->second;
}

// A name a record may give: one plain component.
bool plain(const std::string& name) { return !name.empty() && is_safe_path_component(name); }
// A report's own name: plain and not hidden.
bool report_name(const std::string& name) { return plain(name) && name[0] != '.'; }

bool ends_with_ci(const std::string& name, std::string_view tail) {
    return name.size() > tail.size() &&
           platform::iequals(std::string_view(name).substr(name.size() - tail.size()), tail);
}

// "<prefix><token>.<serial>": a temporary of the writer whose token is `token`.
bool own_temporary(const std::string& name, std::string_view prefix, std::string_view token) {
    if (token.empty() || !name.starts_with(prefix) || platform::token_after(name, prefix) != token) return false;
    const std::string_view serial = std::string_view(name).substr(prefix.size() + token.size());
    return serial.size() > 1 && serial.size() <= 11 && serial[0] == '.' &&
           serial.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

std::string identity_text(std::uint64_t device, std::uint64_t inode) {
    return std::to_string(device) + ":" + std::to_string(inode);
}

// Whether the archive's index lists `name` now; nullopt when it cannot be read.
std::optional<bool> listed_in(const ArchiveIndexLock& lock, const std::string& name) {
    bool found = false;
    const Result<void> read = change_archive_index(lock, [&](ArchiveIndexEntries& entries) -> Result<void> {
        found = entries.find(name) != nullptr;
        entries.leave_file();
        return {};
    });
    if (!read) return std::nullopt;
    return found;
}

// Whether the index text of an archive lists `name` (five non-blank lines an entry, the first
// the folder's name).
bool index_text_lists(std::string_view text, const std::string& name) {
    int line = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view l = text.substr(start, end - start);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        start = end + 1;
        if (l.find_first_not_of(" \t") == std::string_view::npos) continue;
        if (line++ % 5 == 0 && platform::iequals(l, name)) return true;
    }
    return false;
}

class Settler {
public:
    explicit Settler(const ArchiveIndexLock& lock) : lock_(lock), folder_(lock.folder()), dir_(lock.folder_fd()) {}

    // The record `name` in the folder open as `records` (`shown` its path).
    void record(int records, const std::string& shown, const std::string& name) {
        const std::string path = join_path(shown, name);
        const std::string token(platform::token_after(name, kRecordPrefix));
        const OutsideFile file = open_member_at(records, name, kRecordMaxBytes);
        if (!file) {
            switch (file.refusal) {
                case OutsideRefusal::Missing: return;  // finished meanwhile
                case OutsideRefusal::Link: return left(path, "it is a link, which is not followed");
                case OutsideRefusal::NotRegular: return left(path, "it is not a plain file");
                case OutsideRefusal::HardLinked: return left(path, "it has another name too (a hard link)");
                case OutsideRefusal::TooLarge: return left(path, "it is larger than any record");
                default: return left(path, "this account cannot open it");
            }
        }
        // The owner holds its record locked for as long as it runs, on this machine or another.
        if (platform::lock_open_file_within(file.fd.get(), false, 0) != platform::LockFailure::None) {
            alive_.push_back(token);
            pending_ = true;
            return;
        }
        struct stat st;
        std::string text(static_cast<std::size_t>(file.size), '\0');
        if (::fstat(file.fd.get(), &st) != 0 || !platform::pread_all(file.fd.get(), text.data(), text.size(), 0))
            return left(path, "it cannot be read");
        // Only a file that nobody but its owner could have written tells what its owner did (its
        // single name was checked as it was opened).
        if (st.st_mode & (S_IWGRP | S_IWOTH)) return left(path, "others than its owner may write it");
        const ChangeRecordFields f = parse_change_record(text);
        const std::string op = get(f, "operation"), owner = get(f, "owner"), account = get(f, "account");
        // Its writer is the account it names, which must own the file; root's file may name any.
        writer_ = {st.st_uid, token};
        const ParsedInteger named = parse_integer(account, 0, UINT32_MAX);
        if (named.whole(account.size())) writer_.uid = static_cast<std::uint32_t>(named.value);
        std::string why;
        if (op.empty() || owner.empty()) {
            // Begun but never written whole: nothing was changed after it.
        } else if (owner != token) {
            why = "its owner is not the one its name carries";
        } else if (st.st_uid != 0 && account != std::to_string(st.st_uid)) {
            why = "its file is not the account's that its owner ran as";
        } else if (op == kRecordStore) {
            why = store(f);
        } else if (op == kRecordDeleteEcg) {
            why = delete_ecg(f);
        } else if (op == kRecordMove) {
            why = move(f);
        } else if (op == kRecordDelete) {
            why = hidden_deletion(f);
        } else {
            why = "it names no operation of this program";
        }
        if (!why.empty()) return left(path, why);
        if (::unlinkat(records, name.c_str(), 0) != 0 && errno != ENOENT) return left(path, "it cannot be removed");
        ::fsync(records);
    }

    // A hidden entry that no record of a dead owner named: an index temporary of a dead owner
    // goes; a staging or hidden folder stays, as a name alone never shows whose it is.
    void temporary(const std::string& name, EntryKind kind) {
        std::string_view token;
        const bool passing = archive_io::is_passing_report_name(name);
        if (passing) token = platform::token_after(name, std::string_view(name).substr(0, 7));
        bool index_temp = false;
        if (kind == EntryKind::Regular) {
            const std::size_t tmp = name.find(".tmp.");
            if (name.size() > 1 && name[0] == '.' && tmp != std::string::npos) {
                const std::string base = name.substr(1, tmp - 1);
                for (const char* index : {kArchiveIndexName, "ARCHDIR.DAT", "DEVICE.DAT"})
                    if (platform::iequals(base, index)) index_temp = true;
                if (index_temp) token = platform::token_after(std::string_view(name).substr(tmp), ".tmp.");
            }
        }
        if (!passing && !index_temp) return;
        // Whatever stays is looked at again by the next holder.
        const bool was_pending = std::exchange(pending_, true);
        // Its owner's record is locked: it runs, here or in another process table or machine.
        if (!token.empty() && std::find(alive_.begin(), alive_.end(), token) != alive_.end()) return;
        const std::string path = join_path(folder_, name);
        if (passing) {
            if (std::find(named_.begin(), named_.end(), name) != named_.end()) return;  // its record said why
            if (kind != EntryKind::Folder) return left(path, "it is not a folder, and a link is never followed");
            unrecorded_.push_back(name);
            return;
        }
        // An index is written only under the lock that this run holds now: a temporary of it
        // belongs to nobody unless its owner still runs (and then it writes without the lock).
        if (platform::owner_state(token) == platform::OwnerState::Alive) return;
        if (::unlinkat(dir_, name.c_str(), 0) != 0 && errno != ENOENT) return left(path, "it cannot be deleted");
        pending_ = was_pending;
        notes_.push_back("Cleared " + path + ", left by a program that ended before it was done.");
    }

    // Whether something was left for a later holder to look at since the last call.
    bool take_pending() { return std::exchange(pending_, false); }
    SettledChanges take_outcome() { return {std::move(notes_), std::move(unrecorded_)}; }

    // `path` stays as it is, for `why`: said, and looked at again by a later holder.
    void left(const std::string& path, const std::string& why) {
        pending_ = true;
        notes_.push_back("Left " + path + " as it is: " + why + ".");
    }

private:
    struct Writer {
        std::uint32_t uid = 0;
        std::string token;
    };

    // Whether a folder is the record's writer's own to remove: a record never lends the settler,
    // root's included, any right over a folder that its writer lacks.
    bool writer_may_remove(std::uint32_t owner) const { return writer_.uid == 0 || owner == writer_.uid; }

    // Opens the hidden folder `name` in `parent` as `held` when it is the folder `made` (a record's
    // "device:inode") and its writer's: "" when held or not there, else why it is not judged.
    // Everything after goes through the descriptor, so a folder renamed to the name later is
    // never taken for it.
    std::string hold_made(int parent, const std::string& name, const std::string& made, archive_io::MadeFolder& held) {
        switch (archive_io::open_judged_folder_at(parent, name, held)) {
            case archive_io::JudgedFolder::Held: break;
            case archive_io::JudgedFolder::Missing: return {};
            case archive_io::JudgedFolder::Failed: return "\"" + name + "\" cannot be opened";
            default: return "\"" + name + "\" is not a folder, and a link is never followed";
        }
        struct stat st;
        if (made.empty() || identity_text(held.device, held.inode) != made)
            return "\"" + name + "\" is not the folder it made";
        if (::fstat(held.fd.get(), &st) != 0 || !writer_may_remove(st.st_uid))
            return "\"" + name + "\" is not its writer's";
        return {};
    }

    // Removes the hidden folder `name` in `parent` when it is the folder `made`; "" when done or
    // not there, else why it stays. Without a known identity only an empty folder goes (one made
    // and killed before its identity was written): it holds nothing to lose.
    std::string remove_temporary(int parent, const std::string& name, const std::string& made) {
        if (made.empty()) {
            const EntryState e = probe_entry_at(parent, name);
            if (e.kind == EntryKind::Missing) return {};
            if (e.kind != EntryKind::Folder || !writer_may_remove(e.owner) ||
                (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT))
                return "\"" + name + "\" is not known to be the folder it made";
            return {};
        }
        archive_io::MadeFolder held;
        if (std::string why = hold_made(parent, name, made, held); !why.empty() || !held) return why;
        if (!archive_io::delete_held_folder_at(parent, held)) return "\"" + name + "\" cannot be deleted";
        return {};
    }

    // Hides the report folder `name` of this archive and deletes it, when it is still the folder
    // `identity` and its writer could delete it; "" when done.
    std::string remove_report_folder(const std::string& name, const std::string& identity) {
        const EntryState e = probe_entry_at(dir_, name);
        if (e.kind == EntryKind::Missing) return {};
        if (e.kind != EntryKind::Folder || (!identity.empty() && identity_text(e.device, e.inode) != identity))
            return "\"" + name + "\" is not the folder it made";
        if (!writer_may_remove(e.owner)) return "its writer could not delete \"" + name + "\"";
        // Under a record of this run's own, so that a kill on the way leaves nothing unnamed.
        ChangeRecord own;
        const std::string hidden = hide_folder_under_record(lock_, name, e.device, e.inode, own);
        if (hidden.empty()) return "\"" + name + "\" cannot be deleted";
        const EntryState h = probe_entry_at(dir_, hidden);
        if (h.kind != EntryKind::Folder || h.device != e.device || h.inode != e.inode) {
            if (platform::rename_no_replace_at(dir_, hidden, dir_, name)) own.finish();
            return "it was replaced meanwhile";
        }
        if (!remove_folder_at(dir_, hidden)) return "\"" + hidden + "\" cannot be deleted";
        own.finish();
        return {};
    }

    // Puts the folder `held` back from `hidden` under `name`, only when it lands there itself.
    std::string put_back(const archive_io::MadeFolder& held, const std::string& hidden, const std::string& name) {
        if (probe_entry_at(dir_, name).kind != EntryKind::Missing) return "\"" + name + "\" is listed and there";
        if (archive_io::publish_made_folder(dir_, held, hidden, name) != archive_io::PublishResult::Done)
            return "\"" + hidden + "\" cannot be put back under \"" + name + "\"";
        return {};
    }

    // A folder hidden on its way out: gone when the index no longer lists its name, else put back;
    // either only when it is the folder that was hidden.
    std::string hidden_deletion(const ChangeRecordFields& f) {
        const std::string name = get(f, "name"), hidden = get(f, "hidden");
        if (hidden.empty()) return {};  // nothing renamed yet
        if (!own_temporary(hidden, ".TVDEL.", writer_.token))
            return "it names \"" + hidden + "\", which is not a hidden folder of its writer";
        named_.push_back(hidden);
        if (!report_name(name)) return "it names \"" + name + "\", which is no report or archive folder";
        archive_io::MadeFolder held;
        if (std::string why = hold_made(dir_, hidden, get(f, "made"), held); !why.empty()) return why;
        if (!held) return {};  // deleted, put back, or never renamed
        const std::string path = join_path(folder_, name);
        const auto listed = listed_in(lock_, name);
        if (!listed) return "the index cannot be read";
        if (*listed) {
            if (std::string why = put_back(held, hidden, name); !why.empty()) return why;
            notes_.push_back("Undid an interrupted deletion of " + path + ".");
            return {};
        }
        if (!archive_io::delete_held_folder_at(dir_, held)) return "\"" + hidden + "\" cannot be deleted";
        notes_.push_back("Finished deleting " + path + ".");
        return {};
    }

    // Staging that became the listed folder is done; anything else of the store goes. Only the
    // folder the store made is acted on, under whichever of its two names: a report renamed to
    // the staging name is someone's report, and the made folder back under the staging name
    // once listed is the listed report itself.
    std::string store(const ChangeRecordFields& f) {
        const std::string staging = get(f, "staging"), name = get(f, "name"), made = get(f, "made");
        if (!staging.empty() && !own_temporary(staging, ".TVNEW.", writer_.token))
            return "it names \"" + staging + "\", which is not a staging folder of its writer";
        if (!staging.empty()) named_.push_back(staging);
        if (!name.empty() && !report_name(name)) return "it names \"" + name + "\", which is no report folder";
        const bool staged = !staging.empty() && probe_entry_at(dir_, staging).kind != EntryKind::Missing;
        if (!name.empty()) {
            const auto listed = listed_in(lock_, name);
            if (!listed) return "the index cannot be read";
            if (*listed) {
                if (!staged) return {};
                archive_io::MadeFolder held;
                if (std::string why = hold_made(dir_, staging, made, held); !why.empty()) return why;
                if (held)
                    if (std::string why = put_back(held, staging, name); !why.empty()) return why;
                notes_.push_back("Finished storing " + join_path(folder_, name) + ".");
                return {};
            }
        }
        if (staged) {
            if (std::string why = remove_temporary(dir_, staging, made); !why.empty()) return why;
        } else if (!name.empty() && !made.empty() && probe_entry_at(dir_, name).kind != EntryKind::Missing) {
            // Renamed from the staging folder but never listed: it goes when it is the one made.
            if (std::string why = remove_report_folder(name, made); !why.empty()) return why;
        } else {
            return {};  // nothing of it was made
        }
        notes_.push_back("Undid an interrupted store into " + folder_ + ".");
        return {};
    }

    std::string delete_ecg(const ChangeRecordFields& f) {
        const std::string from = get(f, "from"), to = get(f, "to"), aside = get(f, "aside");
        if (from.empty()) return {};
        if (!report_name(from) || !ends_with_ci(from, ".O12"))
            return "it names \"" + from + "\", which is no 12-lead report";
        if (!to.empty() && (!report_name(to) || !ends_with_ci(to, ".FUL")))
            return "it names \"" + to + "\", which is no full report";
        if (!aside.empty() && !own_temporary(aside, ".TVECG.", writer_.token))
            return "it names \"" + aside + "\", which is not a folder of its writer";
        const std::string from_path = join_path(folder_, from);
        const EntryKind from_kind = probe_entry_at(dir_, from).kind;
        const EntryKind to_kind = to.empty() ? EntryKind::Missing : probe_entry_at(dir_, to).kind;
        bool done;
        if (get(f, "listed") == "1") {
            const auto listed = listed_in(lock_, from);
            if (!listed) return "the index cannot be read";
            done = !*listed;
        } else {
            done = to_kind == EntryKind::Folder && from_kind == EntryKind::Missing;
        }
        if (done) {
            if (!to.empty() && !aside.empty() && to_kind == EntryKind::Folder) {
                const platform::UniqueFd to_fd = open_folder_no_link_at(dir_, to);
                if (!to_fd) return "\"" + to + "\" cannot be opened";
                if (std::string why = remove_temporary(to_fd.get(), aside, get(f, "aside-made")); !why.empty())
                    return why;
            }
            notes_.push_back("Finished deleting the ECG files of " + from_path + ".");
            return {};
        }
        // Back under its name, with every ECG file; never a listed folder's.
        if (to_kind == EntryKind::Folder && from_kind == EntryKind::Missing) {
            const auto to_listed = listed_in(lock_, to);
            if (!to_listed) return "the index cannot be read";
            if (*to_listed) return "\"" + to + "\" is listed";
            if (::renameat2(dir_, to.c_str(), dir_, from.c_str(), RENAME_NOREPLACE) != 0)
                return "\"" + to + "\" cannot be renamed";
        }
        if (!aside.empty()) {
            const platform::UniqueFd from_fd = open_folder_no_link_at(dir_, from);
            const EntryState a = from_fd ? probe_entry_at(from_fd.get(), aside) : EntryState{};
            const std::string made = get(f, "aside-made");
            archive_io::MadeFolder held;
            if (a.kind == EntryKind::Folder && made.empty()) {
                // Killed before its identity was written, so before anything went into it.
                if (std::string why = remove_temporary(from_fd.get(), aside, made); !why.empty()) return why;
            } else if (a.kind == EntryKind::Folder) {
                if (std::string why = hold_made(from_fd.get(), aside, made, held); !why.empty()) return why;
                const auto entries = held ? list_names_at(held.fd.get(), "") : std::nullopt;
                if (!entries) return "\"" + aside + "\" cannot be read";
                bool all = true;
                for (const FolderEntry& e : *entries)
                    if (::renameat2(held.fd.get(), e.name.c_str(), from_fd.get(), e.name.c_str(), RENAME_NOREPLACE) !=
                        0)
                        all = false;
                if (!all || !archive_io::delete_held_folder_at(from_fd.get(), held))
                    return "the ECG files in \"" + aside + "\" cannot all be put back";
            }
        }
        notes_.push_back("Undid an interrupted deletion of the ECG files of " + from_path + ".");
        return {};
    }

    // Finished once an archive of the same group lists the copy: then the source entry and
    // folder go, when the record's writer could have deleted them.
    std::string move(const ChangeRecordFields& f) {
        const std::string name = get(f, "name"), destination = get(f, "destination"), stored = get(f, "stored");
        if (name.empty() || destination.empty() || stored.empty()) return {};  // nothing moved yet
        if (!report_name(name) || !report_name(stored)) return "it names no report folder";
        const std::string group = get_path_folder(folder_);
        const std::string target = get_path_file_name(platform::strip_trailing_slashes(destination));
        if (get_path_folder(platform::strip_trailing_slashes(destination)) != group || !report_name(target) ||
            target == get_path_file_name(folder_))
            return "its destination \"" + destination + "\" is no other archive of this group";
        const platform::UniqueFd group_fd = open_folder_no_link(group);
        const platform::UniqueFd target_fd =
            group_fd ? open_folder_no_link_at(group_fd.get(), target) : platform::UniqueFd();
        const std::optional<std::string> index =
            target_fd
                ? read_member_at(target_fd.get(), get_path_file_name(find_index_file(destination, kArchiveIndexName)),
                                 std::uint64_t{1} << 30)
                : std::nullopt;
        if (!index || !index_text_lists(*index, stored) ||
            probe_entry_at(target_fd.get(), stored).kind != EntryKind::Folder)
            return {};  // not stored there: the source stays as it is
        const EntryState source = probe_entry_at(dir_, name);
        if (source.kind == EntryKind::Folder && !writer_may_remove(source.owner))
            return "its writer could not delete \"" + name + "\"";
        const Result<void> removed = change_archive_index(lock_, [&](ArchiveIndexEntries& entries) -> Result<void> {
            if (entries.remove(name) == 0) entries.leave_file();
            return {};
        });
        if (!removed) return "the index cannot be written";
        if (source.kind == EntryKind::Folder)
            if (std::string why = remove_report_folder(name, identity_text(source.device, source.inode)); !why.empty())
                return why;
        notes_.push_back("Finished moving " + join_path(folder_, name) + " to " + join_path(destination, stored) + ".");
        return {};
    }

    const ArchiveIndexLock& lock_;
    std::string folder_;
    int dir_;
    Writer writer_;
    std::vector<std::string> alive_;  // tokens of locked records
    std::vector<std::string> named_;  // hidden folders that records of dead owners name
    std::vector<std::string> notes_;
    std::vector<std::string> unrecorded_;  // hidden folders no record names
    bool pending_ = false;
};

}  // namespace

ChangeRecord::~ChangeRecord() = default;

bool ChangeRecord::begin(const ArchiveIndexLock& lock, std::string_view operation) {
    static std::atomic<unsigned> counter{0};
    if (!lock.held()) return false;
    folder_ = open_record_folder(lock.folder_fd(), true);
    if (!folder_) return false;
    for (int attempt = 0; attempt < 16 && !fd_; ++attempt) {
        const std::string name = kRecordPrefix + platform::own_process_token() + "." + std::to_string(counter++);
        fd_ = create_new_file_at(folder_.get(), name, 0600);
        if (fd_)
            name_ = name;
        else if (errno != EEXIST)
            return false;
    }
    if (!fd_) return false;
    // Locked before anyone else may take the archive's lock and look at it.
    if (platform::lock_open_file_within(fd_.get(), true, 0) != platform::LockFailure::None) {
        finish();
        return false;
    }
    // Writable by its owner alone, readable by the group that settles it: a record that anyone
    // else could change would be someone else's instructions in its owner's name.
    struct stat folder_st, st;
    if (::fstat(folder_.get(), &folder_st) != 0 || ::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_nlink != 1 ||
        ::fchmod(fd_.get(), S_IRUSR | S_IWUSR | ((folder_st.st_mode & S_IWGRP) ? S_IRGRP : 0)) != 0) {
        finish();
        return false;
    }
    const std::string& token = platform::own_process_token();
    const std::size_t dash = token.find('-');
    // The account ties the token to whoever may write the file: the settler believes the record
    // only when they agree.
    const std::string head = field_line("operation", operation) + field_line("owner", token) +
                             field_line("account", std::to_string(::geteuid())) +
                             field_line("pid", token.substr(0, dash)) +
                             field_line("start", token.substr(dash + 1, token.find('-', dash + 1) - dash - 1));
    if (!platform::write_all(fd_.get(), head.data(), head.size()) || ::fdatasync(fd_.get()) != 0 ||
        ::fsync(folder_.get()) != 0) {
        finish();
        return false;
    }
    return true;
}

bool ChangeRecord::note(std::string_view key, std::string_view value) {
    if (!fd_) return false;
    const std::string line = field_line(key, value);
    const off_t end = ::lseek(fd_.get(), 0, SEEK_END);
    return end >= 0 && platform::write_all(fd_.get(), line.data(), line.size()) && ::fdatasync(fd_.get()) == 0;
}

void ChangeRecord::finish() {
    if (!name_.empty() && folder_) ::unlinkat(folder_.get(), name_.c_str(), 0);
    name_.clear();
    fd_.reset();
    folder_.reset();
}

std::string hide_folder_under_record(const ArchiveIndexLock& lock, const std::string& name, std::uint64_t device,
                                     std::uint64_t inode, ChangeRecord& record) {
    if (!record.begin(lock, kRecordDelete) || !record.note("name", name) ||
        !record.note("made", identity_text(device, inode))) {
        record.finish();
        return {};
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Named before it exists; of several tries the last line counts.
        std::string hidden = archive_io::new_hidden_name("DEL");
        if (!record.note("hidden", hidden)) break;
        if (platform::rename_no_replace_at(lock.folder_fd(), name, lock.folder_fd(), hidden)) return hidden;
        if (errno != EEXIST) break;
    }
    record.finish();
    return {};
}

ChangeRecordFields parse_change_record(std::string_view text) {
    ChangeRecordFields fields;
    text = text.substr(0, kRecordMaxBytes);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0 || eq > kRecordKeyMax) continue;
        const std::string_view key = line.substr(0, eq);
        if (fields.size() >= kRecordMaxFields && fields.find(key) == fields.end()) continue;
        fields[std::string(key)] = std::string(line.substr(eq + 1));
    }
    return fields;
}

SettledChanges settle_unfinished_changes(const ArchiveIndexLock& lock, int lock_file_fd) {
    Settler settler(lock);
    // Records first, in their own folder: they may name what the rest of the pass would clear,
    // and tell who is alive.
    OutsideRefusal refusal = OutsideRefusal::None;
    const platform::UniqueFd records = open_record_folder(lock.folder_fd(), false, &refusal);
    const std::string records_path = join_path(lock.folder(), kRecordFolderName);
    if (records) {
        if (const auto names = list_names_at(records.get(), kRecordPrefix))
            for (const FolderEntry& e : *names) settler.record(records.get(), records_path, e.name);
    } else if (refusal != OutsideRefusal::Missing) {
        settler.left(records_path, refusal == OutsideRefusal::Link ? "it is a link, which is not followed"
                                                                   : "it is no folder this account can read");
    }
    // The archive folder itself is listed only when its last holder did not let go of it clear
    // (killed, of an older version, or leaving something there for the next one to look at), so
    // that a lock take costs the same in an archive of five reports as in one of fifty thousand.
    // The mark only ever spares a listing: whoever writes it can make a holder clear less, never
    // act on anything.
    char mark = 0;
    bool clear = ::pread(lock_file_fd, &mark, 1, 0) == 1 && mark == kFolderClear &&
                 // Held from now on: killed before it lets go, this holder has the next one look.
                 platform::pwrite_all(lock_file_fd, &kFolderHeld, 1, 0);
    const auto hidden = clear ? std::nullopt : list_names_at(lock.folder_fd(), ".");
    if (hidden) {
        settler.take_pending();  // what the records left, they name again
        // Records an older version wrote beside the reports, then the rest.
        for (const FolderEntry& e : *hidden)
            if (e.name.starts_with(kRecordPrefix)) settler.record(lock.folder_fd(), lock.folder(), e.name);
        for (const FolderEntry& e : *hidden)
            if (!e.name.starts_with(kRecordPrefix))
                settler.temporary(e.name, e.folder    ? EntryKind::Folder
                                          : e.regular ? EntryKind::Regular
                                                      : EntryKind::Other);
        clear = !settler.take_pending();
    }
    SettledChanges settled = settler.take_outcome();
    settled.folder_clear = clear;
    return settled;
}

std::vector<std::string> change_records(int folder_fd, std::string_view prefix) {
    std::vector<std::string> names;
    if (const platform::UniqueFd records = open_record_folder(folder_fd, false))
        if (const auto entries = list_names_at(records.get(), prefix))
            for (const FolderEntry& e : *entries) names.push_back(e.name);
    return names;
}

bool owner_holds_a_record(int folder_fd, std::string_view token) {
    if (token.empty()) return false;
    const platform::UniqueFd records = open_record_folder(folder_fd, false);
    if (!records) return false;
    const auto entries = list_names_at(records.get(), std::string(kRecordPrefix) + std::string(token) + ".");
    if (!entries) return false;
    for (const FolderEntry& e : *entries) {
        const platform::UniqueFd record = platform::open_regular_at(records.get(), e.name);
        if (record && platform::lock_open_file_within(record.get(), false, 0) == platform::LockFailure::Busy)
            return true;
    }
    return false;
}

void let_go_of_settled_folder(const SettledChanges& settled, int lock_file_fd) {
    if (settled.folder_clear) platform::pwrite_all(lock_file_fd, &kFolderClear, 1, 0);
}

}  // namespace tv
