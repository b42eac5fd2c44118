// Opening a path below a folder in one call, for walks that read one file from each of many
// sub-folders: the kernel follows no link and never leaves the folder.
#pragma once
#include <string>

#include "platform/handles.h"

namespace tv::platform {

// Opens `path` (plain components joined by '/') below the folder open as `folder_fd` with
// `flags` (O_CLOEXEC added) in one call: never leaving that folder and never through a symbolic
// link at any step (openat2 with RESOLVE_BENEATH, RESOLVE_NO_SYMLINKS, RESOLVE_NO_MAGICLINKS).
// The kind of what it opens is not judged. Empty on failure: errno ENOSYS where the kernel has no
// such call or a sandbox forbids it (the caller then goes step by step), ELOOP for a link on the
// way, EXDEV for a path that would leave the folder, otherwise the open's own.
UniqueFd open_beneath(int folder_fd, const std::string& path, int flags);

}  // namespace tv::platform
