// One table of cases, run against the fake transfer component that handler
// tests use and against the curl component on a local server, on the
// window's thread and on a transfer thread of its own: a fake that
// hands out what the real one never would (chunks above the size asked for,
// a body after a cancel, a "not modified" nobody asked for) fails here.

#include <QHash>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <string>

#include "adapters/CurlTransferClient.h"
#include "adapters/ThreadedTransferClient.h"
#include "adapters/TransferThread.h"
#include "state/TransferFailureTexts.h"
#include "testing/ContractTable.h"
#include "testing/FakeTransferClient.h"
#include "testing/LocalHttpServer.h"

using namespace hx;
using namespace hx::testing;
namespace Reasons = hx::TransferFailureTexts;

namespace {

// What the server answers to a path.
enum class Answer {
    Page,                // the page, 200
    VersionedPage,       // the page with an ETag; 304 when asked for a change
    ServerError,         // 503
    Refused,             // nothing listens
    UnaskedNotModified,  // 304 to every request
    Silent,              // the head, then nothing more
};

// Two halves of a pair fall where chunks of 1024, 5 and 2 characters end.
QString PageText() {
    const QString smile = QString::fromUcs4(U"\U0001F600");
    return QStringLiteral("<p>ニュース") + smile + QString(1014, QLatin1Char('a')) + smile +
           QString(400, QChar(0x65E5)) + smile + QStringLiteral(";end</p>");
}

const QString kOtherText = QStringLiteral("<p>other page</p>");

// The component under test and the network it talks to.
class TransferBench {
  public:
    virtual ~TransferBench() = default;
    virtual TransferClient& Client() = 0;
    // From now on requests for `path` get `answer`, with `body` for a page.
    virtual void Serve(const QByteArray& path, Answer answer, const QString& body = PageText()) = 0;
    virtual QString Url(const QByteArray& path) const = 0;
    // Lets the request run until it has reported; false when it has not
    // within the bench's patience.
    virtual bool AwaitEnd() = 0;
    // Lets the event loop run for longer than any of the component's timers.
    virtual void Idle() = 0;
    // Whether the request last made asked the server only for a change.
    virtual bool LastRequestAskedOnlyForAChange() const = 0;
    // Returns once the server has seen the request started last.
    virtual bool AwaitRequestSeen() = 0;
};

// The curl component on the window's thread, or run on a transfer thread.
class CurlBench final : public TransferBench {
  public:
    explicit CurlBench(bool onItsThread)
        : thread_(onItsThread ? std::make_unique<TransferThread>() : nullptr),
          client_(onItsThread ? std::unique_ptr<TransferClient>(
                                    std::make_unique<ThreadedTransferClient>(*thread_, Limits()))
                              : std::make_unique<CurlTransferClient>(Limits())) {}
    TransferClient& Client() override { return *client_; }
    void Serve(const QByteArray& path, Answer answer, const QString& body) override {
        refused_.remove(path);
        HttpResponse page = HttpResponse::Page(body.toUtf8(), "text/html; charset=utf-8");
        switch (answer) {
            case Answer::Page:
                break;
            case Answer::VersionedPage:
                page.headers.emplaceBack("ETag", "\"v1\"");
                page.honoursValidators = true;
                break;
            case Answer::ServerError:
                page = HttpResponse::Error(503, "Service Unavailable");
                break;
            case Answer::Refused:
                refused_.insert(path);
                break;
            case Answer::UnaskedNotModified:
                page = HttpResponse::Raw("HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\n\r\n");
                break;
            case Answer::Silent:
                page.ending = HttpResponse::Ending::Stall;
                break;
        }
        server_.Serve(path, page);
    }
    QString Url(const QByteArray& path) const override {
        if (refused_.contains(path))
            return QStringLiteral("http://127.0.0.1:%1%2")
                .arg(closedPort_)
                .arg(QString::fromLatin1(path));
        return server_.Url(path);
    }
    bool AwaitEnd() override {
        return QTest::qWaitFor([this] { return !client_->StillExecuting(); }, 20'000);
    }
    void Idle() override { QTest::qWait(Limits().idleTimeoutMs + 500); }
    bool LastRequestAskedOnlyForAChange() const override {
        if (server_.requests.isEmpty()) return false;
        const auto& headers = server_.requests.last().headers;
        return headers.contains("if-none-match") || headers.contains("if-modified-since");
    }
    bool AwaitRequestSeen() override {
        const qsizetype before = server_.requests.size();
        return QTest::qWaitFor([&] { return server_.requests.size() > before; }, 10'000);
    }

  private:
    // A silent server fails a request after the idle time-out: short, so that
    // a time-out that outlives a cancel shows within Idle().
    static TransferLimits Limits() {
        TransferLimits limits;
        limits.idleTimeoutMs = 2000;
        limits.totalTimeoutMs = 60'000;
        return limits;
    }

    LocalHttpServer server_;
    quint16 closedPort_ = hx::testing::ClosedLocalPort();
    QSet<QByteArray> refused_;
    std::unique_ptr<TransferThread> thread_;  // outlives the client
    std::unique_ptr<TransferClient> client_;
};

// Plays the server's part with the fake's script: what a handler test would
// write for the same answer.
class FakeBench final : public TransferBench {
  public:
    TransferClient& Client() override { return fake_; }
    void Serve(const QByteArray& path, Answer answer, const QString& body) override {
        routes_[Url(path)] = {answer, body};
    }
    QString Url(const QByteArray& path) const override {
        return QStringLiteral("http://pages.example.invalid") + QString::fromLatin1(path);
    }
    bool AwaitEnd() override {
        QCoreApplication::processEvents();
        if (!fake_.StillExecuting()) return true;
        const auto [answer, body] = routes_.value(RequestedUrl());
        switch (answer) {
            case Answer::Page:
                fake_.chunks = {body};
                fake_.Finish();
                break;
            case Answer::VersionedPage:
                if (fake_.AsksOnlyForAChange()) {
                    fake_.NotModified();
                } else {
                    fake_.chunks = {body};
                    fake_.Finish();
                }
                break;
            case Answer::ServerError:
                fake_.Fail(Reasons::HttpStatus(503));
                break;
            case Answer::Refused:
                fake_.Fail(Reasons::ConnectionRefused);
                break;
            case Answer::UnaskedNotModified:
                fake_.NotModified();
                break;
            case Answer::Silent:
                return false;
        }
        return !fake_.StillExecuting();
    }
    void Idle() override { QCoreApplication::processEvents(); }
    bool LastRequestAskedOnlyForAChange() const override { return fake_.AsksOnlyForAChange(); }
    bool AwaitRequestSeen() override { return fake_.StillExecuting(); }

  private:
    QString RequestedUrl() const {
        for (qsizetype i = fake_.calls.size() - 1; i >= 0; --i) {
            if (fake_.calls[i].startsWith(QLatin1String("OpenURL "))) return fake_.calls[i].mid(8);
        }
        return {};
    }

    FakeTransferClient fake_;
    QHash<QString, std::pair<Answer, QString>> routes_;
};

// Starts a request for `path`, checks what holds while it runs, and lets it
// run to its end: the states it reported.
void FetchInto(TransferBench& bench, const QByteArray& path, QList<int>* states) {
    TransferClient& client = bench.Client();
    QSignalSpy spy(&client, &TransferClient::StateChanged);
    client.OpenURL(bench.Url(path));
    client.StartRequest();
    QCOMPARE(spy.count(), 0);  // never from inside StartRequest
    QVERIFY(client.StillExecuting());
    QCOMPARE(client.FailureReason(), QString());
    QVERIFY(bench.AwaitEnd());
    QVERIFY(!client.StillExecuting());
    states->clear();
    for (const QList<QVariant>& args : spy) states->append(args.at(0).toInt());
}

// As FetchInto; the caller looks at QTest::currentTestFailed() before the
// states.
QList<int> Fetch(TransferBench& bench, const QByteArray& path) {
    QList<int> states;
    FetchInto(bench, path, &states);
    return states;
}

// Reads the body with GetChunk in the sizes given, over and over, checking
// every chunk; the text read.
void ReadInSizes(TransferClient& client, const QList<int>& sizes, QString* text) {
    text->clear();
    for (int i = 0;; ++i) {
        const int size = sizes[i % sizes.size()];
        const QString chunk = client.GetChunk(size);
        if (chunk.isEmpty()) break;
        // One character wider than one unit is the only excuse for more.
        const bool wholePair = chunk.size() == 2 && chunk.at(0).isHighSurrogate();
        QVERIFY2(chunk.size() <= size || (size == 1 && wholePair),
                 qPrintable(
                     QStringLiteral("%1 characters for GetChunk(%2)").arg(chunk.size()).arg(size)));
        QVERIFY2(!chunk.back().isHighSurrogate(), "a chunk ends inside a character");
        QVERIFY2(!chunk.front().isLowSurrogate(), "a chunk starts inside a character");
        *text += chunk;
        QVERIFY2(i < 100'000, "the body does not end");
    }
    // Exhausted stays exhausted.
    QCOMPARE(client.GetChunk(1024), QString());
    QCOMPARE(client.TakeRest(), QString());
}

// Serves the page at "/page" and fetches it; the caller looks at
// QTest::currentTestFailed() before reading it.
void FetchThePage(TransferBench& bench) {
    bench.Serve("/page", Answer::Page);
    const QList<int> states = Fetch(bench, "/page");
    if (QTest::currentTestFailed()) return;
    QCOMPARE(states, QList<int>{TransferResponseCompleted});
    QCOMPARE(bench.Client().FailureReason(), QString());
}

// ---- The cases ----

void BodyInChunksOfEverySize(TransferBench& bench) {
    for (const QList<int>& sizes : {QList<int>{1024}, QList<int>{5, 2, 1, 1024, 7}}) {
        FetchThePage(bench);
        if (QTest::currentTestFailed()) return;
        QString text;
        ReadInSizes(bench.Client(), sizes, &text);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(text, PageText());
    }
}

// The rest after a first chunk, handed over at once: decoded here, or
// undecoded for a worker; either way exactly what the chunks would have been.
void RestAtOnceAfterAFirstChunk(TransferBench& bench) {
    for (const bool undecoded : {false, true}) {
        FetchThePage(bench);
        if (QTest::currentTestFailed()) return;
        TransferClient& client = bench.Client();
        const QString head = client.GetChunk(1024);
        QVERIFY(!head.isEmpty() && head.size() <= 1024);
        QString rest = undecoded ? QString() : client.TakeRest();
        if (undecoded) {
            std::string utf8;
            client.TakeRestUndecoded().AppendUtf8To(utf8);
            rest = QString::fromStdString(utf8);
        }
        QCOMPARE(head + rest, PageText());
        QCOMPARE(client.TakeRest(), QString());
        QCOMPARE(client.GetChunk(1024), QString());
    }
}

void EmptyPageGivesOnlyTheEmptyChunk(TransferBench& bench) {
    bench.Serve("/empty", Answer::Page, QString());
    QList<int> states = Fetch(bench, "/empty");
    if (QTest::currentTestFailed()) return;
    QCOMPARE(states, QList<int>{TransferResponseCompleted});
    QCOMPARE(bench.Client().GetChunk(1024), QString());
    QCOMPARE(bench.Client().TakeRest(), QString());
}

// A failure has a reason and no body; the next request starts without the
// reason, and a success leaves it empty.
void FailureHasAReasonUntilTheNextRequest(TransferBench& bench) {
    struct Failure {
        Answer answer;
        QString reason;
    };
    for (const Failure& failure : {Failure{Answer::ServerError, Reasons::HttpStatus(503)},
                                   Failure{Answer::Refused, Reasons::ConnectionRefused}}) {
        bench.Serve("/fails", failure.answer);
        QList<int> states = Fetch(bench, "/fails");
        if (QTest::currentTestFailed()) return;
        QCOMPARE(states, QList<int>{TransferFailed});
        QCOMPARE(bench.Client().FailureReason(), failure.reason);
        QCOMPARE(bench.Client().GetChunk(1024), QString());
    }
    bench.Serve("/page", Answer::Page, kOtherText);
    QList<int> states = Fetch(bench, "/page");  // checks the reason is gone at the start
    if (QTest::currentTestFailed()) return;
    QCOMPARE(states, QList<int>{TransferResponseCompleted});
    QCOMPARE(bench.Client().FailureReason(), QString());
}

// A cancelled request ends at once and never reports; Cancel without a
// request does nothing; the next request works as usual.
void CancelledRequestNeverReports(TransferBench& bench) {
    bench.Serve("/silent", Answer::Silent);
    bench.Serve("/page", Answer::Page, kOtherText);
    TransferClient& client = bench.Client();
    QSignalSpy spy(&client, &TransferClient::StateChanged);
    client.OpenURL(bench.Url("/silent"));
    client.StartRequest();
    QVERIFY(bench.AwaitRequestSeen());
    client.Cancel();
    QVERIFY(!client.StillExecuting());
    client.Cancel();
    QVERIFY(!client.StillExecuting());
    bench.Idle();
    QCOMPARE(spy.count(), 0);
    QCOMPARE(client.FailureReason(), QString());

    QList<int> states = Fetch(bench, "/page");
    if (QTest::currentTestFailed()) return;
    QCOMPARE(states, QList<int>{TransferResponseCompleted});
    QCOMPARE(client.TakeRest(), kOtherText);
}

// Cancel after the end drops the body that was not read yet, and reports
// nothing.
void CancelAfterTheEndDropsTheBody(TransferBench& bench) {
    FetchThePage(bench);
    if (QTest::currentTestFailed()) return;
    TransferClient& client = bench.Client();
    QSignalSpy spy(&client, &TransferClient::StateChanged);
    QCOMPARE(client.GetChunk(3), PageText().left(3));
    client.Cancel();
    QVERIFY(!client.StillExecuting());
    QCOMPARE(client.GetChunk(1024), QString());
    QCOMPARE(client.TakeRest(), QString());
    bench.Idle();
    QCOMPARE(spy.count(), 0);
}

// A new request drops the unread body of the last one and replaces one still
// running: only the newest reports, once, with its own body.
void NewRequestReplacesTheLastOne(TransferBench& bench) {
    bench.Serve("/page", Answer::Page);
    bench.Serve("/silent", Answer::Silent);
    bench.Serve("/other", Answer::Page, kOtherText);
    const QList<int> states = Fetch(bench, "/page");
    if (QTest::currentTestFailed()) return;
    QCOMPARE(states, QList<int>{TransferResponseCompleted});
    TransferClient& client = bench.Client();
    QSignalSpy spy(&client, &TransferClient::StateChanged);
    client.OpenURL(bench.Url("/silent"));
    client.StartRequest();
    QCOMPARE(client.GetChunk(1024), QString());
    QVERIFY(bench.AwaitRequestSeen());
    client.OpenURL(bench.Url("/other"));
    client.StartRequest();
    QCOMPARE(spy.count(), 0);
    QVERIFY(bench.AwaitEnd());
    bench.Idle();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(0).toInt(), int(TransferResponseCompleted));
    QCOMPARE(client.TakeRest(), kOtherText);
}

// After a checked page the next request for it asks only for a change and
// gets "not modified", without a body; that answer's version serves the
// request after it again.
void KeptValidatorsAskOnlyForAChange(TransferBench& bench) {
    bench.Serve("/page", Answer::VersionedPage);
    QList<int> states = Fetch(bench, "/page");
    if (QTest::currentTestFailed()) return;
    QCOMPARE(states, QList<int>{TransferResponseCompleted});
    QVERIFY(!bench.LastRequestAskedOnlyForAChange());
    QCOMPARE(bench.Client().TakeRest(), PageText());
    for (int time = 0; time < 2; ++time) {
        bench.Client().KeepValidators();
        states = Fetch(bench, "/page");
        if (QTest::currentTestFailed()) return;
        QVERIFY(bench.LastRequestAskedOnlyForAChange());
        QCOMPARE(states, QList<int>{TransferNotModified});
        QCOMPARE(bench.Client().FailureReason(), QString());
        QCOMPARE(bench.Client().GetChunk(1024), QString());
    }
}

// Without KeepValidators, after ForgetValidators, and after anything else in
// between, the whole page is asked for again.
void WholePageUnlessKeptJustBefore(TransferBench& bench) {
    for (const char* between :
         {"not kept", "forgotten", "other address", "failed transfer", "cancelled request"}) {
        const QByteArray path = "/page-" + QByteArray(between).replace(' ', '-');
        bench.Serve(path, Answer::VersionedPage);
        bench.Serve("/other", Answer::VersionedPage, kOtherText);
        QList<int> states = Fetch(bench, path);
        if (QTest::currentTestFailed()) return;
        const QByteArrayView what(between);
        if (what != "not kept") bench.Client().KeepValidators();
        if (what == "forgotten") bench.Client().ForgetValidators();
        if (what == "other address") {
            states = Fetch(bench, "/other");
            bench.Client().KeepValidators();
        }
        if (what == "failed transfer") {
            bench.Serve(path, Answer::ServerError);
            states = Fetch(bench, path);
            QCOMPARE(states, QList<int>{TransferFailed});
            bench.Serve(path, Answer::VersionedPage);
        }
        if (what == "cancelled request") {
            bench.Client().StartRequest();
            bench.Client().Cancel();
        }
        if (QTest::currentTestFailed()) return;
        states = Fetch(bench, path);
        if (QTest::currentTestFailed()) return;
        QVERIFY2(!bench.LastRequestAskedOnlyForAChange(), between);
        QCOMPARE(states, QList<int>{TransferResponseCompleted});
        QCOMPARE(bench.Client().TakeRest(), PageText());
    }
}

// Validators taken out of the client serve the next request for their own
// address once given back, whatever was read in between, and only then:
// given to another address, or not given at all, they ask for nothing.
void TakenValidatorsServeOnlyTheirAddress(TransferBench& bench) {
    bench.Serve("/one", Answer::VersionedPage);
    bench.Serve("/two", Answer::VersionedPage, kOtherText);
    const auto fetchAndTake = [&bench](const QByteArray& path) {
        Fetch(bench, path);
        bench.Client().KeepValidators();
        return bench.Client().TakeKeptValidators();
    };
    const PageValidators one = fetchAndTake("/one");
    const PageValidators two = fetchAndTake("/two");
    if (QTest::currentTestFailed()) return;
    QVERIFY(!one.IsEmpty());
    QVERIFY(!two.IsEmpty());
    struct Step {
        const char* given;
        PageValidators validators;
        int state;
    };
    for (const Step& step : {Step{"none", {}, TransferResponseCompleted},
                             Step{"those of /two", two, TransferResponseCompleted},
                             Step{"its own", one, TransferNotModified}}) {
        if (step.given != std::string("none")) bench.Client().GiveValidators(step.validators);
        const QList<int> states = Fetch(bench, "/one");
        if (QTest::currentTestFailed()) return;
        QVERIFY2(bench.LastRequestAskedOnlyForAChange() == (step.state == TransferNotModified),
                 step.given);
        QCOMPARE(states, QList<int>{step.state});
        bench.Client().TakeRest();
    }
}

// "Not modified" to a request that asked for no comparison is no page.
void UnaskedNotModifiedFails(TransferBench& bench) {
    bench.Serve("/page", Answer::UnaskedNotModified);
    QList<int> states = Fetch(bench, "/page");
    if (QTest::currentTestFailed()) return;
    QCOMPARE(states, QList<int>{TransferFailed});
    QCOMPARE(bench.Client().FailureReason(), Reasons::UnaskedNotModified);
    QCOMPARE(bench.Client().GetChunk(1024), QString());
}

const ContractCase<TransferBench> kCases[] = {
    {"body in chunks of every size", BodyInChunksOfEverySize},
    {"rest at once after a first chunk", RestAtOnceAfterAFirstChunk},
    {"empty page", EmptyPageGivesOnlyTheEmptyChunk},
    {"failure reason until the next request", FailureHasAReasonUntilTheNextRequest},
    {"cancelled request never reports", CancelledRequestNeverReports},
    {"cancel after the end drops the body", CancelAfterTheEndDropsTheBody},
    {"new request replaces the last one", NewRequestReplacesTheLastOne},
    {"kept validators ask only for a change", KeptValidatorsAskOnlyForAChange},
    {"whole page unless kept just before", WholePageUnlessKeptJustBefore},
    {"taken validators serve only their address", TakenValidatorsServeOnlyTheirAddress},
    {"unasked not modified fails", UnaskedNotModifiedFails},
};

std::unique_ptr<TransferBench> MakeBench(const QString& kind) {
    if (kind == QLatin1String("curl")) return std::make_unique<CurlBench>(false);
    if (kind == QLatin1String("curl on its thread")) return std::make_unique<CurlBench>(true);
    return std::make_unique<FakeBench>();
}

}  // namespace

class TransferClientContractTest : public QObject {
    Q_OBJECT
  private slots:
    void contract_data() { AddContractRows(kCases, {"fake", "curl", "curl on its thread"}); }
    void contract() {
        QFETCH(QString, bench);
        QFETCH(int, index);
        const std::unique_ptr<TransferBench> made = MakeBench(bench);
        kCases[index].run(*made);
    }
};

QTEST_GUILESS_MAIN(TransferClientContractTest)
#include "test_transfer_client_contract.moc"
