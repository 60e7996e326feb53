/*
 * Fetches one web page over http or https with Qt's network manager, under idle and total
 * timeouts, a body size limit and redirect rules, and hands its text out in pieces that never
 * split a surrogate pair. StartRequest builds the request and connects the reply's signals;
 * OnMetaDataChanged, OnReadyRead, OnRedirected and OnFinished restart the idle timer, feed bytes
 * through FeedBody and end with StateChanged, either completed or failed. The charset comes from
 * the Content-Type header, else a byte-order mark, else a <meta> in the first kSniffBytes, else
 * UTF-8; bytes are held back until that choice can be made. Every ending passes through DropReply,
 * which disconnects the reply so no later signal reaches this object. generation_ lets a deferred
 * failure tell whether its request is still the current one.
 */
#include "platform/QtTransferClient.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cstring>

#ifndef HX_VERSION
// Pasted next to a string literal in UserAgent, so it must itself be a string literal.
#define HX_VERSION "0"
#endif

namespace hx {

namespace {

// Given to Qt as its redirect limit and also used for the client's own count in OnRedirected and
// in the failure text.
constexpr int kMaxRedirects = 10;
// How far into the body a <meta> charset declaration is looked for.
constexpr qsizetype kSniffBytes = 4096;
// Qt keeps at most this much of the body unread; the rest waits in the socket.
constexpr qint64 kReadBufferBytes = 256 * 1024;

// Proxies come from the environment (http_proxy, https_proxy, no_proxy),
// except for the machine itself, which is never reached through a proxy.
class EnvironmentProxyFactory : public QNetworkProxyFactory {
  public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        const QString host = query.peerHostName();
        QHostAddress address;
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
            (address.setAddress(host) && address.isLoopback())) {
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        }
        return systemProxyForQuery(query);
    }
};

bool IsWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Whole minutes are used only from two minutes up: 120000 gives "2分", 90000 gives "90秒". Seconds
// round up with a floor of one, so 1500 gives "2秒" and 0 gives "1秒".
QString DurationText(int ms) {
    if (ms >= 120'000 && ms % 60'000 == 0) return QStringLiteral("%1分").arg(ms / 60'000);
    return QStringLiteral("%1秒").arg(std::max(1, (ms + 999) / 1000));
}

// Only exact multiples of 1 MiB are written in MiB: 10485760 gives "10 MiB", while 1500000 stays
// "1500000 バイト".
QString SizeText(qint64 bytes) {
    if (bytes >= (1 << 20) && bytes % (1 << 20) == 0)
        return QStringLiteral("%1 MiB").arg(bytes >> 20);
    return QStringLiteral("%1 バイト").arg(bytes);
}

// The phrase is read as Latin-1 and trimmed. 404 with "Not Found" gives "404 Not Found"; an empty
// phrase leaves only "404".
QString HttpStatusReason(int status, const QByteArray& phrase) {
    const QString trimmed = QString::fromLatin1(phrase).trimmed();
    const QString code = trimmed.isEmpty() ? QString::number(status)
                                           : QStringLiteral("%1 %2").arg(status).arg(trimmed);
    return QStringLiteral("サーバーがエラーを返しました（HTTP %1）").arg(code);
}

// Errors with no message of their own fall to the default branch, which shows Qt's detail text.
QString NetworkErrorReason(QNetworkReply::NetworkError error, const QString& detail) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("サーバーに接続を拒否されました");
        case QNetworkReply::RemoteHostClosedError:
            return QStringLiteral("サーバーが途中で接続を切りました");
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral("サーバーが見つかりません");
        case QNetworkReply::TimeoutError:
            return QStringLiteral("サーバーが応答しません");
        case QNetworkReply::SslHandshakeFailedError:
            return QStringLiteral("安全な接続（TLS）を確立できませんでした");
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
            return QStringLiteral("ネットワークに接続できません");
        case QNetworkReply::TooManyRedirectsError:
            return QStringLiteral("転送（リダイレクト）が%1回を超えました").arg(kMaxRedirects);
        case QNetworkReply::InsecureRedirectError:
            return QStringLiteral("安全でない転送先（リダイレクト）には従いません");
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
        case QNetworkReply::ProxyAuthenticationRequiredError:
        case QNetworkReply::UnknownProxyError:
            return QStringLiteral("プロキシサーバーを通して接続できませんでした");
        case QNetworkReply::ProtocolUnknownError:
            return QStringLiteral("http と https 以外のアドレスには対応していません");
        case QNetworkReply::ProtocolFailure:
            return QStringLiteral("サーバーの応答が正しくありません");
        default:
            return QStringLiteral("通信エラー（%1）").arg(detail);
    }
}

