#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "adapters/CurlTransferClient.h"
#include "core/SnapshotOwners.h"
#include "core/UpdateRecord.h"
#include "state/NotificationText.h"
#include "state/RoundTexts.h"
#include "state/StatusTexts.h"
#include "state/TransferFailureTexts.h"
#include "state/WatchListModel.h"
#include "store/AddressListFile.h"
#include "store/Settings.h"
#include "testing/FakeServices.h"
#include "testing/FakeTransferClient.h"
#include "testing/FileFixtures.h"
#include "testing/LocalHttpServer.h"
#include "testing/RecordingNotifications.h"
#include "watch/Watcher.h"

Q_DECLARE_METATYPE(hx::testing::HttpResponse)

using namespace hx;
using namespace hx::testing;
namespace fs = std::filesystem;

namespace {

// How the server of a page answers one request.
using Answer = std::function<void(FakeTransferClient&)>;

Answer Page(const QString& title, const QString& text) {
    return [title, text](FakeTransferClient& t) {
        t.chunks = {"<title>" + title + "</title>", "<p>" + text + "</p>"};
        t.Finish();
    };
}
Answer NotModified() {
    return [](FakeTransferClient& t) { t.NotModified(); };
}
Answer Failure(const QString& reason) {
    return [reason](FakeTransferClient& t) { t.Fail(reason); };
}

// The watcher with fakes for every service and a transfer made for each
// page of a round, over an address list written to its program folder.
struct RoundWatch : FakeServices {
    std::unique_ptr<TransferClient> MakeTransfer() {
        if (makeReal) return makeReal();
        auto made = std::make_unique<FakeTransferClient>();
        pageTransfers.append(made.get());
        return made;
    }

    Watcher watcher{titles, transfer, messages, shell, files, clock, pump};
    QList<FakeTransferClient*> pageTransfers;  // the round's, owned by the watcher
    std::function<std::unique_ptr<TransferClient>()> makeReal;
    RecordingNotificationService* desktop = nullptr;

