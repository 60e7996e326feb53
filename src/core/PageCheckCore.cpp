#include "core/PageCheckCore.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/BigBuffers.h"
#include "core/FileAccess.h"
#include "core/OccurrenceSearch.h"
#include "core/StableHash.h"

namespace hx {
namespace {

constexpr std::string_view kSnapshotExtension = ".txt";
// Longest file name the file systems here take, in bytes.
constexpr std::size_t kMaxFileName = 255;
// Bytes of a key kept readable in the name of a key that needs one of its own.
constexpr std::size_t kReadablePrefix = 200;
constexpr std::string_view kOwnNameExtension = ".snapshot";

bool IsPlainFileName(std::string_view key) {
    return key.find('/') == std::string_view::npos && key.find('\0') == std::string_view::npos &&
           key.size() + kSnapshotExtension.size() <= kMaxFileName;
}

// For a key that cannot be a file name as it is: the start of the key with
// "%", "/" and NUL escaped, cut at a character boundary, then "~", the hash
// of the whole key, and ".snapshot". It never ends in ".txt", so no valid
// key's file can have this name.
std::string OwnSnapshotName(std::string_view key) {
    auto escapedLength = [](char c) { return c == '%' || c == '/' || c == '\0' ? 3 : 1; };
    std::size_t cut = 0;
    std::size_t length = 0;
    while (cut < key.size() && length + escapedLength(key[cut]) <= kReadablePrefix) {
        length += escapedLength(key[cut]);
        ++cut;
    }
    if (cut < key.size()) {
        while (cut > 0 && (static_cast<unsigned char>(key[cut]) & 0xC0) == 0x80) --cut;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name;
    name.reserve(kReadablePrefix + 32);
    for (char c : key.substr(0, cut)) {
        if (escapedLength(c) == 3) {
            name += '%';
            name += kHex[static_cast<unsigned char>(c) >> 4];
            name += kHex[static_cast<unsigned char>(c) & 15];
        } else {
            name += c;
        }
    }
    name += '~';
    const std::uint64_t hash = StableHash(key);
    for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(hash >> shift) & 15];
    name += kOwnNameExtension;
    return name;
}

// Hash for whole segments; quality matters only for speed.
std::uint64_t SegmentHash(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
    std::uint64_t h = 0x243F6A8885A308D3ull ^ (n * 0x9E3779B97F4A7C15ull);
    while (n >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        h = std::rotl((h ^ word) * 0xBF58476D1CE4E5B9ull, 29);
        p += 8;
        n -= 8;
    }
    if (n > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, n);
        h = std::rotl((h ^ word) * 0xBF58476D1CE4E5B9ull, 29);
    }
    h ^= h >> 32;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 29);
}

// The pieces of the old text between ";" and ",": each is a substring of the
// old text, so a segment equal to one of them is found without a search.
class OldPieceSet {
  public:
    // `expectedPieces`: about how many there are (the new page's segments),
    // so that the list is made once rather than grown by copying.
    OldPieceSet(std::string_view oldText, std::size_t expectedPieces) {
        ReserveBig(pieces_, expectedPieces + expectedPieces / 4 + 16);
        const char* start = oldText.data();
        const char* const end = start + oldText.size();
        for (;;) {
            const auto* semicolon = static_cast<const char*>(std::memchr(start, ';', end - start));
            const char* pieceEnd = semicolon != nullptr ? semicolon : end;
            for (;;) {
                const auto* comma =
                    static_cast<const char*>(std::memchr(start, ',', pieceEnd - start));
                if (comma == nullptr) break;
                if (comma != start)
                    pieces_.emplace_back(start, static_cast<std::size_t>(comma - start));
                start = comma + 1;
            }
            if (pieceEnd != start)
                pieces_.emplace_back(start, static_cast<std::size_t>(pieceEnd - start));
            if (pieceEnd == end) break;
            start = pieceEnd + 1;
        }

        const std::size_t slots = std::bit_ceil(std::max<std::size_t>(pieces_.size() * 2, 16));
        ReserveBig(slots_, slots);
        slots_.assign(slots, Slot{});
        mask_ = slots - 1;
        for (std::size_t index = 0; index < pieces_.size(); ++index) {
            const std::uint64_t hash = SegmentHash(pieces_[index]);
            std::size_t slot = hash & mask_;
            bool known = false;
            for (; slots_[slot].piece != 0; slot = (slot + 1) & mask_) {
                if (Same(slots_[slot], hash, pieces_[index])) {
                    known = true;
                    break;
                }
            }
            if (!known) slots_[slot] = Slot{Tag(hash), static_cast<std::uint32_t>(index + 1)};
        }
    }