// The charset parameter of a Content-Type value, lower case, without quotes.
QByteArray CharsetParameter(const QByteArray& contentType) {
    // The first part is the media type and is skipped. For example, `text/html;
    // Charset="Shift_JIS"` gives "shift_jis". The quote check looks only at the first character
    // and then drops both the first and the last.
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        const qsizetype equals = part.indexOf('=');
        if (equals < 0 || part.left(equals).trimmed().toLower() != "charset") continue;
        QByteArray value = part.mid(equals + 1).trimmed();
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
            value = value.mid(1, value.size() - 2);
        return value.trimmed().toLower();
    }
    return {};
}

// Any other character ends a label, such as a quote, a space, ';', '/' or '>'.
bool IsLabelChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':';
}

// A charset declared in a <meta> tag near the top: <meta charset="x"> or
// <meta http-equiv="Content-Type" content="text/html; charset=x">.
QByteArray MetaCharset(QByteArrayView head) {
    // The whole head is lowered once, so tag and attribute names match in any case. Each "<meta"
    // is searched up to its '>', or to the end of the head when the tag is cut off. For example,
    // content="text/html; charset=euc-jp" gives "euc-jp", and a "charset" with no '=' after it
    // moves the search to the next occurrence. Setting `from` to the head's size makes the next
    // indexOf fail, which ends the loop.
    const QByteArray lower = head.toByteArray().toLower();
    qsizetype from = 0;
    while (true) {
        const qsizetype tag = lower.indexOf("<meta", from);
        if (tag < 0) return {};
        qsizetype end = lower.indexOf('>', tag);
        if (end < 0) end = lower.size();
        qsizetype at = lower.indexOf("charset", tag);
        while (at >= 0 && at < end) {
            qsizetype i = at + 7;
            while (i < end &&
                   (lower[i] == ' ' || lower[i] == '\t' || lower[i] == '\n' || lower[i] == '\r'))
                ++i;
            if (i < end && lower[i] == '=') {
                ++i;
                while (i < end && (lower[i] == ' ' || lower[i] == '"' || lower[i] == '\'')) ++i;
                const qsizetype start = i;
                while (i < end && IsLabelChar(lower[i])) ++i;
                if (i > start) return lower.mid(start, i - start);
            }
            at = lower.indexOf("charset", at + 7);
        }
        from = end;
    }
}

