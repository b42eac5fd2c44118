// Registered window messages, FindWindow and WM_COPYDATA between programs, over Unix-domain
// sockets under windows_socket_dir(): one socket per window class and title. A message is its
// registered name plus two numbers; a copy-data message carries a number and bytes. Every send
// is a request with a reply and a time limit. No Qt: a windowed program polls the window's fd
// from a QSocketNotifier (or a thread) and calls process().
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/handles.h"

namespace tv::platform {

// The account of the process at the other end of the connected Unix socket `fd`, as the system
// tells it (nobody can forge it); false when unknown.
bool peer_uid(int fd, std::uint32_t& uid);
// Whether the listener at the other end of the connected Unix socket `fd` may be believed: one
// of this account or root's, or any with `any_account`. False when its account is unknown.
bool trusted_peer(int fd, bool any_account);

// A stable message number in 0xC000..0xFFFF for a name (names compare case-insensitively, as
// RegisterWindowMessage does). 0 for an empty name.
unsigned register_window_message(const std::string& name);

// Where a window can be reached. Empty socket_path means "no window".
struct WindowAddress {
    std::string class_name, title, socket_path;
    // Whether a window of another account is taken there; otherwise only one that this account or
    // root listens on (the listener's own credentials, which nobody can forge, are asked at every
    // connection, so a socket swapped after the lookup is refused too).
    bool any_account = false;
    explicit operator bool() const { return !socket_path.empty(); }
};

// The socket path of a window: windows_socket_dir()/<hash(class)>-<hash(title)>.sock.
std::string window_socket_path(const std::string& class_name, const std::string& title);

// FindWindow: a live window of that class and title, of this account or root unless `any_account`.
// An empty class matches any class (an empty title is a title like any other). Stale sockets of
// ended programs do not count; a live window of another account is passed over, and its socket
// path goes to `passed_over` when given (empty when none was).
WindowAddress find_window(const std::string& class_name, const std::string& title, bool any_account = false,
                          std::string* passed_over = nullptr);

// What arrives at a window.
struct WindowMessage {
    enum class Kind : std::uint32_t { Registered = 0, CopyData = 1 };
    Kind kind = Kind::Registered;
    std::string name;           // registered message name (Registered)
    std::uint64_t wparam = 0;   // Registered
    std::uint64_t lparam = 0;   // Registered
    std::uint64_t dw_data = 0;  // CopyData
    std::string data;           // CopyData: the bytes, any length up to kMaxCopyData
    std::string sender_class;   // the sending window, as it names itself (its "wParam" window)
    std::string sender_title;
    std::uint32_t sender_uid = 0;  // the sending process's account, as the system tells it
};

inline constexpr std::size_t kMaxCopyData = 1u << 20;
inline constexpr std::size_t kMaxWindowName = 1024;

// The sending side names itself by class and title, so that the receiver can answer it.
struct SenderIdentity {
    std::string class_name, title;
};

// SendMessageTimeout with a registered message: the receiver's result, or nullopt when the
// window is missing, refused, or did not answer within timeout_ms.
std::optional<std::int64_t> send_window_message(const WindowAddress& to, const std::string& name, std::uint64_t wparam,
                                                std::uint64_t lparam, int timeout_ms, const SenderIdentity& from = {});
// WM_COPYDATA by SendMessageTimeout.
std::optional<std::int64_t> send_copy_data(const WindowAddress& to, std::uint64_t dw_data, const std::string& data,
                                           int timeout_ms, const SenderIdentity& from = {});

// The window end: owns the listening socket for one class and title while it lives.
class WindowEndpoint {
public:
    using Handler = std::function<std::int64_t(const WindowMessage&)>;

    // Creates the window. Fails (nullptr, *error set) when a live window of the same class and
    // title exists or the socket cannot be made; a stale socket of an ended program is replaced.
    static std::unique_ptr<WindowEndpoint> create(const std::string& class_name, const std::string& title,
                                                  std::string* error = nullptr);
    ~WindowEndpoint();
    WindowEndpoint(const WindowEndpoint&) = delete;
    WindowEndpoint& operator=(const WindowEndpoint&) = delete;

    // The listening fd (non-blocking, close-on-exec): readable when a sender waits.
    int fd() const { return fd_.get(); }
    WindowAddress address() const { return {class_name_, title_, path_}; }

    // Serves every sender that is waiting now, or waits up to wait_ms for the first one
    // (0 = do not wait, -1 = forever). Calls `handler` once per well-formed message and sends
    // its result back. Malformed or hostile requests are dropped. Returns the messages handled.
    int process(const Handler& handler, int wait_ms = 0);

private:
    WindowEndpoint(UniqueFd fd, std::string class_name, std::string title, std::string path);
    UniqueFd fd_;
    std::string class_name_, title_, path_;
};

}  // namespace tv::platform
