#include "adapters/CurlTransferClient.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <utility>

#include "adapters/CurlMultiDriver.h"
#include "adapters/PageBodyText.h"
#include "state/TransferFailureTexts.h"

#ifndef HX_VERSION
#define HX_VERSION "0"
#endif

namespace hx {

namespace Reasons = TransferFailureTexts;

namespace {

constexpr long kMaxRedirects = 10;
// A status line and headers longer than this are not a web page's. (libcurl
// itself stops a single line at 100 KiB.)
constexpr qint64 kMaxHeadBytes = 64 * 1024;
// Chunk lines, chunk extensions, trailers and the bodies of redirects bring
// no page text; past this allowance (and a generous share of the text that
// did come) the response is taken for broken. libcurl bounds the head's
// lines and the trailers, but reads a chunk extension or a redirect's body
// without end, so the bytes are counted where they come in: at the
// connection.
constexpr qint64 kMaxFramingBytes = 64 * 1024;
constexpr qint64 kFramingPerTextByte = 16;

// A validator goes back to the server in a header of its own: only printable
// ASCII may, so a CR or another control character can never start a header
// of the server's choosing.
QByteArray VisibleValidator(const QByteArray& value) {
    for (const char c : value) {
        if (c < 0x20 || c > 0x7E) return {};
    }
    return value;
}

bool IsWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

int StatusOf(QByteArrayView statusLine) {
    const QList<QByteArray> words = statusLine.toByteArray().simplified().split(' ');
    return words.value(1).toInt();
}

// Hosts that are never reached through a proxy: those in no_proxy, and the
// machine itself.
QByteArray NoProxyList() {
    QByteArray list = qgetenv("no_proxy");
    if (list.isEmpty()) list = qgetenv("NO_PROXY");
    if (list.trimmed() == "*") return "*";
    if (!list.isEmpty()) list += ',';
    return list + "localhost,127.0.0.0/8,::1";
}

// Bytes the program has read from a TCP connection: what arrived, less what
// still waits to be read. Zero when the system does not tell.
qint64 BytesReadFrom(curl_socket_t socket) {
    tcp_info info{};
    socklen_t size = sizeof info;
    constexpr socklen_t kNeeded =
        offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received;
    if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || size < kNeeded) return 0;
    int unread = 0;
    if (ioctl(socket, FIONREAD, &unread) != 0) unread = 0;
    return std::max<qint64>(0, static_cast<qint64>(info.tcpi_bytes_received) - unread);
}

QString ConnectFailure(long systemError) {
    switch (systemError) {
        case ECONNREFUSED:
            return Reasons::ConnectionRefused;
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
            return Reasons::NetworkUnreachable;
        default:
            return Reasons::ConnectFailed(static_cast<int>(systemError));
    }
}

}  // namespace

CurlTransferClient::CurlTransferClient(TransferLimits limits, QObject* parent)
    : TransferClient(parent),
      limits_(limits),
      driver_(std::make_unique<CurlMultiDriver>(
          [this](CURL* easy, CurlTransferEnd end) { OnDone(easy, end); })),
      body_(std::make_unique<PageBodyText>()) {
    idleTimer_.setSingleShot(true);
    totalTimer_.setSingleShot(true);
    connect(&idleTimer_, &QTimer::timeout, this,
            [this] { Fail(Reasons::IdleTimeout(limits_.idleTimeoutMs)); });
    connect(&totalTimer_, &QTimer::timeout, this,
            [this] { Fail(Reasons::TotalTimeout(limits_.totalTimeoutMs)); });
}

CurlTransferClient::~CurlTransferClient() { Release(); }

QByteArray CurlTransferClient::UserAgent() { return QByteArrayLiteral("hx_pagebot/" HX_VERSION); }

bool CurlTransferClient::StillExecuting() const { return executing_; }

QString CurlTransferClient::FailureReason() const { return failureReason_; }

void CurlTransferClient::OpenURL(const QString& address) {
    address_ = QUrl::fromUserInput(address.trimmed());
}

void CurlTransferClient::Cancel() {
    // A cancelled request reports nothing: the caller already knows.
    Release();
    body_->Clear();
    sent_ = {};
    completed_ = {};
    ++generation_;
    executing_ = false;
}