// A decoder for a charset label, or none for an unknown label. Labels are
// read the way browsers read them: Shift_JIS means Microsoft's superset,
// Latin-1 and ASCII mean Windows-1252.
std::unique_ptr<QStringDecoder> DecoderForLabel(QByteArray label, bool fromMeta) {
    // Trimmed and lowered here as well, so callers may pass a raw label.
    label = label.trimmed().toLower();
    if (label.isEmpty()) return nullptr;
    static const std::array<const char*, 4> kUtf8 = {"utf-8", "utf8", "unicode-1-1-utf-8",
                                                     "x-unicode20utf8"};
    static const std::array<const char*, 9> kShiftJis = {"shift_jis",   "shift-jis", "sjis",
                                                         "x-sjis",      "ms_kanji",  "csshiftjis",
                                                         "windows-31j", "cp932",     "ms932"};
    static const std::array<const char*, 10> kWindows1252 = {
        "iso-8859-1", "iso8859-1", "latin1",       "l1",       "us-ascii",
        "ascii",      "cp1252",    "windows-1252", "x-cp1252", "cp819"};
    auto in = [&label](const auto& names) {
        return std::any_of(names.begin(), names.end(),
                           [&label](const char* name) { return label == name; });
    };
    // A <meta> that could be read as ASCII cannot really mean UTF-16.
    if (in(kUtf8) || (fromMeta && label.startsWith("utf-16"))) {
        return std::make_unique<QStringDecoder>(QStringConverter::Utf8);
    }
    // Any label not in the lists is handed to QStringDecoder as given; `name` points into `label`,
    // which outlives every use of it.
    const char* name = label.constData();
    if (in(kShiftJis))
        name = "windows-31j";
    else if (in(kWindows1252))
        name = "windows-1252";
    else if (label == "x-euc-jp")
        name = "euc-jp";
    auto decoder = std::make_unique<QStringDecoder>(name);
    // windows-31j may be unknown to the Qt build, so plain Shift_JIS is tried before giving up.
    if (!decoder->isValid() && std::strcmp(name, "windows-31j") == 0)
        decoder = std::make_unique<QStringDecoder>("Shift_JIS");
    // nullptr lets ChooseDecoderIfReady move on to the next source of the charset.
    if (!decoder->isValid()) return nullptr;
    return decoder;
}

// Only called when the header names no usable charset, so a header charset wins over a byte-order
// mark. FF FE means UTF-16LE and FE FF means UTF-16BE.
std::unique_ptr<QStringDecoder> DecoderForBom(QByteArrayView head) {
    if (head.startsWith("\xEF\xBB\xBF"))
        return std::make_unique<QStringDecoder>(QStringConverter::Utf8);
    if (head.startsWith("\xFF\xFE"))
        return std::make_unique<QStringDecoder>(QStringConverter::Utf16LE);
    if (head.startsWith("\xFE\xFF"))
        return std::make_unique<QStringDecoder>(QStringConverter::Utf16BE);
    return nullptr;
}

}  // namespace

// The manager owns the proxy factory. Both timers are single-shot; the idle timer is restarted by
// each metadata, data and redirect signal.
QtTransferClient::QtTransferClient(TransferLimits limits, QObject* parent)
    : TransferClient(parent), limits_(limits), network_(new QNetworkAccessManager(this)) {
    network_->setProxyFactory(new EnvironmentProxyFactory);
    idleTimer_.setSingleShot(true);
    totalTimer_.setSingleShot(true);
    connect(&idleTimer_, &QTimer::timeout, this, [this] {
        Fail(QStringLiteral("%1間データが届かなかったため打ち切りました")
                 .arg(DurationText(limits_.idleTimeoutMs)));
    });
    connect(&totalTimer_, &QTimer::timeout, this, [this] {
        Fail(QStringLiteral("転送が%1を超えたため打ち切りました")
                 .arg(DurationText(limits_.totalTimeoutMs)));
    });
}

// Disconnects and aborts any live reply so none of its signals can reach a destroyed client.
QtTransferClient::~QtTransferClient() { DropReply(); }

QByteArray QtTransferClient::UserAgent() { return QByteArrayLiteral("hx_pagebot/" HX_VERSION); }

bool QtTransferClient::StillExecuting() const { return executing_; }

QString QtTransferClient::FailureReason() const { return failureReason_; }

// Only stores the address; fromUserInput turns a bare "example.com" into an http URL. Validation
// waits for StartRequest.
void QtTransferClient::OpenURL(const QString& address) {
    address_ = QUrl::fromUserInput(address.trimmed());
}

void QtTransferClient::Cancel() {
    // A cancelled request reports nothing: the caller already knows.
    DropReply();
    ResetBody();
    // Bumping the generation makes a refusal queued by an earlier StartRequest do nothing.
    ++generation_;
    executing_ = false;
}

