#pragma once

#include <string_view>
#include <vector>

namespace hx {

// For every pattern, whether it occurs in `text` as a substring (exact bytes;
// the empty pattern always occurs). Time and memory grow with the total
// length of the patterns plus the length of the text, never with their
// product: patterns of 12 bytes or more that contain a 12-byte piece absent
// from the text are ruled out by one hashed scan, and what is left is decided
// by one Aho-Corasick scan of the text.
std::vector<bool> FindOccurringPatterns(const std::vector<std::string_view>& patterns,
                                        std::string_view text);

}  // namespace hx
