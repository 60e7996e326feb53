// Page normalisation and the page check on generated news pages of 100 KB,
// 1 MB and 10 MB, against a next version with 1 % and with 100 % of its
// texts new. Besides time it reports the heap the check holds at its peak,
// counting the raw page and the old text it works on.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "core/Normalize.h"
#include "core/OccurrenceSearch.h"
#include "core/PageCheckCore.h"
#include "testing/PageGenerator.h"

namespace {

// Live heap bytes and their high-water mark, kept by the allocation
// functions below.
std::atomic<std::size_t> gLive{0};
std::atomic<std::size_t> gPeak{0};

void* Count(void* p) {
    if (p == nullptr) throw std::bad_alloc();
    const std::size_t live =
        gLive.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
    std::size_t peak = gPeak.load(std::memory_order_relaxed);
    while (live > peak && !gPeak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return p;
}

void Uncount(void* p) {
    if (p == nullptr) return;
    gLive.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

void* AlignedAllocate(std::size_t size, std::align_val_t align) {
    void* p = nullptr;
    if (posix_memalign(&p, std::max(sizeof(void*), static_cast<std::size_t>(align)), size) != 0)
        p = nullptr;
    return Count(p);
}

struct Pages {
    std::string oldRaw;
    std::string newRaw;
    std::string oldText;  // as read back from the snapshot of the old page
    std::size_t texts = 0;
};

const Pages& PagesFor(std::size_t bytes, int percentNew) {
    static std::map<std::pair<std::size_t, int>, Pages> cache;
    auto [it, added] = cache.try_emplace({bytes, percentNew});
    if (added) {
        hx::testing::PageGenerator generator(bytes, 2024);
        it->second.oldRaw = generator.Page();
        it->second.newRaw = generator.NextVersion(percentNew);
        it->second.oldText = hx::NormalizePageText(it->second.oldRaw) + ",";
        it->second.texts = generator.TextCount();
    }
    return it->second;
}

// Peak heap of one run of `work`, beyond what was live before it.
template <typename Work>
std::size_t PeakOf(Work&& work) {
    const std::size_t before = gLive.load();
    gPeak.store(before);
    work();
    return gPeak.load() - before;
}

void ReportMemory(benchmark::State& state, std::size_t extra, std::size_t held, std::size_t page) {
    const double total = static_cast<double>(extra + held);
    state.counters["peak_MB"] = total / 1e6;
    state.counters["peak_per_page"] = total / static_cast<double>(page);
}

void BM_Normalize(benchmark::State& state) {
    const Pages& pages = PagesFor(static_cast<std::size_t>(state.range(0)), 1);
    for (auto _ : state) {
        std::string text = hx::NormalizePageText(pages.newRaw);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pages.newRaw.size()));
}

// The same copy and normalisation, a large page's halves on two threads.
void BM_NormalizeLarge(benchmark::State& state) {
    const Pages& pages = PagesFor(static_cast<std::size_t>(state.range(0)), 1);
    for (auto _ : state) {
        std::string text = pages.newRaw;
        hx::NormalizeLargePageTextInPlace(text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pages.newRaw.size()));
}

// Normalise, then the page check with the old text in memory: everything
// but the file reading. The old text is handed over as a file read would
// hand it: a string of its own, made outside the timing.
std::string WholeCheck(const Pages& pages, std::string oldText) {
    hx::PageCheckResult result =
        hx::AnalysePage(hx::NormalizePageText(pages.newRaw), [&oldText](std::string_view) {
            return hx::OldTextRead{hx::OldTextRead::Status::Loaded, std::move(oldText), {}};
        });
    benchmark::DoNotOptimize(result.outcome);
    return std::move(result.changeText);
}

void BM_WholeCheck(benchmark::State& state) {
    const Pages& pages =
        PagesFor(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
    std::size_t changeBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string oldText = pages.oldText;
        state.ResumeTiming();
        std::string change = WholeCheck(pages, std::move(oldText));
        changeBytes = change.size();
        benchmark::DoNotOptimize(change.data());
    }
    std::string oldText = pages.oldText;
    const std::size_t extra = PeakOf([&] { WholeCheck(pages, std::move(oldText)); });
    ReportMemory(state, extra, pages.newRaw.size() + pages.oldText.size(), pages.newRaw.size());
    state.counters["texts"] = static_cast<double>(pages.texts);
    state.counters["change_KB"] = static_cast<double>(changeBytes) / 1e3;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pages.newRaw.size()));
}

