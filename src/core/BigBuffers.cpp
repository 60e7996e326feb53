#include "core/BigBuffers.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace hx {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
// Below this the whole huge pages inside a buffer are too few to matter.
constexpr std::size_t kAdviseFrom = 2 * kHugePage;

}  // namespace

void AdviseHugePages(const void* start, std::size_t bytes) {
    if (bytes < kAdviseFrom) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
    if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void ReserveBig(std::string& text, std::size_t capacity) {
    if (capacity <= text.capacity()) return;
    text.reserve(capacity);
    AdviseHugePages(text.data(), capacity);
}

std::string BigBufferShelf::Take(std::size_t capacity) {
    std::string buffer;
    // A small page is not given megabytes that it might hold on to.
    if (capacity >= kKeptFrom) {
        const std::lock_guard lock(mutex_);
        const auto fits = std::find_if(kept_.begin(), kept_.end(), [capacity](const auto& kept) {
            return kept.capacity() >= capacity;
        });
        if (fits != kept_.end()) {
            buffer = std::move(*fits);
            kept_.erase(fits);
        }
    }
    buffer.clear();
    ReserveBig(buffer, capacity);
    return buffer;
}

void BigBufferShelf::Keep(std::string&& buffer) {
    if (buffer.capacity() < kKeptFrom) return;
    std::string taken = std::move(buffer);
    const std::lock_guard lock(mutex_);
    const auto at = std::find_if(kept_.begin(), kept_.end(), [&taken](const auto& kept) {
        return kept.capacity() >= taken.capacity();
    });
    kept_.insert(at, std::move(taken));
    std::size_t bytes = 0;
    for (const std::string& kept : kept_) bytes += kept.capacity();
    while (!kept_.empty() && (kept_.size() > maxBuffers_ || bytes > maxBytes_)) {
        bytes -= kept_.front().capacity();
        kept_.erase(kept_.begin());
    }
}

void BigBufferShelf::FreeAll() {
    std::vector<std::string> freed;
    const std::lock_guard lock(mutex_);
    freed.swap(kept_);
}

std::size_t BigBufferShelf::KeptCount() const {
    const std::lock_guard lock(mutex_);
    return kept_.size();
}

std::size_t BigBufferShelf::KeptBytes() const {
    const std::lock_guard lock(mutex_);
    std::size_t bytes = 0;
    for (const std::string& kept : kept_) bytes += kept.capacity();
    return bytes;
}

BigBufferShelf& SharedBigBuffers() {
    // A page's buffer comes back when its check ends, and the next transfer
    // starts then: two serve a round, and more would raise its peak.
    static BigBufferShelf shelf(2, std::size_t{32} << 20);
    return shelf;
}

}  // namespace hx
