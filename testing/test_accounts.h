// Two system accounts in one group for the tests of what several operators share, made with
// groupadd/useradd (tests run as root) and removed again however the test ends.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/tape_mappings.h"
#include "platform/handles.h"
#include "platform/paths.h"

namespace tv::testing_root {

// Waits for a forked child: its exit code, or -signal when a signal ended it.
inline int wait_child(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1000;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// The start of /proc/<pid>/<file>, empty when it cannot be read (a process that ends meanwhile
// fails the read with ESRCH: never a throw).
inline std::string proc_text(pid_t pid, const char* file) {
    const std::string path = "/proc/" + std::to_string(pid) + "/" + file;
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(path.c_str(), "r"), &std::fclose);
    char buf[2048];
    const std::size_t got = in ? std::fread(buf, 1, sizeof buf, in.get()) : 0;
    return std::string(buf, got);
}

// A process's state letter (R, S, t, T ...), 0 when it cannot be read.
inline char process_state(pid_t pid) {
    const std::string stat = proc_text(pid, "stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

// The process running `program` in the folder `cwd` that a tracer holds stopped; 0 when there is
// none. Tests that stop a run under strace find it so, to act while it waits. A traced process
// also stops for a moment at every call the tracer looks at, and on a busy machine that moment
// can be long; it counts as stopped only while its tracer sleeps, that is, waits for nothing.
inline pid_t stopped_process(const std::filesystem::path& cwd, const std::filesystem::path& program) {
    namespace fs = std::filesystem;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), &::closedir);
    while (const dirent* e = proc ? ::readdir(proc.get()) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        const fs::path p = fs::path("/proc") / e->d_name;
        std::error_code ec;
        if (fs::read_symlink(p / "cwd", ec) != cwd || fs::read_symlink(p / "exe", ec) != program) continue;
        const char state = process_state(pid);
        if (state != 't' && state != 'T') continue;
        const std::string status = proc_text(pid, "status");
        const auto at = status.find("TracerPid:");
        const pid_t tracer = at == std::string::npos ? 0 : static_cast<pid_t>(std::atoi(status.c_str() + at + 10));
        if (tracer > 0 && process_state(tracer) != 'S') continue;
        return pid;
    }
    return 0;
}

class TwoAccounts {
public:
    TwoAccounts() {
        if (::geteuid() != 0) return;
        const std::string tag = "tva" + std::to_string(::getpid() % 100000);
        if (!run("groupadd " + tag)) return;
        group_ = tag;
        for (int i = 0; i < 2; ++i) {
            const std::string user = tag + char('a' + i);
            if (!run("useradd -M -N -g " + tag + " -s /usr/sbin/nologin " + user)) return;
            users_.push_back(user);
            if (const passwd* pw = ::getpwnam(user.c_str())) uids_.push_back(pw->pw_uid);
        }
        if (const group* g = ::getgrnam(tag.c_str())) gid_ = g->gr_gid;
        char counts[] = "/tmp/tv-counts-XXXXXX";
        if (gid_ != 0 && ::mkdtemp(counts) && share(counts)) counts_ = counts;
    }
    ~TwoAccounts() {
        if (!counts_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(counts_, ignored);
        }
        for (const auto& u : users_) run("userdel " + u);
        if (!group_.empty()) run("groupdel " + group_);
    }
    TwoAccounts(const TwoAccounts&) = delete;
    TwoAccounts& operator=(const TwoAccounts&) = delete;

    // False where the accounts could not be made (not root, no useradd): the test skips.
    bool ok() const { return uids_.size() == 2 && gid_ != 0; }
    gid_t gid() const { return gid_; }
    uid_t uid(int i) const { return uids_[static_cast<std::size_t>(i)]; }

    const std::string& name(int i) const { return users_[static_cast<std::size_t>(i)]; }
    // Gives account `i` a password the system's logon check takes (chpasswd); false when it cannot.
    bool set_password(int i, const std::string& password) const {
        return run("echo '" + name(i) + ":" + password + "' | chpasswd");
    }

    // Makes `folder` (created when missing) the group's, setgid and group-writable (02770).
    bool share(const std::string& folder) const {
        ::mkdir(folder.c_str(), 0700);
        return ::chown(folder.c_str(), 0, gid_) == 0 && ::chmod(folder.c_str(), 02770) == 0;
    }

    // Runs `work` in a forked child as account `i` with `mask` as its umask; the child's exit code.
    // A program it starts from a coverage build writes its counts into a folder of the accounts
    // (GCOV_PREFIX), removed with them: the build folder is not theirs to write, and gcc's runtime
    // would say so on the program's standard error, which the tests compare.
    int run_as(int i, const std::function<bool()>& work, mode_t mask = 002) const {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgroups(1, &gid_) != 0 || ::setgid(gid_) != 0 || ::setuid(uid(i)) != 0) ::_exit(2);
            ::umask(mask);
            if (!counts_.empty()) ::setenv("GCOV_PREFIX", counts_.c_str(), 1);
            ::_exit(work() ? 0 : 1);
        }
        return child < 0 ? -1000 : wait_child(child);
    }

private:
    static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

    std::string group_;
    std::vector<std::string> users_;
    std::vector<uid_t> uids_;
    gid_t gid_ = 0;
    std::string counts_;  // the accounts' folder for coverage counts
};

// Another member makes this account's tape mappings first (the first raw ECG and the control block,
// at their full sizes, open to all) as account 1 of `accounts`. Their shared-memory names, which the
// caller unlinks; empty when they could not be made.
inline std::vector<std::string> mappings_made_by_another(const TwoAccounts& accounts) {
    const std::vector<std::pair<std::string, off_t>> made = {{tv::platform::ipc_name(tv::kRawEcgNames[0]),
                                                              tv::kRawEcgBytes},
                                                             {tv::platform::ipc_name(tv::kEcgCtrlName),
                                                              tv::kEcgCtrlBytes}};
    const int code = accounts.run_as(
        1,
        [&] {
            for (const auto& [object, size] : made) {
                const tv::platform::UniqueFd fd(::shm_open(object.c_str(), O_RDWR | O_CREAT, 0666));
                if (!fd || ::ftruncate(fd.get(), size) != 0) return false;
            }
            return true;
        },
        0);
    std::vector<std::string> objects;
    for (const auto& m : made) objects.push_back(m.first);
    if (code != 0) {
        for (const std::string& object : objects) ::shm_unlink(object.c_str());
        objects.clear();
    }
    return objects;
}

}  // namespace tv::testing_root
