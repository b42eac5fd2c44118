// The one way a report enters an archive, and the operations on stored reports that go with it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "common/result.h"
#include "tolbex/archive/report_types.h"
#include "tolbex/exit_codes.h"

namespace tv {

class ArchiveIndexLock;

// Anything whose text can be set: shows which file is being copied.
class ProgressWindow {
public:
    virtual ~ProgressWindow() = default;
    virtual void set_text(const std::string& text) = 0;
};

// What store_report_in_archive returns: kStoreCodeOk, an archive lock that could not be had as the
// "/store" table (tolbex/exit_codes.h) says it (kStoreCodeArchiveBusy, kStoreCodeLockDenied,
// kStoreCodeArchiveReadOnly; `refusal` gets the lock's message), or the step that failed a store
// that wrote nothing, which "/store" ends with as kStoreCodeWriteFailed. The steps pick the
// caller's sentence; they lie above every process status, so that no number means two things.
inline constexpr int kStoreFolderFailed = 256;  // the new report folder could not be created
inline constexpr int kStoreCopyFailed = 257;    // copying, moving or unpacking failed
inline constexpr int kStoreIndexFailed = 258;   // ARCHINFO.DAT could not be appended to
// The "/store" code of a store's result: a failed step is kStoreCodeWriteFailed.
int store_exit_code(int store_result);
// The store code of a lock that could not be had.
int store_code_of_lock(const ArchiveIndexLock& lock);

// Unpacks a compressed ECG file into a folder; true on success.
using CefUnpackHook = std::function<bool(const std::string& cef_file, const std::string& folder)>;
// Adds what the caller writes into a new report that names its own folder (its details, say):
// called with the report's final path and the folder as made (`folder_fd`: write relative to it,
// never through the path, which others can rename), under the archive's lock just before the
// entry is written, so it must be short. False fails the store (kStoreCopyFailed).
using StoreCompletion = std::function<bool(const std::string& folder, int folder_fd)>;
// Installed by the application; without one a compressed file fails to store (kStoreCopyFailed).
void set_cef_unpacker(CefUnpackHook unpacker);

// Stores the request's `source` as a new report of `type` in `archive_folder` (never through a link in its place):
//  - the archive's lock is taken before anything changes (its failure is a lock code with `refusal`);
//    under it a change record (change_record.h) names the staging folder;
//  - the report is built in a hidden folder of the archive (archive_io::make_hidden_folder_at),
//    filled through its descriptor alone, each file created exclusively: the source folder's plain
//    files are copied into it ("WIN386.SWP" and dot files
//    never); for type 516 the source may be a compressed ECG file, copied and unpacked beside
//    itself; for type 515 an empty source reads the card (the size becomes the folder's size);
//  - in one turn of the archive's lock the folder gets a new, unique name (extension of the type)
//    and one five-line entry joins ARCHINFO.DAT (description sanitized, "<Name>" when blank; "C"
//    after the size for 519/520 with CONFIRM.TXT; the type name "Unknown" when the type has
//    none), so that no other program sees the folder without its entry; `complete`, when given,
//    adds the caller's files in that turn, before the entry. The name is free on disk and in the
//    index; the rename is checked to have published the folder made (kStoreFolderFailed, with
//    nothing listed, when its name was given to another entry meanwhile).
// kStoreCodeOk means on disk: each file, the new folder, then the index and the archive folder were
// flushed (a completion flushes the files it adds). With `move`, the source files are deleted
// only after the entry was written. Any failure removes the new folder and leaves the source and
// the index as they were.
// `new_folder_path` receives the listed folder's path, and is empty after a failure; the
// unpacker works in a private folder of this account's, whose files are then copied in.
// A source folder holding a link, a special file or two names that differ only in case is
// refused whole (kStoreCopyFailed), `refusal` getting the sentence that names the entry. A store
// that stopped for want of room (a failed step) gets no_space_text's sentence, naming the archive folder.
// Returns one of the results above. Shows no message.
struct StoreRequest {
    std::string archive_folder{};
    std::string source{};
    std::string description{};
    std::int32_t size = 0;
    std::int64_t time = 0;
    ReportType type = kReportUntyped;
    std::string* new_folder_path = nullptr;
    ProgressWindow* progress = nullptr;
    bool move = false;
    StoreCompletion complete{};
    std::string* refusal = nullptr;
};
int store_report_in_archive(const StoreRequest& request);

// delete_twelve_lead_ecg returns a code of the "/delete_os12_ecg" table (tolbex/exit_codes.h):
// kDeleteOs12Done, kDeleteOs12NotTwelveLead (no such folder, or its extension is not exactly
// "O12"), kDeleteOs12DeleteFailed, kDeleteOs12RenameFailed (no .FUL name could be had) or
// kDeleteOs12IndexFailed, whose finer codes the caller reads from `index_error`.

// Turns a 12-lead full report (folder "X.O12") into an ordinary full report: os12ecg1..8.dat and
// os12pac.dat (any case) go, and the folder becomes "X.FUL", or a fresh unique .FUL name when that
// one is taken (never over an existing entry or folder). Everything is decided under the lock of
// the folder's archive: whether the report is listed (with `must_be_listed` an entry that is gone
// fails), the new name, and the entry's new name and size, written in the same turn as the
// folder's rename. The ECG files are moved aside under a hidden name first and deleted only once
// the index says so; any failure before puts them back and leaves folder and entry as they were.
// A change record (change_record.h) names each step first, so that a kill leaves the report as
// it was or as it should become for the next holder of the lock to settle.
// `record`, when given, receives the new name and size. kDeleteOs12IndexFailed (the lock could not
// be had, the entry is gone, the folder cannot be read by this account (kArchiveUnreadable:
// nothing changed) or the index could not be written; the error goes to `index_error`):
// the caller shows that error instead of kDeleteEcgFailedText. kDeleteOs12DeleteFailed after the
// change means the hidden files could not all be removed.
int delete_twelve_lead_ecg(const std::string& report_folder, bool must_be_listed, ReportRecord* record,
                           Error* index_error);
// The same for the report `record` of its archive, which must still be listed.
int delete_listed_ecg_files(ReportRecord& record, const std::string& report_folder, Error* index_error);
inline constexpr const char* kDeleteEcgFailedText =
    "There was an error while deleting the Ostrabel12 ECG files from this folder.";

// The card interface program: its registered "Install Path", then beside this program, then
// SYSTEM under the analysis system's root. Empty when none exists.
std::string locate_card_program();

}  // namespace tv
