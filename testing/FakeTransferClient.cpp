#include "testing/FakeTransferClient.h"

namespace hx::testing {

void FakeTransferClient::Cancel() {
    calls.append(QStringLiteral("Cancel"));
    stillExecuting = false;
    // As the real component: a cancelled request's body is gone, even one
    // that is still being read.
    chunks.clear();
}

void FakeTransferClient::OpenURL(const QString& address) {
    calls.append(QStringLiteral("OpenURL ") + address);
}

void FakeTransferClient::StartRequest() {
    calls.append(QStringLiteral("StartRequest"));
    stillExecuting = true;
}

QString FakeTransferClient::GetChunk(int size) {
    calls.append(QStringLiteral("GetChunk %1").arg(size));
    ++chunksRead;
    if (onGetChunk) onGetChunk();
    if (chunks.isEmpty()) return {};
    return chunks.takeFirst();
}

void FakeTransferClient::Finish() {
    stillExecuting = false;
    failureReason.clear();
    emit StateChanged(TransferResponseCompleted);
}

void FakeTransferClient::Fail(const QString& reason) {
    stillExecuting = false;
    failureReason = reason;
    emit StateChanged(TransferFailed);
}

void FakeTransferClient::NotModified() {
    stillExecuting = false;
    failureReason.clear();
    emit StateChanged(TransferNotModified);
}

}  // namespace hx::testing