void CurlTransferClient::StartRequest() {
    Cancel();
    failureReason_.clear();
    executing_ = true;
    // Kept validators serve one request, for their own address.
    if (kept_.address == address_) sent_ = kept_;
    kept_ = {};
    if (!IsWebScheme(address_)) {
        Abort(Reasons::NotWebAddress);
        return;
    }
    if (!address_.isValid() || address_.host().isEmpty()) {
        Abort(Reasons::BadAddress);
        return;
    }
    easy_ = NewEasyHandle();
    if (!easy_ || !driver_->Add(easy_)) {
        Abort(Reasons::Other(CURLE_FAILED_INIT));
        return;
    }
    idleTimer_.start(limits_.idleTimeoutMs);
    totalTimer_.start(limits_.totalTimeoutMs);
}

QString CurlTransferClient::GetChunk(int size) { return body_->TakeChunk(size); }

QString CurlTransferClient::TakeRest() { return body_->TakeRest(); }

PageBodyRest CurlTransferClient::TakeRestUndecoded() { return body_->TakeRestUndecoded(); }

std::unique_ptr<PageBodyText> CurlTransferClient::TakeBody() {
    return std::exchange(body_, std::make_unique<PageBodyText>());
}

void CurlTransferClient::KeepValidators() {
    kept_ = completed_;
    completed_ = {};
}

void CurlTransferClient::ForgetValidators() { kept_ = {}; }

PageValidators CurlTransferClient::TakeKeptValidators() { return std::exchange(kept_, {}); }

void CurlTransferClient::GiveValidators(PageValidators validators) {
    kept_ = std::move(validators);
}

CURL* CurlTransferClient::NewEasyHandle() {
    CURL* easy = curl_easy_init();
    if (!easy) return nullptr;
    curl_easy_setopt(easy, CURLOPT_URL, address_.toEncoded().constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    // One well-understood framing, whose every limit is ours to set.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, UserAgent().constData());
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // every coding libcurl can undo
    requestHeaders_ =
        curl_slist_append(nullptr, "Accept: text/html,application/xhtml+xml,*/*;q=0.8");
    AddConditionalHeaders();
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, requestHeaders_);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, NoProxyList().constData());
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Polls are minutes apart: nothing is kept open between them.
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, limits_.receiveBufferBytes);
    // A transfer given up while its name lookup still runs (a cancel, a
    // time-out, the program closing) leaves libcurl's resolver thread to end
    // on its own rather than waiting for it: the window's thread would
    // otherwise hang for as long as the system's lookup takes (tens of
    // seconds when no name server answers). What it costs is that thread,
    // until the lookup returns.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransferClient::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransferClient::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // Every connection is closed when its transfer ends (FORBID_REUSE), so
    // the close callback never outlives the client.
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &CurlTransferClient::OnSocketOpened);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlTransferClient::OnSocketClosing);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    // Called often while the transfer runs, at least about once a second.
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlTransferClient::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    return easy;
}

void CurlTransferClient::AddConditionalHeaders() {
    const auto add = [this](const char* name, const QByteArray& value) {
        if (!value.isEmpty())
            requestHeaders_ = curl_slist_append(requestHeaders_, (name + value).constData());
    };
    add("If-None-Match: ", sent_.etag);
    add("If-Modified-Since: ", sent_.lastModified);
}

QUrl CurlTransferClient::CurrentUrl() const {
    char* url = nullptr;
    if (!easy_ || curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url)
        return address_;
    return QUrl::fromEncoded(QByteArray(url));
}

size_t CurlTransferClient::OnHeader(char* data, size_t size, size_t count, void* self) {
    const size_t bytes = size * count;
    const bool go = static_cast<CurlTransferClient*>(self)->TakeHeaderLine(
        QByteArrayView(data, static_cast<qsizetype>(bytes)));
    return go ? bytes : 0;
}

size_t CurlTransferClient::OnBody(char* data, size_t size, size_t count, void* self) {
    const size_t bytes = size * count;
    const bool go = static_cast<CurlTransferClient*>(self)->TakeBody(
        QByteArrayView(data, static_cast<qsizetype>(bytes)));
    return go ? bytes : 0;
}

