#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <utility>

class QTcpServer;

namespace hx::testing {

// One scripted answer of the local test server.
struct HttpResponse {
    // How the answer ends.
    enum class Ending {
        Complete,  // the whole body, then the connection is closed
        Stall,     // headers and `cutAfterBytes` of the body, then silence
        Reset,     // headers and `cutAfterBytes` of the body, then a TCP reset
        Drip,      // one body byte every `dripIntervalMs`, never finishing
    };

    int status = 200;
    QByteArray reason = "OK";
    QList<std::pair<QByteArray, QByteArray>> headers;  // besides the framing headers
    QByteArray body;
    int repeatBody = 1;  // the body goes out this many times (big bodies, little memory)
    bool chunked = false;
    bool gzip = false;  // sent gzip-compressed with Content-Encoding: gzip
    Ending ending = Ending::Complete;
    qint64 cutAfterBytes = 0;
    int dripIntervalMs = 50;
    // A hand-made answer: `raw` goes out as it is, in place of everything
    // above; then `rawForever` goes out again and again until the client
    // goes away, or, when it is empty, the connection is closed.
    QByteArray raw;
    QByteArray rawForever;
    // Answers "304 Not Modified" to a request whose If-None-Match names this
    // answer's ETag, or, without If-None-Match, whose If-Modified-Since is
    // this answer's Last-Modified.
    bool honoursValidators = false;

    static HttpResponse Page(QByteArray body, QByteArray contentType = "text/html");
    static HttpResponse Raw(QByteArray start, QByteArray repeated = {});
    static HttpResponse Redirect(QByteArray location, int status = 302);
    static HttpResponse Error(int status, QByteArray reason);
};

struct RecordedRequest {
    QByteArray method;
    QByteArray target;
    QHash<QByteArray, QByteArray> headers;  // names in lower case
};

// A small HTTP/1.1 server on 127.0.0.1 (a free port) for tests, running on
// the test's own event loop. Every connection carries one request and is
// closed after the answer. Paths without a scripted answer get 404.
class LocalHttpServer : public QObject {
    Q_OBJECT
  public:
    explicit LocalHttpServer(QObject* parent = nullptr);
    ~LocalHttpServer() override;

    bool IsListening() const;
    quint16 Port() const;
    // "http://127.0.0.1:<port>" + path.
    QString Url(const QByteArray& path) const;
    // Sets (or replaces) the answer for a request target such as "/page".
    void Serve(const QByteArray& path, HttpResponse response);
    // Connections accepted so far, and those still open on the server's side.
    int AcceptedConnections() const { return accepted_; }
    int OpenConnections() const { return open_; }

    QList<RecordedRequest> requests;

  private:
    void OnNewConnection();

    QTcpServer* server_;
    QHash<QByteArray, HttpResponse> routes_;
    int accepted_ = 0;
    int open_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
quint16 ClosedLocalPort();

// `data` as a gzip member (RFC 1952).
QByteArray Gzip(const QByteArray& data);

// The start of a gzip member whose deflate data never ends, and a piece of
// deflate data that, sent after it again and again, decodes to `zeroBytes`
// zero bytes each time: a compression bomb of any size from a few bytes.
QByteArray GzipHeader();
QByteArray DeflatedZeros(int zeroBytes);

}  // namespace hx::testing
