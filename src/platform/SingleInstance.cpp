#include "platform/SingleInstance.h"

#include <QDir>
#include <QStandardPaths>

namespace hx {

QString SingleInstance::DefaultLockPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("hx_pagebot.lock"));
}

SingleInstance::SingleInstance(const QString& lockPath) : lock_(lockPath) {
    // The lock lives as long as the program, so its age says nothing: only a
    // holder that no longer runs makes it stale.
    lock_.setStaleLockTime(0);
}

bool SingleInstance::TryAcquire() {
    if (lock_.isLocked()) return true;
    return lock_.tryLock(0);
}

}  // namespace hx
