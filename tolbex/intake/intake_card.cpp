// The card intake: patient texts cleaned, the card program run step by step, and the card read
// into a kept folder of its own before it is delivered.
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

// Names the folders locate_card_program looks in, as this machine has them.
std::string card_not_found_text() {
    return format_string(
        "The Ostrabel CF interface program (\"vond\") cannot be found. This means that Ostrabel CF recordings "
        "cannot be stored.\n\nvond should be in the same folder as the Calvera program (\"%s\"), or in \"%s\".",
        escape_control_chars(get_module_folder()).c_str(),
        escape_control_chars(join_path(get_analyser_system_root(), "SYSTEM")).c_str());
}
// The largest card sound file that is read; the card's own is 64 KiB.
constexpr std::uint64_t kMaxCardSoundBytes = 1u << 20;

std::string cut(std::string text, std::size_t limit) {
    if (text.size() > limit) text.resize(limit);
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Texts

std::string clean_patient_text(std::string_view text, std::size_t limit) {
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) out += c;
    }
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    out = out.substr(first, out.find_last_not_of(' ') - first + 1);
    return cut(std::move(out), limit);
}

std::string clean_patient_text(const char* field, std::size_t size, std::size_t limit) {
    return clean_patient_text(std::string_view(field, ::strnlen(field, size)), limit);
}

void PatientDetails::clean() {
    for (std::string* f : {&patient_name, &patient_id, &date_of_birth, &age, &sex, &operator_name, &recording_id,
                           &physician, &insurer, &hospital, &recording_date, &recorder_id, &analysis_date})
        *f = clean_patient_text(*f);
    description = clean_patient_text(description, kCefDescriptionSize - 1);
    // Comments are several lines: each line cleaned, joined by CR LF, no blank lines or line end at
    // the end (they are the patient text's last line).
    std::string joined;
    std::size_t from = 0;
    while (from < comments.size()) {
        std::size_t end = comments.find('\n', from);
        if (end == std::string::npos) end = comments.size();
        joined += clean_patient_text(std::string_view(comments).substr(from, end - from), kCefMaxComments) + "\r\n";
        from = end + 1;
    }
    comments = cut(std::move(joined), kCefMaxComments);
    while (!comments.empty() && (comments.back() == '\r' || comments.back() == '\n')) comments.pop_back();
}

std::vector<std::string> PatientDetails::patient_text_fields(const std::string& path,
                                                             const std::string& time_text) const {
    return {path,           time_text,    patient_name, date_of_birth, age,     sex,
            operator_name,  recording_id, patient_id,   physician,     insurer, hospital,
            recording_date, recorder_id,  recorder_id,  analysis_date, comments};
}

std::string intake_time_text(std::time_t when) {
    std::tm tm{};
    ::localtime_r(&when, &tm);
    char text[128];
    const std::size_t n = std::strftime(text, sizeof text, "%c", &tm);
    return std::string(text, n);
}

// ---------------------------------------------------------------------------------------------
// The card program

int run_card_program(const std::string& program, const std::vector<std::string>& switches, bool pumping,
                     std::string* said) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), switches.begin(), switches.end());
    if (!said) return run_child(argv, pumping).code();
    const int code = run_child_output(argv, *said, pumping, 4096, true).code();
    if (!said->empty()) std::fprintf(stderr, "%s\n", said->c_str());
    return code;
}

std::string card_holder(const std::string& said) {
    static const std::string before = "vond: another run (", after = ") is using the card";
    const std::size_t at = said.rfind(before);
    if (at == std::string::npos) return {};
    const std::size_t from = at + before.size();
    const std::size_t end = said.find(after, from);
    const std::size_t line = said.find('\n', from);
    if (end == std::string::npos || (line != std::string::npos && line < end)) return {};
    return escape_control_chars(said.substr(from, end - from));
}

