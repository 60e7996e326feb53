#include "core/Utf8Check.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define HX_UTF8_AVX2 1
#endif

namespace hx {

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed sequence at `p`, 0 when there is none.
std::size_t SequenceLength(const unsigned char* p, std::size_t left) {
    const unsigned char lead = p[0];
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;  // bounds of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (left < length || p[1] < low || p[1] > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (!IsContinuation(p[k])) return 0;
    return length;
}

#ifdef HX_UTF8_AVX2

// Each 32-byte block is checked against the three bytes before it: the
// classes of the two bytes of every pair (from three 16-entry tables, looked
// up by nibble) must agree, and the bytes that a three- or four-byte lead
// calls for must be continuations.
namespace avx2 {

constexpr std::uint8_t kTooShort = 1 << 0;   // a lead without its continuation
constexpr std::uint8_t kTooLong = 1 << 1;    // a continuation after ASCII
constexpr std::uint8_t kOverlong3 = 1 << 2;  // E0 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;   // F4 90.. and above
constexpr std::uint8_t kSurrogate = 1 << 4;  // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;  // C0, C1
constexpr std::uint8_t kTooLarge1000 = 1 << 6;
constexpr std::uint8_t kOverlong4 = 1 << 6;  // F0 80..8F
constexpr std::uint8_t kTwoContinuations = 1 << 7;
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoContinuations;

using Block = __m256i;

__attribute__((target("avx2"))) Block Table(const std::uint8_t (&entries)[16]) {
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(static_cast<const void*>(entries))));
}

// The block as it would be read `N` bytes earlier, the first bytes from `before`.
template <int N>
__attribute__((target("avx2"))) Block Earlier(Block block, Block before) {
    return _mm256_alignr_epi8(block, _mm256_permute2x128_si256(before, block, 0x21), 16 - N);
}

__attribute__((target("avx2"))) Block HighNibbles(Block block) {
    return _mm256_and_si256(_mm256_srli_epi16(block, 4), _mm256_set1_epi8(0x0F));
}

struct Tables {
    Block firstHigh;
    Block firstLow;
    Block secondHigh;
};

__attribute__((target("avx2"))) Tables MakeTables() {
    constexpr std::uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
    static constexpr std::uint8_t firstHigh[16] = {
        kTooLong,
        kTooLong,
        kTooLong,
        kTooLong,
        kTooLong,
        kTooLong,
        kTooLong,
        kTooLong,
        kTwoContinuations,
        kTwoContinuations,
        kTwoContinuations,
        kTwoContinuations,
        kTooShort | kOverlong2,
        kTooShort,
        kTooShort | kOverlong3 | kSurrogate,
        kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
    static constexpr std::uint8_t firstLow[16] = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                                  kCarry | kOverlong2,
                                                  kCarry,
                                                  kCarry,
                                                  kCarry | kTooLarge,
                                                  kLarge,
                                                  kLarge,
                                                  kLarge,
                                                  kLarge,
                                                  kLarge,
                                                  kLarge,
                                                  kLarge,
                                                  kLarge,
                                                  kLarge | kSurrogate,
                                                  kLarge,
                                                  kLarge};
    constexpr std::uint8_t kCont = kTooLong | kOverlong2 | kTwoContinuations;
    static constexpr std::uint8_t secondHigh[16] = {kTooShort,
                                                    kTooShort,
                                                    kTooShort,
                                                    kTooShort,
                                                    kTooShort,
                                                    kTooShort,
                                                    kTooShort,
                                                    kTooShort,
                                                    kCont | kOverlong3 | kTooLarge1000 | kOverlong4,
                                                    kCont | kOverlong3 | kTooLarge,
                                                    kCont | kSurrogate | kTooLarge,
                                                    kCont | kSurrogate | kTooLarge,
                                                    kTooShort,
                                                    kTooShort,
                                                    kTooShort,
                                                    kTooShort};
    return {Table(firstHigh), Table(firstLow), Table(secondHigh)};
}

__attribute__((target("avx2"))) Block BlockErrors(const Tables& tables, Block block, Block before) {
    const Block previous1 = Earlier<1>(block, before);
    const Block pairs = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(tables.firstHigh, HighNibbles(previous1)),
                         _mm256_shuffle_epi8(tables.firstLow,
                                             _mm256_and_si256(previous1, _mm256_set1_epi8(0x0F)))),
        _mm256_shuffle_epi8(tables.secondHigh, HighNibbles(block)));
    // Bytes 3 and 4 of a sequence: two continuations in a row that are right.
    const Block third =
        _mm256_subs_epu8(Earlier<2>(block, before), _mm256_set1_epi8(char(0xE0 - 0x80)));
    const Block fourth =
        _mm256_subs_epu8(Earlier<3>(block, before), _mm256_set1_epi8(char(0xF0 - 0x80)));
    const Block expected =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(char(0x80)));
    return _mm256_xor_si256(expected, pairs);
}

// Non-zero when the block ends inside a sequence.
__attribute__((target("avx2"))) Block EndsUnfinished(Block block) {
    const Block lastAllowed = _mm256_setr_epi8(
        char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
        char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
        char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
        char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
        char(0xFF), char(0xF0 - 1), char(0xE0 - 1), char(0xC0 - 1));
    return _mm256_subs_epu8(block, lastAllowed);
}

struct Scan {
    Block errors;
    Block before;      // the block before, for the bytes that continue into this one
    Block unfinished;  // non-zero where `before` ended inside a sequence
};

__attribute__((target("avx2"))) void Take(Scan& scan, const Tables& tables, Block block) {
    if (_mm256_movemask_epi8(block) == 0) {
        // ASCII throughout: right, unless a sequence was left open before it.
        scan.errors = _mm256_or_si256(scan.errors, scan.unfinished);
        scan.unfinished = _mm256_setzero_si256();
    } else {
        scan.errors = _mm256_or_si256(scan.errors, BlockErrors(tables, block, scan.before));
        scan.unfinished = EndsUnfinished(block);
    }
    scan.before = block;
}

__attribute__((target("avx2"))) bool IsValid(const unsigned char* bytes, std::size_t size) {
    const Tables tables = MakeTables();
    Scan scan{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    std::size_t at = 0;
    for (; at + 32 <= size; at += 32) {
        Take(scan, tables, _mm256_loadu_si256(reinterpret_cast<const Block*>(bytes + at)));
        // Stop early on a page that is not UTF-8 at all.
        if ((at & 4095) == 0 && !_mm256_testz_si256(scan.errors, scan.errors)) return false;
    }
    if (at < size) {
        // Padded with ASCII, which ends any sequence left open.
        alignas(32) unsigned char last[32] = {};
        std::memcpy(last, bytes + at, size - at);
        Take(scan, tables, _mm256_load_si256(reinterpret_cast<const Block*>(last)));
    }
    const Block errors = _mm256_or_si256(scan.errors, scan.unfinished);
    return _mm256_testz_si256(errors, errors) != 0;
}

}  // namespace avx2

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#endif

}  // namespace

bool IsValidUtf8ByteByByte(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t length = SequenceLength(p + at, bytes.size() - at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

bool IsValidUtf8(std::string_view bytes) {
#ifdef HX_UTF8_AVX2
    if (HasAvx2())
        return avx2::IsValid(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
#endif
    return IsValidUtf8ByteByByte(bytes);
}

}  // namespace hx
