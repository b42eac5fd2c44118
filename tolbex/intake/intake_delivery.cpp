// The compressed ECG file written from a recording and delivered: to an archive, a folder, a mail
// message or the command line's path; and "/compresscf".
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

namespace {

constexpr const char* kNoDisplayText =
    "The request needs %s, and there is no display to show it on (set DISPLAY or WAYLAND_DISPLAY).";
constexpr std::int64_t kSamplesPerSecond = 128;
constexpr std::int64_t kMinShortenedBytes = 262144;

IntakeWindowStarter& window_starter() {
    static IntakeWindowStarter starter;
    return starter;
}

CefArchiveStore& cef_archive_store() {
    static CefArchiveStore store;
    return store;
}

}  // namespace

IntakeWindowing& intake_internal::windowing() {
    static IntakeWindowing w;
    return w;
}

bool analysis_system_running() {
    std::string passed_over;
    const bool runs = static_cast<bool>(find_analysis_window("", kAnalysisMainWindowTitle, &passed_over));
    if (!passed_over.empty()) std::fprintf(stderr, "%s\n", passed_over_window_text(passed_over).c_str());
    return runs;
}

// ---------------------------------------------------------------------------------------------
// The compressed ECG file

bool examine_recording(const std::string& folder, bool twelve_lead, RecordingFiles& files) {
    files = {};
    files.twelve_lead = twelve_lead;
    const auto first = platform::find_name_ci(folder, cef_channel_file_name(twelve_lead, 0));
    if (!first) return false;
    files.samples = get_file_size_64(*first) / 2;
    if (twelve_lead) {
        files.channels = kCefMaxChannels;
        return true;
    }
    // The highest channel with samples counts, as the card program counts: an empty channel 2
    // does not hide channel 3.
    files.channels = 1;
    for (int i = 1; i < kCefMaxRawChannels; ++i) {
        const auto p = platform::find_name_ci(folder, cef_channel_file_name(false, i));
        if (p && get_file_size_64(*p) > 0) files.channels = i + 1;
    }
    return true;
}