    // found[k] = true for every segment that is one of the pieces; the
    // table is probed a few segments ahead so that its memory is on hand.
    void MarkPieces(const std::vector<std::string_view>& segments, std::vector<bool>& found) const {
        constexpr std::size_t kAhead = 8;
        std::vector<std::uint64_t> hashes;
        ReserveBig(hashes, segments.size());
        for (std::string_view segment : segments) hashes.push_back(SegmentHash(segment));
        for (std::size_t k = 0; k < segments.size(); ++k) {
            if (k + kAhead < segments.size())
                __builtin_prefetch(&slots_[hashes[k + kAhead] & mask_]);
            if (segments[k].empty()) continue;
            for (std::size_t slot = hashes[k] & mask_; slots_[slot].piece != 0;
                 slot = (slot + 1) & mask_) {
                if (Same(slots_[slot], hashes[k], segments[k])) {
                    found[k] = true;
                    break;
                }
            }
        }
    }

  private:
    struct Slot {
        std::uint32_t tag = 0;    // more bits of the hash
        std::uint32_t piece = 0;  // index + 1; 0 marks a free slot
    };

    static std::uint32_t Tag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

    bool Same(const Slot& slot, std::uint64_t hash, std::string_view text) const {
        if (slot.tag != Tag(hash)) return false;
        const std::string_view piece = pieces_[slot.piece - 1];
        return piece.size() == text.size() &&
               std::memcmp(piece.data(), text.data(), text.size()) == 0;
    }

    std::vector<std::string_view> pieces_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

}  // namespace

std::vector<std::string_view> SplitSegments(std::string_view normalized) {
    std::vector<std::string_view> segments;
    if (normalized.empty()) return segments;
    ReserveBig(segments,
               1 + static_cast<std::size_t>(std::count(normalized.begin(), normalized.end(), ';')));
    const char* start = normalized.data();
    const char* const end = start + normalized.size();
    for (;;) {
        const auto* cut = static_cast<const char*>(std::memchr(start, ';', end - start));
        if (cut == nullptr) {
            segments.emplace_back(start, static_cast<std::size_t>(end - start));
            return segments;
        }
        segments.emplace_back(start, static_cast<std::size_t>(cut - start));
        start = cut + 1;
    }
}

std::optional<std::string> FindSnapshotKey(const std::vector<std::string_view>& segments) {
    if (segments.size() < 2) return std::nullopt;
    std::size_t index = 1;
    while (segments[index].empty() && index + 1 < segments.size()) ++index;
    return std::string(segments[index]);
}

std::optional<std::string> FindSnapshotKey(std::string_view normalized) {
    std::size_t start = normalized.find(';');
    if (start == std::string_view::npos) return std::nullopt;
    for (++start;;) {
        const std::size_t end = normalized.find(';', start);
        if (end == std::string_view::npos) return std::string(normalized.substr(start));
        if (end > start) return std::string(normalized.substr(start, end - start));
        start = end + 1;
    }
}

std::filesystem::path SnapshotPath(const std::filesystem::path& appDir, std::string_view key) {
    if (IsPlainFileName(key)) {
        std::string name(key);
        name += kSnapshotExtension;
        return appDir / name;
    }
    return appDir / OwnSnapshotName(key);
}

