#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include "state/WatchState.h"

namespace hx::testing {

// Turns the event loop until the page check run in progress has ended: its
// work runs on a pool thread and its end comes back as an event. Returns at
// once when no run is in progress; false if the run has not ended within
// `timeoutMs`.
inline bool WaitForPageCheckEnd(const WatchState& state, int timeoutMs = 60000) {
    const QDeadlineTimer deadline(timeoutMs);
    QTimer wake;  // so that the deadline is noticed even when no event comes
    wake.start(100);
    while (state.PageCheckRunning() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return !state.PageCheckRunning();
}

}  // namespace hx::testing
