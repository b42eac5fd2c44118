// The report file types tolbex registers, so that a received file opens with "/mail".
#pragma once

namespace tv {

inline constexpr const char* kTransferFileTypeId = "PobtanZip";
inline constexpr const char* kCefFileTypeId = "PobtanCEF";
inline constexpr const char* kMailSwitch = "/mail";

// The desktop's names for the two types and for the entry that opens them; the installed
// package (desktop/) names the same.
inline constexpr const char* kTransferMimeType = "application/x-torvane-transfer";
inline constexpr const char* kCefMimeType = "application/x-torvane-cef";
inline constexpr const char* kMailDesktopEntry = "torvane-tolbex-mail.desktop";

// Registers .TVZ and .CEF for this program ("/mail" and the file), in the registry and, when this
// is the installed program (or TV_REGISTER_FILE_TYPES=1), for this user's desktop session: the
// installation's own entry made the default where the desktop sees it, else an entry of the
// user's. True when both are in the registry.
bool register_report_file_types();

}  // namespace tv
