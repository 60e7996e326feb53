#pragma once

#include <cstddef>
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

}  // namespace hx