int CurlTransferClient::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* client = static_cast<CurlTransferClient*>(self);
    if (client->abortReason_.isEmpty()) client->CheckConnectionBytes();
    return client->abortReason_.isEmpty() ? 0 : 1;
}

int CurlTransferClient::OnSocketOpened(void* self, curl_socket_t socket, curlsocktype) {
    static_cast<CurlTransferClient*>(self)->sockets_.push_back(socket);
    return CURL_SOCKOPT_OK;
}

int CurlTransferClient::OnSocketClosing(void* self, curl_socket_t socket) {
    std::erase(static_cast<CurlTransferClient*>(self)->sockets_, socket);
    return ::close(socket);
}

qint64 CurlTransferClient::ConnectionBytes() const {
    qint64 bytes = 0;
    for (const curl_socket_t socket : sockets_) bytes += BytesReadFrom(socket);
    return bytes;
}

bool CurlTransferClient::TakeHeaderLine(QByteArrayView line) {
    if (!abortReason_.isEmpty()) return false;
    idleTimer_.start(limits_.idleTimeoutMs);
    Response& response = response_;
    if (line.startsWith("HTTP/")) {
        // Interim answers count towards the head of the answer they precede.
        const bool interim = response.status >= 100 && response.status < 200;
        const qint64 carried = interim ? response.headBytes : 0;
        response = Response{};
        response.headBytes = carried;
        response.status = StatusOf(line);
    }
    response.headBytes += line.size();
    if (response.headBytes > kMaxHeadBytes) {
        Abort(Reasons::HeadTooLarge);
        return false;
    }
    if (response.headComplete) return true;  // trailers
    const QByteArray text = line.toByteArray().trimmed();
    if (text.isEmpty()) return TakeEndOfHead();
    const qsizetype colon = text.indexOf(':');
    if (colon <= 0) return true;
    const QByteArray name = text.left(colon).trimmed().toLower();
    const QByteArray value = text.mid(colon + 1).trimmed();
    if (name == "content-type")
        response.contentType = value;
    else if (name == "content-length")
        response.contentLength = value.toLongLong();
    else if (name == "location")
        response.location = value;
    else if (name == "etag")
        response.etag = VisibleValidator(value);
    else if (name == "last-modified")
        response.lastModified = VisibleValidator(value);
    return true;
}

bool CurlTransferClient::TakeEndOfHead() {
    Response& response = response_;
    if (response.status >= 100 && response.status < 200) return true;
    response.headComplete = true;
    response.connectionBytesAtBody = ConnectionBytes();
    // An error page is not the page: the transfer ends here, unread.
    if (response.status >= 400) {
        Abort(Reasons::HttpStatus(response.status));
        return false;
    }
    // "Not modified" answers only a question that was asked: without one it
    // has no page to stand for.
    if (response.status == 304 && sent_.IsEmpty()) {
        Abort(Reasons::UnaskedNotModified);
        return false;
    }
    if (response.IsRedirect()) {
        // libcurl keeps to http and https as well; this also refuses the
        // step down from https, which it would take.
        const QUrl current = CurrentUrl();
        const QUrl next = current.resolved(QUrl(QString::fromUtf8(response.location)));
        if (!IsWebScheme(next)) {
            Abort(Reasons::NotWebAddress);
            return false;
        }
        if (current.scheme().toLower() == QLatin1String("https") &&
            next.scheme().toLower() == QLatin1String("http")) {
            Abort(Reasons::InsecureRedirect);
            return false;
        }
        return true;
    }
    if (response.contentLength > limits_.maxBodyBytes) {
        Abort(Reasons::TooLarge(limits_.maxBodyBytes));
        return false;
    }
    body_->Begin(response.contentType, response.contentLength);
    return true;
}

bool CurlTransferClient::TakeBody(QByteArrayView bytes) {
    if (!abortReason_.isEmpty()) return false;
    Response& response = response_;
    response.deliveredBytes += bytes.size();
    if (!response.IsPage()) return true;
    if (response.deliveredBytes > limits_.maxBodyBytes) {
        Abort(Reasons::TooLarge(limits_.maxBodyBytes));
        return false;
    }
    body_->Append(bytes);
    return true;
}

