#pragma once

#include <string_view>
#include <vector>

namespace hx {

// For every pattern, whether it occurs in `text` as a substring (exact bytes;
// the empty pattern always occurs). Time and memory grow with the total
// length of the patterns plus the length of the text, never with their
// product. One scan of the text walks a trie of the short patterns from the
// positions that may start one, and notes where chosen 12-byte pieces of the
// long patterns occur: a long pattern with a piece that never occurs is
// ruled out, the others are compared where their rarest piece was seen.
// Only what that cannot settle within a linear budget (very repetitive text)
// goes through an Aho-Corasick scan.
std::vector<bool> FindOccurringPatterns(const std::vector<std::string_view>& patterns,
                                        std::string_view text);

}  // namespace hx
