// SIGTERM, SIGINT and SIGHUP (a logout, a `timeout`, a closed terminal) end a windowed program in
// order whatever box or dialog is open. The handler only writes a byte to a pipe; the window thread
// reads it, leaves every event loop (the main one and each modal box's nested one) and from then on
// no box or dialog is shown: each gives its safe answer at once, so that the program reaches its
// normal end, writes what it writes there and ends with 128 plus the signal's number.
#pragma once
#include <memory>

#include "platform/handles.h"

class QSocketNotifier;

namespace tv::fw {

class StopSignals {
public:
    // After the QApplication is made; one at a time. A signal the process ignores stays ignored.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    platform::UniqueFd read_end_, write_end_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// The signal that asked the program to end, or 0.
int stop_signal();
// 128 plus stop_signal(), or `code` when no signal came.
int exit_code_after_stop(int code);

}  // namespace tv::fw
