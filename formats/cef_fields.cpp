// What a compressed ECG file holds apart from its members' bytes: the header, the channel and
// member names, the patient text, the extra-member lists and the "/compresscf" request.
#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "common/files.h"
#include "common/ini_file.h"
#include "common/text.h"
#include "formats/cef.h"
#include "platform/fs.h"

namespace tv {

namespace {

// The names the unpacker writes itself; a member may not take one of them. Spelled once: every
// extra member's name is checked against all of them.
bool is_reserved_name(const std::string& name) {
    static const std::vector<std::string> reserved = [] {
        std::vector<std::string> names{"PATIENT.TXT", "PATIENT.WAV", "PATEVENT.DAT",  "CEFDESC.TXT",
                                       "VERSION.TXT", "SUMMARY.TXT", "RECORDING.DAT", kCefScratchName};
        for (int i = 0; i < kCefMaxChannels; ++i) {
            if (i < kCefMaxRawChannels) names.push_back(cef_channel_file_name(false, i));
            names.push_back(cef_channel_file_name(true, i));
        }
        return names;
    }();
    return std::any_of(reserved.begin(), reserved.end(),
                       [&name](const std::string& r) { return platform::iequals(name, r); });
}

}  // namespace

std::array<std::uint8_t, kCefHeaderSize> encode_cef_header(const CefHeader& h) {
    std::array<std::uint8_t, kCefHeaderSize> b{};
    store_le32(&b[0], h.checksum);
    store_le32(&b[4], h.header_size);
    store_le32(&b[8], h.version);
    std::memcpy(&b[12], h.signature.data(), 16);
    std::memcpy(&b[28], h.description.data(), kCefDescriptionSize);
    store_le32(&b[92], static_cast<std::uint32_t>(h.creation_time));
    store_le32(&b[96], static_cast<std::uint32_t>(h.kind));
    store_le32(&b[100], static_cast<std::uint32_t>(h.channel_count));
    store_le32(&b[104], static_cast<std::uint32_t>(h.start_sample));
    return b;
}

bool decode_cef_header(const std::uint8_t* b, std::size_t size, CefHeader& h) {
    if (!b || size < kCefHeaderSize) return false;
    h.checksum = load_le32(&b[0]);
    h.header_size = load_le32(&b[4]);
    h.version = load_le32(&b[8]);
    std::memcpy(h.signature.data(), &b[12], 16);
    std::memcpy(h.description.data(), &b[28], kCefDescriptionSize);
    h.creation_time = static_cast<std::int32_t>(load_le32(&b[92]));
    h.kind = static_cast<std::int32_t>(load_le32(&b[96]));
    h.channel_count = static_cast<std::int32_t>(load_le32(&b[100]));
    h.start_sample = static_cast<std::int32_t>(load_le32(&b[104]));
    return true;
}

bool cef_signature_matches(const CefHeader& header) {
    return std::memcmp(header.signature.data(), CefHeader{}.signature.data(), 16) == 0;
}

void set_cef_description(CefHeader& header, const std::string& text) {
    header.description.fill(0);
    const std::size_t n = std::min(text.size(), kCefDescriptionSize - 1);
    std::memcpy(header.description.data(), text.data(), n);
}

std::string get_cef_description(const CefHeader& header) {
    const char* d = header.description.data();
    return std::string(d, static_cast<std::size_t>(std::find(d, d + kCefDescriptionSize, '\0') - d));
}

std::int32_t cef_time_word(std::int64_t unix_time) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(unix_time)));
}

bool cef_kind_uses_twelve_lead_names(std::int32_t kind) { return kind == kCefKindTwelveLead; }

std::string cef_channel_file_name(bool twelve_lead, int index) {
    return format_string(twelve_lead ? "os12ecg%d.dat" : "RAWECG%d.DAT", index + 1);
}

bool cef_channel_count_valid(std::int32_t count, bool twelve_lead) {
    return count >= 1 && count <= (twelve_lead ? kCefMaxChannels : kCefMaxRawChannels);
}