OldTextRead ReadOldText(const std::filesystem::path& appDir, std::string_view key) {
    FileContent file = ReadWholeFile(SnapshotPath(appDir, key));
    if (file.status == FileContent::Status::Missing) return {};
    if (file.status == FileContent::Status::Failed) {
        return {OldTextRead::Status::Unreadable, {}, std::move(file.failure)};
    }

    // Each line end (CR LF, LF or a lone CR) becomes ",", and a last line
    // without one gets its "," too. Never longer than the file plus one
    // byte, so it is done in place.
    std::string& text = file.bytes;
    const std::size_t size = text.size();
    const bool lastLineOpen = size > 0 && text[size - 1] != '\n' && text[size - 1] != '\r';
    char* const bytes = text.data();
    std::size_t out = 0;
    std::size_t i = 0;
    // A snapshot is one long line: the lines are moved whole, not byte by
    // byte. The next CR and the next LF are each looked for again only once
    // passed, so many short lines cost no more than one long one.
    const auto find = [bytes, size](char c, std::size_t from) {
        const void* at = std::memchr(bytes + from, c, size - from);
        return at == nullptr ? size
                             : static_cast<std::size_t>(static_cast<const char*>(at) - bytes);
    };
    std::size_t nextCr = 0;
    std::size_t nextLf = 0;
    const auto nextLineEnd = [&](std::size_t from) {
        if (nextCr < from) nextCr = find('\r', from);
        if (nextLf < from) nextLf = find('\n', from);
        return std::min(nextCr, nextLf);
    };
    nextCr = find('\r', 0);
    nextLf = find('\n', 0);
    while (i < size) {
        const std::size_t lineEnd = nextLineEnd(i);
        if (out != i) std::memmove(bytes + out, bytes + i, lineEnd - i);
        out += lineEnd - i;
        i = lineEnd;
        if (i == size) break;
        if (bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n') ++i;
        ++i;
        bytes[out++] = ',';
    }
    text.resize(out);
    if (lastLineOpen) text += ',';
    return {OldTextRead::Status::Loaded, std::move(text), {}, file.stamp};
}

std::string CollectNewSegments(const std::vector<std::string_view>& segments,
                               std::string_view oldText) {
    std::vector<bool> isNew(segments.size(), oldText.empty());
    if (!oldText.empty()) {
        // Most segments of a page seen before are whole pieces of the old
        // text; only the rest needs a search.
        std::vector<bool> found(segments.size(), false);
        OldPieceSet(oldText, segments.size()).MarkPieces(segments, found);
        std::vector<std::string_view> searched;
        std::vector<std::size_t> where;
        ReserveBig(searched, segments.size());
        ReserveBig(where, segments.size());
        for (std::size_t k = 0; k < segments.size(); ++k) {
            if (segments[k].empty() || found[k]) continue;
            searched.push_back(segments[k]);
            where.push_back(k);
        }
        const std::vector<bool> foundInText = FindOccurringPatterns(searched, oldText);
        for (std::size_t j = 0; j < searched.size(); ++j) isNew[where[j]] = !foundInText[j];
    }

    std::size_t size = 0;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        if (isNew[k]) size += segments[k].size() + 3;
    }
    std::string change;
    ReserveBig(change, size);
    for (std::size_t k = 0; k < segments.size(); ++k) {
        if (!isNew[k]) continue;
        change += ' ';
        change.append(segments[k]);
        change += "\r\n";
    }
    return change;
}

PageOutcome DecideOutcome(std::string_view normalized, std::string_view oldText,
                          std::string_view changeText) {
    return oldText == normalized || changeText.empty() ? PageOutcome::NoUpdates
                                                       : PageOutcome::Updates;
}

PageCheckResult AnalysePage(std::string normalized, const OldTextSource& readOldText) {
    PageCheckResult result;
    result.normalized = std::move(normalized);
    result.snapshotKey = FindSnapshotKey(result.normalized);
    if (!result.snapshotKey) {
        result.outcome = PageOutcome::NoSnapshotKey;
        return result;
    }
    OldTextRead oldText = readOldText(*result.snapshotKey);
    if (oldText.status == OldTextRead::Status::Missing) {
        result.outcome = PageOutcome::FirstRead;
        return result;
    }
    if (oldText.status == OldTextRead::Status::Unreadable) {
        result.outcome = PageOutcome::SnapshotUnreadable;
        result.failure = std::move(oldText.failure);
        return result;
    }
    result.changeText = CollectNewSegments(SplitSegments(result.normalized), oldText.oldText);
    result.outcome = DecideOutcome(result.normalized, oldText.oldText, result.changeText);
    return result;
}

PageCheckResult AnalysePage(std::string normalized, const std::filesystem::path& appDir) {
    return AnalysePage(std::move(normalized),
                       [&appDir](std::string_view key) { return ReadOldText(appDir, key); });
}

IoResult SaveSnapshot(const std::filesystem::path& appDir, std::string_view key,
                      std::string_view normalized) {
    const std::string_view line[] = {normalized, "\r\n"};
    return ReplaceFile(SnapshotPath(appDir, key), line, FileAction::Save);
}

PreparedFile PrepareSnapshot(const std::filesystem::path& appDir, std::string_view key,
                             std::string_view normalized) {
    const std::string_view line[] = {normalized, "\r\n"};
    return PrepareReplacement(SnapshotPath(appDir, key), line, FileAction::Save);
}

IoResult PutSnapshotInPlace(const PreparedFile& prepared, const std::filesystem::path& appDir,
                            std::string_view key) {
    return PutInPlace(prepared.temp, SnapshotPath(appDir, key), FileAction::Save);
}

}  // namespace hx
