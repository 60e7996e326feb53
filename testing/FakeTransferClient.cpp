#include "testing/FakeTransferClient.h"

#include "state/TransferFailureTexts.h"

namespace hx::testing {

void FakeTransferClient::Cancel() {
    calls.append(QStringLiteral("Cancel"));
    stillExecuting = false;
    // As the real component: a cancelled request's body is gone, even one
    // that is still being read.
    chunks.clear();
    completedVersion_.reset();
}

void FakeTransferClient::OpenURL(const QString& address) {
    calls.append(QStringLiteral("OpenURL ") + address);
    address_ = address.trimmed();
}

void FakeTransferClient::StartRequest() {
    calls.append(QStringLiteral("StartRequest"));
    // The last response's unread body goes with it; handler tests script the
    // body of this request after this call, as the real body arrives later.
    chunks.clear();
    failureReason.clear();
    completedVersion_.reset();
    // Kept validators serve one request, for their own address.
    asksOnlyForAChange_ = keptVersion_ == address_;
    keptVersion_.reset();
    requestAddress_ = address_;
    stillExecuting = true;
}

QString FakeTransferClient::GetChunk(int size) {
    calls.append(QStringLiteral("GetChunk %1").arg(size));
    ++chunksRead;
    if (onGetChunk) onGetChunk();
    if (chunks.isEmpty() || size <= 0) return {};
    QString& piece = chunks.first();
    if (piece.size() <= size) return chunks.takeFirst();
    // Cut as the real component cuts: never between the halves of a pair.
    qsizetype count = size;
    if (piece.at(count - 1).isHighSurrogate()) count = count > 1 ? count - 1 : 2;
    QString chunk = piece.left(count);
    piece.remove(0, count);
    if (piece.isEmpty()) chunks.removeFirst();
    return chunk;
}

void FakeTransferClient::KeepValidators() {
    ++validatorsKept;
    keptVersion_ = completedVersion_;
    completedVersion_.reset();
}

void FakeTransferClient::ForgetValidators() {
    ++validatorsForgotten;
    keptVersion_.reset();
}

PageValidators FakeTransferClient::TakeKeptValidators() {
    if (!keptVersion_) return {};
    // An ETag that names the address, so a version given to another address
    // can never pass for that address's own.
    PageValidators taken{QUrl(*keptVersion_), "\"" + keptVersion_->toUtf8() + "\"", {}};
    keptVersion_.reset();
    return taken;
}

void FakeTransferClient::GiveValidators(PageValidators validators) {
    keptVersion_.reset();
    if (!validators.IsEmpty() &&
        validators.etag == "\"" + validators.address.toString().toUtf8() + "\"")
        keptVersion_ = validators.address.toString();
}

void FakeTransferClient::Finish() {
    stillExecuting = false;
    failureReason.clear();
    completedVersion_ = requestAddress_;
    emit StateChanged(TransferResponseCompleted);
}

void FakeTransferClient::Fail(const QString& reason) {
    stillExecuting = false;
    failureReason = reason;
    chunks.clear();
    completedVersion_.reset();
    emit StateChanged(TransferFailed);
}

void FakeTransferClient::NotModified() {
    if (!asksOnlyForAChange_) {
        Fail(TransferFailureTexts::UnaskedNotModified);
        return;
    }
    stillExecuting = false;
    failureReason.clear();
    chunks.clear();
    // The version asked about is still the page's.
    completedVersion_ = requestAddress_;
    emit StateChanged(TransferNotModified);
}

}  // namespace hx::testing