void QtTransferClient::StartRequest() {
    // Drops any earlier reply and body, so a restart never mixes two responses.
    Cancel();
    failureReason_.clear();
    executing_ = true;
    redirects_ = 0;
    currentUrl_ = address_;

    QString refused;
    if (!address_.isValid() || address_.host().isEmpty())
        refused = QStringLiteral("アドレスの形式が正しくありません");
    else if (!IsWebScheme(address_))
        refused = NetworkErrorReason(QNetworkReply::ProtocolUnknownError, {});
    // Reported from the event loop so callers see StateChanged only after StartRequest returns;
    // the check ignores it if a Cancel or a newer request came in between.
    if (!refused.isEmpty()) {
        // The outcome is never reported from inside this call.
        const quint64 generation = generation_;
        QTimer::singleShot(0, this, [this, generation, refused] {
            if (generation == generation_ && executing_) Fail(refused);
        });
        return;
    }

    QNetworkRequest request(address_);
    // Follows http and https hops only, never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setRawHeader("User-Agent", UserAgent());
    request.setRawHeader("Accept", "text/html,application/xhtml+xml,*/*;q=0.8");
    // Our own size limit guards against compression bombs; Qt's ratio check
    // would only get in the way below it.
    request.setDecompressedSafetyCheckThreshold(limits_.maxBodyBytes);

    reply_ = network_->get(request);
    // Once this buffer is full Qt stops reading the socket, so memory stays bounded while the
    // client has not read.
    reply_->setReadBufferSize(kReadBufferBytes);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &QtTransferClient::OnMetaDataChanged);
    connect(reply_, &QNetworkReply::readyRead, this, &QtTransferClient::OnReadyRead);
    connect(reply_, &QNetworkReply::redirected, this, &QtTransferClient::OnRedirected);
    connect(reply_, &QNetworkReply::finished, this, &QtTransferClient::OnFinished);
    idleTimer_.start(limits_.idleTimeoutMs);
    totalTimer_.start(limits_.totalTimeoutMs);
}

// An exhausted body is released and the empty text returned; a size of zero or less returns empty
// text without releasing. When the piece would end on a high surrogate with more text left, it is
// shortened by one, or widened to two when it is only one long: with size 3 and text "ab" plus a
// pair, count becomes 2.
QString QtTransferClient::GetChunk(int size) {
    const qsizetype left = body_.size() - readOffset_;
    if (left <= 0) {
        ResetBody();
        return {};
    }
    if (size <= 0) return {};
    qsizetype count = std::min<qsizetype>(size, left);
    // Never end a piece between the two halves of a surrogate pair.
    if (count < left && body_.at(readOffset_ + count - 1).isHighSurrogate())
        count = count > 1 ? count - 1 : 2;
    QString chunk = body_.mid(readOffset_, count);
    readOffset_ += count;
    return chunk;
}

void QtTransferClient::FailTooLarge() {
    Fail(QStringLiteral("ページが大きすぎます（%1 を超えています）")
             .arg(SizeText(limits_.maxBodyBytes)));
}

// A declared Content-Length over the limit fails before any body arrives; without the header,
// FeedBody's running count catches it.
void QtTransferClient::OnMetaDataChanged() {
    idleTimer_.start(limits_.idleTimeoutMs);
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > limits_.maxBodyBytes) {
        FailTooLarge();
    }
}

// The error body is still read so the capped read buffer never stalls the reply before finished
// arrives.
void QtTransferClient::OnReadyRead() {
    idleTimer_.start(limits_.idleTimeoutMs);
    // An error page is not the page: it is read away and dropped, and the
    // failure is reported when the response ends.
    if (reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400) {
        reply_->readAll();
        return;
    }
    FeedBody(reply_->readAll());
}

