#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "adapters/CurlTransferClient.h"

namespace hx {

class PageBodyText;
class TransferThread;

// The curl page transfer run on the transfer thread, seen from the thread
// that owns this client as one that runs here: every call returns at once,
// the outcome comes through StateChanged from this thread's event loop, and
// a request cancelled or started anew reports nothing of the old one. The
// body and the validators of an ended request come over with its report.
class ThreadedTransferClient final : public TransferClient {
    Q_OBJECT
  public:
    // What a transfer may receive in one read there: large, as the window's
    // thread no longer waits for it.
    static constexpr long kReceiveBufferBytes = 256 * 1024;

    explicit ThreadedTransferClient(TransferThread& thread, TransferLimits limits = {},
                                    QObject* parent = nullptr);
    // Ends the transfer in progress, on its thread, before returning.
    ~ThreadedTransferClient() override;

    bool StillExecuting() const override { return executing_; }
    void Cancel() override;
    void OpenURL(const QString& address) override;
    void StartRequest() override;
    QString GetChunk(int size) override;
    QString TakeRest() override;
    PageBodyRest TakeRestUndecoded() override;
    QString FailureReason() const override { return failureReason_; }
    void KeepValidators() override;
    void ForgetValidators() override;
    PageValidators TakeKeptValidators() override;
    void GiveValidators(PageValidators validators) override;

  private:
    struct Ended;

    // Hands `call` to the transfer on its thread, after the calls before it.
    void Post(std::function<void(CurlTransferClient&)> call);
    // On the transfer thread: the request `request` ended with `state`.
    void Report(quint64 request, int state);
    void TakeReport(Ended& ended);
    void DropBody();

    TransferThread& thread_;
    CurlTransferClient* transfer_ = nullptr;  // lives on the transfer thread
    // The request the transfer runs: written and read on its thread only.
    quint64 runningRequest_ = 0;
    // The rest belongs to this client's own thread.
    quint64 request_ = 0;  // the latest request started or cancelled
    bool executing_ = false;
    QString failureReason_;
    std::unique_ptr<PageBodyText> body_;
    PageValidators kept_;
    PageValidators completed_;
};

}  // namespace hx
