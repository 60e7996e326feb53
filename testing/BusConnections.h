#pragma once

#include <QDBusConnection>
#include <QString>

#include "testing/PrivateSessionBus.h"

namespace hx::testing {

// Connections of a test's own to its private bus, each under a fresh name.
// CloseAll (from the test's cleanup) ends them, so that no test meets the
// names or services another one left.
class BusConnections {
  public:
    explicit BusConnections(const PrivateSessionBus& bus) : bus_(bus) {}

    QDBusConnection Open() {
        return QDBusConnection::connectToBus(QString::fromStdString(bus_.Address()),
                                             Name(++opened_));
    }
    void CloseAll() {
        for (int i = 1; i <= opened_; ++i) QDBusConnection::disconnectFromBus(Name(i));
    }

  private:
    static QString Name(int number) { return QStringLiteral("connection-%1").arg(number); }

    const PrivateSessionBus& bus_;
    int opened_ = 0;
};

}  // namespace hx::testing
