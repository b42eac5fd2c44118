#include "platform/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tv::platform {

UniqueFd open_beneath(int folder_fd, const std::string& path, int flags) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
        const long fd = ::syscall(SYS_openat2, folder_fd, path.c_str(), &how, sizeof how);
        if (fd >= 0) return UniqueFd(static_cast<int>(fd));
        // EAGAIN: a rename raced the lookup.
        if ((errno == EINTR || errno == EAGAIN) && attempt < 8) continue;
        // A seccomp filter that does not know the call answers EPERM.
        if (errno == EPERM) errno = ENOSYS;
        return UniqueFd();
    }
}

}  // namespace tv::platform
