#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "ports/TransferClient.h"

namespace hx::testing {

// A scripted transfer component for handler tests.
//   fake.chunks = {"<p>", "a;b"};        // the body, in pieces
//   StartFetch(ctx);                      // records OpenURL / StartRequest
//   fake.Finish();                        // raises StateChanged(12)
// GetChunk(size) hands out at most `size` characters of the next piece (never
// half a surrogate pair), so a reader sees the sizes the real component keeps
// to; a piece scripted empty comes out as one empty chunk, and after the last
// piece every GetChunk gives the empty text. Requests run until Finish / Fail
// / Cancel; `stillExecuting` can also be set directly.
//
// As the real component: a new request, a cancel, a failure and "not
// modified" drop the body not yet read, and a new request starts with an
// empty FailureReason. Validators are modelled too: after Finish (a page that
// names its version) or NotModified, KeepValidators makes the next request
// for the same address one that asks only for a change (AsksOnlyForAChange);
// NotModified to any other request fails, as the real component refuses a
// "not modified" it did not ask for. Kept validators taken out and given
// back serve the request for their address as if they had never left.
class FakeTransferClient : public TransferClient {
    Q_OBJECT
  public:
    bool StillExecuting() const override { return stillExecuting; }
    void Cancel() override;
    void OpenURL(const QString& address) override;
    void StartRequest() override;
    QString GetChunk(int size) override;
    QString FailureReason() const override { return failureReason; }
    void KeepValidators() override;
    void ForgetValidators() override;
    PageValidators TakeKeptValidators() override;
    void GiveValidators(PageValidators validators) override;

    // Ends the request: state 12 (the chunks can be read) ...
    void Finish();
    // ... or a failure with a reason, or "not modified".
    void Fail(const QString& reason);
    void NotModified();
    // Raises any state, as the component would.
    void Report(int state) { emit StateChanged(state); }

    // Whether the request started last asks the server only for a change.
    bool AsksOnlyForAChange() const { return asksOnlyForAChange_; }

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

  private:
    QString address_;
    QString requestAddress_;
    // The address whose last response named its version, until kept; and
    // the address whose version is kept for the next request.
    std::optional<QString> completedVersion_;
    std::optional<QString> keptVersion_;
    bool asksOnlyForAChange_ = false;
};

}  // namespace hx::testing
