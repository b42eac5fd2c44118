#include "brackmor/folder_tools.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <cerrno>
#include <climits>
#include <string>
#include <cstdio>
#include <cstring>

#include "brackmor/reporter.h"
#include "common/files.h"
#include "common/safe_open.h"
#include "common/text.h"
#include "platform/ascii.h"
#include "platform/fs.h"
#include "platform/handles.h"
#include "tolbex/archive/change_record.h"
#include "tolbex/archive/report_archive.h"

namespace tv::brackmor {

bool is_safe_name(std::string_view name) { return is_safe_path_component(std::string(name)); }

namespace {

// The first eight bytes of `name` upper-cased, the first the highest: keys ordered as numbers
// order their names as platform::icompare does, which decides only where two keys are equal. A
// group's walk sorts every archive's listing, and a key is cheaper than a comparison of names.
std::uint64_t order_key(std::string_view name) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i)
        key = key << 8 | (i < name.size() ? static_cast<unsigned char>(platform::ascii_upper(name[i])) : 0u);
    return key;
}

// platform::icompare of two names of equal keys. Where both are eight letters or longer, their
// keys hold those letters whole, so only what follows is compared (a shorter one's key is padded
// with zeros, which a name from an index may hold too); a name spelt alike is equal at once, as
// look-ups mostly meet their own spelling.
int icompare_same_key(std::string_view a, std::string_view b) {
    if (a == b) return 0;
    if (a.size() < 8 || b.size() < 8) return platform::icompare(a, b);
    return platform::icompare(a.substr(8), b.substr(8));
}

// The order of every listing: by upper-cased name, then by name.
bool name_before(std::uint64_t a_key, std::string_view a, std::uint64_t b_key, std::string_view b) {
    if (a_key != b_key) return a_key < b_key;
    const int order = icompare_same_key(a, b);
    return order != 0 ? order < 0 : a < b;
}

using KeyPlace = std::pair<std::uint64_t, std::uint32_t>;

// Orders `items` by key, keeping the order of equal keys: a byte at a time from the lowest,
// passing over the bytes every key shares (an archive's names mostly differ in a few letters).
void sort_by_key(std::vector<KeyPlace>& items) {
    if (items.empty()) return;
    std::array<std::array<std::uint32_t, 256>, 8> counts{};
    for (const KeyPlace& item : items)
        for (unsigned b = 0; b < 8; ++b) ++counts[b][item.first >> (8 * b) & 0xFF];
    std::vector<KeyPlace> sorted(items.size());
    for (unsigned b = 0; b < 8; ++b) {
        std::array<std::uint32_t, 256>& at = counts[b];
        if (at[items[0].first >> (8 * b) & 0xFF] == items.size()) continue;
        std::uint32_t sum = 0;
        for (std::uint32_t& n : at) sum += std::exchange(n, sum);
        for (const KeyPlace& item : items) sorted[at[item.first >> (8 * b) & 0xFF]++] = item;
        items.swap(sorted);
    }
}

