#include "core/Normalize.h"

#include <array>
#include <bit>
#include <cstring>
#include <future>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/OwnThread.h"

namespace hx {
namespace {

// What a byte of the raw page asks for. The ideographic space U+3000 is
// E3 80 80 in UTF-8; E3 starts it.
enum ByteClass : unsigned char {
    kKeep = 0,     // copied as it is
    kDelete,       // tab, CR, LF, ";" and space
    kComma,        // becomes "."
    kTagOpen,      // "<": markup up to the next ">", if there is one
    kIdeographic,  // E3: maybe the start of an ideographic space
};

constexpr std::array<unsigned char, 256> MakeByteClasses() {
    std::array<unsigned char, 256> classes{};
    classes['\t'] = kDelete;
    classes['\r'] = kDelete;
    classes['\n'] = kDelete;
    classes[';'] = kDelete;
    classes[' '] = kDelete;
    classes[','] = kComma;
    classes['<'] = kTagOpen;
    classes[0xE3] = kIdeographic;
    return classes;
}

constexpr std::array<unsigned char, 256> kByteClasses = MakeByteClasses();

// The text is rewritten in its own bytes: `read` walks the raw page, `write`
// follows behind it (no step makes the text longer), so what is written
// never covers a byte not yet read.
struct Cursor {
    unsigned char* const bytes;
    const std::size_t size;
    const std::size_t tagsEnd;  // a "<" before here has a ">" after it
    std::size_t read = 0;
    std::size_t write = 0;
};

// The next byte that survives the deletions at or after `pos` (commas read
// as "."), or -1 at the end; `pos` is left on it.
int NextKept(const Cursor& text, std::size_t& pos) {
    while (pos < text.size && kByteClasses[text.bytes[pos]] == kDelete) ++pos;
    if (pos >= text.size) return -1;
    return text.bytes[pos] == ',' ? '.' : text.bytes[pos];
}

// Deals with the byte at the read position, which is not plain text.
void HandleSpecialByte(Cursor& text) {
    unsigned char* const bytes = text.bytes;
    const unsigned char c = bytes[text.read];
    switch (kByteClasses[c]) {
        case kDelete:
            ++text.read;
            return;
        case kComma:
            bytes[text.write++] = '.';
            ++text.read;
            return;
        case kTagOpen:
            if (text.read < text.tagsEnd) {
                const void* close =
                    std::memchr(bytes + text.read + 1, '>', text.tagsEnd - text.read);
                text.read =
                    static_cast<std::size_t>(static_cast<const unsigned char*>(close) - bytes) + 1;
                if (text.write == 0 || bytes[text.write - 1] != ';') bytes[text.write++] = ';';
            } else {
                bytes[text.write++] = '<';
                ++text.read;
            }
            return;
        case kIdeographic: {
            std::size_t pos = text.read + 1;
            if (NextKept(text, pos) == 0x80) {
                ++pos;
                if (NextKept(text, pos) == 0x80) {
                    text.read = pos + 1;
                    return;
                }
            }
            bytes[text.write++] = c;
            ++text.read;
            return;
        }
        default:
            bytes[text.write++] = c;
            ++text.read;
            return;
    }
}

#if defined(__SSE2__)
constexpr std::size_t kBlock = 16;

__m128i Equal(__m128i bytes, unsigned char value) {
    return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(value)));
}

__m128i DeletedBytes(__m128i bytes) {
    return _mm_or_si128(
        _mm_or_si128(Equal(bytes, '\t'), Equal(bytes, '\r')),
        _mm_or_si128(_mm_or_si128(Equal(bytes, '\n'), Equal(bytes, ';')), Equal(bytes, ' ')));
}

// The bytes of a block that are not plain text, as bits (bit j for p[j]).
struct BlockBytes {
    unsigned special;  // those HandleSpecialByte deals with
    unsigned deleted;  // those of them that are simply dropped
};

// An E3 counts as special only when the byte after it may continue an
// ideographic space (0x80, or a byte that is deleted); reads p[0] to p[16].
BlockBytes ClassifyBlock(const unsigned char* p) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i deleted = DeletedBytes(here);
    __m128i special = _mm_or_si128(deleted, _mm_or_si128(Equal(here, ','), Equal(here, '<')));
    const __m128i mayContinue = _mm_or_si128(DeletedBytes(next), Equal(next, 0x80));
    special = _mm_or_si128(special, _mm_and_si128(Equal(here, 0xE3), mayContinue));
    return {static_cast<unsigned>(_mm_movemask_epi8(special)),
            static_cast<unsigned>(_mm_movemask_epi8(deleted))};
}

