#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "platform/TransferClient.h"

namespace hx::testing {

// A scripted transfer component for handler tests.
//   fake.chunks = {"<p>", "a;b"};        // what GetChunk hands out, in order
//   StartFetch(ctx);                      // records OpenURL / StartRequest
//   fake.Finish();                        // raises StateChanged(12)
// After the scripted chunks every GetChunk gives the empty text. Requests
// run until Finish / Fail / Cancel; `stillExecuting` can also be set directly.
// Cancel throws away the chunks not yet read, as the real component drops
// the body it holds.
class FakeTransferClient : public TransferClient {
    Q_OBJECT
  public:
    bool StillExecuting() const override { return stillExecuting; }
    void Cancel() override;
    void OpenURL(const QString& address) override;
    void StartRequest() override;
    QString GetChunk(int size) override;
    QString FailureReason() const override { return failureReason; }
    void KeepValidators() override { ++validatorsKept; }
    void ForgetValidators() override { ++validatorsForgotten; }

    // Ends the request: state 12 (the chunks can be read) ...
    void Finish();
    // ... or a failure with a reason, or "not modified".
    void Fail(const QString& reason);
    void NotModified();
    // Raises any state, as the component would.
    void Report(int state) { emit StateChanged(state); }

    QStringList chunks;
    QString failureReason;
    bool stillExecuting = false;

    // What the handlers did, in order: "Cancel", "OpenURL <address>",
    // "StartRequest", "GetChunk <size>".
    QStringList calls;
    int chunksRead = 0;           // GetChunk calls so far
    int validatorsKept = 0;       // KeepValidators calls so far
    int validatorsForgotten = 0;  // ForgetValidators calls so far
    // Runs inside every GetChunk, before it answers.
    std::function<void()> onGetChunk;
};

}  // namespace hx::testing
