// One whole page check run of a 10 MiB page, and one whole fetch of it over
// a local socket, with the longest time the event loop could not run.
//
//   BM_PageCheckRun  the run after a completed transfer: the body read in
//                    1024-character chunks, normalised and compared, in
//                    three cases: a first read (no snapshot yet: the
//                    snapshot saved), an update (1% of the page's texts
//                    new: the update logged, the new snapshot saved) and a
//                    read without news (the snapshot already holds it)
//   BM_WholeFetch    StartFetch to the end of the run over 127.0.0.1, the
//                    page sent in Shift_JIS (/0) or UTF-8 (/1); with the
//                    resident memory after the first and the last read
//   BM_CurlWholePage curl -s -o /dev/null of the same UTF-8 page, the floor
//
// Counters: the longest time between two pings of a timer that fires every
// 2 ms, from the start of the run (or fetch) to its end, that is how long a
// window event could have waited for an answer: longest_block_ms over all
// runs, typical_block_ms the median of each run's longest (less prone to a
// stall caused by other load on the machine).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "adapters/NullWindowTitleService.h"
#include "adapters/QtEventPump.h"
#include "adapters/ThreadedTransferClient.h"
#include "adapters/TransferThread.h"
#include "core/Normalize.h"
#include "core/PageCheckCore.h"
#include "core/UpdateRecord.h"
#include "fetch/FetchContext.h"
#include "fetch/FetchControl.h"
#include "fetch/PageCheckRun.h"
#include "fetch/PageCheckRuns.h"
#include "state/StatusTexts.h"
#include "state/WatchState.h"
#include "store/Settings.h"
#include "testing/PageGenerator.h"
#include "testing/RecordingServices.h"

namespace {

constexpr std::size_t kPageBytes = 10u << 20;
const QDate kToday(2024, 5, 24);

// A completed transfer whose decoded body is already in hand, handed out the
// way the real component does it: pieces from a read offset.
class PreparedTransfer : public hx::TransferClient {
  public:
    void Load(const QString& body) {
        body_ = body;
        offset_ = 0;
    }
    bool StillExecuting() const override { return false; }
    void Cancel() override {}
    void OpenURL(const QString&) override {}
    void StartRequest() override {}
    QString GetChunk(int size) override {
        const qsizetype count = std::min<qsizetype>(size, body_.size() - offset_);
        if (count <= 0) return {};
        QString chunk = body_.mid(offset_, count);
        offset_ += count;
        return chunk;
    }
    QString FailureReason() const override { return {}; }

  private:
    QString body_;
    qsizetype offset_ = 0;
};

// Pings the event loop every 2 ms and keeps the longest gap between pings.
class LoopWatch {
  public:
    LoopWatch() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Turn(); });
    }
    void Start() {
        since_.start();
        timer_.start();
    }
    void Stop() {
        Turn();
        timer_.stop();
    }
    double LongestMs() const { return longestNs_ / 1e6; }

  private:
    void Turn() {
        longestNs_ = std::max(longestNs_, since_.nsecsElapsed());
        since_.restart();
    }
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longestNs_ = 0;
};

// Each run's longest block, for the counters.
class BlockTimes {
  public:
    void Add(double ms) { times_.push_back(ms); }
    void Report(benchmark::State& bm) {
        if (times_.empty()) return;
        std::sort(times_.begin(), times_.end());
        bm.counters["longest_block_ms"] = times_.back();
        bm.counters["typical_block_ms"] = times_[times_.size() / 2];
    }

  private:
    std::vector<double> times_;
};

struct Pages {
    std::string first;
    std::string second;
    std::string firstNormalized;
    std::string secondNormalized;
    std::string key;
};