// Moves the `length` plain bytes at the read position to the write position.
void CopyRun(Cursor& text, std::size_t length) {
    const std::size_t gap = text.read - text.write;
    if (gap >= kBlock) {
        // A whole block: the bytes past the run land on written output that
        // later writes replace, never on bytes still to be read.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(text.bytes + text.write),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.bytes + text.read)));
    } else if (gap > 0) {
        std::memmove(text.bytes + text.write, text.bytes + text.read, length);
    }
    text.read += length;
    text.write += length;
}

// Runs of plain text a block at a time, as long as a whole block and the
// byte after it can be read.
void NormalizeBlocks(Cursor& text) {
    while (text.read + kBlock < text.size) {
        const BlockBytes block = ClassifyBlock(text.bytes + text.read);
        if (block.special == 0) {
            CopyRun(text, kBlock);
            continue;
        }
        const int run = std::countr_zero(block.special);
        CopyRun(text, static_cast<std::size_t>(run));
        // A run of deleted bytes (indentation, line ends) goes in one step.
        const int dropped = std::countr_one(block.deleted >> run);
        if (dropped > 0) {
            text.read += static_cast<std::size_t>(dropped);
        } else {
            HandleSpecialByte(text);
        }
    }
}
#else
void NormalizeBlocks(Cursor&) {}
#endif

// One pass that gives exactly what the character deletions followed by the
// two pattern replacements give, for any bytes:
// - Deleted bytes never take part in anything else, so they are skipped.
// - The ideographic space is removed where E3 80 80 appears once the other
//   deletions are done, even if deleted bytes stood between its bytes; its
//   bytes are never "<" or ">", so such a match never reaches across markup.
// - A "<" is markup only when a ">" follows somewhere: after the last ">" of
//   the page every "<" is text. None of the deletions removes a "<" or ">".
// - The only ";" left after the deletions come from markup, so collapsing
//   runs means: never write ";" right after ";".
// The `size` bytes at `bytes` are normalised over themselves, where a "<"
// before `tagsEnd` has a ">" after it; returns the length of the result.
std::size_t NormalizeRange(unsigned char* bytes, std::size_t size, std::size_t tagsEnd) {
    Cursor cursor{bytes, size, tagsEnd};
    NormalizeBlocks(cursor);
    while (cursor.read < cursor.size) {
        if (kByteClasses[cursor.bytes[cursor.read]] == kKeep) {
            cursor.bytes[cursor.write++] = cursor.bytes[cursor.read++];
        } else {
            HandleSpecialByte(cursor);
        }
    }
    return cursor.write;
}

// Where the text may be cut in two, right after a ">" near its middle, or 0.
// After any ">" the scan is outside markup, every "<" before it has its ">"
// before the cut, and no ideographic space reaches across a ">".
std::size_t CutPoint(std::string_view text) {
    const std::size_t middle = text.size() / 2;
    std::size_t close = text.find('>', middle);
    if (close == std::string_view::npos) close = text.rfind('>', middle);
    return close == std::string_view::npos ? 0 : close + 1;
}

}  // namespace

void NormalizePageTextInPlace(std::string& text) {
    const std::size_t lastClose = text.rfind('>');
    text.resize(NormalizeRange(reinterpret_cast<unsigned char*>(text.data()), text.size(),
                               lastClose == std::string::npos ? 0 : lastClose));
}

void NormalizeLargePageTextInPlace(std::string& text, std::size_t twoThreadsFrom) {
    const std::size_t cut = text.size() >= twoThreadsFrom ? CutPoint(text) : 0;
    if (cut == 0 || cut == text.size()) {
        NormalizePageTextInPlace(text);
        return;
    }
    unsigned char* const bytes = reinterpret_cast<unsigned char*>(text.data());
    const std::size_t lastClose = text.rfind('>');
    std::size_t secondLength = 0;
    const auto normalizeSecond = [&] {
        secondLength =
            NormalizeRange(bytes + cut, text.size() - cut, lastClose > cut ? lastClose - cut : 0);
    };
    std::future<void> second = StartOnOwnThread(normalizeSecond);
    if (!second.valid()) normalizeSecond();  // both halves on this thread
    const std::size_t firstLength = NormalizeRange(bytes, cut, cut - 1);
    if (second.valid()) second.get();
    // Each half collapsed its own runs of ";"; one run may span the cut.
    std::size_t secondStart = cut;
    if (firstLength > 0 && secondLength > 0 && bytes[firstLength - 1] == ';' && bytes[cut] == ';') {
        ++secondStart;
        --secondLength;
    }
    std::memmove(bytes + firstLength, bytes + secondStart, secondLength);
    text.resize(firstLength + secondLength);
}

std::string NormalizePageText(std::string_view raw) {
    std::string text(raw);
    NormalizePageTextInPlace(text);
    return text;
}

}  // namespace hx
