// Changes of an archive that take several steps, and what a killed one leaves.
//
// Before its first step, such a change writes under the archive's lock a record of what it is
// about to do: a hidden file ".TVREC.<owner>.<n>" in the archive's record folder ".TVREC" (made
// by the first record, with the archive folder's group write) holding the operation,
// the names it works on and its owner (process id and start time), locked by the owner for as
// long as it runs. Each later step that a recovery needs to know of is added to the record
// before it is taken. Every holder of an archive's lock (ArchiveIndexLock, in every program)
// first settles the records whose owner is gone: a change whose index entry was written is
// finished forward, any other is undone, and the record goes. Only the record folder is listed
// at each take: the archive folder itself (records an older version wrote there, index
// temporaries, hidden folders) only after a holder that did not let go of it clear, as a byte of
// the lock file tells. The hidden folders (".TVNEW"
// staging, ".TVDEL" folders on their way out) carry their owner's token in their names and are
// named by a record before they exist; one that no record names is never judged by its name
// (anyone of the group can rename a report so): it is left and said. Index temporaries, written
// only under the lock, are cleared when their owner is gone.
//
// A record is the word of the account that owns its file, and only while nobody else could have
// written it: made through the record folder's descriptor, 0600 (0640 where the group settles it), of one
// name, its "account" field naming the account that owns it (root's are believed as they are).
// Any other record is left as it is and said. A record is believed only as far as its writer
// could have gone itself: it leads only to the names of its own operation's forms (a hidden name
// carrying the token of the record's name, a destination archive of the same group reached
// through descriptors, a listed name only as the operation's own target), to a hidden folder
// only while that name holds the folder the record gives by device and inode ("made"), and a
// folder goes only when it is its writer's (any, for root's records). Whether an owner still runs is told by the lock it
// holds on its record, which every process sharing the file system sees: a temporary whose
// token a locked record carries is alive, whatever its process id says here.
//
// So a change killed at any step leaves, after the next holder of the lock, either everything
// as before it or everything as after it: the index lists each report once, every listed folder
// exists, a 12-lead report has all its ECG files or none and its name says which. What this
// account cannot read or change is left as it is and said in the lock's notes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handles.h"

namespace tv {

class ArchiveIndexLock;

// The folder of an archive's records, in the archive folder.
inline constexpr const char* kRecordFolderName = ".TVREC";

// The operations a record names, and the fields each writes.
inline constexpr const char* kRecordStore = "store";           // staging, then name (the listed folder)
inline constexpr const char* kRecordDeleteEcg = "delete-ecg";  // from, listed, aside, aside-made, then to
inline constexpr const char* kRecordMove = "move";             // name, destination, then stored
inline constexpr const char* kRecordDelete = "delete";         // name, made, then hidden

class ChangeRecord {
public:
    ChangeRecord() = default;
    ~ChangeRecord();  // an unfinished record stays for the next holder of the lock
    ChangeRecord(ChangeRecord&&) noexcept = default;
    ChangeRecord& operator=(ChangeRecord&&) noexcept = default;

    // Writes and locks a new record of `operation` in the folder of `lock`, which must be held;
    // false when it cannot be written (nothing may then be changed).
    bool begin(const ArchiveIndexLock& lock, std::string_view operation);
    // Adds a field, durably, before the step it describes; false when it could not be written.
    bool note(std::string_view key, std::string_view value);
    // The change is complete or undone: the record goes.
    void finish();
    bool active() const { return static_cast<bool>(fd_); }

private:
    platform::UniqueFd folder_;  // the record folder
    std::string name_;
    platform::UniqueFd fd_;
};

// The fields of a record's text: "key=value" lines, the last one that a kill cut short (no line
// end) not counted, later lines winning. Bounded: the first kRecordMaxBytes bytes, keys of up to
// 32 bytes, kRecordMaxFields keys; anything beyond is passed over.
inline constexpr std::size_t kRecordMaxBytes = 65536;
inline constexpr std::size_t kRecordMaxFields = 32;
using ChangeRecordFields = std::map<std::string, std::string, std::less<>>;
ChangeRecordFields parse_change_record(std::string_view text);

// What settling did: one sentence per thing finished, undone, cleared or left because it cannot
// be judged; and, apart, the names of the hidden folders that no record names, which are left
// as they are (a name alone never shows whose it is) for the caller to name once, its own way.
struct SettledChanges {
    std::vector<std::string> notes;
    std::vector<std::string> unrecorded_folders;
    bool folder_clear = false;  // nothing but the record folder wants looking at
};
// Settles what dead owners left in the folder of `lock` (held), whose lock file is open as
// `lock_file_fd`: records, staging, hidden folders and index temporaries; marks the folder held
// when it was clear. Called by ArchiveIndexLock whenever it is taken.
SettledChanges settle_unfinished_changes(const ArchiveIndexLock& lock, int lock_file_fd);
// The change records in the record folder of the archive open as `folder_fd` whose names begin
// with `prefix` (".TVREC." for all, ".TVREC.<owner>." for one owner's); empty when there is no
// record folder or it cannot be read.
std::vector<std::string> change_records(int folder_fd, std::string_view prefix = ".TVREC.");
// Whether the owner `token` is at work in the archive open as `folder_fd`: it holds one of its
// records there locked, on this machine or another, whatever its process id tells here.
bool owner_holds_a_record(int folder_fd, std::string_view token);
// Tells the next holder, through the lock file, that the folder is clear, when `settled` found
// it so; called by the holder as it lets go whole (never when it is killed).
void let_go_of_settled_folder(const SettledChanges& settled, int lock_file_fd);

// Gives the folder `name` in the folder of `lock` (held), the folder `device`:`inode` as the
// caller judged it, a new hidden name ".TVDEL.<owner>.<n>", which a record begun here in `record`
// names, with that identity, before the rename. The caller finishes the record once the hidden
// folder is gone or back under `name`; killed before, the next holder of the lock deletes it when
// the index does not list `name`, else puts it back, either only when the hidden name holds that
// folder. The hidden name; empty, with nothing renamed and no record, on failure.
std::string hide_folder_under_record(const ArchiveIndexLock& lock, const std::string& name, std::uint64_t device,
                                     std::uint64_t inode, ChangeRecord& record);

}  // namespace tv