    // The first listed address is the chosen one, unless `settings` name
    // another. Returns with the count at " 0": the next tick polls.
    bool StartUp(const QStringList& addresses, std::string settings) {
        std::string list;
        for (const QString& address : addresses) list += address.toStdString() + "\r\n";
        WriteFileBytes(AddressListPath(AppDir()), list);
        if (settings.find("DefultURL=") == std::string::npos)
            settings += "DefultURL=" + addresses.value(0).toStdString() + "\r\n";
        WriteFileBytes(SettingsPath(AppDir()), settings);
        const bool started =
            watcher.StartUp({[] { return true; }, [this] { return AppDir(); },
                             [this]() -> std::unique_ptr<NotificationService> {
                                 auto service = std::make_unique<RecordingNotificationService>();
                                 desktop = service.get();
                                 return service;
                             },
                             [this] { return MakeTransfer(); }});
        Poll();
        return started;
    }
    // One minute of Timer1 (TIME=1: every tick after the first polls).
    void Poll() {
        QTimerEvent event(watcher.PollTimer().timerId());
        QCoreApplication::sendEvent(const_cast<QTimer*>(&watcher.PollTimer()), &event);
    }
    // The page transfers with a request under way.
    QList<FakeTransferClient*> Running() const {
        QList<FakeTransferClient*> running;
        for (FakeTransferClient* t : pageTransfers)
            if (t->stillExecuting) running.append(t);
        return running;
    }
    static QString AddressOf(const FakeTransferClient& t) {
        return t.calls.filter("OpenURL ").last().mid(8);
    }
    // Answers every request of the round as `answers` says for its address,
    // as they come, until the round has ended.
    bool Answer(const std::map<QString, ::Answer>& answers, int timeoutMs = 30000) {
        const QDeadlineTimer deadline(timeoutMs);
        while (watcher.RoundRunning() && !deadline.hasExpired()) {
            for (FakeTransferClient* t : Running()) answers.at(AddressOf(*t))(*t);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return !watcher.RoundRunning();
    }
    std::string UpdateLog() const { return ReadFileBytes(UpdateLogPath(AppDir(), {2024, 5, 24})); }
    const WatchedPage& Row(int row) { return watcher.WatchList().Page(row); }
};

const QString kA = QStringLiteral("http://a.example/news");
const QString kB = QStringLiteral("http://b.example/same");
const QString kC = QStringLiteral("https://c.example/cached");
const QString kD = QStringLiteral("http://d.example/gone");
const QString kE = QStringLiteral("http://e.example/refused");
const QString kF = QStringLiteral("http://f.example/silent");
const QString kG = QStringLiteral("ftp://g.example/file");
const QString kH = QStringLiteral("http://a.example/second");  // the host of kA
const std::string kRoundSettings = "[Hx_pagebot]\r\nTIME=1\r\nWatchAll=1\r\nAlert=Goal\r\n";

}  // namespace

class WatchRoundTest : public QObject {
    Q_OBJECT
  private slots:
    // Every listed page is read once per poll, at most four at once and one
    // per host; each comes to its own result, and what the user sees sums
    // up the round.
    void roundReadsEveryPage() {
        RoundWatch w;
        QVERIFY(w.StartUp({kA, kB, kC, kD, kE, kF, kG, kH}, kRoundSettings));
        const WatchState& s = w.watcher.State();
        w.Poll();
        QVERIFY(w.watcher.RoundRunning());
        // kH waits for kA's host; kG is never asked for.
        QCOMPARE(w.Running().size(), 4);
        QStringList first;
        for (FakeTransferClient* t : w.Running()) first.append(RoundWatch::AddressOf(*t));
        QCOMPARE(first, (QStringList{kA, kB, kC, kD}));
        QCOMPARE(s.StatusText(), RoundTexts::Running(1, 8));
        QVERIFY(w.transfer.calls.isEmpty());

        const std::map<QString, Answer> firstRound = {
            {kA, Page("Alpha", "Hello")},
            {kB, Page("Beta", "Same")},
            {kC, Page("Gamma", "Kept")},
            {kD, Failure(TransferFailureTexts::HttpStatus(404))},
            {kE, Failure(TransferFailureTexts::ConnectionRefused)},
            {kF, Failure(TransferFailureTexts::IdleTimeout(60000))},
            {kH, Page("Eta", "One")}};
        QVERIFY(w.Answer(firstRound));
        QCOMPARE(s.StatusText(), RoundTexts::Completed(0, 4));
        QVERIFY(w.UpdateLog().empty());
        QVERIFY(fs::exists(w.AppDir() / "Alpha.txt"));

        std::map<QString, Answer> secondRound = firstRound;
        secondRound[kA] = Page("Alpha", "Hello</p><p>Goal");
        bool cAskedOnlyForAChange = false;
        secondRound[kC] = [&cAskedOnlyForAChange](FakeTransferClient& t) {
            cAskedOnlyForAChange = t.AsksOnlyForAChange();
            NotModified()(t);
        };
        secondRound[kH] = Page("Eta", "One</p><p>Goal two");
        w.Poll();
        QVERIFY(w.Answer(secondRound));

        // C was asked only for a change: its validators were kept.
        QVERIFY(cAskedOnlyForAChange);
        QCOMPARE(s.StatusText(), RoundTexts::Completed(2, 4));
        const QStringList details = s.StatusDetails().split('\n');
        QCOMPARE(details.size(), 8);
        QCOMPARE(details[0], RoundTexts::DetailLine("Alpha", "更新あり", 1));
        QCOMPARE(details[2], RoundTexts::DetailLine("Gamma", "更新なし", 0));
        QCOMPARE(details[6],
                 RoundTexts::DetailLine(kG, "取得失敗：" + TransferFailureTexts::NotWebAddress, 0));
        // One record per page with news, each naming its own address.
        const std::string log = w.UpdateLog();
        QVERIFY(log.find(kA.toStdString()) != std::string::npos);
        QVERIFY(log.find(kH.toStdString()) != std::string::npos);
        QVERIFY(log.find(kB.toStdString()) == std::string::npos);
        // One alert box for both pages, one notification for each.
        QCOMPARE(w.messages.messages, QStringList{"【Alpha】\n Goal\r\n\n【Eta】\n Goaltwo\r\n"});
        QVERIFY(w.desktop);
        QCOMPARE(w.desktop->shown.size(), 2);
        QCOMPARE(w.desktop->shown[0].summary, RoundTexts::PageNotificationSummary("Alpha"));
        QVERIFY(w.desktop->shown[1].body.startsWith(kH + "\n"));
        QVERIFY(s.TickerText().startsWith("【Alpha】 Goal"));
        QVERIFY(s.TickerText().contains("【Eta】 Goaltwo"));
        QVERIFY(w.watcher.TickerTimer().isActive());

        // The watch list: one row per line, each with its own last read.
        QCOMPARE(w.watcher.WatchList().rowCount(), 8);
        QCOMPARE(w.Row(0).result, PageReadResult::Updates);
        QCOMPARE(w.Row(0).newLines, 1);
        QCOMPARE(w.Row(1).result, PageReadResult::NoUpdates);
        QCOMPARE(w.Row(3).failureReason, TransferFailureTexts::HttpStatus(404));
        QCOMPARE(w.Row(6).result, PageReadResult::Failed);
        QCOMPARE(w.Row(7).title, "Eta");
        for (FakeTransferClient* t : w.pageTransfers) QVERIFY(!t->calls.contains("OpenURL " + kG));
    }