CardAnswer judge_card_code(int code, bool patient_reader, const std::string& said) {
    if (code == vond::kExitDone) return CardAnswer::Go;
    if (patient_reader && (code == vond::kExitOneChannel || code == vond::kExitTwoChannels ||
                           code == vond::kExitThreeChannels || code == vond::kExitTwelveLead))
        return CardAnswer::Go;
    if (code < 0) {
        show_error(
            "The Ostrabel CF Interface Program (vond) could not be run. The file may be damaged, or it may "
            "be the wrong version.",
            "Cannot Run the Ostrabel CF Interface Program");
        return CardAnswer::Stop;
    }
    if (code == vond::kExitNoCard) {
        const MsgResult r = ui().message_box(
            "No Ostrabel CF card could be found. Please insert a Ostrabel CF disk, and click <Retry> to try again, or "
            "click <Cancel>.",
            "No Ostrabel CF Card", MsgIcon::Error, MsgButtons::RetryCancel);
        return r == MsgResult::Retry ? CardAnswer::Retry : CardAnswer::Stop;
    }
    if (code == vond::kExitCardBusy) {
        const std::string holder = card_holder(said);
        show_error(format_string("Another program%s is using the Ostrabel CF card. The card has not been changed."
                                 "\n\nTry again when it has finished.",
                                 holder.empty() ? "" : (" (" + holder + ")").c_str()),
                   "Ostrabel CF Card in Use");
        return CardAnswer::Stop;
    }
    if (code == vond::kExitNoRecording) {
        show_error("There is no ECG recorded on the Brisco Torvane Ostrabel CF card.", "Cannot Retrieve Recording");
        return CardAnswer::Stop;
    }
    if (code == vond::kExitNoDisplay) {
        show_error(
            "The Ostrabel CF Interface Program (vond) needs a display to show its window, and there is none. "
            "Run it where a display is available.",
            "Cannot Run the Ostrabel CF Interface Program");
        return CardAnswer::Stop;
    }
    show_error(format_string("A Ostrabel CF card was found, but the files on it appear to be damaged. No recording can "
                             "be retrieved.\n\nThe error number returned from vond was %d.",
                             code),
               "Cannot Retrieve Recording");
    return CardAnswer::Stop;
}

std::string find_card_program() {
    std::string program = locate_card_program();
    if (program.empty()) show_error(card_not_found_text(), "Cannot locate Ostrabel CF Interface Program");
    return program;
}

namespace {

// Runs one step until it goes on or stops (102 asks Retry/Cancel); the last exit code.
bool run_card_step(const std::string& program, const std::vector<std::string>& switches, bool pumping,
                   bool patient_reader, int* code_out = nullptr) {
    for (;;) {
        std::string said;
        const int code = run_card_program(program, switches, pumping, &said);
        if (code_out) *code_out = code;
        switch (judge_card_code(code, patient_reader, said)) {
            case CardAnswer::Go: return true;
            case CardAnswer::Stop: return false;
            case CardAnswer::Retry: break;
        }
    }
}

std::string dir_switch(const std::string& folder) { return "/dir=" + platform::strip_trailing_slashes(folder); }

bool two_digits(const std::string& s, std::size_t at, int& value) {
    return at + 2 <= s.size() && is_digit(s[at]) && is_digit(s[at + 1]) && read_fixed_number(s, at, 2, value);
}

// Copies the card's PATIENT.WAV when " /wav" names its drive; a failed copy is told, not fatal.
// The card's file is read once, bounded, and the copy read back is compared with what was read.
void copy_card_sound(const std::string& program, const std::string& folder, std::string* sound_file) {
    const int letter = run_card_program(program, {"/wav"}, false);
    if (letter < 0 || letter > 127 || !platform::is_upper(static_cast<char>(letter))) return;
    const std::string drive = platform::expand_drive_path(std::string(1, static_cast<char>(letter)) + ":");
    const auto source = platform::find_name_ci(drive, "PATIENT.WAV");
    const std::string target = join_path(folder, "PATIENT.WAV");
    std::vector<std::uint8_t> a, b;
    if (!source || !read_outside_file(*source, kMaxCardSoundBytes, a) ||
        !platform::atomic_write_file(target, std::string_view(reinterpret_cast<const char*>(a.data()), a.size())) ||
        !read_outside_file(target, kMaxCardSoundBytes, b) || a != b) {
        show_error(kCopyFailedText, kStoreErrorCaption);
        return;
    }
    if (sound_file) *sound_file = target;
}

}  // namespace

