// The import of received report files (.TVZ transfer files; .CEF compressed ECG files) into an
// archive. It sits below the application so that mail, intake and the external program, and their
// tests, can store a received file without linking the application.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/safe_open.h"

namespace tv {

// The import's texts by id. It registers their English defaults itself, so that it reads the same
// in a program that never registered the application's table.
inline constexpr unsigned kStrName = 1034;           // "Name": a received report's blank description
inline constexpr unsigned kStrReceivingMail = 1183;  // caption of the archive chooser for received files
void register_import_strings();                      // English defaults, once

// Stores a compressed ECG file as a report of type 516: unpacked into a fresh temporary folder
// (removed again on every path), stored with the header's description and the size of the file.
// Its result is a store-result code (tolbex/exit_codes.h): kStoreCodeInvalidFile means the file
// itself is not valid; a missing or failing compressor is kStoreCodeUnpackFailed, as it says nothing
// about the file; an archive that could not be locked kStoreCodeArchiveBusy, kStoreCodeLockDenied or
// kStoreCodeArchiveReadOnly, said on the console too, as is the store's own sentence (a full disk
// naming the archive folder, an entry refused); a store that could not write is
// kStoreCodeWriteFailed. Interactive calls show the messages; others only return the code.
// `stored_folder` receives the new report folder on success; `what` names the file's content in
// the messages.
int store_mailed_cef(const std::string& cef_file, const std::string& archive_folder, bool interactive,
                     std::string* stored_folder = nullptr, const char* what = "mailed report");
// The same for the file as opened once (`cef_file` names it in the messages), so that what is
// stored is what was opened whatever its name leads to meanwhile.
int store_mailed_cef(OutsideFile cef, const std::string& cef_file, const std::string& archive_folder, bool interactive,
                     std::string* stored_folder = nullptr, const char* what = "mailed report");
// The store a recording intake delivers its CEF through (set_cef_archive_store): interactive, true
// when stored.
bool store_intake_cef(const std::string& cef_file, const std::string& archive_folder);

// The four lines of a received report's REPINFO.TXT, with the reader's rules applied.
struct RepInfo {
    std::string description;
    std::int32_t type = 0;
    std::int64_t time = 0;
    std::int64_t size = 0;
};
// Reads `path`: a blank description gives "<Name>"; type 512 reads as 519 and anything outside
// 510..526 (or not a number) is refused; a time below 1 becomes `now`; a size of 0 (or below)
// becomes `unpacked_size`. False when a line is missing or the type is refused.
bool read_repinfo(const std::string& path, std::int64_t now, std::int64_t unpacked_size, RepInfo& info);

// Unpacks a transfer file into a fresh temporary folder, stores it as a report in the archive
// from the values of its REPINFO.TXT and removes the temporary folder on every path. A failed
// store leaves nothing in the archive (this holds for store_mailed_cef too). A file that holds
// SIGNED.DAT is a signed report whatever its declared type: stored as type 522, its container
// alone, described by the patient the container holds (else REPINFO.TXT's description), once
// every signature verified and the site trusts each signer; else refused with the signature's
// message, said without windows too. Its result is a store-result code (tolbex/exit_codes.h):
// kStoreCodeNoTempFolder, kStoreCodeUnpackFailed for a file that does not unpack,
// kStoreCodeInvalidFile for a signature refused or a report that lacks the files of its type, a
// lock code as store_mailed_cef gives it, else kStoreCodeWriteFailed (REPINFO.TXT missing or
// unreadable too). `stored_folder` receives the new report folder on success.
int import_transfer_file(const std::string& transfer_file, const std::string& archive_folder, bool interactive,
                         std::string* stored_folder = nullptr);
// The same for the file as opened once (`transfer_file` names it in the messages).
int import_transfer_file(OutsideFile transfer, const std::string& transfer_file, const std::string& archive_folder,
                         bool interactive, std::string* stored_folder = nullptr);

// Chooses the destination archive for a received file (caption given); empty means Cancel.
using ArchiveChooser = std::function<std::string(const std::string& caption)>;

// What an interactive import needs from the windows; the windowed start installs it. Without it
// an interactive import only shows its messages, and "/mail" has no archive to offer.
struct ImportWindowing {
    // The destination archive of "/mail" and File > Import.
    ArchiveChooser choose_archive;
    // The wait cursor and the wait dialog (unpacking or moving/copying) for the life of the result.
    std::function<std::shared_ptr<void>(bool unpacking)> wait;
    // Called after a report was stored in `report_folder`: reload the open archive groups, open a
    // formatted report's summary.
    std::function<void(const std::string& report_folder)> stored;
};
void set_import_windowing(ImportWindowing windowing);  // empty members: nothing of that kind

enum class MailReceipt {
    kStored,
    kCancelled,  // the user cancelled the archive dialog (after any failure shown)
    kNoWindow,   // no archive dialog can be shown: nothing was done
};
// "/mail" and File > Import: asks for an archive, stores the file there, asks again after a
// failure. Without a chooser (a run without windows) it is refused at once.
MailReceipt receive_mailed_report(const std::string& file, const ArchiveChooser& choose_archive);
// The same with the installed windowing's chooser.
MailReceipt receive_mailed_report(const std::string& file);

}  // namespace tv