bool write_cef_patient_text(const std::string& folder, const PatientDetails& details) {
    PatientDetails clean = details;
    clean.clean();
    const std::string path = join_path(folder, "PATIENT.TXT");
    std::string text = format_cef_patient_text(clean.patient_text_fields(path, intake_time_text()));
    scramble_bytes(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
    // Another spelling of the name would be packed instead of this one.
    if (auto old = platform::find_name_ci(folder, "PATIENT.TXT")) ::unlink(old->c_str());
    return platform::atomic_write_file(path, text);
}

std::string intake_cef_file_name(const PatientDetails& details, IntakeDestination destination) {
    if (destination == IntakeDestination::Archive) return "REPDATA.CEF";
    const std::string id = to_upper_copy(clean_patient_text(details.recording_id));
    return make_cef_file_name(
        check_transfer_file_name(id).ok() ? id : clean_patient_text(details.description, kCefDescriptionSize - 1));
}

Result<void> write_card_cef(const std::string& folder, const RecordingFiles& files, const PatientDetails& details,
                            std::int32_t start_sample, int level, const std::string& output, bool precompress) {
    if (level < 0 || level > kCefMaxBitReduction)
        return fail(kCefWriteFailed, "Failed to write the compressed ECG file.");
    if (precompress && level > 0 && !precompress_folder_ecg(folder, level, files.twelve_lead))
        return fail(kCefWriteFailed, "The ECG could not be pre-compressed.");
    PatientDetails clean = details;
    clean.clean();
    if (!write_cef_patient_text(folder, clean)) return fail(kCefWriteFailed, "Couldn't write patient details file.");
    CefHeader header;
    header.kind = files.twelve_lead ? kCefKindTwelveLead : kCefKindCard;
    header.channel_count = files.channels;
    header.start_sample = start_sample;
    header.creation_time = cef_time_word(std::time(nullptr));
    set_cef_description(header, clean.description);
    std::vector<CefChannelTrailer> trailers(static_cast<std::size_t>(files.channels));
    for (auto& t : trailers) t.bit_reduction = level;
    return assemble_cef(nullptr, header, trailers, output, folder,
                        files.twelve_lead ? cef_twelve_lead_extra_list() : cef_card_extra_list(), files.twelve_lead);
}

std::int64_t shortened_channel_bytes(std::int64_t limit, double factor, std::int64_t file_size,
                                     std::int64_t full_samples) {
    if (file_size <= 0) return kMinShortenedBytes;
    const double bytes =
        static_cast<double>(limit) * factor / static_cast<double>(file_size) * static_cast<double>(full_samples) * 2.0;
    std::int64_t n = static_cast<std::int64_t>(bytes);
    if (n < kMinShortenedBytes) n = kMinShortenedBytes;
    return n & ~std::int64_t{1};
}

std::string sample_duration_text(std::int64_t samples) {
    const std::int64_t s = samples / kSamplesPerSecond;
    return format_string("%3d hours, %2d minutes, %2d seconds", static_cast<int>(s / 3600),
                         static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
}

bool check_mail_size(const std::string& cef, const std::string& folder, const RecordingFiles& files,
                     const std::function<bool(std::int64_t samples)>& rewrite) {
    const std::int64_t threshold_kb = mail_size_threshold_kb() > 0 ? mail_size_threshold_kb() : 8192;
    const std::int64_t limit = threshold_kb * 1024;
    std::int64_t size = get_file_size_64(cef);
    if (size < limit) return true;
    const MsgResult answer = ui().message_box(
        format_string("WARNING! The size of the compressed ECG files exceeds the maximum allowed!\n(Compressed file "
                      "size = %d Kb, Maximum allowed size = %d Kb.)\n\nDo you want to truncate the ECG to reduce the "
                      "size of the compressed ECG files?\n\nClick 'Yes' to truncate the ecg.\nClick 'No' to mail it "
                      "without truncation.\nClick 'Cancel' to cancel mailing altogether.",
                      static_cast<int>(size / 1024), static_cast<int>(threshold_kb)),
        "", MsgIcon::Question, MsgButtons::YesNoCancel);
    if (answer == MsgResult::Cancel) return false;
    if (answer == MsgResult::No) return true;
    const int channel_files = files.twelve_lead ? kCefMaxChannels : files.channels;
    const auto first = platform::find_name_ci(folder, cef_channel_file_name(files.twelve_lead, 0));
    if (!first) return false;
    const std::int64_t before = get_file_size_64(*first) / 2;
    double factor = 0.99;
    for (int round = 0; round < 4; ++round) {
        const std::int64_t full = get_file_size_64(*first) / 2;
        const std::int64_t bytes = shortened_channel_bytes(limit, factor, size, full);
        factor -= 0.05;
        // Only the channels the recording has; a two-channel recording has no third file to cut.
        for (int i = 0; i < channel_files; ++i) {
            const auto p = platform::find_name_ci(folder, cef_channel_file_name(files.twelve_lead, i));
            if (!p) {
                if (files.twelve_lead) continue;
                return false;
            }
            if (get_file_size_64(*p) > bytes && ::truncate(p->c_str(), bytes) != 0) return false;
        }
        const std::int64_t kept = get_file_size_64(*first) / 2;
        if (!rewrite(kept)) return false;
        size = get_file_size_64(cef);
        if (size < limit) {
            return ui().message_box(format_string("The ECG was reduced in length:\n\nFrom\t%s\nTo\t%s.\n\nClick OK to "
                                                  "send mail, or click Cancel.",
                                                  sample_duration_text(before).c_str(),
                                                  sample_duration_text(kept).c_str()),
                                    "", MsgIcon::Information, MsgButtons::OkCancel) == MsgResult::Ok;
        }
    }
    ui().message_box("Unable to sufficiently reduce the file size.", "", MsgIcon::Warning, MsgButtons::Ok);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Delivery

void set_intake_windowing(IntakeWindowing w) { windowing() = std::move(w); }
const IntakeWindowing& intake_windowing() { return windowing(); }
void set_intake_window_starter(IntakeWindowStarter starter) { window_starter() = std::move(starter); }
void set_cef_archive_store(CefArchiveStore store) { cef_archive_store() = std::move(store); }

namespace {

enum class SaveOutcome { Saved, Cancelled, Failed };

// "Saving Compressed ECG File": a copy of `cef` where the operator chooses.
SaveOutcome save_cef_as(const std::string& cef) {
    if (!file_exists(cef)) {
        show_error(format_string("The Compressed ECG File \"%s\" cannot be found.", cef.c_str()));
        return SaveOutcome::Failed;
    }
    if (!windowing().save_as) return SaveOutcome::Cancelled;
    const std::string chosen = windowing().save_as(get_path_file_name(cef), get_cef_store_folder());
    if (chosen.empty()) return SaveOutcome::Cancelled;
    if (!copy_file_replacing(cef, chosen) || !platform::sync_file_system(chosen)) {
        show_error(format_string("Couldn't write CEF to \"%s\"", chosen.c_str()));
        return SaveOutcome::Failed;
    }
    return SaveOutcome::Saved;
}

}  // namespace

bool deliver_cef(const std::string& cef, IntakeDestination destination, const MailServices& mail,
                 bool skip_mail_size_check, const std::string& target) {
    switch (destination) {
        case IntakeDestination::Archive: {
            std::string archive = target;
            if (archive.empty() && windowing().choose_archive)
                archive = windowing().choose_archive("Storing Compressed ECG");
            if (archive.empty()) return false;
            // The store flushes what it writes: no flush of the whole file system, which would wait
            // for whatever every other program has written there too.
            const bool ok = cef_archive_store() && cef_archive_store()(cef, archive);
            if (ok && windowing().archives_changed) windowing().archives_changed();
            return ok;
        }
        case IntakeDestination::Folder: return save_cef_as(cef) == SaveOutcome::Saved;
        case IntakeDestination::Mail: return mail_file(cef, skip_mail_size_check, mail) == kMailDone;
        case IntakeDestination::CommandLine:
            if (target.empty() || target == cef) return file_exists(cef);
            return copy_file_replacing(cef, target) && platform::sync_file_system(target);
    }
    return false;
}

bool store_recording_in_archive(const PatientDetails& given, const std::string& source_folder, int type,
                                const std::string& archive_folder, const StoreCompletion& noted) {
    std::string archive = archive_folder;
    if (archive.empty()) {
        if (!windowing().choose_archive) return false;
        archive = windowing().choose_archive("Store Ostrabel Recording");
        if (archive.empty()) return false;
    }
    PatientDetails details = given;
    details.clean();
    // Clamped, never wrapped: a recording over 2 GiB must not be listed with a negative size.
    const std::int32_t size = source_folder.empty() ? 0 : get_folder_size(source_folder, false);
    std::string stored;
    // The details go into the report before it is listed, so that no program sees it without them.
    const StoreCompletion add_details = [&](const std::string& folder, int folder_fd) {
        // Through the folder as made: its name is in a folder others can rename into.
        auto put = [&](const std::string& name, const std::string& text) {
            (void)::unlinkat(folder_fd, name.c_str(), 0);
            const platform::UniqueFd out = create_new_file_at(folder_fd, name);
            return out && platform::write_all(out.get(), text.data(), text.size()) && ::fsync(out.get()) == 0;
        };
        const std::string patient = join_path(folder, "PATIENT.TXT");
        return put("PATIENT.TXT",
                   format_cef_patient_text(details.patient_text_fields(patient, intake_time_text())) + "\r\n") &&
               put("VERSION.TXT", "V8.006\r\n") && (!noted || noted(folder, folder_fd));
    };
    std::string refusal;
    const int result = store_report_in_archive({.archive_folder = archive,
                                                .source = source_folder,
                                                .description = details.description,
                                                .size = size,
                                                .time = std::time(nullptr),
                                                .type = static_cast<ReportType>(type),
                                                .new_folder_path = &stored,
                                                .complete = add_details,
                                                .refusal = &refusal});
    switch (result) {
        case kStoreCodeOk: break;
        case kStoreFolderFailed:
            // Named, so that the operator knows which archive to look at before storing again.
            show_error(refusal.empty() ? format_string("The new folder for the Ostrabel recording could not be created "
                                                       "in \"%s\".\nThe disk may be full, or you may not have write "
                                                       "access to it.",
                                                       escape_control_chars(archive).c_str())
                                       : refusal,
                       kStoreErrorCaption);
            return false;
        // The archive could not be locked: in use, read-only, or its lock not this account's.
        case kStoreCodeArchiveBusy:
        case kStoreCodeLockDenied:
        case kStoreCodeArchiveReadOnly: show_error(refusal, kStoreErrorCaption); return false;
        case kStoreCopyFailed:
            show_error(refusal.empty() ? kCopyFailedText : refusal, kStoreErrorCaption);
            return false;
        case kStoreIndexFailed:
            show_error(
                "The \"ARCHINFO.DAT\" file could not be updated.\nThe destination disk may be full, or you may "
                "not have write access to it.",
                kStoreErrorCaption);
            return false;
        default:
            show_error("The files for the Ostrabel recording could not be copied\nbecause of an unknown error.",
                       kStoreErrorCaption);
            return false;
    }
    if (windowing().archives_changed) windowing().archives_changed();
    return true;
}

namespace {

// The files of the read in `read` copied into the folder `scratch`, the channel files already
// pre-compressed at `level`: pre-compression reads and writes them whole anyway, so the read
// itself is never changed and they travel once. The channel files as they were read go into
// `read_channels`, summed on the way.
bool copy_read_precompressed(const std::string& read, const std::string& scratch, int level, bool twelve_lead,
                             std::vector<FileProof>& read_channels) {
    FolderFiles files;
    const platform::UniqueFd target = open_folder_no_link(scratch);
    if (!target || !files.read(read)) return false;
    const int channels = twelve_lead ? kCefMaxChannels : kCefMaxRawChannels;
    for (const std::string& name : files.names()) {
        bool channel = false;
        for (int i = 0; i < channels && !channel; ++i)
            channel = platform::iequals(name, cef_channel_file_name(twelve_lead, i));
        WrittenProof sum(name);
        if (!(channel
                  ? cef_reduce_channel_file_into(files.open(name).get(), target.get(), name, level, twelve_lead, &sum)
                  : files.copy_into(name, target.get())))
            return false;
        if (channel) read_channels.push_back(*sum.proof());
    }
    return true;
}

// What became of a read that was to be delivered.
enum class Delivery { Arrived, Failed, Damaged };

void tell_damage(const IntakeFolder& work, const std::string& damage) {
    ui().message_box(
        "The ECG read from the Ostrabel CF card has not been stored: its files are not as they "
        "were read.\n\n" +
            damage + "\n\n" + kept_read_text(work.folder()),
        "Ostrabel CF Recording Kept", MsgIcon::Warning, MsgButtons::Ok);
}

// The CEF of the read in `work`, written in a copy of it (pre-compression and the mail's shortening
// change the files they work on) and delivered. Unless `damage_accepted`, the read is checked
// against its record by the reading that makes the copy: what is sent is what was checked.
Delivery deliver_read_as_cef(const IntakeFolder& work, const PatientDetails& details, bool twelve_lead,
                             IntakeDestination destination, const MailServices& mail, const std::string& archive,
                             bool damage_accepted) {
    TempFolder scratch;
    // A level out of range is the CEF writer's to refuse, with its message.
    const int level = details.level >= 0 && details.level <= kCefMaxBitReduction ? details.level : 0;
    std::vector<FileProof> channels;
    if (scratch.path().empty() || !copy_read_precompressed(work.path(), scratch.path(), level, twelve_lead, channels)) {
        // One whose files cannot be read is told as the damage it is.
        if (const std::string damage = damage_accepted ? std::string() : work.damage(); !damage.empty()) {
            tell_damage(work, damage);
            return Delivery::Damaged;
        }
        show_error(kCopyFailedText, kStoreErrorCaption);
        return Delivery::Failed;
    }
    if (const std::string damage = damage_accepted ? std::string() : work.damage(channels); !damage.empty()) {
        tell_damage(work, damage);
        return Delivery::Damaged;
    }
    RecordingFiles files;
    if (!examine_recording(scratch.path(), twelve_lead, files)) {
        show_error(kNoChannelText);
        return Delivery::Failed;
    }
    CardSummary summary;
    if (!read_card_summary(work.file("PATSUMM.DAT"), summary)) {
        show_error(format_string(kBadSummaryText, work.file("PATSUMM.DAT").c_str()));
        return Delivery::Failed;
    }
    const std::string output = join_path(scratch.path(), intake_cef_file_name(details, destination));
    auto write = [&] {
        auto r = write_card_cef(scratch.path(), files, details, summary.start_sample, details.level, output, false);
        if (!r) show_error(r.error().message);
        return static_cast<bool>(r);
    };
    if (!write()) return Delivery::Failed;
    if (destination == IntakeDestination::Mail) {
        if (!check_mail_size(output, scratch.path(), files, [&](std::int64_t) { return write(); }))
            return Delivery::Failed;
        return deliver_cef(output, destination, mail, true) ? Delivery::Arrived : Delivery::Failed;
    }
    return deliver_cef(output, destination, mail, false, archive) ? Delivery::Arrived : Delivery::Failed;
}

}  // namespace

void intake_internal::deliver_read(IntakeFolder& work, const PatientDetails& details, bool twelve_lead,
                                   IntakeDestination destination, const MailServices& mail, const std::string& archive,
                                   bool damage_accepted) {
    // A read its own record does not show whole goes nowhere but by the operator's choice. The CEF's
    // copy reads every file whole and checks it on the way; a store as read is checked here.
    const bool as_cef = details.compress || destination != IntakeDestination::Archive;
    if (const std::string damage = damage_accepted || as_cef ? std::string() : work.damage(); !damage.empty()) {
        tell_damage(work, damage);
        return;
    }
    // The report notes itself in the kept read before it is listed, so that a start after a kill
    // between the two finds it there and never stores the read twice.
    const StoreCompletion noted = [&work](const std::string& report, int report_fd) {
        return work.note_report(report, report_fd);
    };
    const Delivery delivery =
        as_cef ? deliver_read_as_cef(work, details, twelve_lead, destination, mail, archive, damage_accepted)
        : store_recording_in_archive(details, work.path(), kReportOstrabelCf, archive, noted) ? Delivery::Arrived
                                                                                              : Delivery::Failed;
    if (delivery == Delivery::Damaged) return;
    if (delivery == Delivery::Arrived) {
        work.delivered();
        return;
    }
    ui().message_box("The ECG read from the Ostrabel CF card has not been stored. " + card_fate_text(work) + "\n\n" +
                         kept_read_text(work.folder()),
                     "Ostrabel CF Recording Kept", MsgIcon::Warning, MsgButtons::Ok);
}

int compress_cf_command(const std::string& folder, const std::string& profile, const std::string& level_text,
                        bool skip_dialog) {
    CompressCfRequest request;
    request.folder = folder;
    request.skip_dialog = skip_dialog;
    using Read = CompressCfRequest::DetailsRead;
    switch (request.read_patient_details(profile)) {
        case Read::Read: break;
        case Read::NoFolder: return kCompressCfNoFolder;
        case Read::NoProfile: return kCompressCfNoProfile;
        case Read::NoPatientId: return kCompressCfNoPatientId;
        case Read::NoPatientName: return kCompressCfNoPatientName;
        case Read::NoRecordingId: return kCompressCfNoRecordingId;
    }
    request.level = static_cast<int>(parse_integer(level_text).value);
    if (request.level != 0 && request.level != 2 && request.level != 3 && request.level != 4)
        return kCompressCfBadLevel;
    if (analysis_system_running()) {
        show_error(kAnalysisRunningCefText);
        return kCompressCfAnalysisRunning;
    }
    TempFolder work;
    if (work.path().empty()) return kCompressCfWorkFolder;
    if (copy_matching_files(join_path(folder, "*"), work.path()) != FileSetResult::AllDone) {
        show_error(kCopyFailedText, kStoreErrorCaption);
        return kCompressCfCopyFailed;
    }
    const bool twelve_lead = platform::find_name_ci(work.path(), cef_channel_file_name(true, 0)).has_value();
    RecordingFiles files;
    if (!examine_recording(work.path(), twelve_lead, files)) {
        show_error(kNoChannelText);
        return kCompressCfNoChannel;
    }
    PatientDetails details;
    details.patient_id = request.patient_id;
    details.patient_name = request.patient_name;
    details.recording_id = request.recording_id;
    details.date_of_birth = request.birth_date;
    details.sex = request.sex;
    details.insurer = request.insurer;
    details.physician = request.physician;
    details.hospital = request.hospital;
    details.age = request.age;
    details.comments = request.comments;
    if (auto wav = platform::find_name_ci(work.path(), "PATIENT.WAV")) details.sound_file = *wav;
    CardSummary summary;
    const std::string patsumm =
        platform::find_name_ci(work.path(), "PATSUMM.DAT").value_or(join_path(work.path(), "PATSUMM.DAT"));
    if (!read_card_summary(patsumm, summary)) {
        show_error(format_string(kBadSummaryText, join_path(folder, "PATSUMM.DAT").c_str()));
        return kCompressCfBadSummary;
    }
    if (!platform::iequals(summary.name, clean_patient_text(request.patient_name))) return kCompressCfNameDiffers;
    if (!platform::iequals(summary.id, clean_patient_text(request.patient_id))) return kCompressCfIdDiffers;
    details.patient_name = summary.name;
    details.patient_id = summary.id;
    details.recording_date = summary.recording_date;
    details.recorder_id = summary.recorder_id;
    details.level = request.level;
    details.compress = true;
    details.check_changeable = false;
    details.group_enabled = false;
    // A hidden run has no windows of its own: they come up when the operator is needed.
    const bool confirm = !skip_dialog;
    std::shared_ptr<void> windows;
    if ((confirm && !windowing().patient_details) || (twelve_lead && !windowing().save_as)) {
        if (window_starter()) windows = window_starter()();
        if (!windows || (confirm && !windowing().patient_details) || (twelve_lead && !windowing().save_as)) {
            show_error(format_string(kNoDisplayText, confirm ? "the Patient Details dialog"
                                                             : "the dialog that asks where to save the recording"));
            return kCompressCfNoDisplay;
        }
    }
    if (confirm && !windowing().patient_details(details)) return kCompressCfCancelled;
    if (request.level > 0 && !precompress_folder_ecg(work.path(), request.level, twelve_lead))
        return kCompressCfPrecompressFailed;
    // A three-channel recording goes to the request's path, a twelve-lead one where the operator
    // chooses.
    const std::string output = twelve_lead
                                   ? join_path(work.path(), intake_cef_file_name(details, IntakeDestination::Folder))
                                   : request.output_path;
    auto written = write_card_cef(work.path(), files, details, summary.start_sample, request.level, output, false);
    if (!written) {
        show_error(written.error().message);
        return kCompressCfWriteFailed;
    }
    if (!twelve_lead) return kCompressCfDone;
    switch (save_cef_as(output)) {
        case SaveOutcome::Saved: return kCompressCfDone;
        case SaveOutcome::Cancelled: return kCompressCfCancelled;
        case SaveOutcome::Failed: break;
    }
    return kCompressCfWriteFailed;
}

int compress_cf_operands(const std::vector<std::string>& operands) {
    const std::string empty;
    auto op = [&](std::size_t k) -> const std::string& { return k < operands.size() ? operands[k] : empty; };
    return compress_cf_command(op(0), op(1), op(2), platform::iequals(op(3), "y"));
}

}  // namespace tv