    // More than three pages with news are told in one notification.
    void manyPagesWithNewsShareANotification_data() {
        QTest::addColumn<int>("pagesWithNews");
        QTest::addColumn<int>("notifications");
        QTest::newRow("three") << 3 << 3;
        QTest::newRow("four") << 4 << 1;
    }
    void manyPagesWithNewsShareANotification() {
        QFETCH(int, pagesWithNews);
        QFETCH(int, notifications);
        RoundWatch w;
        QStringList addresses;
        std::map<QString, Answer> first;
        std::map<QString, Answer> second;
        for (int i = 0; i < pagesWithNews; ++i) {
            const QString address = QStringLiteral("http://h%1.example/").arg(i);
            const QString title = QStringLiteral("T%1").arg(i);
            addresses.append(address);
            first[address] = Page(title, "old");
            second[address] = Page(title, "old</p><p>new");
        }
        QVERIFY(w.StartUp(addresses, kRoundSettings));
        w.Poll();
        QVERIFY(w.Answer(first));
        w.Poll();
        QVERIFY(w.Answer(second));
        QCOMPARE(w.desktop->shown.size(), notifications);
        if (notifications == 1) {
            QCOMPARE(w.desktop->shown[0].summary, RoundTexts::SummaryNotification(4));
            QCOMPARE(w.desktop->shown[0].body, "T0\nT1\nT2\nT3");
        }
    }

    // Each page's notification takes the place of that page's last one
    // only, the round's summary of the last summary only.
    void eachPageReplacesOnlyItsOwnNotification() {
        RoundWatch w;
        const QStringList pages = {kA, kB, kC, kD};
        QVERIFY(w.StartUp(pages, kRoundSettings));
        const QList<QStringList> newsByRound = {{}, {kA, kB}, {kA, kB, kC, kD}, {kB}};
        QMap<QString, QString> texts;
        for (int round = 0; round < newsByRound.size(); ++round) {
            std::map<QString, Answer> answers;
            for (const QString& page : pages) {
                if (round == 0 || newsByRound[round].contains(page))
                    texts[page] += QStringLiteral("</p><p>r%1").arg(round);
                answers[page] = Page(QStringLiteral("T%1").arg(pages.indexOf(page)), texts[page]);
            }
            w.Poll();
            QVERIFY(w.Answer(answers));
        }
        QStringList keys;
        for (const ShownNotification& shown : w.desktop->shown) keys.append(shown.key);
        QCOMPARE(keys, (QStringList{PageNotificationKey(kA), PageNotificationKey(kB),
                                    kRoundSummaryNotificationKey, PageNotificationKey(kB)}));
        QCOMPARE(w.desktop->shown[3].summary, RoundTexts::PageNotificationSummary("T1"));
    }