// Lists the folder open as `fd` onto the end of `store` and `entries`, those sorted. False (errno
// set) when it cannot be listed, with nothing added.
bool list_into(int fd, bool rewind, std::string& store, std::vector<ListedName>& entries) {
    const std::size_t first = entries.size(), store_size = store.size();
    bool fits = true;
    const bool listed =
        for_each_folder_name_at(fd, rewind, [&](std::string_view name, EntryKind kind, std::uint64_t inode) {
            if (store.size() + name.size() > UINT32_MAX) {
                fits = false;
                return;
            }
            entries.push_back(ListedName{order_key(name), inode, static_cast<std::uint32_t>(store.size()),
                                         static_cast<std::uint32_t>(name.size()), kind});
            store.append(name);
        });
    if (!listed || !fits) {
        const int error = fits ? errno : EOVERFLOW;
        entries.resize(first);
        store.resize(store_size);
        errno = error;
        return false;
    }
    const char* names = store.data();
    const auto before = [names](const ListedName& a, const ListedName& b) {
        return name_before(a.key, {names + a.at, a.size}, b.key, {names + b.at, b.size});
    };
    const auto begin = entries.begin() + static_cast<std::ptrdiff_t>(first);
    const std::size_t count = entries.size() - first;
    // A large listing (an archive's thousands of report folders) is put in order by its keys and
    // places alone, sixteen bytes an entry, the names compared only where keys are equal; then
    // the entries are moved once.
    if (count < 64) {
        std::sort(begin, entries.end(), before);
        return true;
    }
    std::vector<KeyPlace> order(count);
    for (std::size_t i = 0; i < count; ++i)
        order[i] = {begin[static_cast<std::ptrdiff_t>(i)].key, static_cast<std::uint32_t>(i)};
    sort_by_key(order);
    // Names whose first eight letters are alike: in order by the whole name.
    for (std::size_t run = 0; run < count;) {
        std::size_t end = run + 1;
        while (end < count && order[end].first == order[run].first) ++end;
        if (end - run > 1)
            std::sort(order.begin() + static_cast<std::ptrdiff_t>(run),
                      order.begin() + static_cast<std::ptrdiff_t>(end), [&](const KeyPlace& a, const KeyPlace& b) {
                          return before(begin[static_cast<std::ptrdiff_t>(a.second)],
                                        begin[static_cast<std::ptrdiff_t>(b.second)]);
                      });
        run = end;
    }
    std::vector<ListedName> sorted;
    sorted.reserve(count);
    for (const auto& o : order) sorted.push_back(begin[static_cast<std::ptrdiff_t>(o.second)]);
    std::copy(sorted.begin(), sorted.end(), begin);
    return true;
}

// Lists the sub-folder `child` of the folder open as `parent_fd` (never through a link) onto the
// end of `store` and `entries`. A report folder is judged by its names alone, so a listing that
// works is all it needs; why one does not is asked only then.
FolderJudgement list_child(int parent_fd, const std::string& child, std::string& store,
                           std::vector<ListedName>& entries) {
    const platform::UniqueFd fd = open_folder_no_link_at(parent_fd, child);
    if (!fd) return judge_folder(parent_fd, child);
    if (!list_into(fd.get(), false, store, entries)) return FolderJudgement{FolderAccess::Unreadable, errno};
    return FolderJudgement{FolderAccess::Readable, 0};
}

}  // namespace

std::span<const ListedName> NamesView::spellings(std::string_view wanted, std::size_t* near) const {
    const std::uint64_t key = order_key(wanted);
    const auto before = [&](const ListedName& e) {
        return e.key != key ? e.key < key : icompare_same_key(name(e), wanted) < 0;
    };
    const std::size_t hint = near ? *near : entries_.size();
    const auto first = hint < entries_.size() && !before(entries_[hint]) && (hint == 0 || before(entries_[hint - 1]))
                           ? entries_.begin() + static_cast<std::ptrdiff_t>(hint)
                           : std::partition_point(entries_.begin(), entries_.end(), before);
    auto end = first;
    while (end != entries_.end() && end->key == key && icompare_same_key(name(*end), wanted) == 0) ++end;
    if (near) *near = static_cast<std::size_t>(end - entries_.begin());
    return {first, end};
}

bool NamesView::spelt_only_as(std::string_view wanted) const {
    for (const ListedName& e : spellings(wanted))
        if (name(e) != wanted) return false;
    return true;
}

const ListedName* NamesView::pick(std::span<const ListedName> spellings, std::string_view wanted,
                                  std::optional<EntryKind> kind) const {
    const ListedName* first = nullptr;
    for (const ListedName& e : spellings) {
        if (kind && e.kind != *kind) continue;
        if (name(e) == wanted) return &e;
        if (!first) first = &e;
    }
    return first;
}

