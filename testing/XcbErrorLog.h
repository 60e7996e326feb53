#pragma once

#include <QStringList>

namespace hx::testing {

// Watches for X errors on Qt's own connection. Qt reports them in the
// qt.qpa.xcb logging category; while a log exists that category is switched
// on and recorded (and kept out of the test output). One log at a time.
class XcbErrorLog {
  public:
    XcbErrorLog();
    ~XcbErrorLog();
    XcbErrorLog(const XcbErrorLog&) = delete;
    XcbErrorLog& operator=(const XcbErrorLog&) = delete;

    // How many X errors Qt has reported since the log began (or was cleared).
    int Count() const;

    // True when nothing done before caused an X error: sends one request
    // that must fail, waits until Qt reports it, and checks that it is the
    // only report. Starts the log afresh.
    bool NoErrorsSoFar();

    // Everything Qt logged, for a failure message.
    QStringList Messages() const;
};

}  // namespace hx::testing
