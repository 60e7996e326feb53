#include "adapters/TransferThread.h"

#include <QMetaObject>

namespace hx {

TransferThread::TransferThread() : anchor_(new QObject) {
    thread_.setObjectName(QStringLiteral("hx_pagebot transfers"));
    anchor_->moveToThread(&thread_);
    thread_.start();
}

TransferThread::~TransferThread() {
    // The thread's end deletes it, after the work handed to it.
    anchor_->deleteLater();
    thread_.quit();
    thread_.wait();
}

void TransferThread::RunAndWait(const std::function<void()>& work) {
    QMetaObject::invokeMethod(anchor_, work, Qt::BlockingQueuedConnection);
}

}  // namespace hx