std::optional<NamesView> SubfolderNames::find(const NamesView& listing, const ListedName& entry) const {
    // By the entry's place, not by a search; its name is compared so that the entry of a listing
    // read again is never taken for another folder.
    const auto place = static_cast<std::size_t>(&entry - listing.entries().data());
    if (place >= of_entry_.size() || of_entry_[place] == 0) return std::nullopt;
    const Folder& f = folders_[of_entry_[place] - 1];
    if (std::string_view(store_.data() + f.at, f.size) != listing.name(entry)) return std::nullopt;
    return NamesView(f.judgement, std::span<const ListedName>(entries_).subspan(f.first, f.count), store_);
}

FolderNames::FolderNames(const std::string& folder) : folder_(folder) {
    // "/." makes the folder itself the last step, so only the link the user named is followed.
    judgement_ = judge_folder(AT_FDCWD, folder + "/.", &fd_);
    read_entries(true);
    take_id();
}

FolderNames::FolderNames(int parent_fd, const std::string& name, std::string path, bool keep_open, bool list)
    : folder_(std::move(path)) {
    judgement_ = judge_folder(parent_fd, name, &fd_);
    if (list) read_entries(true);
    take_id();
    if (!keep_open) fd_.reset();
}

void FolderNames::reread() {
    entries_.clear();
    store_.clear();
    read_entries(false);
}

void FolderNames::take_id() {
    if (!fd_) return;
    const EntryState self = probe_entry_at(fd_.get(), ".");
    id_ = FolderId{self.device, self.inode};
}

FolderNames::FolderNames(const FolderNames& parent, const std::string& child) : folder_(parent.folder_ + "/" + child) {
    // Relative to the open parent and never through a link: one lookup, and no way out of it.
    if (parent.fd_)
        judgement_ = list_child(parent.fd_.get(), child, store_, entries_);
    else if (parent.judgement_.unknown())
        judgement_ = parent.judgement_;
}

std::optional<FolderId> FolderNames::id_of(const std::string& name) const {
    const ListedName* e = names().lookup(name);
    if (!e || names().name(*e) != name) return std::nullopt;
    return FolderId{id_.device, e->inode};
}

SubfolderNames FolderNames::read_subfolders() const {
    SubfolderNames out;
    std::vector<const ListedName*> subs;
    out.of_entry_.assign(entries_.size(), 0);
    for (const ListedName& e : entries_)
        if (e.kind == EntryKind::Folder && store_[e.at] != '.') {
            subs.push_back(&e);
            out.of_entry_[static_cast<std::size_t>(&e - entries_.data())] = static_cast<std::uint32_t>(subs.size());
        }
    out.folders_.resize(subs.size());
    const NamesView view = names();
    // Each sub-folder's listing onto the end of `store` and `entries`, its name first.
    auto list = [&](std::size_t i, std::string& store, std::vector<ListedName>& entries) {
        SubfolderNames::Folder& f = out.folders_[i];
        const std::string_view name = view.name(*subs[i]);
        f.at = static_cast<std::uint32_t>(store.size());
        f.size = subs[i]->size;
        store.append(name);
        f.first = static_cast<std::uint32_t>(entries.size());
        if (fd_)
            f.judgement = list_child(fd_.get(), std::string(name), store, entries);
        else if (judgement_.unknown())
            f.judgement = judgement_;
        f.count = static_cast<std::uint32_t>(entries.size() - f.first);
    };
    // Listing a folder on a network share is mostly waiting for the server, so there an archive's
    // report folders are listed side by side, each into a store of its own joined afterwards. On
    // a local file system the listing is the processor's work, and threads would only contend
    // for the process's table of descriptors.
    const std::size_t threads =
        platform::on_network_file_system(fd_.get()) ? std::min<std::size_t>(subs.size() / 64, 8) : 0;
    if (threads == 0) {
        out.store_.reserve(store_.size() * 3);
        out.entries_.reserve(subs.size() * 2);
        for (std::size_t i = 0; i < subs.size(); ++i) list(i, out.store_, out.entries_);
        return out;
    }
    struct Own {
        std::string store;
        std::vector<ListedName> entries;
    };
    std::vector<Own> own(subs.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next++) < subs.size();) list(i, own[i].store, own[i].entries);
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    for (std::size_t i = 0; i < subs.size(); ++i) {
        SubfolderNames::Folder& f = out.folders_[i];
        const auto store_at = static_cast<std::uint32_t>(out.store_.size());
        f.at += store_at;
        f.first = static_cast<std::uint32_t>(out.entries_.size());
        for (ListedName e : own[i].entries) {
            e.at += store_at;
            out.entries_.push_back(e);
        }
        out.store_ += own[i].store;
    }
    return out;
}