const Pages& TwoVersions() {
    static const Pages pages = [] {
        hx::testing::PageGenerator generator(kPageBytes, 20240524);
        Pages p;
        p.first = generator.Page();
        p.second = generator.NextVersion(1.0);
        p.firstNormalized = hx::NormalizePageText(p.first);
        p.secondNormalized = hx::NormalizePageText(p.second);
        p.key = hx::FindSnapshotKey(hx::SplitSegments(p.firstNormalized)).value_or("");
        return p;
    }();
    return pages;
}

enum RunCase { kFirstRead, kUpdate, kNoNews };

// The program folder before a run that reads the second version: no
// snapshot, the first version's or the second's; no log.
void ResetFolder(const std::filesystem::path& appDir, RunCase runCase) {
    const Pages& pages = TwoVersions();
    std::filesystem::remove(hx::SnapshotPath(appDir, pages.key));
    if (runCase == kUpdate) (void)hx::SaveSnapshot(appDir, pages.key, pages.firstNormalized);
    if (runCase == kNoNews) (void)hx::SaveSnapshot(appDir, pages.key, pages.secondNormalized);
    std::filesystem::remove(hx::UpdateLogPath(appDir, {2024, 5, 24}));
}

bool EndedAsExpected(const hx::WatchState& state, RunCase runCase) {
    switch (runCase) {
        case kFirstRead:
            return state.StatusText() == hx::StatusTexts::ReadCompleted &&
                   state.TickerText().isEmpty();
        case kUpdate:
            return state.StatusText() == hx::StatusTexts::ReadCompleted &&
                   !state.TickerText().isEmpty();
        case kNoNews:
            return state.StatusText() == hx::StatusTexts::NoUpdates;
    }
    return false;
}

