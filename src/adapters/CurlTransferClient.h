#pragma once

#include <curl/curl.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <vector>

#include "ports/TransferClient.h"

namespace hx {

class CurlMultiDriver;
struct CurlTransferEnd;
class PageBodyText;

// Bounds of one page transfer. The defaults are what the program runs with;
// tests shorten the time-outs so that a stalled server costs them a second.
struct TransferLimits {
    int idleTimeoutMs = 60'000;        // no byte received for this long: failed
    int totalTimeoutMs = 5 * 60'000;   // the whole transfer took longer: failed
    qint64 maxBodyBytes = 64LL << 20;  // a body (after decompression) above this: failed
    // The most one read from a connection takes. While the socket has data
    // libcurl reads up to a hundred times in one call: on the window's thread
    // a small buffer keeps a fast server from holding it up for a frame or
    // more; on a thread of its own a large one spares most of the calls.
    long receiveBufferBytes = 4096;
};

// The page transfer component over libcurl, driven by the Qt event loop:
// one GET at a time over HTTP/1.1, http and https only, following at most 10
// redirects (never from https down to http), proxies taken from the
// environment, compressed responses accepted. What a response may send is
// bounded: its head, the bytes of its body that bring no text (chunk lines,
// trailers, a redirect's body), its decoded body and its time. A transfer
// that ends for any reason lets go of its connection at once. The body's
// bytes are kept as they arrive and decoded when read (see PageBodyText).
class CurlTransferClient final : public TransferClient {
    Q_OBJECT
  public:
    explicit CurlTransferClient(TransferLimits limits = {}, QObject* parent = nullptr);
    ~CurlTransferClient() override;

    bool StillExecuting() const override;
    void Cancel() override;
    void OpenURL(const QString& address) override;
    void StartRequest() override;
    QString GetChunk(int size) override;
    QString TakeRest() override;
    PageBodyRest TakeRestUndecoded() override;
    QString FailureReason() const override;
    void KeepValidators() override;
    void ForgetValidators() override;
    PageValidators TakeKeptValidators() override;
    void GiveValidators(PageValidators validators) override;
    // The body of the request that completed last, whole, as GetChunk would
    // have read it; the client keeps an empty one.
    std::unique_ptr<PageBodyText> TakeBody();

    // What the program sends as User-Agent: "hx_pagebot/<version>".
    static QByteArray UserAgent();

  private:
    // What the response being received has said so far; a redirect or an
    // interim (1xx) answer starts a new one.
    struct Response {
        int status = 0;
        bool headComplete = false;
        qint64 headBytes = 0;  // status line and headers, with those of 1xx answers
        QByteArray contentType;
        qint64 contentLength = -1;
        QByteArray location;
        QByteArray etag;
        QByteArray lastModified;
        qint64 connectionBytesAtBody = 0;  // read from the connection when the head ended
        qint64 deliveredBytes = 0;         // what the body gave after unchunking and decompression
        bool IsRedirect() const { return status >= 300 && status < 400 && !location.isEmpty(); }
        bool IsPage() const {
            return headComplete && status >= 200 && status < 400 && !IsRedirect();
        }
    };

    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static int OnSocketOpened(void* self, curl_socket_t socket, curlsocktype purpose);
    static int OnSocketClosing(void* self, curl_socket_t socket);
    // Each returns false when the transfer has to stop.
    bool TakeHeaderLine(QByteArrayView line);
    bool TakeEndOfHead();
    bool TakeBody(QByteArrayView bytes);
    // What the connection brought since the last look: keeps the idle time-out
    // away while bytes come, and ends a body that brings too little text.
    void CheckConnectionBytes();
    // Bytes read so far from the connections of the transfer.
    qint64 ConnectionBytes() const;

    CURL* NewEasyHandle();
    QUrl CurrentUrl() const;
    void OnDone(CURL* easy, CurlTransferEnd end);
    QString ReasonFor(CURLcode result) const;
    // Ends the transfer with `reason` from the event loop, soon: for use
    // inside libcurl's callbacks and inside StartRequest. The first reason
    // given holds.
    void Abort(const QString& reason);
    void Complete();
    void Fail(QString reason);
    void AddConditionalHeaders();
    // Lets go of the transfer (handle, connection, timers) without a word.
    void Release();

    TransferLimits limits_;
    std::unique_ptr<CurlMultiDriver> driver_;
    CURL* easy_ = nullptr;
    curl_slist* requestHeaders_ = nullptr;
    QTimer idleTimer_;
    QTimer totalTimer_;
    QUrl address_;
    bool executing_ = false;
    // Tells a queued failure apart from later requests.
    quint64 generation_ = 0;
    QString failureReason_;
    QString abortReason_;
    Response response_;
    std::vector<curl_socket_t> sockets_;  // open connections of the transfer
    qint64 connectionBytesSeen_ = 0;
    std::unique_ptr<PageBodyText> body_;
    // Conditional requests: the validators kept after a checked page, those
    // the running request sent, and those of the last completed response,
    // which are kept only when its page has been checked.
    PageValidators kept_;
    PageValidators sent_;
    PageValidators completed_;
};

}  // namespace hx