void FolderNames::read_entries(bool fresh) {
    if (!fd_) return;
    // Names go into one store, ordered by their keys without copies: a walk of a large group
    // lists every report folder, and a string for each name costs more than the listing.
    if (!list_into(fd_.get(), !fresh, store_, entries_)) {
        judgement_ = FolderJudgement{FolderAccess::Unreadable, errno};
        fd_.reset();
    }
}

std::optional<std::string> FolderNames::found(std::string_view name, std::optional<EntryKind> kind) const {
    const ListedName* e = names().lookup(name, kind);
    return e ? std::optional<std::string>(names().name(*e)) : std::nullopt;
}

std::optional<std::string> FolderNames::find(std::string_view name) const { return found(name, std::nullopt); }

std::optional<std::string> FolderNames::find_folder(std::string_view name) const {
    return found(name, EntryKind::Folder);
}

std::optional<std::string> FolderNames::find_link(std::string_view name) const { return found(name, EntryKind::Link); }

std::vector<std::string> FolderNames::names_of(EntryKind kind, bool hidden) const {
    std::vector<std::string> names;
    for (const ListedName& entry : entries_)
        if (entry.kind == kind && (store_[entry.at] == '.') == hidden) names.emplace_back(store_, entry.at, entry.size);
    return names;
}

std::vector<std::string> FolderNames::subfolders() const { return names_of(EntryKind::Folder, false); }

std::vector<std::string> FolderNames::links() const { return names_of(EntryKind::Link, false); }

std::vector<std::string> FolderNames::hidden_subfolders() const { return names_of(EntryKind::Folder, true); }

std::vector<std::string> FolderNames::files() const {
    std::vector<std::string> out;
    for (const ListedName& entry : entries_)
        if (entry.kind == EntryKind::Regular) out.emplace_back(store_, entry.at, entry.size);
    return out;
}

bool FolderNames::holds_only(bool (*allowed)(std::string_view name)) const {
    for (const ListedName& entry : entries_)
        if (entry.kind != EntryKind::Regular || !allowed(names().name(entry))) return false;
    return true;
}

bool is_index_file_name(std::string_view name) {
    for (const char* n : {kArchiveIndexName, "ARCHINFO.SAV", "ARCHINFO.1.SAV", "ARCHINFO.2.SAV", kIndexLockFileName})
        if (platform::iequals(name, n)) return true;
    const std::string temp_prefix = std::string(".") + kArchiveIndexName + ".tmp";
    return name.size() > temp_prefix.size() && platform::iequals(name.substr(0, temp_prefix.size()), temp_prefix);
}

std::int32_t folder_file_size(int folder_fd) {
    const auto entries = list_folder_at(folder_fd);
    std::uint64_t sum = 0;
    for (const FolderEntry& e : entries.value_or(std::vector<FolderEntry>{}))
        if (e.regular && (sum += e.size) >= INT32_MAX) return INT32_MAX;
    return static_cast<std::int32_t>(sum);
}

std::string date_text(std::time_t time) {
    std::tm tm{};
    if (!::localtime_r(&time, &tm)) tm = std::tm{};
    return format_string("%02d/%02d/%02d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100, tm.tm_hour,
                         tm.tm_min, tm.tm_sec);
}

std::string now_text() { return date_text(std::time(nullptr)); }