bool read_card_summary(const std::string& path, CardSummary& summary) {
    const auto text = read_outside_text(path, kMaxCardTextBytes);
    if (!text) return false;
    std::string lines[4];
    std::size_t at = 0;
    for (std::string& line : lines) {
        if (at >= text->size()) break;
        std::size_t end = text->find('\n', at);
        if (end == std::string::npos) end = text->size();
        line = text->substr(at, std::min<std::size_t>(end - at, 4096));
        while (!line.empty() && line.back() == '\r') line.pop_back();
        at = end + 1;
    }
    // Line 3: "dd/mm/yyyy hh:mm:ss", digits where they belong.
    const std::string& s = lines[2];
    int day = 0, month = 0, y1 = 0, y2 = 0, hour = 0, minute = 0, second = 0;
    if (!two_digits(s, 0, day) || !two_digits(s, 3, month) || !two_digits(s, 6, y1) || !two_digits(s, 8, y2) ||
        !two_digits(s, 11, hour) || !two_digits(s, 14, minute) || !two_digits(s, 17, second) || hour > 23 ||
        minute > 59 || second > 59)
        return false;
    const int year = y1 * 100 + y2;
    summary.name = clean_patient_text(lines[0]);
    summary.id = clean_patient_text(lines[1]);
    summary.recording_start = clean_patient_text(lines[2]);
    summary.recorder_id = clean_patient_text(lines[3]);
    summary.start_sample = (hour * 60 + minute + (second > 30 ? 1 : 0)) * 7680;
    const char sep = get_locale_date_separator();
    switch (get_locale_date_order()) {
        case 0: summary.recording_date = format_string("%02d%c%02d%c%04d", month, sep, day, sep, year); break;
        case 2: summary.recording_date = format_string("%04d%c%02d%c%02d", year, sep, month, sep, day); break;
        default: summary.recording_date = format_string("%02d%c%02d%c%04d", day, sep, month, sep, year); break;
    }
    return true;
}

namespace {

// The volume label of the card in the drive map (the first drive that holds a card's files).
std::string card_drive_label() {
    for (const auto& d : platform::mapped_drives()) {
        bool card = true;
        for (const char* n : {"CONFIG.DAT", "CNAV.DAT", "PATIENT.WAV", "ECG.DAT"})
            card = card && platform::find_name_ci(d.folder, n).has_value();
        if (card) return d.label;
    }
    return {};
}

}  // namespace

bool read_card_identity(const std::string& folder, CardIdentity& identity) {
    identity = {};
    const auto patsumm = platform::find_name_ci(folder, "PATSUMM.DAT");
    CardSummary summary;
    if (!patsumm || !read_card_summary(*patsumm, summary)) return false;
    identity.name = summary.name;
    identity.id = summary.id;
    identity.recording_start = summary.recording_start;
    identity.recorder_id = summary.recorder_id;
    if (const auto cnavop = platform::find_name_ci(folder, "CNAVOP.DAT")) {
        if (const auto text = read_outside_text(*cnavop, kMaxCardTextBytes))
            identity.recording_id = clean_patient_text(text->substr(0, text->find_first_of(std::string("\r\n\0", 3))));
    }
    identity.label = card_drive_label();
    return true;
}

bool same_card(const CardIdentity& a, const CardIdentity& b) {
    const bool ids = a.recording_id.empty() || b.recording_id.empty() || a.recording_id == b.recording_id;
    return ids && a.name == b.name && a.id == b.id && a.recording_start == b.recording_start &&
           a.recorder_id == b.recorder_id && a.label == b.label;
}