void CurlTransferClient::CheckConnectionBytes() {
    const qint64 bytes = ConnectionBytes();
    const bool more = bytes > connectionBytesSeen_;
    connectionBytesSeen_ = bytes;
    if (!more) return;
    idleTimer_.start(limits_.idleTimeoutMs);
    // Until the head has ended, its own bounds hold (those of the header
    // callback and libcurl's on a single line).
    const Response& response = response_;
    if (!response.headComplete) return;
    // Every byte read from here on has been unchunked and decoded already, so
    // a body of text is never taken for one without.
    const qint64 withoutText = bytes - response.connectionBytesAtBody;
    if (withoutText > kMaxFramingBytes + kFramingPerTextByte * response.deliveredBytes)
        Abort(Reasons::MalformedResponse);
}

void CurlTransferClient::OnDone(CURL* easy, CurlTransferEnd end) {
    if (easy != easy_) return;
    if (!abortReason_.isEmpty())
        Fail(abortReason_);
    else if (end.multiFailure != CURLM_OK)
        Fail(Reasons::DriverFailed(end.multiFailure));
    else if (end.result != CURLE_OK)
        Fail(ReasonFor(end.result));
    else
        Complete();
}

QString CurlTransferClient::ReasonFor(CURLcode result) const {
    long systemError = 0;
    if (easy_) curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &systemError);
    switch (result) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            // Also what libcurl says of an answer without a status line.
            return IsWebScheme(CurrentUrl()) ? Reasons::MalformedResponse : Reasons::NotWebAddress;
        case CURLE_URL_MALFORMAT:
            return Reasons::BadAddress;
        case CURLE_COULDNT_RESOLVE_HOST:
            return Reasons::HostNotFound;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_PROXY:
            return Reasons::ProxyFailed;
        case CURLE_COULDNT_CONNECT:
            return ConnectFailure(systemError);
        case CURLE_TOO_MANY_REDIRECTS:
            return Reasons::TooManyRedirects(kMaxRedirects);
        case CURLE_OUT_OF_MEMORY:
            // libcurl's own bound on one line of the head.
            return response_.headComplete ? Reasons::Other(result) : Reasons::HeadTooLarge;
        case CURLE_RECV_ERROR:
            // Without a system error it is libcurl refusing what came.
            return systemError != 0 ? Reasons::ConnectionClosed : Reasons::MalformedResponse;
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
            return Reasons::ConnectionClosed;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            return Reasons::MalformedResponse;
        case CURLE_FILESIZE_EXCEEDED:
            return Reasons::TooLarge(limits_.maxBodyBytes);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            return Reasons::TlsFailed;
        default:
            return Reasons::Other(result);
    }
}

void CurlTransferClient::Abort(const QString& reason) {
    if (!abortReason_.isEmpty()) return;
    abortReason_ = reason;
    const quint64 generation = generation_;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == generation_ && executing_) Fail(abortReason_);
    });
}

void CurlTransferClient::Complete() {
    const Response& response = response_;
    const bool notModified = response.status == 304 && !sent_.IsEmpty();
    if (notModified) {
        // A 304 may bring newer validators for the same version.
        completed_ = sent_;
        if (!response.etag.isEmpty()) completed_.etag = response.etag;
        if (!response.lastModified.isEmpty()) completed_.lastModified = response.lastModified;
        body_->Clear();
    } else {
        if (response.status == 200) completed_ = {address_, response.etag, response.lastModified};
        body_->Finish();
    }
    sent_ = {};
    Release();
    executing_ = false;
    ++generation_;
    emit StateChanged(notModified ? TransferNotModified : TransferResponseCompleted);
}

void CurlTransferClient::Fail(QString reason) {
    Release();
    body_->Clear();
    sent_ = {};
    completed_ = {};
    failureReason_ = std::move(reason);
    executing_ = false;
    ++generation_;
    emit StateChanged(TransferFailed);
}

void CurlTransferClient::Release() {
    idleTimer_.stop();
    totalTimer_.stop();
    if (easy_) {
        driver_->Remove(easy_);
        curl_easy_cleanup(easy_);
        easy_ = nullptr;
    }
    curl_slist_free_all(requestHeaders_);
    requestHeaders_ = nullptr;
    response_ = Response{};
    sockets_.clear();
    connectionBytesSeen_ = 0;
    abortReason_.clear();
}

}  // namespace hx
