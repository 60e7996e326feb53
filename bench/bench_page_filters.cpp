// Per-page settings on real churn, and what they cost on a large page.
//
// First a report: 100 reads of a real Japanese page (Debian's reference,
// its preface, or the page kept with the tests) with churn injected at every
// read (testing/ChurnCorpus.h), each read through the program's page check
// (WorkOnPage), with no settings, each setting alone and combinations. It
// counts the lines of news that are no real paragraph (false news) and the
// real paragraphs found.
//
// Then the cost (Google Benchmark): one check of a 10 MiB generated page
// against its snapshot, 1% of its texts new, without settings, with every
// setting on (selection of the articles, scripts dropped, two ignore
// patterns, a history of 20 reads kept from the read before), with all but
// the selection, and with the selection alone; then the selection by
// itself, matched while the page is parsed and through the tree.
//
//   build/bench/bench/bench_page_filters --benchmark_repetitions=5 \
//       --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/PageCheckCore.h"
#include "core/UpdateRecord.h"
#include "fetch/PageCheckWork.h"
#include "pagefilter/CssSelector.h"
#include "pagefilter/HtmlSelection.h"
#include "pagefilter/PagesIni.h"
#include "pagefilter/SegmentHistory.h"
#include "testing/ChurnCorpus.h"
#include "testing/FileFixtures.h"
#include "testing/PageGenerator.h"

namespace fs = std::filesystem;

