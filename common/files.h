// Files, folders and temporary files. Paths are native ('/' separated); where the system
// splits or joins paths, '/' plays the part of the Windows backslash. No call throws.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handles.h"

namespace tv {

inline constexpr char kPathSep = '/';
inline constexpr std::uint32_t kFindAny = 0x7FFF;
inline constexpr std::uint32_t kFindFiles = 0x7FEF;
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrFolder = 0x10;
inline constexpr std::uint32_t kAttrNormal = 0x80;

// Wildcard folder search: pattern "<folder>/<mask>" with '*' and '?' (matched without regard to
// ASCII case, as on the system's home ground). Names beginning with '.' are never returned.
class FileFinder {
public:
    FileFinder(const std::string& pattern, std::uint32_t mask);
    ~FileFinder();
    FileFinder(const FileFinder&) = delete;
    FileFinder& operator=(const FileFinder&) = delete;

    void next();
    bool at_end() const;
    bool is_folder() const;
    std::string get_name() const;
    std::string get_path() const;   // folder prefix + name
    std::int64_t get_size() const;  // size of the current entry (0 for folders)
    bool is_symlink() const;        // the entry is a link (its attributes are those of its target)

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The plain files directly in one folder, for carrying its content elsewhere (a transfer file, a
// signed report, a stored copy): each read relative to the folder as it was opened, never
// through a link, never a FIFO, device or socket, never a file with a second name (a hard link
// another account made to a file it cannot read), and never two names that differ only in ASCII
// case (the places they go to do not tell them apart). Sub-folders are passed over.
class FolderFiles {
public:
    // Opens `folder` and lists its names that match `mask` (as FileFinder matches; names beginning
    // with '.' and the name `skip` exactly never). The folder is opened relative to the one that
    // holds it and never through a link. False when the folder cannot be read, or when it or an
    // entry stops it: the folder a link, an entry a link (to a file or a folder), a special file,
    // a file of more than one name, or a name that differs from another only in case; blocker()
    // then names it (the folder's path when the folder is the link). Nothing is listed after a
    // failure.
    bool read(const std::string& folder, const std::string& mask = "*", std::string_view skip = {});
    // The names listed, sorted by their bytes.
    const std::vector<std::string>& names() const { return names_; }
    // The entry that stopped read(); empty when none did.
    const std::string& blocker() const { return blocker_; }
    // The sentence that tells the user why the folder cannot be `action` ("packed", "signed"),
    // naming the entry; empty when no entry stopped read().
    std::string refusal(const char* action) const;
    // Opens a listed name for reading as platform::open_regular_at does, so that an entry
    // replaced since read() by a link or a special file is refused too. Empty on failure.
    platform::UniqueFd open(const std::string& name) const;
    // copy_file_replacing from the file open() gives.
    bool copy(const std::string& name, const std::string& target) const;
    // The listed name copied into the folder open as `folder_fd` under the same name, created there
    // exclusively (copy_fd_into).
    bool copy_into(const std::string& name, int folder_fd) const;

private:
    platform::UniqueFd folder_;
    std::vector<std::string> names_;
    std::string blocker_, twin_;
    bool folder_link_ = false, hard_linked_ = false;
};

// True when both paths lead (links followed) to one file or folder: one device, one inode.
bool is_same_entry(const std::string& a, const std::string& b);
bool file_exists(const std::string& path);  // anything but a folder, links followed
bool folder_exists(const std::string& path);
bool is_valid_name_char(char c);
bool is_valid_file_name(const std::string& name);
// A name that may safely become one path component: valid, not empty, not "." or "..".
bool is_safe_path_component(const std::string& name);
// A text (a report's or a window's name) made one safe path component, whole: each character
// that is_safe_path_component refuses becomes '_', trailing blanks and dots go, and a name that
// would be empty or start with a dot gets a '_' in front. The bytes are kept as they are.
std::string file_name_from_text(const std::string& text);
// Longest name of one path component, in bytes.
inline constexpr std::size_t kFileNameMax = 255;
// "<stem><suffix>" within `limit` bytes: the stem (the file system's bytes) shortened at a UTF-8
// character boundary, and its trailing blanks dropped after a cut. The suffix is kept whole.
std::string fitted_file_name(std::string_view stem, std::string_view suffix, std::size_t limit = kFileNameMax);
// The n-th name of a series: "<stem><ext>" for 0, else "<stem> (<n>)<ext>", fitted to `limit`, so
// that long names stay apart by their serial.
std::string serial_file_name(std::string_view stem, std::string_view ext, int n, std::size_t limit = kFileNameMax);
// The first name of that series that is not in `folder` (as a path).
std::string free_file_path(const std::string& folder, std::string_view stem, std::string_view ext,
                           std::size_t limit = kFileNameMax);
// Gives the file `from` the first free name of that series in `folder`, never replacing a file,
// not even one another process makes meanwhile. The path it took; "" when it could not be moved
// (`from` is left as it was).
std::string move_to_free_name(const std::string& from, const std::string& folder, std::string_view stem,
                              std::string_view ext);
// Size of a file; -1 when it cannot be opened. Sizes above 0x7FFFFFFF are clamped.
std::int32_t get_file_size(const std::string& path);
std::int64_t get_file_size_64(const std::string& path);
bool set_read_only(const std::string& path);
bool clear_read_only(const std::string& path);
bool is_read_only(const std::string& path);

std::string get_path_folder(const std::string& path);
std::string get_path_folder_slash(const std::string& path);
// The folder that holds the path's last component, and that component, for opening it relative to
// the folder: trailing '/' dropped first, "." for a path without '/', "/" for one right under the
// root ("a/b/" -> "a", "b"; "b" -> ".", "b"; "/b" -> "/", "b").
struct PathParts {
    std::string folder;
    std::string name;
};
PathParts split_path(const std::string& path);
// What follows the last separator of `path` (all of it without one). A name taken from stored
// settings may be written with Windows separators: WindowsToo cuts at '\\' as well.
enum class PathSeparators { Slash, WindowsToo };
std::string get_path_file_name(const std::string& path, PathSeparators separators = PathSeparators::Slash);
std::string get_extension_upper(const std::string& path);
std::string trim_right_char(std::string text, char c);
// Joins folder and name with one separator.
std::string join_path(const std::string& folder, const std::string& name);

// 0 floppy, 1 other, 2 removable, 3 network.
int classify_drive(const std::string& path);
std::uint64_t get_disk_free_bytes(const std::string& path);
// Whether a write into `folder` that failed with `error` (its errno, taken at once) failed for want
// of room: the error says so (ENOSPC, EDQUOT), or the folder's file system has nothing left for
// this account (what an errno changed by the clean-up since no longer tells). Free space that
// cannot be asked is not taken for none.
bool failed_for_want_of_space(int error, const std::string& folder);
// The sentence that says so, naming what was to be done and where: "There is not enough disk
// space in "<folder>" to <doing>, so <outcome>." (control characters in the folder escaped).
std::string no_space_text(std::string_view doing, const std::string& folder, std::string_view outcome);

bool force_delete_file(const std::string& path);
// Copies a plain file (never through a link as its last step, never a FIFO or device) over
// `target` through a temporary sibling and rename.
bool copy_file_replacing(const std::string& source, const std::string& target, std::string* status = nullptr);

// Copies the plain file open as `in` into a new file `name` of the folder open as `folder_fd`,
// created exclusively (never over a name that exists, not even a link), with the source's
// modification time, durably. False on failure, with nothing of it left.
bool copy_fd_into(platform::UniqueFd in, int folder_fd, const std::string& name);

// Result of a copy or move of a set of files.
enum class FileSetResult { AllDone, Failed };
FileSetResult copy_matching_files(const std::string& pattern, const std::string& folder, std::string* status = nullptr);
std::int64_t sum_file_sizes(const std::string& pattern);
bool delete_files_in_folder(const std::string& folder);
std::int32_t get_folder_size(const std::string& folder, bool recurse);
std::int64_t get_folder_size_64(const std::string& folder, bool recurse);
bool create_folder_path(const std::string& path);
// XOR of the little-endian words from the current position to the end; 0xFFFFFFFF on error.
std::uint32_t file_xor_checksum(std::FILE* file);
// A name of the time now, base + `extension`, that names nothing in `folder`; with `twin` given,
// base + `twin` must name nothing either (a report whose folder is renamed to it later). With
// `listed` given, a name it takes for listed (an index entry whose folder is gone) is not free.
std::string make_unique_file_name(const std::string& folder, const std::string& extension, const std::string& twin = {},
                                  const std::function<bool(const std::string&)>& listed = {});
// Empties the folder (hidden names too; a link is removed, never followed) and, with recurse,
// its sub-folders, then removes the folder itself; a drive root is emptied but kept. `blocker`,
// when given, receives the entry that stopped it.
bool delete_folder_tree(const std::string& folder, bool recurse, bool clear_attributes, std::string* blocker = nullptr);

// Full path of the running program (/proc/self/exe) and its folder.
std::string get_module_path();
std::string get_module_folder();

std::string get_temp_folder();
std::string get_temp_file_name();
// Deletes, through its descriptor, each temporary folder (TempFolder) of this account whose lock
// nobody holds: what a process left when it ended without cleaning up (killed, ended by a signal),
// wherever it ran (another PID namespace, another machine). A held folder, any other name, a link
// and another account's folder are left alone; so is one whose lock cannot be told. The number
// deleted.
int remove_stale_temp_folders();

// A fresh, empty folder of its own in the temporary folder, path() with a trailing '/', held while
// the object lives and then deleted with all it holds through its descriptor; path() is empty when
// it could not be made (errno then says why). Its name, "TV-<pid>-" and a random part (then "."
// and the extension), only names it: what tells it alive is a lock this process holds on the
// folder's own descriptor (an open-file-description lock, which no flock of the folder meets).
class TempFolder {
public:
    TempFolder();
    explicit TempFolder(const std::string& extension);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    // Hands the folder over to what outlives this object (a document that removes it when it
    // closes): it stays, its lock held until it is gone or the process ends. Its path; empty when
    // there was none.
    std::string release();

private:
    std::string path_;
    platform::UniqueFd fd_;
};

// A new folder "<prefix><six random letters or digits>" in the folder open as `parent_fd`, made
// exclusively and private (0700): the one maker of a uniquely named folder that outlives its maker
// beside its target (one that lives for a scope is a TempFolder). `name` receives its name. The
// descriptor is the new folder's, never through a link; the folder stays when it is closed.
// A closed descriptor on failure (errno says why), with nothing left.
platform::UniqueFd make_unique_folder_at(int parent_fd, const std::string& prefix, std::string& name);

// Deletes a folder when it goes out of scope.
class FolderRemover {
public:
    FolderRemover(std::string folder, bool recurse, bool clear_attributes)
        : folder_(std::move(folder)), recurse_(recurse), clear_(clear_attributes) {}
    ~FolderRemover();
    FolderRemover(const FolderRemover&) = delete;
    FolderRemover& operator=(const FolderRemover&) = delete;
    void release() { folder_.clear(); }

private:
    std::string folder_;
    bool recurse_, clear_;
};

}  // namespace tv
