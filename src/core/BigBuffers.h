#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace hx {

// Asks the kernel to back the whole huge pages inside [start, start + bytes)
// with huge pages, when the range is megabytes long. Fresh memory costs a
// page fault per 4 KB when first written, and on a virtual machine the
// faults are most of the cost of filling a buffer; a huge page takes one.
// Only a hint: a kernel without huge pages declines it.
void AdviseHugePages(const void* start, std::size_t bytes);

// Reserves room for `capacity` bytes in `text`, advised as above; nothing
// is written.
void ReserveBig(std::string& text, std::size_t capacity);

template <typename T>
void ReserveBig(std::vector<T>& items, std::size_t capacity) {
    if (capacity <= items.capacity()) return;
    items.reserve(capacity);
    AdviseHugePages(items.data(), capacity * sizeof(T));
}

// Buffers of megabytes handed on from one page read to the next. A page's
// bytes go from the transfer to the check and are then let go; a fresh buffer
// for the next page would be faulted in and zeroed again, page by page, which
// cost more than receiving the bytes. Kept buffers are used again instead, up
// to a number and a total, until FreeAll (the end of a read or a round) lets
// them go. Any thread may take and keep.
class BigBufferShelf {
  public:
    // Buffers below this size are not worth keeping.
    static constexpr std::size_t kKeptFrom = std::size_t{1} << 20;

    BigBufferShelf(std::size_t maxBuffers, std::size_t maxBytes)
        : maxBuffers_(maxBuffers), maxBytes_(maxBytes) {}

    // An empty string with room for at least `capacity` bytes: the smallest
    // kept buffer that has it, else a new one (see ReserveBig). Below
    // kKeptFrom always a new one.
    std::string Take(std::size_t capacity);
    // Keeps `buffer`'s memory for a later Take, when it is big enough; while
    // more are kept than the limits allow the smallest go.
    void Keep(std::string&& buffer);
    void FreeAll();
    // What is kept: how many buffers and their bytes.
    std::size_t KeptCount() const;
    std::size_t KeptBytes() const;

  private:
    const std::size_t maxBuffers_;
    const std::size_t maxBytes_;
    mutable std::mutex mutex_;
    std::vector<std::string> kept_;  // by capacity, smallest first
};

// The program's shelf: enough for the pages of a round in flight.
BigBufferShelf& SharedBigBuffers();

}  // namespace hx
