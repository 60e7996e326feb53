#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hx {

// The entries of the address list, kept compactly: the bytes of all entries
// in one string and where each one ends. A list of a million short entries
// costs a few bytes for each, not an object each, so a large list file is
// held in memory in proportion to its size.
class AddressEntryList {
  public:
    std::size_t Size() const { return ends_.size(); }
    bool Empty() const { return ends_.empty(); }
    // Valid until the next Append.
    std::string_view At(std::size_t index) const;
    void Append(std::string_view entry);
    // Exact comparison, letter case counts.
    bool Contains(std::string_view entry) const;
    // Room for `bytes` bytes of entries and `entries` entries, so that
    // filling a large list copies nothing on the way.
    void Reserve(std::size_t bytes, std::size_t entries);
    // Gives back room reserved for growth when it is more than a little.
    void ShrinkToFit();

    // Walks the entries in order, as string_views.
    class Iterator {
      public:
        Iterator(const AddressEntryList& list, std::size_t index) : list_(&list), index_(index) {}
        std::string_view operator*() const { return list_->At(index_); }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

      private:
        const AddressEntryList* list_;
        std::size_t index_;
    };
    Iterator begin() const { return {*this, 0}; }
    Iterator end() const { return {*this, Size()}; }

  private:
    std::string bytes_;
    std::vector<std::size_t> ends_;
};

}  // namespace hx
