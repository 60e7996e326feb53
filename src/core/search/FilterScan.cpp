#include "core/search/FilterScan.h"

#include <algorithm>
#include <array>
#include <future>
#include <utility>
#include <vector>

#include "core/OwnThread.h"
#include "core/search/GramFilter.h"
#include "core/search/ShortPatternFinder.h"

namespace hx::search {

namespace {

// Positions whose hits are gathered before they are looked at, so that the
// scan itself has no unpredictable branch.
constexpr std::size_t kHitBatch = 4096;

// The filters a batch of positions is put to, as bits of a filter set.
constexpr unsigned kStarts3 = 1;
constexpr unsigned kStarts6 = 2;
constexpr unsigned kGrams = 4;
constexpr unsigned kFilterSets = 8;

// From this many positions on, those of the text's second half are put to
// the filters on a thread of their own while the first half is scanned: the
// tests are most of the scan's time, and their hits are few.
constexpr std::size_t kSplitFrom = std::size_t{1} << 20;
// The second half's hits kept, at most, in each list; past that, the rest of
// that half is scanned here after the first, hits looked at batch by batch.
constexpr std::size_t kFarHitLimit = std::size_t{1} << 18;

// One batch's hits: positions, and the hashes of the grams there. The last
// slot of each list takes the writes of positions that missed.
struct HitBatch {
    std::vector<std::size_t> starts3 = std::vector<std::size_t>(kHitBatch);
    std::vector<std::size_t> starts6 = std::vector<std::size_t>(kHitBatch);
    std::vector<std::uint64_t> gramHashes = std::vector<std::uint64_t>(kHitBatch);
    std::vector<std::size_t> gramPositions = std::vector<std::size_t>(kHitBatch);
    std::size_t starts3Count = 0;
    std::size_t starts6Count = 0;
    std::size_t gramCount = 0;
};

// Notes the positions in [from, to) that pass each filter in `kFilters`
// (to - from < kHitBatch). Every position is written to the next free slot;
// only a hit moves on.
template <unsigned kFilters, typename StartTests>
void CollectHits(const char* data, const StartTests& starts, const GramFilter& grams,
                 std::size_t from, std::size_t to, HitBatch& batch) {
    std::size_t* const starts3Hits = batch.starts3.data();
    std::size_t* const starts6Hits = batch.starts6.data();
    std::uint64_t* const gramHitHashes = batch.gramHashes.data();
    std::size_t* const gramHitPositions = batch.gramPositions.data();
    std::size_t starts3Count = 0;
    std::size_t starts6Count = 0;
    std::size_t gramCount = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (!IsCharStart(data[i])) continue;
        const std::uint64_t first8 = Load64(data + i);
        if constexpr ((kFilters & kStarts3) != 0) {
            starts3Hits[starts3Count] = i;
            starts3Count += starts.TestStart3(first8);
        }
        if constexpr ((kFilters & kStarts6) != 0) {
            starts6Hits[starts6Count] = i;
            starts6Count += starts.TestStart6(first8);
        }
        if constexpr ((kFilters & kGrams) != 0) {
            const std::uint64_t gramHash = GramHash(first8, Load32(data + i + 8));
            gramHitHashes[gramCount] = gramHash;
            gramHitPositions[gramCount] = i;
            gramCount += grams.MayHold(gramHash);
        }
    }
    batch.starts3Count = starts3Count;
    batch.starts6Count = starts6Count;
    batch.gramCount = gramCount;
}

template <typename StartTests>
using Collector = void (*)(const char*, const StartTests&, const GramFilter&, std::size_t,
                           std::size_t, HitBatch&);

// One instance of the batch loop for each set of filters.
template <typename StartTests, std::size_t... kFilters>
constexpr std::array<Collector<StartTests>, sizeof...(kFilters)> Collectors(
    std::index_sequence<kFilters...>) {
    return {&CollectHits<kFilters, StartTests>...};
}

template <typename StartTests>
Collector<StartTests> CollectorFor(unsigned filters) {
    static constexpr std::array<Collector<StartTests>, kFilterSets> kCollectors =
        Collectors<StartTests>(std::make_index_sequence<kFilterSets>());
    return kCollectors[filters];
}

// The hits of the second half, gathered on a thread of its own.
struct FarHits {
    std::vector<std::size_t> starts3;
    std::vector<std::size_t> starts6;
    std::vector<std::uint64_t> gramHashes;
    std::vector<std::size_t> gramPositions;
    std::size_t scannedTo = 0;  // positions from here on were not looked at
};

// The start tests are a copy: the walks on the scanning thread clear their
// bits meanwhile. The gram filter's tests never change during a scan.
FarHits CollectFarHits(std::string_view text, const ShortPatternFinder::StartTests& starts,
                       const GramFilter& grams, unsigned filters, std::size_t from,
                       std::size_t to) {
    const Collector<ShortPatternFinder::StartTests> collect =
        CollectorFor<ShortPatternFinder::StartTests>(filters);
    FarHits far;
    // Room for the most that is kept: only the part written is ever touched.
    far.starts3.reserve(kFarHitLimit + kHitBatch);
    far.starts6.reserve(kFarHitLimit + kHitBatch);
    far.gramHashes.reserve(kFarHitLimit + kHitBatch);
    far.gramPositions.reserve(kFarHitLimit + kHitBatch);
    HitBatch batch;
    const auto keep = [](auto& kept, const auto& hits, std::size_t count) {
        kept.insert(kept.end(), hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(count));
    };
    for (far.scannedTo = from; far.scannedTo < to;) {
        const std::size_t end = std::min(to, far.scannedTo + kHitBatch - 1);
        collect(text.data(), starts, grams, far.scannedTo, end, batch);
        keep(far.starts3, batch.starts3, batch.starts3Count);
        keep(far.starts6, batch.starts6, batch.starts6Count);
        keep(far.gramHashes, batch.gramHashes, batch.gramCount);
        keep(far.gramPositions, batch.gramPositions, batch.gramCount);
        far.scannedTo = end;
        if (std::max({far.starts3.size(), far.starts6.size(), far.gramHashes.size()}) >=
            kFarHitLimit)
            break;
    }
    return far;
}

class FilterScan {
  public:
    FilterScan(std::string_view text, ShortPatternFinder& shortFinder, GramFilter& gramFilter)
        : text_(text), shortFinder_(shortFinder), gramFilter_(gramFilter) {}

