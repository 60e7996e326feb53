// How long the window is held up by a page of about 10 MB: showing its text
// in the page box, scrolling there, one ticker step over it, and an alert box
// that shows all of it. Each figure is one pass through the event loop (or,
// for the alert box, the whole box from opening to OK); the goal is 200 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include "platform/LargeTextView.h"
#include "platform/NullWindowTitleService.h"
#include "platform/QtMessageBox.h"
#include "platform/TransferClient.h"
#include "testing/RecordingServices.h"
#include "ticker/Ticker.h"
#include "ui/Form1.h"
#include "watch/Watcher.h"

namespace {

using namespace hx;
using namespace hx::testing;

constexpr qsizetype kPageChars = 10'000'000;

// A normalised page: segments of Japanese and ASCII text between ";".
QString BigPageText(QChar variant) {
    const QString unit =
        QStringLiteral(";ニュース速報が更新されましたGoal2012年TopNews;Hello.world") + variant;
    QString text;
    text.reserve(kPageChars + unit.size());
    while (text.size() < kPageChars) text += unit;
    return text;
}

// No page ever arrives; the window only shows what the benchmark gives it.
class IdleTransfer : public TransferClient {
  public:
    bool StillExecuting() const override { return false; }
    void Cancel() override {}
    void OpenURL(const QString&) override {}
    void StartRequest() override {}
    QString GetChunk(int) override { return {}; }
    QString FailureReason() const override { return {}; }
};

struct Window {
    NullWindowTitleService titles;
    IdleTransfer transfer;
    RecordingMessageBox messages;
    RecordingShellOpener shell;
    ScriptedFileDialog files;
    FixedClock clock{QDate(2024, 5, 24)};
    ScriptedEventPump pump;
    Watcher watcher{titles, transfer, messages, shell, files, clock, pump};
    Form1 form{watcher};

    Window() {
        form.show();
        QApplication::processEvents();
    }
    LargeTextView& PageBox() { return *form.findChild<LargeTextView*>(QStringLiteral("Text6")); }
};

// A new page text reaches the page box and is painted.
void BM_ShowPageText(benchmark::State& state) {
    Window w;
    const QString pages[2] = {BigPageText(QLatin1Char('a')), BigPageText(QLatin1Char('b'))};
    int next = 0;
    for (auto _ : state) {
        w.watcher.State().SetPageText(pages[next]);
        QApplication::processEvents();
        next ^= 1;
    }
    state.counters["chars"] = double(pages[0].size());
}
BENCHMARK(BM_ShowPageText)->Unit(benchmark::kMillisecond)->UseRealTime();

// Jumps through the page box: middle, end, top; each jump painted.
void BM_ScrollPageText(benchmark::State& state) {
    Window w;
    w.watcher.State().SetPageText(BigPageText(QLatin1Char('a')));
    QApplication::processEvents();
    QScrollBar* bar = w.PageBox().verticalScrollBar();
    const int stops[3] = {bar->maximum() / 2, bar->maximum(), 0};
    int next = 0;
    for (auto _ : state) {
        bar->setValue(stops[next]);
        QApplication::processEvents();
        next = (next + 1) % 3;
    }
}
BENCHMARK(BM_ScrollPageText)->Unit(benchmark::kMillisecond)->UseRealTime();

// Select all and copy the whole page text.
void BM_CopyPageText(benchmark::State& state) {
    Window w;
    w.watcher.State().SetPageText(BigPageText(QLatin1Char('a')));
    QApplication::processEvents();
    for (auto _ : state) {
        w.PageBox().selectAll();
        w.PageBox().copy();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_CopyPageText)->Unit(benchmark::kMillisecond)->UseRealTime();

// One ticker tick over a whole page of new text.
void BM_TickerStep(benchmark::State& state) {
    WatchState watch;
    NullWindowTitleService titles;
    watch.SetTickerText(BigPageText(QLatin1Char('a')));
    for (auto _ : state) TickerStep(watch, titles);
}
BENCHMARK(BM_TickerStep)->Unit(benchmark::kMillisecond)->UseRealTime();

// The alert box with a whole page as its text, from opening to OK.
void BM_AlertBoxWithPage(benchmark::State& state) {
    QWidget owner;
    owner.show();
    QtMessageBox messages;
    messages.SetOwner(&owner);
    const QString text = BigPageText(QLatin1Char('a'));
    for (auto _ : state) {
        QTimer::singleShot(0, [] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                if (auto* ok = box->findChild<QPushButton*>()) ok->click();
            }
        });
        messages.ShowMessage(text);
    }
}
BENCHMARK(BM_AlertBoxWithPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