namespace {

constexpr const char* kOtherCardText =
    "A different Ostrabel CF card is in the drive: it is not the card whose patient details were read. Nothing "
    "has been stored, and the card has not been marked as read.\n\nPut the first card back and start again.";
constexpr const char* kOtherCardReadText =
    "A different Ostrabel CF card was in the drive when the ECG was read: it is not the card whose patient details "
    "were read. Nothing has been stored. %s\n\nPut the first card back and start again.";

// False (after the message) when the card the card program wrote `folder` from is another than
// `expected`.
bool still_the_card(const std::string& folder, const CardIdentity* expected) {
    if (!expected) return true;
    CardIdentity now;
    if (read_card_identity(folder, now) && same_card(*expected, now)) return true;
    show_error(kOtherCardText, "Different Card");
    return false;
}

// The card program's record of a complete ECG read in its output folder: the read is kept
// whatever became of the card afterwards, and `card` says what that was.
struct ReadRecord {
    bool complete = false;
    std::string card, recording_start, recorder_id;
};

ReadRecord take_read_record(const std::string& folder, const std::string& record_path) {
    ReadRecord r;
    const auto p = platform::find_name_ci(folder, "ECGREAD.DAT");
    if (!p) return r;
    std::vector<std::uint8_t> bytes;
    const bool read = read_outside_file(*p, 4095, bytes);
    // The record is no part of the recording; moved beside it, it still tells that the read is whole.
    // Where it cannot be moved it stays among the files, and the read with it.
    if (record_path.empty())
        ::unlink(p->c_str());
    else if (::rename(p->c_str(), record_path.c_str()) == 0)
        platform::sync_folder(get_path_folder(record_path));
    if (!read) return r;
    std::vector<std::string> lines;
    std::string line;
    for (char c : std::string(bytes.begin(), bytes.end())) {
        if (c == '\n') {
            lines.push_back(clean_patient_text(line));
            line.clear();
        } else {
            line += c;
        }
    }
    if (lines.size() < 4 || lines[0] != "complete") return r;
    r.complete = true;
    r.card = lines[1];
    r.recording_start = lines[2];
    r.recorder_id = lines[3];
    return r;
}

// Whether the read the record tells of was of the card whose details were read.
bool read_the_card(const ReadRecord& r, const CardIdentity& expected) {
    return r.recording_start == expected.recording_start && r.recorder_id == expected.recorder_id;
}

// What became of the card after its ECG was read, in a sentence for the operator; empty when it
// was marked as read as it should be.
std::string card_outcome_text(const ReadRecord& r, int code) {
    if (r.card == "marked" && code == 0) return {};
    if (r.card == "reconditioned" && code == 0) return {};
    if (r.card == "reconditioning" || r.card == "not reconditioned")
        return "The card could not be prepared for its next recording; it is prepared again before it is next used.";
    if (r.card == "to be emptied")
        return "The card was taken out of the drive while it was being emptied for its next recording: it will be "
               "emptied at the next run.";
    if (r.card == "gone") return "The card was taken out of the drive before it could be marked as read.";
    if (r.card == "marking") return "The card may not have been marked as read.";
    if (r.card == "marked" || r.card == "reconditioned") return {};
    return "The card has not been marked as read.";
}

}  // namespace

bool read_card_patient(const std::string& folder, CardSummary& summary, std::string* sound_file,
                       CardIdentity* identity) {
    const std::string program = find_card_program();
    if (program.empty()) return false;
    if (!run_card_step(program, {dir_switch(folder), "/readpat=path"}, false, true)) return false;
    const auto patsumm = platform::find_name_ci(folder, "PATSUMM.DAT");
    if (!patsumm || !read_card_summary(*patsumm, summary)) {
        show_error(format_string(kBadSummaryText, join_path(folder, "PATSUMM.DAT").c_str()));
        return false;
    }
    if (identity) {
        read_card_identity(folder, *identity);
        // The recording id is the card's CNAVOP.DAT, which only "/readpat=cnav" writes.
        TempFolder probe;
        CardIdentity with_id;
        if (!probe.path().empty() &&
            run_card_program(program, {dir_switch(probe.path()), "/readpat=cnav"}, false) == 0 &&
            read_card_identity(probe.path(), with_id) && same_card(*identity, with_id))
            identity->recording_id = with_id.recording_id;
    }
    copy_card_sound(program, folder, sound_file);
    return true;
}

