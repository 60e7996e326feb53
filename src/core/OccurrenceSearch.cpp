#include "core/OccurrenceSearch.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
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
// but 10xxxxxx). A pattern occurs only where its first byte does, so this
// loses nothing for patterns that start with such a byte; the rest go
// straight to the exact scan.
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
    void Clear() { std::fill(words_.begin(), words_.end(), 0); }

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

    void MarkIfHeld(std::uint64_t hash) {
        const std::uint32_t key = KeyOf(hash);
        for (std::size_t slot = SlotOf(hash); keys_[slot] != 0; slot = (slot + 1) & slotMask_) {
            if (keys_[slot] == key) {
                seen_[slot] = 1;
                return;
            }
        }
    }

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

    // Marks every pattern that starts at `text`, which has `available` bytes.
    void WalkFrom(const char* text, std::size_t available) {
        std::uint32_t node = 0;
        for (std::size_t j = 0; j < available; ++j) {
            node = Step(node, static_cast<unsigned char>(text[j]));
            if (node == 0) return;
            if (terminal_[node] == 1) {
                terminal_[node] = 2;
                --unmatched_;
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
    if (shortPatterns.empty() && longPatterns.empty() && exact.empty()) return found;

    // Short patterns: a trie walked from every position whose first bytes
    // may start one of them (six bytes for patterns that long, else three).
    PatternTrie shortTrie(patterns, shortPatterns, false);
    HashBits starts3(std::max<std::size_t>(65536, shortPatterns.size() * 64));
    HashBits starts6(std::max<std::size_t>(65536, shortPatterns.size() * 64));
    bool want3 = false;
    bool want6 = false;
    for (std::size_t k : shortPatterns) {
        const std::string_view p = patterns[k];
        if (p.size() >= 6) {
            starts6.Set(StartKey6(LoadPrefix(p)));
            want6 = true;
        } else if (p.size() >= 3) {
            starts3.Set(StartKey3(LoadPrefix(p)));
            want3 = true;
        } else {
            for (std::uint64_t c = 0; c < 256; ++c)
                starts3.Set(StartKey3(LoadPrefix(p) | (c << 16)));
            want3 = true;
        }
    }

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
    std::vector<std::size_t>().swap(gramOffsets);
    const bool wantLong = !filtered.empty();

    // One pass over the text. Hits are only noted here and looked at in
    // batches, with the table slots fetched ahead.
    const char* data = text.data();
    const std::size_t size = text.size();
    std::vector<std::size_t> shortHits(kHitBatch);
    std::vector<std::uint64_t> gramHits(kHitBatch);
    std::size_t shortHitCount = 0;
    std::size_t gramHitCount = 0;
    auto flushShort = [&] {
        for (std::size_t h = 0; h < shortHitCount; ++h) {
            const std::size_t at = shortHits[h];
            shortTrie.WalkFrom(data + at, std::min(size - at, kGramLength - 1));
        }
        shortHitCount = 0;
        if (shortTrie.AllMatched()) want3 = want6 = false;
    };
    auto flushGrams = [&] {
        constexpr std::size_t kAhead = 8;
        for (std::size_t h = 0; h < std::min(kAhead, gramHitCount); ++h)
            grams.Prefetch(gramHits[h]);
        for (std::size_t h = 0; h < gramHitCount; ++h) {
            if (h + kAhead < gramHitCount) grams.Prefetch(gramHits[h + kAhead]);
            grams.MarkIfHeld(gramHits[h]);
        }
        gramHitCount = 0;
    };
    // One batch of positions [from, to), for the filters that are wanted.
    auto scanBatch = [&](auto use3, auto use6, auto useLong, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (!IsCharStart(data[i])) continue;
            const std::uint64_t first8 = Load64(data + i);
            std::uint64_t shortHit = 0;
            if constexpr (use3) shortHit |= starts3.Test(StartKey3(first8));
            if constexpr (use6) shortHit |= starts6.Test(StartKey6(first8));
            if constexpr (use3 || use6) {
                shortHits[shortHitCount] = i;
                shortHitCount += shortHit;
            }
            if constexpr (useLong) {
                const std::uint64_t gram = GramHash(first8, Load32(data + i + 8));
                gramHits[gramHitCount] = gram;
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
                if (want3 && want6)
                    scanBatch(Yes{}, Yes{}, Yes{}, i, to);
                else if (want3)
                    scanBatch(Yes{}, No{}, Yes{}, i, to);
                else if (want6)
                    scanBatch(No{}, Yes{}, Yes{}, i, to);
                else
                    scanBatch(No{}, No{}, Yes{}, i, to);
            } else {
                if (want3 && want6)
                    scanBatch(Yes{}, Yes{}, No{}, i, to);
                else if (want3)
                    scanBatch(Yes{}, No{}, No{}, i, to);
                else
                    scanBatch(No{}, Yes{}, No{}, i, to);
            }
            i = to;
            flushShort();
            flushGrams();
        }
    }
    // The last few positions, where the loads above would run past the end.
    for (std::size_t at = size >= kGramLength ? size - kGramLength + 1 : 0;
         at < size && !shortTrie.AllMatched(); ++at) {
        shortTrie.WalkFrom(data + at, size - at);
    }

    for (std::size_t k = 0; k < shortPatterns.size(); ++k)
        found[shortPatterns[k]] = shortTrie.Matched(k);

    // Long patterns whose pieces were all seen are settled exactly.
    for (std::size_t k = 0; k < filtered.size(); ++k) {
        bool allSeen = true;
        for (std::size_t g = firstGram[k]; g < firstGram[k + 1] && allSeen; ++g) {
            allSeen = grams.Seen(gramSlots[g]);
        }
        if (allSeen) exact.push_back(filtered[k]);
    }
    if (!exact.empty()) {
        PatternTrie automaton(patterns, exact, true);
        automaton.Scan(text);
        for (std::size_t k = 0; k < exact.size(); ++k) found[exact[k]] = automaton.Matched(k);
    }
    return found;
}

}  // namespace hx