    // A poll while a round is still going starts no second one beside it:
    // the next round begins once this one has ended.
    void roundOutlastingTheIntervalIsNotStartedTwice() {
        RoundWatch w;
        QVERIFY(w.StartUp({kA, kB}, kRoundSettings));
        w.Poll();
        QCOMPARE(w.Running().size(), 2);
        for (int i = 0; i < 5; ++i) w.Poll();
        int requests = 0;
        for (FakeTransferClient* t : w.pageTransfers) requests += t->calls.count("StartRequest");
        QCOMPARE(requests, 2);

        Page("Alpha", "x")(*w.Running()[0]);
        Page("Beta", "y")(*w.Running()[0]);
        // The round ends once its pages are checked, and the waiting poll
        // starts the next one at once.
        const QDeadlineTimer deadline(30000);
        while (w.Running().isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCOMPARE(w.Running().size(), 2);
        QCOMPARE(w.pageTransfers.size(), 2);  // the transfers serve round after round
        QVERIFY(w.Answer({{kA, Page("Alpha", "x")}, {kB, Page("Beta", "y")}}));
        // Nothing waits any more: the round does not go on by itself.
        QCoreApplication::processEvents();
        QVERIFY(!w.watcher.RoundRunning());
        QVERIFY(w.Running().isEmpty());
    }

    // A host serves its next page as soon as the last one's body is in, not
    // once that body has been checked.
    void aHostServesItsNextPageWhileTheLastIsChecked() {
        RoundWatch w;
        QVERIFY(w.StartUp({kA, kH}, kRoundSettings));
        w.Poll();
        QCOMPARE(w.Running().size(), 1);
        Page("Alpha", "Hello")(*w.Running()[0]);
        // No turn of the event loop yet: kA's findings cannot have come back.
        QCOMPARE(w.Running().size(), 1);
        QCOMPARE(RoundWatch::AddressOf(*w.Running()[0]), kH);
        QVERIFY(w.Answer({{kH, Page("Eta", "One")}}));
        QCOMPARE(w.watcher.State().StatusText(), RoundTexts::Completed(0, 0));
    }

    // Two listed pages with one title keep a snapshot each: neither reports
    // the other's text as new.
    void pagesWithOneTitleKeepTheirOwnSnapshots() {
        RoundWatch w;
        QVERIFY(w.StartUp({kA, kB}, kRoundSettings));
        const std::map<QString, Answer> pages = {{kA, Page("Shared", "from a")},
                                                 {kB, Page("Shared", "from b")}};
        for (int round = 0; round < 3; ++round) {
            w.Poll();
            QVERIFY(w.Answer(pages));
            QCOMPARE(w.watcher.State().StatusText(), RoundTexts::Completed(0, 0));
        }
        QVERIFY(w.UpdateLog().empty());
        const std::string a = ReadFileBytes(w.AppDir() / "Shared.txt");
        const std::string b =
            ReadFileBytes(w.AppDir() / (KeyOfOtherOwner("Shared", kB.toStdString()) + ".txt"));
        QVERIFY(a.find("froma") != std::string::npos);
        QVERIFY(b.find("fromb") != std::string::npos);
        QVERIFY(fs::exists(w.AppDir() / SnapshotOwners::kFileName));
    }

    // Quitting during a round stops every transfer, and nothing of the round
    // reaches the user afterwards.
    void quittingDuringARoundStopsIt() {
        RoundWatch w;
        QVERIFY(w.StartUp({kA, kB, kC}, kRoundSettings));
        const std::map<QString, Answer> old = {
            {kA, Page("Alpha", "old")}, {kB, Page("Beta", "old")}, {kC, Page("Gamma", "old")}};
        w.Poll();
        QVERIFY(w.Answer(old));
        w.Poll();
        Page("Alpha", "old</p><p>Goal")(*w.Running()[0]);  // its check is under way
        const QString status = w.watcher.State().StatusText();
        w.watcher.Shutdown();
        QVERIFY(w.Running().isEmpty());
        for (FakeTransferClient* t : w.pageTransfers) QCOMPARE(t->calls.last(), "Cancel");
        w.pageTransfers[1]->Finish();  // a late report
        QTest::qWait(200);
        QVERIFY(!w.watcher.RoundRunning());
        QVERIFY(w.messages.messages.isEmpty());
        QVERIFY(w.desktop->shown.isEmpty());
        QCOMPARE(w.watcher.State().StatusText(), status);
    }

    // The switch: off, a poll reads the chosen page as ever and no page
    // transfer is made; on, the next poll is a round; kept as `WatchAll`.
    void switchTurnsRoundsOnAndOff() {
        RoundWatch w;
        QVERIFY(w.StartUp({kA, kB},
                          "[Hx_pagebot]\r\nTIME=1\r\nDefultURL=" + kA.toStdString() + "\r\n"));
        QVERIFY(!w.watcher.WatchAllOn());
        w.Poll();
        QCOMPARE(w.transfer.calls.filter("OpenURL"), QStringList{"OpenURL " + kA});
        QVERIFY(w.pageTransfers.isEmpty());
        QVERIFY(!fs::exists(w.AppDir() / SnapshotOwners::kFileName));
        w.transfer.Fail(TransferFailureTexts::ConnectionRefused);

        w.watcher.SetWatchAllOn(true);
        QCOMPARE(w.watcher.Settings().ReadSetting(SettingKeys::WatchAll, "", kReadCapacity), "1");
        w.Poll();
        QCOMPARE(w.Running().size(), 2);
        QVERIFY(w.Answer({{kA, Page("Alpha", "a")}, {kB, Page("Beta", "b")}}));
        // The chosen page is what the window shows.
        QCOMPARE(w.watcher.State().PageText(), ";Alpha;a;");

        w.watcher.SetWatchAllOn(false);
        QCOMPARE(w.watcher.Settings().ReadSetting(SettingKeys::WatchAll, "", kReadCapacity), "0");
        w.Poll();
        QCOMPARE(w.transfer.calls.filter("OpenURL").size(), 2);
        QVERIFY(w.Running().isEmpty());
    }

    // Each address keeps its own version across rounds although one transfer
    // reads them all in turn: the second round asks each page only for a
    // change since its own version, and a page that changed is read whole.
    void addressesKeepTheirOwnValidatorsOnSharedTransfers() {
        LocalHttpServer server;
        QVERIFY(server.IsListening());
        const auto versioned = [](const QByteArray& text, const QByteArray& etag) {
            HttpResponse page =
                HttpResponse::Page("<title>" + text + "</title><p>" + text + "</p>");
            page.headers.emplaceBack("ETag", etag);
            page.honoursValidators = true;
            return page;
        };
        const QByteArray paths[] = {"/one", "/two", "/three"};
        for (const QByteArray& path : paths)
            server.Serve(path, versioned(path.mid(1), path + "-v1"));
        RoundWatch w;
        int made = 0;
        w.makeReal = [&made]() -> std::unique_ptr<TransferClient> {
            ++made;
            return std::make_unique<CurlTransferClient>();
        };
        QVERIFY(w.StartUp({server.Url("/one"), server.Url("/two"), server.Url("/three")},
                          kRoundSettings));
        // One round: what each path was asked with (If-None-Match).
        const auto round = [&w, &server] {
            server.requests.clear();
            w.Poll();
            QHash<QByteArray, QByteArray> asked;
            if (!QTest::qWaitFor([&w] { return !w.watcher.RoundRunning(); }, 20000))
                asked.insert("the round did not end", {});
            for (const RecordedRequest& request : server.requests)
                asked.insert(request.target, request.headers.value("if-none-match"));
            return asked;
        };
        using Asked = QHash<QByteArray, QByteArray>;
        QCOMPARE(round(), (Asked{{"/one", ""}, {"/two", ""}, {"/three", ""}}));
        QCOMPARE(round(),
                 (Asked{{"/one", "/one-v1"}, {"/two", "/two-v1"}, {"/three", "/three-v1"}}));
        server.Serve("/two", versioned("two</p><p>Goal", "/two-v2"));
        QCOMPARE(round(),
                 (Asked{{"/one", "/one-v1"}, {"/two", "/two-v1"}, {"/three", "/three-v1"}}));
        QCOMPARE(w.Row(1).result, PageReadResult::Updates);
        QCOMPARE(round(),
                 (Asked{{"/one", "/one-v1"}, {"/two", "/two-v2"}, {"/three", "/three-v1"}}));
        QCOMPARE(w.watcher.State().StatusText(), RoundTexts::Completed(0, 0));
        QCOMPARE(made, 1);  // one host: one page at a time
    }

    // The real transfer on a local server: four pages at once at most, one
    // per host, each failing by its own time-out without holding up the rest.
    void curlTransfersKeepTheLimits() {
        LocalHttpServer server;
        QVERIFY(server.IsListening());
        HttpResponse silent = HttpResponse::Page("<p>never</p>");
        silent.ending = HttpResponse::Ending::Stall;
        server.Serve("/p", silent);
        server.Serve("/q", silent);
        const auto url = [&server](const char* host, const char* path) {
            return QStringLiteral("http://%1:%2%3").arg(host).arg(server.Port()).arg(path);
        };
        // "*.localhost" names the loopback without asking the resolver.
        const QStringList addresses = {url("a.localhost", "/p"), url("a.localhost", "/q"),
                                       url("b.localhost", "/p"), url("c.localhost", "/p"),
                                       url("d.localhost", "/p"), url("e.localhost", "/p")};
        RoundWatch w;
        w.makeReal = [] { return std::make_unique<CurlTransferClient>(TransferLimits{1500}); };
        QVERIFY(w.StartUp(addresses, kRoundSettings));
        w.Poll();
        QTRY_COMPARE_WITH_TIMEOUT(server.AcceptedConnections(), 4, 5000);
        QTest::qWait(300);
        QCOMPARE(server.AcceptedConnections(), 4);
        QSet<QByteArray> hosts;
        for (const RecordedRequest& request : server.requests)
            hosts.insert(request.headers.value("host"));
        QCOMPARE(hosts.size(), 4);
        QTRY_VERIFY_WITH_TIMEOUT(!w.watcher.RoundRunning(), 20000);
        QCOMPARE(server.AcceptedConnections(), 6);
        QCOMPARE(w.watcher.State().StatusText(), RoundTexts::Completed(0, 6));
        for (int row = 0; row < 6; ++row)
            QCOMPARE(w.Row(row).failureReason, TransferFailureTexts::IdleTimeout(1500));
    }

    // A page that redirects is followed as the chosen page's read follows
    // it; a broken one fails by the limit it breaks, long before any
    // time-out, and the page waiting for its host is read right after it.
    void curlPageEndsByItsOwnLimits_data() {
        QTest::addColumn<HttpResponse>("response");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("failureReason");
        QTest::newRow("redirect") << HttpResponse::Redirect("/target") << "Target" << QString();
        QTest::newRow("redirect, two hops")
            << HttpResponse::Redirect("/hop", 301) << "Target" << QString();
        QTest::newRow("redirect loop") << HttpResponse::Redirect("/tested") << QString()
                                       << TransferFailureTexts::TooManyRedirects(10);
        QTest::newRow("endless header line")
            << HttpResponse::Raw("HTTP/1.1 200 OK\r\nX-Long: ", "a") << QString()
            << TransferFailureTexts::HeadTooLarge;
        QTest::newRow("endless header lines")
            << HttpResponse::Raw("HTTP/1.1 200 OK\r\n", "X-Filler: b\r\n") << QString()
            << TransferFailureTexts::HeadTooLarge;
    }
    void curlPageEndsByItsOwnLimits() {
        QFETCH(HttpResponse, response);
        QFETCH(QString, title);
        QFETCH(QString, failureReason);
        LocalHttpServer server;
        QVERIFY(server.IsListening());
        server.Serve("/tested", response);
        server.Serve("/hop", HttpResponse::Redirect("/target", 307));
        server.Serve("/target", HttpResponse::Page("<title>Target</title><p>t</p>"));
        server.Serve("/next", HttpResponse::Page("<title>Next</title><p>n</p>"));
        server.Serve("/other", HttpResponse::Page("<title>Other</title><p>o</p>"));
        const auto url = [&server](const char* host, const char* path) {
            return QStringLiteral("http://%1:%2%3").arg(host).arg(server.Port()).arg(path);
        };
        RoundWatch w;
        // Today's limits: a time-out would take a minute.
        w.makeReal = [] { return std::make_unique<CurlTransferClient>(); };
        QVERIFY(w.StartUp({url("a.localhost", "/tested"), url("a.localhost", "/next"),
                           url("b.localhost", "/other")},
                          kRoundSettings));
        w.Poll();
        QTRY_VERIFY_WITH_TIMEOUT(!w.watcher.RoundRunning(), 20000);
        QCOMPARE(w.Row(0).title, title);
        QCOMPARE(w.Row(0).failureReason, failureReason);
        QCOMPARE(w.Row(0).result,
                 failureReason.isEmpty() ? PageReadResult::NoUpdates : PageReadResult::Failed);
        QCOMPARE(w.Row(1).title, "Next");
        QCOMPARE(w.Row(2).title, "Other");
        for (int row : {1, 2}) QCOMPARE(w.Row(row).result, PageReadResult::NoUpdates);
        QTRY_COMPARE_WITH_TIMEOUT(server.OpenConnections(), 0, 5000);
    }
};

QTEST_MAIN(WatchRoundTest)
#include "test_watch_round.moc"
