// One whole page check run of a 10 MiB page, and one whole fetch of it over
// a local socket, with the longest time the event loop could not run.
//
//   BM_PageCheckRun  the run after a completed transfer: the body read in
//                    1024-character chunks, normalised, compared with the
//                    previous version's snapshot, the update logged, the new
//                    snapshot saved (1% of the page's texts are new)
//   BM_WholeFetch    StartFetch to the end of the run over 127.0.0.1, the
//                    page sent in Shift_JIS and decoded while it arrives
//
// Counter longest_block_ms: the longest stretch without the event loop
// turning. For the run it is the longer of the two parts around its one
// yield; for the whole fetch a zero-time timer measures the gaps.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <string>

#include "core/Normalize.h"
#include "core/PageCheckCore.h"
#include "core/UpdateRecord.h"
#include "fetch/FetchContext.h"
#include "fetch/FetchControl.h"
#include "fetch/PageCheckRun.h"
#include "platform/CurlTransferClient.h"
#include "platform/NullWindowTitleService.h"
#include "platform/QtEventPump.h"
#include "store/Settings.h"
#include "testing/PageGenerator.h"
#include "testing/RecordingServices.h"
#include "state/StatusTexts.h"
#include "state/WatchState.h"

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

// The event pump of the run, noting when the run yielded.
class TimedPump : public hx::EventPump {
  public:
    void ProcessPendingEvents() override { yieldedAtNs = clock.nsecsElapsed(); }
    QElapsedTimer clock;
    qint64 yieldedAtNs = 0;
};

// Fires on every turn of the event loop and keeps the longest gap.
class LoopWatch {
  public:
    LoopWatch() {
        timer_.setInterval(0);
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

struct Pages {
    std::string first;
    std::string second;
    std::string firstNormalized;
    std::string key;
};

const Pages& TwoVersions() {
    static const Pages pages = [] {
        hx::testing::PageGenerator generator(kPageBytes, 20240524);
        Pages p;
        p.first = generator.Page();
        p.second = generator.NextVersion(1.0);
        p.firstNormalized = hx::NormalizePageText(p.first);
        p.key = hx::FindSnapshotKey(hx::SplitSegments(p.firstNormalized)).value_or("");
        return p;
    }();
    return pages;
}

// The program folder as the first version left it: its snapshot, no log.
void ResetFolder(const std::filesystem::path& appDir) {
    const Pages& pages = TwoVersions();
    (void)hx::SaveSnapshot(appDir, pages.key, pages.firstNormalized);
    std::filesystem::remove(hx::UpdateLogPath(appDir, {2024, 5, 24}));
}

void BM_PageCheckRun(benchmark::State& bm) {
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
    TimedPump pump;
    const hx::SettingsFile settings(hx::SettingsPath(appDir));
    (void)settings.WriteSetting(hx::SettingKeys::Alert, "no such word");
    hx::FetchContext ctx{state, transfer, titles, messages, clock, pump, settings};

    double longestMs = 0;
    for (auto _ : bm) {
        bm.PauseTiming();
        ResetFolder(appDir);
        state.SetStatusText(hx::StatusTexts::FetchStarted);
        transfer.Load(body);
        bm.ResumeTiming();

        pump.clock.start();
        hx::PageCheck(ctx, hx::TransferResponseCompleted);
        const qint64 endNs = pump.clock.nsecsElapsed();
        longestMs = std::max(longestMs, std::max(pump.yieldedAtNs, endNs - pump.yieldedAtNs) / 1e6);

        if (state.StatusText() != hx::StatusTexts::ReadCompleted || state.TickerText().isEmpty())
            bm.SkipWithError("the run did not find the new text");
    }
    bm.counters["longest_block_ms"] = longestMs;
    bm.SetBytesProcessed(static_cast<int64_t>(bm.iterations() * pages.second.size()));
}
BENCHMARK(BM_PageCheckRun)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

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

void BM_WholeFetch(benchmark::State& bm) {
    const Pages& pages = TwoVersions();
    QStringEncoder toShiftJis("Shift_JIS");
    const QByteArray bytes = toShiftJis.encode(QString::fromStdString(pages.second));
    OneAnswerServer server(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=Shift_JIS\r\n"
        "Connection: close\r\nContent-Length: " +
        QByteArray::number(bytes.size()) + "\r\n\r\n" + bytes);

    QTemporaryDir dir;
    const std::filesystem::path appDir(dir.path().toStdString());
    hx::WatchState state;
    state.SetAppDir(appDir);
    state.SetCurrentAddress(server.Url());
    hx::CurlTransferClient transfer;
    hx::NullWindowTitleService titles;
    hx::testing::RecordingMessageBox messages;
    hx::testing::FixedClock clock(kToday);
    hx::QtEventPump pump;
    const hx::SettingsFile settings(hx::SettingsPath(appDir));
    hx::FetchContext ctx{state, transfer, titles, messages, clock, pump, settings};
    QObject::connect(&transfer, &hx::TransferClient::StateChanged,
                     [&ctx](int transferState) { hx::PageCheck(ctx, transferState); });

    double longestMs = 0;
    for (auto _ : bm) {
        bm.PauseTiming();
        ResetFolder(appDir);
        state.SetStatusText(hx::StatusTexts::Idle);
        bm.ResumeTiming();

        LoopWatch watch;
        watch.Start();
        hx::StartFetch(ctx);
        while (state.IsBusy()) QCoreApplication::processEvents();
        watch.Stop();
        longestMs = std::max(longestMs, watch.LongestMs());

        if (state.StatusText() != hx::StatusTexts::ReadCompleted || state.TickerText().isEmpty())
            bm.SkipWithError(qPrintable(state.StatusText()));
    }
    bm.counters["longest_block_ms"] = longestMs;
    bm.SetBytesProcessed(static_cast<int64_t>(bm.iterations() * bytes.size()));
}
BENCHMARK(BM_WholeFetch)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
