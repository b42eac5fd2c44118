// The names this program gives files: names checked and fitted to one path component, the
// serial series and the move to its first free name, and the unique name of a new report folder.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <functional>

#include "common/files.h"
#include "platform/fs.h"
#include "platform/system.h"

namespace tv {

namespace {

char time_code(int v) { return static_cast<char>(v < 10 ? '0' + v : 'A' + (v - 10)); }

char step_code(char c) { return c == '9' ? 'A' : static_cast<char>(c + 1); }

}  // namespace

bool is_valid_name_char(char c) { return c != '\0' && std::strchr("\\/.:*?<>|\"", c) == nullptr; }

bool is_valid_file_name(const std::string& name) { return std::all_of(name.begin(), name.end(), is_valid_name_char); }

namespace {
// What no path component of ours holds: control characters and what separates or matches names.
// A switch, not a search of the set: every letter of every name of a group's check comes here.
bool is_unsafe_component_char(char c) {
    switch (c) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '?':
        case '<':
        case '>':
        case '|':
        case '"': return true;
        default: return static_cast<unsigned char>(c) < 0x20;
    }
}
}  // namespace

bool is_safe_path_component(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), is_unsafe_component_char);
}

std::string file_name_from_text(const std::string& text) {
    std::string name;
    name.reserve(text.size() + 1);
    for (char c : text) name.push_back(is_unsafe_component_char(c) ? '_' : c);
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    if (name.empty() || name.front() == '.') name.insert(name.begin(), '_');
    return name;
}

std::string fitted_file_name(std::string_view stem, std::string_view suffix, std::size_t limit) {
    const std::size_t room = limit > suffix.size() ? limit - suffix.size() : 0;
    if (stem.size() > room) {
        std::size_t cut = room;
        // Never half a character: back over UTF-8 continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem = stem.substr(0, cut);
        while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    }
    std::string name(stem);
    name += suffix;
    return name;
}

std::string serial_file_name(std::string_view stem, std::string_view ext, int n, std::size_t limit) {
    if (n <= 0) return fitted_file_name(stem, ext, limit);
    return fitted_file_name(stem, " (" + std::to_string(n) + ")" + std::string(ext), limit);
}

std::string free_file_path(const std::string& folder, std::string_view stem, std::string_view ext, std::size_t limit) {
    for (int n = 0;; ++n) {
        std::string path = join_path(folder, serial_file_name(stem, ext, n, limit));
        if (!file_exists(path)) return path;
    }
}

std::string move_to_free_name(const std::string& from, const std::string& folder, std::string_view stem,
                              std::string_view ext) {
    constexpr int kSerialsTried = 100000;
    for (int n = 0; n < kSerialsTried; ++n) {
        const std::string path = join_path(folder, serial_file_name(stem, ext, n));
        if (platform::rename_no_replace(from, path)) return path;
        if (errno != EEXIST) return {};
    }
    return {};
}

std::string make_unique_file_name(const std::string& folder, const std::string& extension, const std::string& twin,
                                  const std::function<bool(const std::string&)>& listed) {
    auto taken_as = [&](const std::string& name) {
        std::string candidate = join_path(folder, name);
        return (listed && listed(name)) || file_exists(candidate) || folder_exists(candidate);
    };
    auto taken = [&](const std::string& base) {
        return taken_as(base + extension) || (!twin.empty() && taken_as(base + twin));
    };
    for (;;) {
        std::string base = "DEFAULT";
        std::int64_t now = platform::system().now();
        struct tm tm {};
        time_t t = static_cast<time_t>(now);
        if (now != -1 && ::localtime_r(&t, &tm)) {
            char text[16];
            std::snprintf(text, sizeof text, "%c%c%02d%c%03x", time_code(tm.tm_mday), time_code(tm.tm_mon),
                          (tm.tm_year + 1900) % 100, time_code(tm.tm_hour),
                          static_cast<unsigned>(tm.tm_min * 60 + tm.tm_sec));
            base = text;
        }
        if (!taken(base)) return base + extension;
        for (std::size_t pos : {std::size_t{0}, std::size_t{1}, std::size_t{4}}) {
            while (base[pos] < 'Z') {
                base[pos] = step_code(base[pos]);
                if (!taken(base)) return base + extension;
            }
        }
        platform::system().sleep_ms(1000);
    }
}

}  // namespace tv
