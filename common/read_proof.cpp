#include "common/read_proof.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "common/files.h"
#include "common/text.h"
#include "platform/fs.h"
#include "platform/handles.h"
#include "platform/ascii.h"

namespace tv {

namespace {

constexpr std::size_t kChunk = 1 << 20;

std::optional<FileProof> prove_file(const FolderFiles& files, const std::string& name) {
    const platform::UniqueFd fd = files.open(name);
    if (!fd) return std::nullopt;
    FileProof p{name, 0, 0};
    std::vector<std::uint8_t> buffer(kChunk);
    std::uint32_t reg = kCrc32Start;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        reg = crc32_update(reg, buffer.data(), static_cast<std::size_t>(n));
        p.size += static_cast<std::uint64_t>(n);
    }
    p.crc = ~reg;
    return p;
}

}  // namespace

std::optional<std::vector<FileProof>> prove_folder(const std::string& folder, std::string_view skip) {
    return prove_folder(folder, skip, {});
}

std::optional<std::vector<FileProof>> prove_folder(const std::string& folder, std::string_view skip,
                                                   const std::vector<FileProof>& written) {
    FolderFiles files;
    if (!files.read(folder)) return std::nullopt;
    std::vector<FileProof> out;
    for (const std::string& name : files.names()) {
        if (!skip.empty() && platform::iequals(name, skip)) continue;
        const auto summed =
            std::find_if(written.begin(), written.end(), [&](const FileProof& f) { return f.name == name; });
        auto p = summed != written.end() ? std::optional<FileProof>(*summed) : prove_file(files, name);
        if (!p) return std::nullopt;
        out.push_back(std::move(*p));
    }
    return out;
}

void WrittenProof::add(const void* bytes, std::size_t count) {
    if (count == 0) return;
    if (size_ < kKeptHead)
        std::memcpy(head_ + size_, bytes, std::min<std::size_t>(count, kKeptHead - static_cast<std::size_t>(size_)));
    reg_ = crc32_update(reg_, bytes, count);
    size_ += count;
}

void WrittenProof::replace(std::uint64_t at, const void* bytes, std::size_t count) {
    if (at > size_ || count > size_ - at || at + count > kKeptHead) {
        known_ = false;
        return;
    }
    // The register is linear in the bytes: the change's own sum, carried over the bytes after it,
    // is what the change does to the whole.
    std::uint8_t change[kKeptHead];
    const auto* now = static_cast<const std::uint8_t*>(bytes);
    for (std::size_t i = 0; i < count; ++i) change[i] = head_[at + i] ^ now[i];
    reg_ ^= crc32_zeros(crc32_update(0, change, count), size_ - at - count);
    std::memcpy(head_ + at, now, count);
}

std::optional<FileProof> WrittenProof::proof() const {
    if (!known_) return std::nullopt;
    return FileProof{name_, size_, ~reg_};
}

std::string format_proof(const std::vector<FileProof>& files) {
    std::string out;
    for (const FileProof& f : files)
        out += format_string("file\t%s\t%llu\t%08x\r\n", f.name.c_str(), static_cast<unsigned long long>(f.size),
                             static_cast<unsigned>(f.crc));
    return out;
}

std::vector<FileProof> parse_proof(std::string_view text) {
    std::vector<FileProof> out;
    for (std::string_view line : split_lines(text)) {
        std::vector<std::string_view> f;
        for (std::size_t from = 0;;) {
            const std::size_t tab = line.find('\t', from);
            f.push_back(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
            if (tab == std::string_view::npos) break;
            from = tab + 1;
        }
        FileProof p;
        if (f.size() != 4 || f[0] != "file" || f[1].empty()) continue;
        const ParsedInteger size = parse_integer(f[2], 0, INT64_MAX);
        const auto crc = std::from_chars(f[3].data(), f[3].data() + f[3].size(), p.crc, 16);
        if (f[2].empty() || !platform::is_digit(f[2].front()) || !size.whole(f[2].size()) || f[3].empty() ||
            crc.ec != std::errc() || crc.ptr != f[3].data() + f[3].size())
            continue;
        p.size = static_cast<decltype(p.size)>(size.value);
        p.name = std::string(f[1]);
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<std::string> proof_differences(const std::vector<FileProof>& proof, const std::vector<FileProof>& now) {
    std::vector<std::string> out;
    auto find = [](const std::vector<FileProof>& in, const std::string& name) -> const FileProof* {
        for (const FileProof& f : in)
            if (platform::iequals(f.name, name)) return &f;
        return nullptr;
    };
    for (const FileProof& was : proof) {
        const FileProof* is = find(now, was.name);
        if (!is)
            out.push_back(format_string("%s is missing.", was.name.c_str()));
        else if (is->size != was.size)
            out.push_back(format_string("%s holds %llu bytes; %llu were read.", was.name.c_str(),
                                        static_cast<unsigned long long>(is->size),
                                        static_cast<unsigned long long>(was.size)));
        else if (is->crc != was.crc)
            out.push_back(format_string("%s has changed since it was read.", was.name.c_str()));
    }
    for (const FileProof& is : now)
        if (!find(proof, is.name)) out.push_back(format_string("%s was not part of the read.", is.name.c_str()));
    return out;
}

}  // namespace tv
