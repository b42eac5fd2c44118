// What a folder of recording files held when it was written: each plain file's name, size and
// CRC-32, so that whoever takes the folder up later can tell a cut, changed or missing file from
// the files as they were written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

struct FileProof {
    std::string name;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    bool operator==(const FileProof&) const = default;
};

// Every plain file directly in `folder` but `skip` (as FolderFiles lists them: no links, special
// files or dot files), sorted by name. Nullopt when the folder or one of its files cannot be read.
std::optional<std::vector<FileProof>> prove_folder(const std::string& folder, std::string_view skip = {});
// The same, but a file named in `written` (exactly) is taken as its writer summed it, not read back:
// the proof then says what was written, and a later change of the file fails the check against it.
std::optional<std::vector<FileProof>> prove_folder(const std::string& folder, std::string_view skip,
                                                   const std::vector<FileProof>& written);

// A file's proof summed by its writer, so that proving it needs no reading back: every byte goes
// through add() in file order as it is written. Bytes among the first kKeptHead written again in
// place go through replace(); a change further on makes the sum unknown (the file is then read).
class WrittenProof {
public:
    static constexpr std::size_t kKeptHead = 64;
    explicit WrittenProof(std::string name = {}) : name_(std::move(name)) {}
    void add(const void* bytes, std::size_t count);
    void replace(std::uint64_t at, const void* bytes, std::size_t count);
    // Nullopt once a change could not be summed.
    std::optional<FileProof> proof() const;

private:
    std::string name_;
    std::uint64_t size_ = 0;
    std::uint32_t reg_ = 0xFFFFFFFFu;
    std::uint8_t head_[kKeptHead] = {};
    bool known_ = true;
};

// One line per file, "file<TAB>name<TAB>size<TAB>crc in hex" and CR LF, and back: lines of another
// kind are passed over, so that the proof can share a file with other lines.
std::string format_proof(const std::vector<FileProof>& files);
std::vector<FileProof> parse_proof(std::string_view text);

// What differs between the proof and the folder as it is now, one sentence a file, empty when
// nothing does: a file missing, cut or grown, changed, or one that was not there. Names compare
// without regard to case.
std::vector<std::string> proof_differences(const std::vector<FileProof>& proof, const std::vector<FileProof>& now);

}  // namespace tv