namespace {

constexpr int kReads = 100;
const hx::CalendarDate kToday{2024, 5, 24};
const QString kAddress = QStringLiteral("http://127.0.0.1:8000/pr01.ja.html");

const char* const kClock = "Ignore1=^最終更新\\d+:\\d+$\n";
const char* const kViews = "Ignore2=^閲覧数\\d+$\n";
const char* const kToken = "Ignore3=^window\\.pageToken=\n";

struct Setup {
    const char* name;
    std::string ini;  // the page's section, without its head
};

std::vector<Setup> Setups() {
    const std::string select = "Selector1=#content\n";
    const std::string scripts = "DropScripts=1\n";
    const std::string patterns = std::string(kClock) + kViews + kToken;
    const std::string history = "History=20\n";
    return {
        {"no settings", ""},
        {"selection #content", select},
        {"scripts dropped", scripts},
        {"ignore patterns (clock, views, token)", patterns},
        {"history of 20 reads", history},
        {"selection + scripts dropped (fitting)", select + scripts},
        {"scripts + patterns + history (no selection)", scripts + patterns + history},
        {"every setting", select + scripts + patterns + history},
    };
}

struct Tally {
    int falseLines = 0;
    int realFound = 0;
    int realTotal = 0;
};

Tally RunCorpus(const std::string& base, const Setup& setup) {
    QTemporaryDir dir;
    const fs::path appDir(dir.path().toStdString());
    if (!setup.ini.empty())
        hx::testing::WriteFileBytes(hx::PageSettingsPath(appDir),
                                    "[" + kAddress.toStdString() + "]\n" + setup.ini);
    hx::testing::ChurnCorpus corpus(base, 20240524);
    auto memory = std::make_shared<hx::PageCheckMemory>();
    std::set<std::string> found;
    Tally tally;
    for (int read = 1; read <= kReads; ++read) {
        const QString page = QString::fromStdString(corpus.Read(read));
        const hx::PageCheckFindings findings = hx::WorkOnPage(
            hx::PageCheckJob{page, {}, appDir, kAddress, kToday, false, {}, memory, {}});
        const std::vector<std::string> real = corpus.RealParagraphsUpTo(read);
        const std::set<std::string> realSet(real.begin(), real.end());
        const std::string& change = findings.changeText;
        for (std::size_t at = 0; at < change.size();) {
            const std::size_t end = change.find("\r\n", at);
            const std::string segment = change.substr(at + 1, end - at - 1);
            at = end + 2;
            if (realSet.count(segment) != 0)
                found.insert(segment);
            else
                ++tally.falseLines;
        }
        tally.realTotal = static_cast<int>(real.size());
    }
    tally.realFound = static_cast<int>(found.size());
    return tally;
}

void ReportCorpus() {
    const std::string base = hx::testing::ReadChurnBasePage(HX_CHURN_FALLBACK_PAGE);
    std::printf("Churn corpus: %d reads of a %zu-byte page, settings against news\n", kReads,
                base.size());
    std::printf("%-46s %12s %10s %12s\n", "settings", "false lines", "per read", "real found");
    for (const Setup& setup : Setups()) {
        const Tally tally = RunCorpus(base, setup);
        std::printf("%-46s %12d %10.2f %9d/%d\n", setup.name, tally.falseLines,
                    tally.falseLines / static_cast<double>(kReads), tally.realFound,
                    tally.realTotal);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// The 10 MiB page and its next version, 1% of the texts new.
struct LargePages {
    std::string first;
    std::string second;
};
const LargePages& Large() {
    static const LargePages pages = [] {
        hx::testing::PageGenerator generator(10u << 20, 20240524);
        LargePages p;
        p.first = generator.Page();
        p.second = generator.NextVersion(1.0);
        return p;
    }();
    return pages;
}

const char* const kSelection = "Selector1=#content .news-item\n";
const char* const kOtherSettings =
    "DropScripts=1\nIgnore1=^\\d{4}年\\d+月\\d+日\nIgnore2=^\\d+:\\d+$\nHistory=20\n";

// One check of the second version against the first, from the same files
// each time: the snapshot (and history) of the first read, no log. /0 no
// settings, /1 every setting, /2 every setting but the selection, /3 the
// selection alone.
std::string LargePageSettings(std::int64_t which) {
    switch (which) {
        case 1:
            return std::string(kSelection) + kOtherSettings;
        case 2:
            return kOtherSettings;
        case 3:
            return kSelection;
        default:
            return {};
    }
}

void BM_LargePageCheck(benchmark::State& bm) {
    const std::string settings = LargePageSettings(bm.range(0));
    const LargePages& pages = Large();
    QTemporaryDir dir;
    const fs::path appDir(dir.path().toStdString());
    if (!settings.empty())
        hx::testing::WriteFileBytes(hx::PageSettingsPath(appDir),
                                    "[" + kAddress.toStdString() + "]\n" + settings);
    const auto read = [&](const std::string& page) {
        return hx::WorkOnPage(hx::PageCheckJob{QString::fromStdString(page),
                                               {},
                                               appDir,
                                               kAddress,
                                               kToday,
                                               true,
                                               {},
                                               std::make_shared<hx::PageCheckMemory>(),
                                               {}});
    };
    (void)read(pages.first);
    std::vector<std::pair<fs::path, std::string>> kept;
    for (const auto& entry : fs::directory_iterator(appDir))
        kept.emplace_back(entry.path(), hx::testing::ReadFileBytes(entry.path()));
    std::size_t newsBytes = 0;
    for (auto _ : bm) {
        bm.PauseTiming();
        for (const auto& [path, bytes] : kept) hx::testing::WriteFileBytes(path, bytes);
        fs::remove(hx::UpdateLogPath(appDir, kToday));
        hx::PageCheckJob job{
            QString::fromStdString(pages.second),    {}, appDir, kAddress, kToday, true, {},
            std::make_shared<hx::PageCheckMemory>(), {}};
        bm.ResumeTiming();
        const hx::PageCheckFindings found = hx::WorkOnPage(std::move(job));
        newsBytes = found.changeText.size();
        benchmark::DoNotOptimize(newsBytes);
    }
    bm.counters["news_bytes"] = static_cast<double>(newsBytes);
}
BENCHMARK(BM_LargePageCheck)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The selection alone on the 10 MiB page, as the check applies it: /0 the
// CSS selector (matched while the page is parsed), /1 the same selector as
// XPath (the tree built, then searched).
void BM_SelectionAlone(benchmark::State& bm) {
    const std::string css = "#content .news-item";
    const std::vector<std::string> selectors =
        bm.range(0) == 0 ? std::vector<std::string>{css}
                         : std::vector<std::string>{hx::SelectorToXPath(css).xpath};
    const hx::HtmlSelection::Built built = hx::HtmlSelection::Build(selectors);
    std::size_t kept = 0;
    for (auto _ : bm) {
        bm.PauseTiming();
        std::string body = Large().second;
        bm.ResumeTiming();
        if (built.selection->Apply(body)) bm.SkipWithError("nothing selected");
        kept = body.size();
        benchmark::DoNotOptimize(kept);
    }
    bm.counters["kept_bytes"] = static_cast<double>(kept);
}
BENCHMARK(BM_SelectionAlone)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    ReportCorpus();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
