#include "core/OccurrenceSearch.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

namespace hx {
namespace {

// Length of the pieces the first, hashed scan looks for.
constexpr std::size_t kGramLength = 12;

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

// Hash of the kGramLength bytes at `p`. The filter only relies on equal
// bytes giving equal hashes: a collision merely lets a pattern through to the
// exact scan.
std::uint64_t GramHash(const char* p) {
    std::uint64_t h = Load64(p) * 0x9E3779B97F4A7C15ull;
    h ^= (std::uint64_t{Load32(p + 8)} + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 31;
    return h * 0xD6E8FEB86659FD93ull;
}

// The 12-byte pieces chosen from the long patterns, with a bit set in front
// of the table so that most positions of the text cost one cached bit test.
class GramTable {
public:
    explicit GramTable(std::size_t grams) {
        const std::size_t slots = std::bit_ceil(std::max<std::size_t>(grams * 2, 16));
        keys_.assign(slots, 0);
        seen_.assign(slots, 0);
        slotMask_ = slots - 1;
        const std::size_t bits = std::bit_ceil(std::max<std::size_t>(grams * 8, 4096));
        bits_.assign(bits / 64, 0);
        bitShift_ = 64 - std::countr_zero(bits);
    }

    std::size_t Insert(std::uint64_t hash) {
        const std::uint64_t key = hash | 1;  // 0 marks a free slot
        std::size_t slot = (hash >> 7) & slotMask_;
        while (keys_[slot] != 0 && keys_[slot] != key) slot = (slot + 1) & slotMask_;
        keys_[slot] = key;
        const std::uint64_t bit = hash >> bitShift_;
        bits_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
        return slot;
    }

    void MarkIfPresent(std::uint64_t hash) {
        const std::uint64_t bit = hash >> bitShift_;
        if (((bits_[bit >> 6] >> (bit & 63)) & 1) == 0) return;
        const std::uint64_t key = hash | 1;
        std::size_t slot = (hash >> 7) & slotMask_;
        while (keys_[slot] != 0) {
            if (keys_[slot] == key) {
                seen_[slot] = 1;
                return;
            }
            slot = (slot + 1) & slotMask_;
        }
    }

    bool Seen(std::size_t slot) const { return seen_[slot] != 0; }

private:
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint8_t> seen_;
    std::size_t slotMask_ = 0;
    std::vector<std::uint64_t> bits_;
    int bitShift_ = 0;
};

// Rules out every long pattern that contains a chosen 12-byte piece which
// never occurs in `text`. The pieces are taken end to end, plus the last one,
// so a pattern is ruled out as soon as any stretch of it is unknown. Gives
// the patterns that are left.
std::vector<std::size_t> RuleOutByGrams(const std::vector<std::string_view>& patterns,
                                        const std::vector<std::size_t>& longPatterns,
                                        std::string_view text) {
    if (text.size() < kGramLength) return {};  // no long pattern can occur

    std::size_t gramCount = 0;
    for (std::size_t index : longPatterns) gramCount += patterns[index].size() / kGramLength + 1;
    GramTable table(gramCount);
    std::vector<std::size_t> slots;
    slots.reserve(gramCount);
    std::vector<std::size_t> firstSlot;
    firstSlot.reserve(longPatterns.size() + 1);
    for (std::size_t index : longPatterns) {
        const std::string_view pattern = patterns[index];
        firstSlot.push_back(slots.size());
        for (std::size_t offset = 0; offset + kGramLength <= pattern.size(); offset += kGramLength) {
            slots.push_back(table.Insert(GramHash(pattern.data() + offset)));
        }
        if (pattern.size() % kGramLength != 0) {
            slots.push_back(table.Insert(GramHash(pattern.data() + pattern.size() - kGramLength)));
        }
    }
    firstSlot.push_back(slots.size());

    const char* data = text.data();
    const std::size_t last = text.size() - kGramLength;
    for (std::size_t i = 0; i <= last; ++i) table.MarkIfPresent(GramHash(data + i));

    std::vector<std::size_t> left;
    for (std::size_t k = 0; k < longPatterns.size(); ++k) {
        bool allSeen = true;
        for (std::size_t s = firstSlot[k]; s < firstSlot[k + 1] && allSeen; ++s) {
            allSeen = table.Seen(slots[s]);
        }
        if (allSeen) left.push_back(longPatterns[k]);
    }
    return left;
}

// Open-addressing map from (node, byte) to child, used while the trie grows.
class EdgeMap {
public:
    explicit EdgeMap(std::size_t expected) { Reset(std::bit_ceil(std::max<std::size_t>(expected * 2, 64))); }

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

// Aho-Corasick automaton over byte strings. Nodes are laid out breadth first
// so that the children of a node are consecutive, sorted by byte; the root
// has a direct table. Node 0 is the root.
class PatternAutomaton {
public:
    PatternAutomaton(const std::vector<std::string_view>& patterns,
                     const std::vector<std::size_t>& chosen) {
        std::size_t totalLength = 0;
        for (std::size_t index : chosen) totalLength += patterns[index].size();

        // Trie in insertion order, children as linked lists.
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
        nodes_.assign(count, Node{});
        labels_.assign(count, 0);
        terminal_.assign(count, 0);
        std::vector<std::uint32_t> parent(count, 0);
        std::vector<std::uint32_t> children;
        for (std::size_t head = 0; head < order.size(); ++head) {
            const std::uint32_t old = order[head];
            children.clear();
            for (std::uint32_t c = firstChild[old]; c != 0; c = nextSibling[c]) children.push_back(c);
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

        for (std::uint32_t& node : patternNode) node = newId[node];
        patternNode_ = std::move(patternNode);
        for (std::uint8_t t : terminal_) unmatched_ += t;
    }

    // Marks every pattern that occurs in `text`; stops early once all have.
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

    // In the order of `chosen` given to the constructor.
    bool Matched(std::size_t k) const { return terminal_[patternNode_[k]] == 2; }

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
    std::vector<std::uint8_t> terminal_;  // 0: no pattern ends here, 1: one does, 2: and it was seen
    std::array<std::uint32_t, 256> rootNext_{};
    std::vector<std::uint32_t> patternNode_;
    std::size_t unmatched_ = 0;
};

}  // namespace

std::vector<bool> FindOccurringPatterns(const std::vector<std::string_view>& patterns,
                                        std::string_view text) {
    std::vector<bool> found(patterns.size(), false);
    std::vector<std::size_t> longPatterns;
    std::vector<std::size_t> exact;  // decided by the automaton
    for (std::size_t k = 0; k < patterns.size(); ++k) {
        const std::size_t length = patterns[k].size();
        if (length == 0) {
            found[k] = true;
        } else if (length > text.size()) {
            // cannot occur
        } else if (length >= kGramLength) {
            longPatterns.push_back(k);
        } else {
            exact.push_back(k);
        }
    }
    if (!longPatterns.empty()) {
        std::vector<std::size_t> left = RuleOutByGrams(patterns, longPatterns, text);
        exact.insert(exact.end(), left.begin(), left.end());
    }
    if (exact.empty()) return found;

    PatternAutomaton automaton(patterns, exact);
    automaton.Scan(text);
    for (std::size_t k = 0; k < exact.size(); ++k) found[exact[k]] = automaton.Matched(k);
    return found;
}

}  // namespace hx
