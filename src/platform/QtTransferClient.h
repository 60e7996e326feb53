#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "platform/TransferClient.h"

class QNetworkAccessManager;
class QNetworkReply;
class QStringDecoder;

namespace hx {

// Bounds of one page transfer. The defaults are what the program runs with;
// tests shorten the time-outs so that a stalled server costs them a second.
struct TransferLimits {
    int idleTimeoutMs = 60'000;        // no byte received for this long: failed
    int totalTimeoutMs = 5 * 60'000;   // the whole transfer took longer: failed
    qint64 maxBodyBytes = 64LL << 20;  // a body (after decompression) above this: failed
};

// The page transfer component over Qt Network: one GET at a time, following
// at most 10 redirects (http and https only, never from https down to http),
// proxies taken from the environment, compressed responses accepted. The body
// is decoded while it arrives, with the charset the page declares (header,
// byte-order mark, <meta> near the top), else as UTF-8.
class QtTransferClient final : public TransferClient {
    Q_OBJECT
public:
    explicit QtTransferClient(TransferLimits limits = {}, QObject* parent = nullptr);
    ~QtTransferClient() override;

    bool StillExecuting() const override;
    void Cancel() override;
    void OpenURL(const QString& address) override;
    void StartRequest() override;
    QString GetChunk(int size) override;
    QString FailureReason() const override;

    // What the program sends as User-Agent: "hx_pagebot/<version>".
    static QByteArray UserAgent();

private:
    void OnMetaDataChanged();
    void OnReadyRead();
    void OnRedirected(const QUrl& target);
    void OnFinished();
    // Ends the request in progress and reports it as failed, with `reason`.
    void Fail(const QString& reason);
    void FailTooLarge();
    // Drops the reply and the timers without reporting anything.
    void DropReply();
    // Takes more body bytes; false once the body is over the size limit.
    bool FeedBody(const QByteArray& bytes);
    // Picks the decoder once the charset can be told (or the body has ended)
    // and decodes what was held back for the choice.
    void ChooseDecoderIfReady(bool bodyEnded);
    void ResetBody();

    TransferLimits limits_;
    QNetworkAccessManager* network_ = nullptr;
    QNetworkReply* reply_ = nullptr;
    QTimer idleTimer_;
    QTimer totalTimer_;
    QUrl address_;
    QUrl currentUrl_;  // where the request is now, after redirects
    int redirects_ = 0;
    bool executing_ = false;
    // Tells a failure queued from StartRequest apart from later requests.
    quint64 generation_ = 0;
    QString failureReason_;

    QByteArray heldBack_;  // body bytes received before the charset was known
    std::unique_ptr<QStringDecoder> decoder_;
    qint64 bodyBytes_ = 0;
    QString body_;              // decoded body
    qsizetype readOffset_ = 0;  // how much of body_ GetChunk has handed out
};

}  // namespace hx