void BM_CollectNewSegments(benchmark::State& state) {
    const Pages& pages =
        PagesFor(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
    const std::string normalized = hx::NormalizePageText(pages.newRaw);
    const std::vector<std::string_view> segments = hx::SplitSegments(normalized);
    for (auto _ : state) {
        std::string change = hx::CollectNewSegments(segments, pages.oldText);
        benchmark::DoNotOptimize(change.data());
    }
    state.counters["segments"] = static_cast<double>(segments.size());
}

// The multi-pattern search alone, given every segment of the new page
// (the comparison hands it only those its hash set of old pieces misses).
void BM_FindOccurringPatterns(benchmark::State& state) {
    const Pages& pages =
        PagesFor(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
    const std::string normalized = hx::NormalizePageText(pages.newRaw);
    const std::vector<std::string_view> segments = hx::SplitSegments(normalized);
    for (auto _ : state) {
        std::vector<bool> found = hx::FindOccurringPatterns(segments, pages.oldText);
        benchmark::DoNotOptimize(found);
    }
    state.counters["segments"] = static_cast<double>(segments.size());
}

// The check as the program's run calls it on its worker thread: the page
// normalised, then checked against the snapshot read from its file. (The
// run around it, with the update log and the snapshot written, is measured
// by bench_page_check_run.)
void BM_AnalysePageFromFile(benchmark::State& state) {
    const Pages& pages =
        PagesFor(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "hx-bench-page-check";
    std::filesystem::create_directories(dir);
    const std::string oldNormalized = hx::NormalizePageText(pages.oldRaw);
    const auto key = hx::FindSnapshotKey(hx::SplitSegments(oldNormalized));
    if (!key || !hx::SaveSnapshot(dir, *key, oldNormalized).ok) {
        state.SkipWithError("cannot write the snapshot");
        return;
    }
    auto run = [&] {
        hx::PageCheckResult result = hx::AnalysePage(hx::NormalizePageText(pages.newRaw), dir);
        benchmark::DoNotOptimize(result.changeText.data());
    };
    for (auto _ : state) run();
    ReportMemory(state, PeakOf(run), pages.newRaw.size(), pages.newRaw.size());
    std::filesystem::remove_all(dir);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (std::int64_t bytes : {100'000, 1'000'000, 10'000'000}) {
        for (std::int64_t percent : {1, 100}) b->Args({bytes, percent});
    }
}

}  // namespace

void* operator new(std::size_t size) { return Count(std::malloc(size == 0 ? 1 : size)); }
void* operator new[](std::size_t size) { return Count(std::malloc(size == 0 ? 1 : size)); }
void* operator new(std::size_t size, std::align_val_t align) {
    return AlignedAllocate(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return AlignedAllocate(size, align);
}
void operator delete(void* p) noexcept { Uncount(p); }
void operator delete[](void* p) noexcept { Uncount(p); }
void operator delete(void* p, std::size_t) noexcept { Uncount(p); }
void operator delete[](void* p, std::size_t) noexcept { Uncount(p); }
void operator delete(void* p, std::align_val_t) noexcept { Uncount(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Uncount(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Uncount(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Uncount(p); }

BENCHMARK(BM_Normalize)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizeLarge)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeCheck)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectNewSegments)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindOccurringPatterns)->Apply(Sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalysePageFromFile)->Apply(Sizes)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
