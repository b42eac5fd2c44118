#include "framework/qt/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace tv::fw {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_write_fd = -1;
int g_signal = 0;  // the window thread's record; the handler only writes to the pipe
struct sigaction g_before[3];

void on_stop_signal(int sig) {
    const int saved = errno;
    const unsigned char c = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_write_fd, &c, 1);
    errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read_end_.reset(fds[0]);
    write_end_.reset(fds[1]);
    g_write_fd = write_end_.get();
    notifier_ = std::make_unique<QSocketNotifier>(read_end_.get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [fd = read_end_.get()] {
        unsigned char drain[16];
        ssize_t n;
        while ((n = ::read(fd, drain, sizeof drain)) > 0)
            if (g_signal == 0) g_signal = drain[0];
        // Leaves every running event loop, nested ones included; a loop started later while the
        // stop stands returns at once, and the boxes and dialogs of our own refuse to show.
        QCoreApplication::exit(exit_code_after_stop(0));
    });
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        ::sigaction(kStopSignals[i], &action, &g_before[i]);
        if (g_before[i].sa_handler == SIG_IGN) ::sigaction(kStopSignals[i], &g_before[i], nullptr);
    }
}

StopSignals::~StopSignals() {
    if (!notifier_) return;
    for (int i = 0; i < 3; ++i) ::sigaction(kStopSignals[i], &g_before[i], nullptr);
    notifier_.reset();
    g_write_fd = -1;
}

int stop_signal() { return g_signal; }

int exit_code_after_stop(int code) { return g_signal ? 128 + g_signal : code; }

}  // namespace tv::fw
