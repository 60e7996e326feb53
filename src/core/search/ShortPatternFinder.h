#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/search/PatternTrie.h"
#include "core/search/SearchPrimitives.h"

namespace hx::search {

// Keys of the first three and the first six bytes at a position, from a
// little-endian load of eight bytes there.
inline std::uint64_t StartKey3(std::uint64_t first8) {
    return (first8 & 0xFFFFFFu) * 0x9E3779B97F4A7C15ull;
}

inline std::uint64_t StartKey6(std::uint64_t first8) {
    return (first8 & 0xFFFFFFFFFFFFull) * 0xD1342543DE82EF95ull;
}

// Patterns of 2 to 11 bytes: a trie, walked from the positions whose first
// three bytes (patterns up to 5 bytes) or first six bytes (longer ones) may
// start one of them. A six-byte hit goes straight to the trie node of those
// six bytes. Once every pattern behind a filter bit has been met, the bit is
// cleared, so common words stop costing walks.
class ShortPatternFinder {
  public:
    // Finds `patterns[k]` for every k in `chosen`; each must start where a
    // character starts. Below, pattern numbers are places in `chosen`.
    ShortPatternFinder(const std::vector<std::string_view>& patterns,
                       const std::vector<std::size_t>& chosen);

    // Whether positions still need the three-byte or the six-byte test.
    bool WantsStarts3() const { return hasStarts3_ && !trie_.AllMatched(); }
    bool WantsStarts6() const { return hasStarts6_ && !trie_.AllMatched(); }
    bool AllMatched() const { return trie_.AllMatched(); }
    bool Matched(std::size_t pattern) const { return trie_.Matched(pattern); }

    // The two start tests: 1 when a pattern may start with the first three
    // or six of the eight bytes loaded at a position, else 0.
    struct StartTests {
        HashBits starts3;
        HashBits starts6;
        std::uint64_t TestStart3(std::uint64_t first8) const {
            return starts3.Test(StartKey3(first8));
        }
        std::uint64_t TestStart6(std::uint64_t first8) const {
            return starts6.Test(StartKey6(first8));
        }
    };
    std::uint64_t TestStart3(std::uint64_t first8) const { return starts_.TestStart3(first8); }
    std::uint64_t TestStart6(std::uint64_t first8) const { return starts_.TestStart6(first8); }
    // The tests as they stand now, for positions looked at on another thread
    // while walks here clear bits: a copy that never changes.
    StartTests CopyStartTests() const { return starts_; }

    // Patterns of up to 5 bytes at each of `positions` in `text`.
    void WalkFromStarts3(std::string_view text, const std::size_t* positions, std::size_t count);

    // Patterns of 6 bytes or more at each of `positions`, which all have at
    // least 8 bytes of `text` from there on.
    void WalkFromStarts6(std::string_view text, const std::size_t* positions, std::size_t count);

    // Every pattern at every position from `from` on, with no filter (the
    // last bytes of the text).
    void WalkEverywhereFrom(std::string_view text, std::size_t from);

  private:
    static constexpr std::size_t kNoBit = SIZE_MAX;
    static constexpr std::size_t kStarts6Bit = std::size_t{1} << 62;
    static constexpr std::uint64_t kJumpUsed = std::uint64_t{1} << 63;

    void AddStarts6(std::string_view pattern, std::uint32_t node, bool firstAtNode);
    void AddStarts3(std::string_view pattern, std::uint32_t node, bool firstAtNode);
    void AddTwoByteStarts(std::string_view pattern);
    std::size_t JumpSlot(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & jumpSlotMask_;
    }
    void AddJump(std::uint64_t prefix6, std::uint32_t node);
    void Met(std::uint32_t node);

    PatternTrie trie_;
    StartTests starts_;
    bool hasStarts3_ = false;
    bool hasStarts6_ = false;
    // Patterns not met yet behind each set bit.
    std::unordered_map<std::size_t, std::uint32_t> unmetAtBit3_;
    std::unordered_map<std::size_t, std::uint32_t> unmetAtBit6_;
    // The filter bit each pattern's node counts in; six-byte bits carry kStarts6Bit.
    std::unordered_map<std::uint32_t, std::size_t> filterBitOfNode_;
    // From the first six bytes of a pattern (with kJumpUsed) to their trie node.
    std::vector<std::uint64_t> jumpKeys_;
    std::vector<std::uint32_t> jumpNodes_;
    std::size_t jumpSlotMask_ = 0;
};

}  // namespace hx::search
