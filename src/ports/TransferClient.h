#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include "ports/PageBodyRest.h"

namespace hx {

// States reported through TransferClient::StateChanged.
enum TransferState : int {
    TransferResponseCompleted = 12,  // the body can be read with GetChunk
    TransferFailed = 11,             // see FailureReason()
    // Asked only for a change, the server says there is none: no body.
    TransferNotModified = 14,
};

// What a server said to tell one version of a page from another, and the
// address it was said for: all a request needs to ask only for a change.
struct PageValidators {
    QUrl address;
    QByteArray etag;
    QByteArray lastModified;
    bool IsEmpty() const { return etag.isEmpty() && lastModified.isEmpty(); }
};

// The page transfer component: one request at a time, reported asynchronously.
class TransferClient : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~TransferClient() override = default;

    // True while a request started earlier is still being carried out.
    virtual bool StillExecuting() const = 0;
    // Ends the request in progress; without one it does nothing.
    virtual void Cancel() = 0;
    // Remembers the address that the next StartRequest retrieves.
    virtual void OpenURL(const QString& address) = 0;
    // Starts retrieving the address last given to OpenURL and returns at
    // once; the outcome comes later through StateChanged, never from inside
    // this call.
    virtual void StartRequest() = 0;
    // The next piece of the decoded body, at most `size` characters, never
    // splitting a character; the empty text once the body is exhausted.
    virtual QString GetChunk(int size) = 0;
    // All that GetChunk would still hand out, at once; the empty text when
    // nothing is left. A client that holds the decoded body hands it over
    // without copying it, which matters for a page of megabytes.
    virtual QString TakeRest() {
        QString rest;
        for (QString chunk = GetChunk(kRestChunkSize); !chunk.isEmpty();
             chunk = GetChunk(kRestChunkSize))
            rest += chunk;
        return rest;
    }
    // The same rest, for a worker thread to decode: a client that keeps the
    // body's bytes hands them over undecoded, so that the window's thread
    // does not spend its time decoding megabytes.
    virtual PageBodyRest TakeRestUndecoded() { return PageBodyRest(TakeRest()); }
    // Why the last request failed, in words the user can be shown (Japanese);
    // empty unless the last state reported was TransferFailed.
    virtual QString FailureReason() const = 0;
    // The page of the last completed response has been checked and its text
    // stored: the next request for the same address may ask the server only
    // for a change (ETag, Last-Modified). Without this call the next request
    // asks for the whole page.
    virtual void KeepValidators() {}
    // The next request asks for the whole page, whatever was kept.
    virtual void ForgetValidators() {}
    // What KeepValidators kept, handed over: the client keeps none after.
    // Given back by GiveValidators before a later request for the same
    // address, they serve it as if the client had kept them all along, so
    // that one client can read many addresses in turn while each keeps its
    // own version.
    virtual PageValidators TakeKeptValidators() { return {}; }
    virtual void GiveValidators(PageValidators) {}

  signals:
    void StateChanged(int state);

  private:
    static constexpr int kRestChunkSize = 1024;
};

}  // namespace hx