void cef_reduce_samples(std::uint16_t* words, std::size_t count, int n) {
    if (n <= 0 || n > kCefMaxBitReduction) return;
    for (std::size_t i = 0; i < count; ++i) words[i] = cef_reduce_sample(words[i], n);
}

void cef_restore_samples(std::uint16_t* words, std::size_t count, int n) {
    if (n <= 0 || n > kCefMaxBitReduction) return;
    for (std::size_t i = 0; i < count; ++i) words[i] = static_cast<std::uint16_t>(words[i] << n);
}

bool cef_extra_name_acceptable(const std::string& name) {
    return name.size() + 1 <= kCefMaxNameLength && is_safe_path_component(name) &&
           name.find('\0') == std::string::npos && !is_reserved_name(name);
}

std::string format_cef_patient_text(const std::vector<std::string>& fields) {
    std::string text;
    for (int i = 0; i < kCefPatientLines; ++i) {
        std::string f = i < static_cast<int>(fields.size()) ? fields[static_cast<std::size_t>(i)] : std::string();
        if (i == kCefPatientLines - 1 && f.size() > kCefMaxComments) f.resize(kCefMaxComments);
        // The last line has no line end, whatever the comments ended with.
        if (i == kCefPatientLines - 1) trim_trailing_chars(f, "\r\n");
        if (is_blank(f)) f = "--";
        if (i > 0) text += "\r\n";
        text += f;
    }
    return text;
}

namespace {

std::string strip_name_chars(const std::string& name) {
    std::string out;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x20 && std::strchr("\\/.:*?<>|\"", c) == nullptr) out += c;
    return out;
}

}  // namespace

std::string make_cef_file_name(const std::string& name) {
    std::string base = strip_name_chars(name);
    if (base.empty()) base = "Compressed ECG Report";
    return base + ".CEF";
}

CompressCfRequest::DetailsRead CompressCfRequest::read_patient_details(const std::string& profile_path) {
    if (!folder_exists(folder)) return DetailsRead::NoFolder;
    IniFile ini;
    ini.set_strip_comments(true);
    ini.set_trim_values(true);
    if (!ini.load(profile_path)) return DetailsRead::NoProfile;
    const char* details = "Patient Details";
    patient_id = ini.get_value(details, "PatientId");
    patient_name = ini.get_value(details, "PatientName");
    recording_id = ini.get_value(details, "RecordingID");
    birth_date = ini.get_value(details, "BirthDate");
    sex = ini.get_value(details, "Sex");
    insurer = ini.get_value(details, "Insurer");
    physician = ini.get_value(details, "Physician");
    hospital = ini.get_value(details, "Snif");
    age = ini.get_value(details, "Age");
    comments.clear();
    for (int i = 1; i <= 16; ++i) {
        const std::string line = ini.get_value("Remarks", std::to_string(i));
        if (!line.empty()) comments += line + "\r\n";
    }
    if (patient_id.empty()) return DetailsRead::NoPatientId;
    if (patient_name.empty()) return DetailsRead::NoPatientName;
    // The name becomes a file in the folder: nothing in it may lead elsewhere.
    if (recording_id.empty() || strip_name_chars(recording_id).empty()) return DetailsRead::NoRecordingId;
    output_path = join_path(folder, make_cef_file_name(recording_id));
    return DetailsRead::Read;
}

const std::vector<CefExtraEntry>& cef_card_extra_list() {
    static const std::vector<CefExtraEntry> list{{"OTHER.DAT", true, true},
                                                 {"PATSUMM.DAT", true, true},
                                                 {"CNAV.DAT", true, false},
                                                 {"EVENT.DAT", true, false}};
    return list;
}

const std::vector<CefExtraEntry>& cef_twelve_lead_extra_list() {
    static const std::vector<CefExtraEntry> list{{"OTHER.DAT", true, true},    {"PATSUMM.DAT", true, true},
                                                 {"CNAV.DAT", true, false},    {"EVENT.DAT", true, false},
                                                 {"os12pac.dat", true, false}, {"complex.dat", true, false}};
    return list;
}

}  // namespace tv