    void Run();

  private:
    unsigned WantedFilters() const;
    std::future<FarHits> CollectFarHitsSoon(std::size_t from, std::size_t to) const;
    void ScanRange(std::size_t from, std::size_t to);
    void HandOverHits(const std::size_t* starts3, std::size_t starts3Count,
                      const std::size_t* starts6, std::size_t starts6Count,
                      const std::uint64_t* gramHashes, const std::size_t* gramPositions,
                      std::size_t gramCount);

    std::string_view text_;
    ShortPatternFinder& shortFinder_;
    GramFilter& gramFilter_;
    HitBatch batch_;
};

// Hits are handed over in page order either way, so the finder and the
// filter end as after one pass: walks from a position whose patterns are
// all met already mark nothing.
void FilterScan::Run() {
    // Positions up to here have a whole gram from there on, so every load
    // stays inside the text.
    const std::size_t loadsEnd = text_.size() >= kGramLength ? text_.size() - kGramLength + 1 : 0;
    const std::size_t half = loadsEnd >= kSplitFrom ? loadsEnd / 2 : loadsEnd;
    std::future<FarHits> far = CollectFarHitsSoon(half, loadsEnd);
    ScanRange(0, far.valid() ? half : loadsEnd);
    if (far.valid()) {
        const FarHits hits = far.get();
        HandOverHits(hits.starts3.data(), hits.starts3.size(), hits.starts6.data(),
                     hits.starts6.size(), hits.gramHashes.data(), hits.gramPositions.data(),
                     hits.gramHashes.size());
        ScanRange(hits.scannedTo, loadsEnd);
    }
    shortFinder_.WalkEverywhereFrom(text_, loadsEnd);
}

// No future when [from, to) is empty, nothing is wanted or no thread can be
// started: the caller scans it all.
std::future<FarHits> FilterScan::CollectFarHitsSoon(std::size_t from, std::size_t to) const {
    const unsigned filters = WantedFilters();
    if (from >= to || filters == 0) return {};
    return StartOnOwnThread(
        [text = text_, starts = shortFinder_.CopyStartTests(), &grams = std::as_const(gramFilter_),
         filters, from, to] { return CollectFarHits(text, starts, grams, filters, from, to); });
}

void FilterScan::ScanRange(std::size_t from, std::size_t to) {
    while (from < to) {
        const unsigned filters = WantedFilters();
        if (filters == 0) return;
        const std::size_t end = std::min(to, from + kHitBatch - 1);
        CollectorFor<ShortPatternFinder>(filters)(text_.data(), shortFinder_, gramFilter_, from,
                                                  end, batch_);
        HandOverHits(batch_.starts3.data(), batch_.starts3Count, batch_.starts6.data(),
                     batch_.starts6Count, batch_.gramHashes.data(), batch_.gramPositions.data(),
                     batch_.gramCount);
        from = end;
    }
}

unsigned FilterScan::WantedFilters() const {
    return (shortFinder_.WantsStarts3() ? kStarts3 : 0u) |
           (shortFinder_.WantsStarts6() ? kStarts6 : 0u) | (gramFilter_.HasGrams() ? kGrams : 0u);
}

void FilterScan::HandOverHits(const std::size_t* starts3, std::size_t starts3Count,
                              const std::size_t* starts6, std::size_t starts6Count,
                              const std::uint64_t* gramHashes, const std::size_t* gramPositions,
                              std::size_t gramCount) {
    shortFinder_.WalkFromStarts3(text_, starts3, starts3Count);
    shortFinder_.WalkFromStarts6(text_, starts6, starts6Count);
    gramFilter_.NoteHits(gramHashes, gramPositions, gramCount);
}

}  // namespace

void ScanThroughFilters(std::string_view text, ShortPatternFinder& shortFinder,
                        GramFilter& gramFilter) {
    FilterScan(text, shortFinder, gramFilter).Run();
}

}  // namespace hx::search
