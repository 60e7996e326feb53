#include "core/BigBuffers.h"

#include <sys/mman.h>

#include <cstdint>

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

}  // namespace hx