std::optional<std::string> modified_date_text(int folder_fd, const std::string& name) {
    const EntryState entry = probe_entry_at(folder_fd, name);
    if (!entry.present()) return std::nullopt;
    return date_text(static_cast<std::time_t>(entry.mtime_ns / 1000000000));
}

std::string without_control_characters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 1 || u > 31) out += c;
    }
    return out;
}

std::optional<IndexLines> read_index_lines(int folder_fd, const std::string& name) {
    const OutsideFile opened = open_member_at(folder_fd, name, UINT64_MAX);
    if (!opened) return std::nullopt;
    IndexLines out;
    std::string& text = out.text_;
    // Read whole, however its size changes meanwhile: one buffer for the lines of thousands of
    // records, split in place.
    text.resize(static_cast<std::size_t>(std::min<std::uint64_t>(opened.size, 1 << 26)) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == text.size()) text.resize(text.size() * 2);
        const ssize_t n = ::read(opened.fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    for (std::size_t at = 0; at < got;) {
        std::size_t end = text.find('\n', at);
        const std::size_t next = end == std::string::npos ? got : end + 1;
        if (end == std::string::npos) end = got;
        if (end > at && text[end - 1] == '\r') --end;
        if (end > at) {
            std::size_t size = end - at;
            while (size > 0 &&
                   (text[at + size - 1] == ' ' || text[at + size - 1] == '\t' || text[at + size - 1] == '\r'))
                --size;
            out.spans_.push_back({at, size});
        }
        at = next;
    }
    return out;
}

void report_replaced(Reporter& reporter, const std::string& path, bool link, const std::string& left) {
    reporter.event(archive_io::replaced_folder_text(path, link, left),
                   (link ? "REPLACEDBYLINK:" : "NOTCHECKED:") + path);
}

Deletion delete_judged_folder(const ArchiveIndexLock& lock, const std::string& name, const FolderId& judged,
                              const std::string& path, Reporter& reporter) {
    const int parent_fd = lock.folder_fd();
    auto left = [&](Deletion why) {
        report_replaced(reporter, path, why == Deletion::ReplacedByLink, "it is not deleted");
        return why;
    };
    // Held open from here on: what goes is the folder judged, whatever its name comes to hold.
    archive_io::MadeFolder held;
    archive_io::JudgedFolder state = archive_io::open_judged_folder_at(parent_fd, name, held);
    if (state == archive_io::JudgedFolder::Held && FolderId{held.device, held.inode} != judged)
        state = archive_io::JudgedFolder::Other;
    // Hidden first, under a record that names it, so that a kill on the way leaves what the next
    // holder of the lock finishes, never half a report or archive.
    ChangeRecord record;
    if (state == archive_io::JudgedFolder::Held) state = archive_io::hide_judged_folder_at(lock, held, record);
    switch (state) {
        case archive_io::JudgedFolder::Held: break;
        case archive_io::JudgedFolder::Link: return left(Deletion::ReplacedByLink);
        case archive_io::JudgedFolder::Failed:
            reporter.event("Unable to delete " + path + " - it cannot be renamed.", "CANTDELETE:" + path);
            return Deletion::Kept;
        default: return left(Deletion::NotJudged);
    }
    const std::string hidden_path = path.substr(0, path.size() - name.size()) + held.name;
    const bool gone = archive_io::delete_held_folder_at(parent_fd, held, [&](const std::string& below, bool folder) {
        const std::string child = hidden_path + "/" + below;
        if (folder)
            reporter.event("Unable to delete directory: " + child, "CANTDELDIR:" + child);
        else
            reporter.event("Unable to delete file: " + child, "CANTDELFILE:" + child);
    });
    if (!gone) {
        reporter.event("Unable to delete directory: " + hidden_path, "CANTDELDIR:" + hidden_path);
        return Deletion::Kept;
    }
    record.finish();
    return Deletion::Deleted;
}

}  // namespace tv::brackmor