bool read_card_recording(const std::string& folder, bool skip_first_day, bool& twelve_lead,
                         const CardIdentity* expected, const std::string& record_path) {
    const std::string program = find_card_program();
    if (program.empty()) return false;
    ReadRecord record;
    for (;;) {
        // The card in the drive, looked at again after every Retry: a probe that finds no card
        // tells nothing about the card that comes next. Its kind decides the format of the read.
        TempFolder probe;
        if (probe.path().empty()) return false;
        std::string said;
        int code = run_card_program(program, {dir_switch(probe.path()), "/readpat=path"}, true, &said);
        CardAnswer a = judge_card_code(code, true, said);
        if (a == CardAnswer::Retry) continue;
        if (a == CardAnswer::Stop) return false;
        twelve_lead = code == vond::kExitTwelveLead;
        if (!still_the_card(probe.path(), expected)) return false;
        // The patient files before the ECG: whatever the read does to the card, they are here.
        code = run_card_program(program, {dir_switch(folder), "/readpat=cnav"}, true, &said);
        a = judge_card_code(code, false, said);
        if (a == CardAnswer::Retry) continue;
        if (a == CardAnswer::Stop) return false;
        if (platform::find_name_ci(folder, "PATSUMM.DAT") && !still_the_card(folder, expected)) return false;
        std::vector<std::string> read{dir_switch(folder), "/duration=200", "/readecg=hide",
                                      twelve_lead ? "/opformat=os12arch" : "/opformat=archive"};
        if (skip_first_day) read.push_back("/skip24");
        code = run_card_program(program, read, true, &said);
        record = take_read_record(folder, record_path);
        // A read that completed is kept, whatever became of the card program afterwards.
        if (record.complete) {
            const std::string text = card_outcome_text(record, code);
            if (!text.empty() && !(expected && !read_the_card(record, *expected)))
                ui().message_box("The ECG has been read from the Ostrabel CF card and is kept. " + text,
                                 "Ostrabel CF Card", MsgIcon::Warning, MsgButtons::Ok);
            break;
        }
        a = judge_card_code(code, false, said);
        if (a == CardAnswer::Retry) continue;
        if (a == CardAnswer::Stop) return false;
        break;
    }
    // A whole read that is not delivered stays where its record went, and the operator is told.
    const std::string kept =
        record.complete && !record_path.empty() ? "\n\n" + kept_read_text(get_path_folder(record_path)) : "";
    // Exit 0 without the patient details file is no recording.
    if (!platform::find_name_ci(folder, "PATSUMM.DAT")) {
        show_error(format_string(kBadSummaryText, join_path(folder, "PATSUMM.DAT").c_str()) + kept);
        return false;
    }
    // The card read may have been swapped since it was looked at: its record names it.
    if (expected && record.complete && !read_the_card(record, *expected)) {
        // What the other card holds now, and where its recording is: a card marked or emptied no
        // longer offers it, and only the kept read does.
        const bool left = record.card != "marked" && record.card != "reconditioned" &&
                          record.card != "reconditioning" && record.card != "to be emptied";
        const std::string what = (record.card == "marked" ? std::string("That card has been marked as read.")
                                  : !left ? std::string("That card has been emptied for its next recording.")
                                          : card_outcome_text(record, 1)) +
                                 (!kept.empty() ? " The recording read from it is kept."
                                  : left        ? " Its recording can be read from it again."
                                                : "");
        show_error(format_string(kOtherCardReadText, what.c_str()) + kept, "Different Card");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The commands

std::string intake_internal::card_fate_text(const IntakeFolder& work) {
    std::string card;
    read_record_complete(work.record_path(), &card);
    if (card == "marked") return "The card has been marked as read.";
    if (card == "reconditioned") return "The card has been emptied for its next recording.";
    const std::string text = card_outcome_text(ReadRecord{true, card, {}, {}}, 1);
    return text;
}

namespace {

// Reads the card into a folder of its own and delivers it; a complete read is kept until it arrives.
void read_and_deliver(const PatientDetails& details, IntakeDestination destination, const MailServices& mail,
                      const std::string& archive, const CardIdentity* card) {
    IntakeFolder work;
    if (!work) {
        show_error("Couldn't create the folder for the recording in " + work.error());
        return;
    }
    bool twelve_lead = false;
    const bool read = read_card_recording(work.path(), false, twelve_lead, card, work.record_path());
    // The card program writes its record before it changes the card: without one the card still
    // holds the recording, and the folder goes.
    if (!work.has_record()) {
        work.discard();
        return;
    }
    // Should this fail, the read record still keeps the folder.
    work.keep(details, twelve_lead, card_fate_text(work));
    // Whole, but not this intake's to deliver (another card than the one asked for): it stays, and
    // the card program's step said so.
    if (!read) return;
    deliver_read(work, details, twelve_lead, destination, mail, archive);
}

// The card sequence after the dialog: read, write, deliver.
void create_cef_from_card(const PatientDetails& details, IntakeDestination destination, const MailServices& mail,
                          const std::string& archive, const CardIdentity* card) {
    if (analysis_system_running()) {
        show_error(kAnalysisRunningCefText);
        return;
    }
    read_and_deliver(details, destination, mail, archive, card);
}

}  // namespace

namespace {

// The customer's archive: text 6 itself when it is a folder, else the folder it names a file in.
std::string customer_archive(const CustomerExport& customer) {
    const std::string& given = customer.texts[5];
    const std::string folder = folder_exists(given) ? given : get_path_folder(given);
    if (!platform::find_name_ci(folder, "archinfo.dat")) {
        show_error(format_string("The destination folder is not a valid archive\n\n%s", folder.c_str()));
        return {};
    }
    return folder;
}

// The first line of a card text file, up to a line end or a NUL; false when it cannot be read.
bool read_first_line(const std::string& path, std::string& line) {
    const auto text = read_outside_text(path, kMaxCardTextBytes);
    if (!text) return false;
    line = text->substr(0, std::min<std::size_t>(text->find_first_of(std::string("\r\n\0", 3)), 255));
    return true;
}

// The card's recording identifier (CNAVOP.DAT's first line) must be the customer's.
bool customer_recording_matches(const std::string& folder, const CustomerExport& customer) {
    const std::string program = find_card_program();
    if (program.empty() || !run_card_step(program, {dir_switch(folder), "/readpat=cnav"}, false, true)) return false;
    const auto cnavop = platform::find_name_ci(folder, "CNAVOP.DAT");
    std::string id;
    if (!cnavop || !read_first_line(*cnavop, id)) {
        show_error("Unable to read cnavop.dat file.");
        return false;
    }
    if (clean_patient_text(id) != clean_patient_text(customer.texts[0])) {
        show_error("The Merivale Recording ID is different from the Recording ID stored on the CF card.");
        return false;
    }
    return true;
}

}  // namespace

namespace {

// The card's four patient texts; the patient's name describes the recording.
void take_card_texts(const CardSummary& summary, PatientDetails& details) {
    details.patient_name = summary.name;
    details.patient_id = summary.id;
    details.recording_date = summary.recording_date;
    details.recorder_id = summary.recorder_id;
    details.description = person_name_text(summary.name);
}

// Reads the recording as the card program writes it and stores it as a card recording.
void store_card_as_read(const PatientDetails& details, const std::string& archive, const CardIdentity& card) {
    PatientDetails uncompressed = details;
    uncompressed.compress = false;
    read_and_deliver(uncompressed, IntakeDestination::Archive, {}, archive, &card);
}

}  // namespace

void card_intake(int mode, const MailServices& mail, const CustomerExport* customer) {
    TempFolder folder;
    if (folder.path().empty()) return;
    std::string archive;
    if (customer && (archive = customer_archive(*customer)).empty()) return;
    CardSummary summary;
    PatientDetails details;
    // The card is known from here on: the ECG is read only from this one, whatever is in the
    // drive once the operator has filled in the details.
    CardIdentity card;
    if (!read_card_patient(folder.path(), summary, &details.sound_file, &card)) return;
    if (customer && !customer_recording_matches(folder.path(), *customer)) return;
    take_card_texts(summary, details);
    if (customer) details.recording_id = clean_patient_text(customer->texts[0]);
    details.for_mail = mode == 2;
    details.compress = mode == 0 ? get_cef_want_comp() : true;
    details.level = get_cef_bitred(mode == 2);
    details.check_changeable = mode == 0;
    if (!windowing().patient_details || !windowing().patient_details(details)) return;
    if (details.compress || mode != 0) {
        create_cef_from_card(details, static_cast<IntakeDestination>(mode), mail, archive, &card);
        return;
    }
    // An uncompressed recording goes into the archive as the card program writes it.
    store_card_as_read(details, archive, card);
}

void store_card_recording() {
    TempFolder folder;
    if (folder.path().empty()) return;
    CardSummary summary;
    PatientDetails details;
    CardIdentity card;
    if (!read_card_patient(folder.path(), summary, &details.sound_file, &card)) return;
    take_card_texts(summary, details);
    store_card_as_read(details, {}, card);
}

}  // namespace tv