void QtTransferClient::OnRedirected(const QUrl& target) {
    // Qt has already checked the hop (scheme, https to http, count); this
    // double-checks, so that a change of Qt's rules cannot widen ours.
    idleTimer_.start(limits_.idleTimeoutMs);
    // The target may be relative, so it is resolved against the last accepted URL before checking.
    const QUrl next = currentUrl_.resolved(target);
    if (!IsWebScheme(next)) {
        Fail(NetworkErrorReason(QNetworkReply::ProtocolUnknownError, {}));
    } else if (currentUrl_.scheme().toLower() == QLatin1String("https") &&
               next.scheme().toLower() == QLatin1String("http")) {
        Fail(NetworkErrorReason(QNetworkReply::InsecureRedirectError, {}));
    } else if (++redirects_ > kMaxRedirects) {
        Fail(NetworkErrorReason(QNetworkReply::TooManyRedirectsError, {}));
    } else {
        currentUrl_ = next;
    }
}

// The HTTP status is checked before Qt's error, so a 404 reports the server's own code and phrase.
void QtTransferClient::OnFinished() {
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400) {
        Fail(HttpStatusReason(
            status, reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray()));
        return;
    }
    if (reply_->error() != QNetworkReply::NoError) {
        Fail(NetworkErrorReason(reply_->error(), reply_->errorString()));
        return;
    }
    // FeedBody returns false only after it has already failed, so there is nothing left to do.
    if (reply_->bytesAvailable() > 0 && !FeedBody(reply_->readAll())) return;
    // Forces the charset choice for bodies shorter than kSniffBytes. This reads the reply's
    // header, so it must run before DropReply.
    ChooseDecoderIfReady(true);
    DropReply();
    decoder_.reset();
    executing_ = false;
    emit StateChanged(TransferResponseCompleted);
}

void QtTransferClient::Fail(const QString& reason) {
    DropReply();
    ResetBody();
    failureReason_ = reason;
    executing_ = false;
    emit StateChanged(TransferFailed);
}

// reply_ is cleared and the reply disconnected before abort, because abort emits finished, which
// would otherwise re-enter OnFinished. deleteLater is used because this can run inside the reply's
// own signal.
void QtTransferClient::DropReply() {
    idleTimer_.stop();
    totalTimer_.stop();
    if (!reply_) return;
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

// Counts bytes as Qt delivers them, after decompression, so the limit applies to the decoded page
// size. Returns false when the limit ended the transfer.
bool QtTransferClient::FeedBody(const QByteArray& bytes) {
    bodyBytes_ += bytes.size();
    if (bodyBytes_ > limits_.maxBodyBytes) {
        FailTooLarge();
        return false;
    }
    if (decoder_) {
        body_ += decoder_->decode(bytes);
    } else {
        heldBack_ += bytes;
        ChooseDecoderIfReady(false);
    }
    return true;
}

// The header charset is used at once. Otherwise bytes wait until kSniffBytes have arrived or the
// body ends; for example, 1000-byte reads decode nothing until the fifth brings 5000 bytes. Then
// the byte-order mark is tried, then a <meta> in the first 4096 bytes, then UTF-8.
void QtTransferClient::ChooseDecoderIfReady(bool bodyEnded) {
    if (decoder_) return;
    decoder_ = DecoderForLabel(CharsetParameter(reply_->rawHeader("Content-Type")), false);
    if (!decoder_) {
        if (!bodyEnded && heldBack_.size() < kSniffBytes) return;
        decoder_ = DecoderForBom(heldBack_);
        if (!decoder_)
            decoder_ = DecoderForLabel(MetaCharset(QByteArrayView(heldBack_).first(
                                           std::min(heldBack_.size(), kSniffBytes))),
                                       true);
        if (!decoder_) decoder_ = std::make_unique<QStringDecoder>(QStringConverter::Utf8);
    }
    body_ += decoder_->decode(heldBack_);
    heldBack_.clear();
}

// Resets the decoder with the body so the next response starts with a fresh charset choice.
void QtTransferClient::ResetBody() {
    decoder_.reset();
    heldBack_.clear();
    bodyBytes_ = 0;
    body_.clear();
    readOffset_ = 0;
}

}  // namespace hx