void BM_PageCheckRun(benchmark::State& bm) {
    const auto runCase = static_cast<RunCase>(bm.range(0));
    const Pages& pages = TwoVersions();
    const QString body = QString::fromStdString(pages.second);
    QTemporaryDir dir;
    const std::filesystem::path appDir(dir.path().toStdString());
    hx::WatchState state;
    state.SetAppDir(appDir);
    PreparedTransfer transfer;
    hx::NullWindowTitleService titles;
    hx::testing::RecordingMessageBox messages;
    hx::testing::FixedClock clock(kToday);
    hx::QtEventPump pump;
    const hx::SettingsFile settings(hx::SettingsPath(appDir));
    (void)settings.WriteSetting(hx::SettingKeys::Alert, "no such word");
    hx::FetchContext ctx{state, transfer, titles, messages, clock, pump, settings};
    hx::PageCheckRuns runs{ctx};

    BlockTimes blocks;
    for (auto _ : bm) {
        bm.PauseTiming();
        ResetFolder(appDir, runCase);
        state.SetStatusText(hx::StatusTexts::FetchStarted);
        transfer.Load(body);
        bm.ResumeTiming();

        LoopWatch watch;
        watch.Start();
        hx::PageCheck(runs, hx::TransferResponseCompleted);
        while (state.PageCheckRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        watch.Stop();
        blocks.Add(watch.LongestMs());

        if (!EndedAsExpected(state, runCase)) bm.SkipWithError("the run did not end as expected");
    }
    blocks.Report(bm);
    bm.SetBytesProcessed(static_cast<int64_t>(bm.iterations() * pages.second.size()));
}
BENCHMARK(BM_PageCheckRun)
    ->ArgName("case")  // 0 first read, 1 update, 2 no news
    ->Arg(kFirstRead)
    ->Arg(kUpdate)
    ->Arg(kNoNews)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// Serves the same response to every connection, then closes it.
class OneAnswerServer {
  public:
    explicit OneAnswerServer(QByteArray response) : response_(std::move(response)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n")) return;
                    socket->write(response_);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString Url() const {
        return QStringLiteral("http://127.0.0.1:%1/news").arg(server_.serverPort());
    }

  private:
    QTcpServer server_;
    QByteArray response_;
};

// The server on a thread of its own, as a server elsewhere would be: its
// writing does not hold up the client's event loop.
class ServerThread : public QThread {
  public:
    explicit ServerThread(QByteArray response) : response_(std::move(response)) {
        start();
        ready_.acquire();
    }
    ~ServerThread() override {
        quit();
        wait();
    }
    QString Url() const { return url_; }

  private:
    void run() override {
        OneAnswerServer server(response_);
        url_ = server.Url();
        ready_.release();
        exec();
    }
    QByteArray response_;
    QString url_;
    QSemaphore ready_;
};

// The second version of the page as a server sends it: in Shift_JIS
// (decoded to UTF-8 on the way in) or in UTF-8 (taken as it is).
QByteArray PageResponse(bool shiftJis) {
    const Pages& pages = TwoVersions();
    QByteArray bytes = QByteArray::fromStdString(pages.second);
    if (shiftJis) bytes = QStringEncoder("Shift_JIS").encode(QString::fromStdString(pages.second));
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=" +
           QByteArray(shiftJis ? "Shift_JIS" : "UTF-8") +
           "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(bytes.size()) +
           "\r\n\r\n" + bytes;
}

// Resident memory of this process.
double ResidentMB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 / 1e6 : 0;
}

void BM_WholeFetch(benchmark::State& bm) {
    const bool shiftJis = bm.range(0) == 0;
    const QByteArray response = PageResponse(shiftJis);
    ServerThread server(response);

    QTemporaryDir dir;
    const std::filesystem::path appDir(dir.path().toStdString());
    hx::WatchState state;
    state.SetAppDir(appDir);
    state.SetCurrentAddress(server.Url());
    // As the program runs it: the transfer on a thread of its own.
    hx::TransferThread transferThread;
    hx::ThreadedTransferClient transfer(transferThread);
    hx::NullWindowTitleService titles;
    hx::testing::RecordingMessageBox messages;
    hx::testing::FixedClock clock(kToday);
    hx::QtEventPump pump;
    const hx::SettingsFile settings(hx::SettingsPath(appDir));
    hx::FetchContext ctx{state, transfer, titles, messages, clock, pump, settings};
    hx::PageCheckRuns runs{ctx};
    QObject::connect(&transfer, &hx::TransferClient::StateChanged,
                     [&runs](int transferState) { hx::PageCheck(runs, transferState); });

    BlockTimes blocks;
    double firstResident = 0;
    for (auto _ : bm) {
        bm.PauseTiming();
        ResetFolder(appDir, kUpdate);
        state.SetStatusText(hx::StatusTexts::Idle);
        bm.ResumeTiming();

        LoopWatch watch;
        watch.Start();
        hx::StartFetch(ctx);
        while (state.IsBusy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        watch.Stop();
        blocks.Add(watch.LongestMs());
        if (firstResident == 0) firstResident = ResidentMB();

        if (state.StatusText() != hx::StatusTexts::ReadCompleted || !state.HasTickerText())
            bm.SkipWithError(qPrintable(state.StatusText()));
    }
    blocks.Report(bm);
    // Resident memory after the first read and after the last: big buffers
    // must not pile up from read to read.
    bm.counters["rss_first_MB"] = firstResident;
    bm.counters["rss_last_MB"] = ResidentMB();
    bm.SetBytesProcessed(static_cast<int64_t>(bm.iterations() * response.size()));
}
// 0: the page in Shift_JIS, 1: in UTF-8.
BENCHMARK(BM_WholeFetch)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The floor for the same page from the same server: curl fetching it and
// throwing it away (the whole process).
void BM_CurlWholePage(benchmark::State& bm) {
    ServerThread server(PageResponse(false));
    for (auto _ : bm) {
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"),
                                            QStringLiteral("/dev/null"), server.Url()});
        if (!curl.waitForFinished(30000) || curl.exitCode() != 0) bm.SkipWithError("curl failed");
    }
}
BENCHMARK(BM_CurlWholePage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
