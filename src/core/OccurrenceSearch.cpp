#include "core/OccurrenceSearch.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace hx {
namespace {

// Patterns of this length or more go through the hashed filter first.
constexpr std::size_t kGramLength = 12;
// Pieces of a long pattern the filter looks for.
constexpr std::size_t kGramsPerPattern = 4;
// Positions whose hits are gathered before they are looked at, so that the
// scan itself has no unpredictable branch.
constexpr std::size_t kHitBatch = 4096;

std::uint64_t Load64(const char* p) {
    std::uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

std::uint32_t Load32(const char* p) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Hash of the kGramLength bytes whose first 8 and last 4 are given; the
// filters use its top bits. Equal bytes give equal hashes, and that is all
// they rely on: a collision only lets a pattern through to the exact scan.
std::uint64_t GramHash(std::uint64_t first8, std::uint32_t last4) {
    return first8 * 0x9E3779B97F4A7C15ull ^ (std::uint64_t{last4} + 1) * 0xC2B2AE3D27D4EB4Full;
}

// Scans look only at positions where a UTF-8 character may start (any byte
// but 10xxxxxx). Where a pattern occurs, each of its bytes lies on an equal
// byte of the text, so a piece taken where a character starts in the
// pattern also starts on such a position in the text. Patterns that cannot
// be cut that way go straight to the exact scan.
bool IsCharStart(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

std::uint64_t GramHashAt(const char* p) { return GramHash(Load64(p), Load32(p + 8)); }

// A set of bits indexed by the top bits of a hash.
class HashBits {
  public:
    HashBits() = default;
    explicit HashBits(std::size_t bits) {
        bits = std::bit_ceil(std::max<std::size_t>(bits, 4096));
        words_.assign(bits / 64, 0);
        shift_ = 64 - std::countr_zero(bits);
    }
    void Set(std::uint64_t hash) {
        const std::uint64_t bit = hash >> shift_;
        words_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    }
    std::uint64_t Test(std::uint64_t hash) const {
        const std::uint64_t bit = hash >> shift_;
        return (words_[bit >> 6] >> (bit & 63)) & 1;
    }
    std::size_t IndexOf(std::uint64_t hash) const {
        return static_cast<std::size_t>(hash >> shift_);
    }
    void ClearIndex(std::size_t bit) { words_[bit >> 6] &= ~(std::uint64_t{1} << (bit & 63)); }

  private:
    std::vector<std::uint64_t> words_;
    int shift_ = 64;
};

// The 12-byte pieces chosen from the long patterns, and which of them the
// text holds. Slots keep 32 more bits of the hash: a false match only lets a
// pattern through to the exact scan.
class GramTable {
  public:
    explicit GramTable(std::size_t grams) : bits_(grams * 16) {
        const std::size_t slots = std::bit_ceil(std::max<std::size_t>(grams * 2, 16));
        keys_.assign(slots, 0);
        seen_.assign(slots, 0);
        slotMask_ = slots - 1;
    }

    std::uint32_t Insert(std::uint64_t hash) {
        const std::uint32_t key = KeyOf(hash);
        std::size_t slot = SlotOf(hash);
        while (keys_[slot] != 0 && keys_[slot] != key) slot = (slot + 1) & slotMask_;
        keys_[slot] = key;
        bits_.Set(hash);
        return static_cast<std::uint32_t>(slot);
    }

    std::uint64_t MayHold(std::uint64_t hash) const { return bits_.Test(hash); }

    void Prefetch(std::uint64_t hash) const { __builtin_prefetch(&keys_[SlotOf(hash)]); }

    static constexpr std::uint32_t kNone = UINT32_MAX;

    // Marks the piece with this hash as seen; gives its slot, or kNone.
    std::uint32_t MarkIfHeld(std::uint64_t hash) {
        const std::uint32_t key = KeyOf(hash);
        for (std::size_t slot = SlotOf(hash); keys_[slot] != 0; slot = (slot + 1) & slotMask_) {
            if (keys_[slot] == key) {
                seen_[slot] = 1;
                return static_cast<std::uint32_t>(slot);
            }
        }
        return kNone;
    }

    std::size_t SlotCount() const { return keys_.size(); }

    bool Seen(std::uint32_t slot) const { return seen_[slot] != 0; }

  private:
    static std::uint32_t KeyOf(std::uint64_t hash) {
        // Low bits of the hash are poorly mixed; stir them once more.
        return static_cast<std::uint32_t>((hash * 0xD6E8FEB86659FD93ull) >> 32) | 1;  // 0: free
    }
    std::size_t SlotOf(std::uint64_t hash) const {
        return static_cast<std::size_t>(hash >> 33) & slotMask_;
    }

    HashBits bits_;
    std::vector<std::uint32_t> keys_;
    std::vector<std::uint8_t> seen_;
    std::size_t slotMask_ = 0;
};

// Open-addressing map from (node, byte) to child, used while a trie grows.
class EdgeMap {
  public:
    explicit EdgeMap(std::size_t expected) {
        Reset(std::bit_ceil(std::max<std::size_t>(expected * 2, 64)));
    }

    std::uint32_t Find(std::uint32_t node, unsigned char label) const {
        const std::uint64_t key = Key(node, label);
        for (std::size_t slot = Slot(key);; slot = (slot + 1) & mask_) {
            if (keys_[slot] == key) return values_[slot];
            if (keys_[slot] == 0) return 0;
        }
    }

    void Insert(std::uint32_t node, unsigned char label, std::uint32_t child) {
        if ((count_ + 1) * 2 > keys_.size()) Grow();
        Place(Key(node, label), child);
        ++count_;
    }

  private:
    static std::uint64_t Key(std::uint32_t node, unsigned char label) {
        return ((std::uint64_t{node} + 1) << 8) | label;  // never 0
    }
    std::size_t Slot(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask_;
    }
    void Place(std::uint64_t key, std::uint32_t value) {
        std::size_t slot = Slot(key);
        while (keys_[slot] != 0) slot = (slot + 1) & mask_;
        keys_[slot] = key;
        values_[slot] = value;
    }
    void Reset(std::size_t slots) {
        keys_.assign(slots, 0);
        values_.assign(slots, 0);
        mask_ = slots - 1;
    }
    void Grow() {
        std::vector<std::uint64_t> oldKeys = std::move(keys_);
        std::vector<std::uint32_t> oldValues = std::move(values_);
        Reset(oldKeys.size() * 2);
        for (std::size_t i = 0; i < oldKeys.size(); ++i) {
            if (oldKeys[i] != 0) Place(oldKeys[i], oldValues[i]);
        }
    }

    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> values_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

// A trie of byte strings, laid out breadth first so that the children of a
// node are consecutive and sorted by byte; the root has a direct table. Node
// 0 is the root. It can walk down from given positions of a text, or, with
// failure links, scan a whole text as an Aho-Corasick automaton. Either way
// it marks the patterns it meets.
class PatternTrie {
  public:
    PatternTrie(const std::vector<std::string_view>& patterns,
                const std::vector<std::size_t>& chosen, bool withFailureLinks) {
        std::size_t totalLength = 0;
        for (std::size_t index : chosen) totalLength += patterns[index].size();

        // Grown in insertion order, children as linked lists.
        std::vector<std::uint32_t> firstChild{0}, nextSibling{0};
        std::vector<unsigned char> label{0};
        std::vector<std::uint8_t> terminal{0};
        EdgeMap edges(std::min<std::size_t>(totalLength, std::size_t{1} << 20));
        std::vector<std::uint32_t> patternNode;
        patternNode.reserve(chosen.size());
        for (std::size_t index : chosen) {
            std::uint32_t node = 0;
            for (char byte : patterns[index]) {
                const auto c = static_cast<unsigned char>(byte);
                std::uint32_t child = edges.Find(node, c);
                if (child == 0) {
                    child = static_cast<std::uint32_t>(label.size());
                    label.push_back(c);
                    firstChild.push_back(0);
                    nextSibling.push_back(firstChild[node]);
                    terminal.push_back(0);
                    firstChild[node] = child;
                    edges.Insert(node, c, child);
                }
                node = child;
            }
            terminal[node] = 1;
            patternNode.push_back(node);
        }

        // Breadth-first relayout.
        const std::size_t count = label.size();
        std::vector<std::uint32_t> order{0};
        order.reserve(count);
        std::vector<std::uint32_t> newId(count, 0);
        std::vector<std::uint32_t> parent(count, 0);
        nodes_.assign(count, Node{});
        labels_.assign(count, 0);
        terminal_.assign(count, 0);
        std::vector<std::uint32_t> children;
        for (std::size_t head = 0; head < order.size(); ++head) {
            const std::uint32_t old = order[head];
            children.clear();
            for (std::uint32_t c = firstChild[old]; c != 0; c = nextSibling[c])
                children.push_back(c);
            std::sort(children.begin(), children.end(),
                      [&](std::uint32_t a, std::uint32_t b) { return label[a] < label[b]; });
            nodes_[head].childBegin = static_cast<std::uint32_t>(order.size());
            nodes_[head].childCount = static_cast<std::uint32_t>(children.size());
            terminal_[head] = terminal[old];
            for (std::uint32_t c : children) {
                const auto id = static_cast<std::uint32_t>(order.size());
                newId[c] = id;
                labels_[id] = label[c];
                parent[id] = static_cast<std::uint32_t>(head);
                order.push_back(c);
            }
        }
        rootNext_.fill(0);
        for (std::uint32_t i = 0; i < nodes_[0].childCount; ++i) {
            const std::uint32_t id = nodes_[0].childBegin + i;
            rootNext_[labels_[id]] = id;
        }
        for (std::uint32_t& node : patternNode) node = newId[node];
        patternNode_ = std::move(patternNode);
        for (std::uint8_t t : terminal_) unmatched_ += t;

        if (!withFailureLinks) return;
        // Failure and output links, parents before children.
        for (std::uint32_t id = 1; id < count; ++id) {
            const std::uint32_t up = parent[id];
            std::uint32_t fail = 0;
            if (up != 0) {
                for (std::uint32_t f = nodes_[up].fail;; f = nodes_[f].fail) {
                    const std::uint32_t next = Step(f, labels_[id]);
                    if (next != 0) {
                        fail = next;
                        break;
                    }
                    if (f == 0) break;
                }
            }
            nodes_[id].fail = fail;
            nodes_[id].output = terminal_[fail] ? fail : nodes_[fail].output;
        }
    }

    bool AllMatched() const { return unmatched_ == 0; }

    // In the order of `chosen` given to the constructor.
    bool Matched(std::size_t k) const { return terminal_[patternNode_[k]] == 2; }

    std::uint32_t NodeOf(std::size_t k) const { return patternNode_[k]; }

    // Marks `node` if a pattern ends there and it is not marked yet.
    template <typename OnMatch>
    void MarkOnce(std::uint32_t node, OnMatch&& onMatch) {
        if (terminal_[node] != 1) return;
        terminal_[node] = 2;
        --unmatched_;
        onMatch(node);
    }

    // The node reached from `node` by the bytes of `path`, or 0.
    std::uint32_t Descend(std::uint32_t node, std::string_view path) const {
        for (char byte : path) {
            node = Step(node, static_cast<unsigned char>(byte));
            if (node == 0) return 0;
        }
        return node;
    }

    // Goes down from `node` along `text` (at most `available` bytes) and
    // marks every pattern that ends on the way; `onMatch(node)` hears of
    // each one marked now.
    template <typename OnMatch>
    void Walk(std::uint32_t node, const char* text, std::size_t available, OnMatch&& onMatch) {
        for (std::size_t j = 0; j < available; ++j) {
            node = Step(node, static_cast<unsigned char>(text[j]));
            if (node == 0) return;
            if (terminal_[node] == 1) {
                terminal_[node] = 2;
                --unmatched_;
                onMatch(node);
            }
        }
    }

    // Marks every pattern that occurs in `text` (needs the failure links);
    // stops early once all have.
    void Scan(std::string_view text) {
        std::uint32_t state = 0;
        for (char byte : text) {
            if (unmatched_ == 0) return;
            const auto c = static_cast<unsigned char>(byte);
            for (;;) {
                if (state == 0) {
                    state = rootNext_[c];
                    break;
                }
                const std::uint32_t next = Child(state, c);
                if (next != 0) {
                    state = next;
                    break;
                }
                state = nodes_[state].fail;
            }
            // Each terminal is marked once, and a marked one's output chain
            // is marked already, so this stays linear.
            for (std::uint32_t t = terminal_[state] ? state : nodes_[state].output;
                 t != 0 && terminal_[t] == 1; t = nodes_[t].output) {
                terminal_[t] = 2;
                --unmatched_;
            }
        }
    }

  private:
    struct Node {
        std::uint32_t childBegin = 0;
        std::uint32_t childCount = 0;
        std::uint32_t fail = 0;
        std::uint32_t output = 0;  // nearest terminal on the failure chain, 0 if none
    };

    std::uint32_t Child(std::uint32_t node, unsigned char c) const {
        const Node& n = nodes_[node];
        const unsigned char* first = labels_.data() + n.childBegin;
        const unsigned char* end = first + n.childCount;
        if (n.childCount <= 8) {
            for (const unsigned char* p = first; p != end; ++p) {
                if (*p == c) return n.childBegin + static_cast<std::uint32_t>(p - first);
            }
            return 0;
        }
        const unsigned char* p = std::lower_bound(first, end, c);
        return p != end && *p == c ? n.childBegin + static_cast<std::uint32_t>(p - first) : 0;
    }

    std::uint32_t Step(std::uint32_t node, unsigned char c) const {
        return node == 0 ? rootNext_[c] : Child(node, c);
    }

    std::vector<Node> nodes_;
    std::vector<unsigned char> labels_;
    std::vector<std::uint8_t> terminal_;  // 0: no pattern ends here, 1: one does, 2: and it was met
    std::array<std::uint32_t, 256> rootNext_{};
    std::vector<std::uint32_t> patternNode_;
    std::size_t unmatched_ = 0;
};

// Keys of the first three and the first six bytes at a position, from a
// little-endian load of eight bytes there.
std::uint64_t StartKey3(std::uint64_t first8) {
    return (first8 & 0xFFFFFFu) * 0x9E3779B97F4A7C15ull;
}

std::uint64_t StartKey6(std::uint64_t first8) {
    return (first8 & 0xFFFFFFFFFFFFull) * 0xD1342543DE82EF95ull;
}

std::uint64_t LoadPrefix(std::string_view bytes) {  // up to 8 bytes, zero-filled
    std::uint64_t value = 0;
    std::memcpy(&value, bytes.data(), std::min<std::size_t>(bytes.size(), 8));
    return value;
}

// Patterns of 2 to 11 bytes: a trie, walked from the positions whose first
// three bytes (patterns up to 5 bytes) or first six bytes (longer ones) may
// start one of them. A six-byte hit goes straight to the trie node of those
// six bytes. Once every pattern behind a filter bit has been met, the bit is
// cleared, so common words stop costing walks.
class ShortPatternFinder {
  public:
    ShortPatternFinder(const std::vector<std::string_view>& patterns,
                       const std::vector<std::size_t>& chosen)
        : trie_(patterns, chosen, false),
          starts3_(std::max<std::size_t>(65536, chosen.size() * 64)),
          starts6_(std::max<std::size_t>(65536, chosen.size() * 64)) {
        std::size_t jumps = 0;
        for (std::size_t k = 0; k < chosen.size(); ++k) jumps += patterns[chosen[k]].size() >= 6;
        const std::size_t slots = std::bit_ceil(std::max<std::size_t>(jumps * 2, 16));
        jumpKeys_.assign(slots, 0);
        jumpNodes_.assign(slots, 0);
        jumpMask_ = slots - 1;

        for (std::size_t k = 0; k < chosen.size(); ++k) {
            const std::string_view p = patterns[chosen[k]];
            const std::uint32_t node = trie_.NodeOf(k);
            const bool first = nodeBit_.try_emplace(node, kNoBit).second;
            const std::uint64_t prefix = LoadPrefix(p);
            if (p.size() >= 6) {
                const std::uint64_t key = StartKey6(prefix);
                starts6_.Set(key);
                want6_ = true;
                AddJump(prefix & 0xFFFFFFFFFFFFull, trie_.Descend(0, p.substr(0, 6)));
                if (first) {
                    ++pending6_[starts6_.IndexOf(key)];
                    nodeBit_[node] = starts6_.IndexOf(key) | kLongBit;
                }
            } else if (p.size() >= 3) {
                const std::uint64_t key = StartKey3(prefix);
                starts3_.Set(key);
                want3_ = true;
                if (first) {
                    ++pending3_[starts3_.IndexOf(key)];
                    nodeBit_[node] = starts3_.IndexOf(key);
                }
            } else {
                // Any third byte: these bits stay set.
                for (std::uint64_t c = 0; c < 256; ++c) {
                    const std::uint64_t key = StartKey3(prefix | (c << 16));
                    starts3_.Set(key);
                    ++pending3_[starts3_.IndexOf(key)];
                }
                want3_ = true;
            }
        }
    }

    bool Wants3() const { return want3_ && !trie_.AllMatched(); }
    bool Wants6() const { return want6_ && !trie_.AllMatched(); }
    bool AllMatched() const { return trie_.AllMatched(); }
    bool Matched(std::size_t k) const { return trie_.Matched(k); }
    std::uint64_t Test3(std::uint64_t first8) const { return starts3_.Test(StartKey3(first8)); }
    std::uint64_t Test6(std::uint64_t first8) const { return starts6_.Test(StartKey6(first8)); }

    // Patterns of up to 5 bytes at `at`.
    void WalkShort(const char* at, std::size_t available) {
        trie_.Walk(0, at, std::min<std::size_t>(available, 5), [this](std::uint32_t n) { Met(n); });
    }

    // Patterns of 6 bytes or more at `at`, which has at least 8 bytes.
    void WalkLong(const char* at, std::size_t available) {
        const std::uint64_t key = (Load64(at) & 0xFFFFFFFFFFFFull) | kJumpUsed;
        for (std::size_t slot = JumpSlot(key); jumpKeys_[slot] != 0;
             slot = (slot + 1) & jumpMask_) {
            if (jumpKeys_[slot] != key) continue;
            const std::uint32_t node = jumpNodes_[slot];
            trie_.MarkOnce(node, [this](std::uint32_t n) { Met(n); });
            trie_.Walk(node, at + 6, std::min<std::size_t>(available, kGramLength - 1) - 6,
                       [this](std::uint32_t n) { Met(n); });
            return;
        }
    }

    // Every pattern at `at`, with no filter (the last bytes of the text).
    void WalkAll(const char* at, std::size_t available) {
        trie_.Walk(0, at, available, [this](std::uint32_t n) { Met(n); });
    }

  private:
    static constexpr std::size_t kNoBit = SIZE_MAX;
    static constexpr std::size_t kLongBit = std::size_t{1} << 62;
    static constexpr std::uint64_t kJumpUsed = std::uint64_t{1} << 63;

    std::size_t JumpSlot(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & jumpMask_;
    }

    void AddJump(std::uint64_t prefix6, std::uint32_t node) {
        const std::uint64_t key = prefix6 | kJumpUsed;
        std::size_t slot = JumpSlot(key);
        while (jumpKeys_[slot] != 0 && jumpKeys_[slot] != key) slot = (slot + 1) & jumpMask_;
        jumpKeys_[slot] = key;
        jumpNodes_[slot] = node;
    }

    void Met(std::uint32_t node) {
        const auto it = nodeBit_.find(node);
        if (it == nodeBit_.end() || it->second == kNoBit) return;
        if (it->second & kLongBit) {
            const std::size_t bit = it->second & ~kLongBit;
            if (--pending6_[bit] == 0) starts6_.ClearIndex(bit);
        } else if (--pending3_[it->second] == 0) {
            starts3_.ClearIndex(it->second);
        }
    }

    PatternTrie trie_;
    HashBits starts3_;
    HashBits starts6_;
    // Patterns not met yet behind each set bit.
    std::unordered_map<std::size_t, std::uint32_t> pending3_;
    std::unordered_map<std::size_t, std::uint32_t> pending6_;
    std::unordered_map<std::uint32_t, std::size_t> nodeBit_;  // filter bit of each pattern's node
    std::vector<std::uint64_t> jumpKeys_;
    std::vector<std::uint32_t> jumpNodes_;
    std::size_t jumpMask_ = 0;
    bool want3_ = false;
    bool want6_ = false;
};

}  // namespace

std::vector<bool> FindOccurringPatterns(const std::vector<std::string_view>& patterns,
                                        std::string_view text) {
    std::vector<bool> found(patterns.size(), false);
    std::vector<std::size_t> oneByte, shortPatterns, longPatterns;
    std::vector<std::size_t> exact;  // settled by the Aho-Corasick scan
    for (std::size_t k = 0; k < patterns.size(); ++k) {
        const std::size_t length = patterns[k].size();
        if (length == 0) {
            found[k] = true;
        } else if (length > text.size()) {
            // cannot occur
        } else if (length == 1) {
            oneByte.push_back(k);
        } else if (length < kGramLength) {
            (IsCharStart(patterns[k][0]) ? shortPatterns : exact).push_back(k);
        } else {
            longPatterns.push_back(k);
        }
    }

    // Single bytes: a search each, at most one per byte value.
    if (!oneByte.empty()) {
        std::array<std::int8_t, 256> present;
        present.fill(-1);
        for (std::size_t k : oneByte) {
            const auto c = static_cast<unsigned char>(patterns[k][0]);
            if (present[c] < 0) present[c] = std::memchr(text.data(), c, text.size()) != nullptr;
            found[k] = present[c] == 1;
        }
    }

    ShortPatternFinder shortFinder(patterns, shortPatterns);
    bool want3 = shortFinder.Wants3();
    bool want6 = shortFinder.Wants6();

    // Long patterns: the hashed filter, on at most kGramsPerPattern pieces
    // spread over each pattern (the first and the last included), each moved
    // to where a character starts.
    std::vector<std::size_t> filtered;
    std::vector<std::size_t> gramOffsets;
    std::vector<std::size_t> firstGram{0};
    for (std::size_t k : longPatterns) {
        const std::string_view p = patterns[k];
        const std::size_t span = p.size() - kGramLength;
        const std::size_t count =
            std::min(kGramsPerPattern, (p.size() + kGramLength - 1) / kGramLength);
        const std::size_t before = gramOffsets.size();
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t target = count == 1 ? 0 : span * j / (count - 1);
            std::size_t offset = target;
            while (offset <= span && !IsCharStart(p[offset])) ++offset;
            if (offset > span) {
                offset = target;
                while (offset > 0 && !IsCharStart(p[offset])) --offset;
                if (!IsCharStart(p[offset])) break;  // no character starts in reach
            }
            if (gramOffsets.size() == before || gramOffsets.back() != offset) {
                gramOffsets.push_back(offset);
            }
        }
        if (gramOffsets.size() == before) {
            exact.push_back(k);
            continue;
        }
        filtered.push_back(k);
        firstGram.push_back(gramOffsets.size());
    }
    GramTable grams(gramOffsets.size());
    std::vector<std::uint32_t> gramSlots(gramOffsets.size());
    for (std::size_t k = 0; k < filtered.size(); ++k) {
        const char* p = patterns[filtered[k]].data();
        for (std::size_t g = firstGram[k]; g < firstGram[k + 1]; ++g) {
            gramSlots[g] = grams.Insert(GramHashAt(p + gramOffsets[g]));
        }
    }
    const bool wantLong = !filtered.empty();

    // Where the chosen pieces were met, as slot << 32 | position, so that
    // the long patterns the filter lets through can be checked right there.
    // Kept while it stays small; past that, those patterns go to the exact
    // scan instead.
    const char* data = text.data();
    const std::size_t size = text.size();
    std::vector<std::uint64_t> places;
    const std::size_t maxPlaces = size <= UINT32_MAX ? std::max<std::size_t>(size / 8, 65536) : 0;
    bool placesComplete = size <= UINT32_MAX;

    // One pass over the text. Hits are only noted here and looked at in
    // batches, with the table slots fetched ahead.
    std::vector<std::size_t> hits3(kHitBatch);
    std::vector<std::size_t> hits6(kHitBatch);
    std::vector<std::uint64_t> gramHits(kHitBatch);
    std::vector<std::size_t> gramHitAt(kHitBatch);
    std::size_t hit3Count = 0;
    std::size_t hit6Count = 0;
    std::size_t gramHitCount = 0;
    auto flushShort = [&] {
        for (std::size_t h = 0; h < hit3Count; ++h)
            shortFinder.WalkShort(data + hits3[h], size - hits3[h]);
        for (std::size_t h = 0; h < hit6Count; ++h)
            shortFinder.WalkLong(data + hits6[h], size - hits6[h]);
        hit3Count = hit6Count = 0;
        want3 = shortFinder.Wants3();
        want6 = shortFinder.Wants6();
    };
    auto flushGrams = [&] {
        constexpr std::size_t kAhead = 8;
        for (std::size_t h = 0; h < std::min(kAhead, gramHitCount); ++h)
            grams.Prefetch(gramHits[h]);
        for (std::size_t h = 0; h < gramHitCount; ++h) {
            if (h + kAhead < gramHitCount) grams.Prefetch(gramHits[h + kAhead]);
            const std::uint32_t slot = grams.MarkIfHeld(gramHits[h]);
            if (slot == GramTable::kNone || !placesComplete) continue;
            if (places.size() == maxPlaces) {
                placesComplete = false;
                std::vector<std::uint64_t>().swap(places);
                continue;
            }
            places.push_back(std::uint64_t{slot} << 32 | gramHitAt[h]);
        }
        gramHitCount = 0;
    };
    // One batch of positions [from, to), for the filters that are wanted.
    auto scanBatch = [&](auto use3, auto use6, auto useLong, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (!IsCharStart(data[i])) continue;
            const std::uint64_t first8 = Load64(data + i);
            if constexpr (use3) {
                hits3[hit3Count] = i;
                hit3Count += shortFinder.Test3(first8);
            }
            if constexpr (use6) {
                hits6[hit6Count] = i;
                hit6Count += shortFinder.Test6(first8);
            }
            if constexpr (useLong) {
                const std::uint64_t gram = GramHash(first8, Load32(data + i + 8));
                gramHits[gramHitCount] = gram;
                gramHitAt[gramHitCount] = i;
                gramHitCount += grams.MayHold(gram);
            }
        }
    };
    using Yes = std::true_type;
    using No = std::false_type;

    if (size >= kGramLength) {
        const std::size_t fastEnd = size - kGramLength + 1;  // every load stays inside the text
        for (std::size_t i = 0; i < fastEnd && (want3 || want6 || wantLong);) {
            // The last slot of each list takes the writes of positions that missed.
            const std::size_t to = std::min(fastEnd, i + kHitBatch - 1);
            if (wantLong) {
                if (want3 && want6) {
                    scanBatch(Yes{}, Yes{}, Yes{}, i, to);
                } else if (want3) {
                    scanBatch(Yes{}, No{}, Yes{}, i, to);
                } else if (want6) {
                    scanBatch(No{}, Yes{}, Yes{}, i, to);
                } else {
                    scanBatch(No{}, No{}, Yes{}, i, to);
                }
            } else if (want3 && want6) {
                scanBatch(Yes{}, Yes{}, No{}, i, to);
            } else if (want3) {
                scanBatch(Yes{}, No{}, No{}, i, to);
            } else {
                scanBatch(No{}, Yes{}, No{}, i, to);
            }
            i = to;
            flushShort();
            flushGrams();
        }
    }
    // The last few positions, where the loads above would run past the end.
    for (std::size_t at = size >= kGramLength ? size - kGramLength + 1 : 0;
         at < size && !shortFinder.AllMatched(); ++at) {
        shortFinder.WalkAll(data + at, size - at);
    }
    for (std::size_t k = 0; k < shortPatterns.size(); ++k) {
        found[shortPatterns[k]] = shortFinder.Matched(k);
    }

    // Long patterns whose pieces were all seen: compared in place at the
    // places of their rarest piece, as long as that work stays within a
    // multiple of the input; what is left goes to the exact scan.
    std::vector<std::size_t> passed;  // indices into `filtered`
    for (std::size_t k = 0; k < filtered.size(); ++k) {
        bool allSeen = true;
        for (std::size_t g = firstGram[k]; g < firstGram[k + 1] && allSeen; ++g) {
            allSeen = grams.Seen(gramSlots[g]);
        }
        if (allSeen) passed.push_back(k);
    }
    if (!placesComplete) {
        for (std::size_t k : passed) exact.push_back(filtered[k]);
    } else if (!passed.empty()) {
        // Places grouped by slot.
        std::vector<std::uint32_t> firstPlace(grams.SlotCount() + 1, 0);
        for (std::uint64_t place : places) ++firstPlace[(place >> 32) + 1];
        for (std::size_t slot = 1; slot < firstPlace.size(); ++slot) {
            firstPlace[slot] += firstPlace[slot - 1];
        }
        std::vector<std::uint32_t> positions(places.size());
        {
            std::vector<std::uint32_t> next(firstPlace.begin(), firstPlace.end() - 1);
            for (std::uint64_t place : places) {
                positions[next[place >> 32]++] = static_cast<std::uint32_t>(place);
            }
        }
        auto placeCount = [&](std::size_t gram) {
            return std::size_t{firstPlace[gramSlots[gram] + 1] - firstPlace[gramSlots[gram]]};
        };
        std::size_t budget = 4 * size;
        for (std::size_t k : passed) budget += 4 * patterns[filtered[k]].size();
        for (std::size_t k : passed) {
            const std::string_view p = patterns[filtered[k]];
            std::size_t rarest = firstGram[k];
            for (std::size_t g = firstGram[k] + 1; g < firstGram[k + 1]; ++g) {
                if (placeCount(g) < placeCount(rarest)) rarest = g;
            }
            const std::size_t cost = placeCount(rarest) * p.size();
            if (cost > budget) {
                exact.push_back(filtered[k]);
                continue;
            }
            budget -= cost;
            const std::uint32_t slot = gramSlots[rarest];
            for (std::uint32_t at = firstPlace[slot]; at < firstPlace[slot + 1]; ++at) {
                const std::size_t position = positions[at];
                if (position < gramOffsets[rarest]) continue;
                const std::size_t start = position - gramOffsets[rarest];
                if (start + p.size() <= size &&
                    std::memcmp(data + start, p.data(), p.size()) == 0) {
                    found[filtered[k]] = true;
                    break;
                }
            }
        }
    }

    // The automaton takes tens of bytes per byte of pattern, so it is built
    // for a share of the patterns at a time: a quarter of the text's size
    // (at least 1 MB) each. That keeps its memory in bounds and the scans
    // together linear.
    const std::size_t chunkBytes = std::max<std::size_t>(std::size_t{1} << 20, size / 4);
    for (std::size_t first = 0; first < exact.size();) {
        std::size_t last = first;
        std::size_t bytes = 0;
        while (last < exact.size() &&
               (last == first || bytes + patterns[exact[last]].size() <= chunkBytes)) {
            bytes += patterns[exact[last]].size();
            ++last;
        }
        const std::vector<std::size_t> chunk(exact.begin() + static_cast<std::ptrdiff_t>(first),
                                             exact.begin() + static_cast<std::ptrdiff_t>(last));
        PatternTrie automaton(patterns, chunk, true);
        automaton.Scan(text);
        for (std::size_t k = 0; k < chunk.size(); ++k) found[chunk[k]] = automaton.Matched(k);
        first = last;
    }
    return found;
}

}  // namespace hx
