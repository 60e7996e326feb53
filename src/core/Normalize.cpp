#include "core/Normalize.h"

#include <array>
#include <cstring>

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

}  // namespace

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
std::string NormalizePageText(std::string_view raw) {
    const auto* in = reinterpret_cast<const unsigned char*>(raw.data());
    const std::size_t size = raw.size();
    const std::size_t lastClose = raw.rfind('>');
    const std::size_t tagsEnd = lastClose == std::string_view::npos ? 0 : lastClose;

    std::string result(size, '\0');  // never longer than the input
    char* const begin = result.data();
    char* out = begin;

    // The next byte that survives the deletions at or after `pos` (commas
    // read as "."), or -1 at the end; `pos` is left on it.
    auto nextKept = [&](std::size_t& pos) -> int {
        while (pos < size && kByteClasses[in[pos]] == kDelete) ++pos;
        if (pos >= size) return -1;
        return in[pos] == ',' ? '.' : in[pos];
    };

    std::size_t i = 0;
    while (i < size) {
        // Plain text is by far the most common; copy it in a tight loop.
        while (i < size && kByteClasses[in[i]] == kKeep) *out++ = static_cast<char>(in[i++]);
        if (i >= size) break;

        const unsigned char c = in[i];
        switch (kByteClasses[c]) {
            case kDelete:
                ++i;
                break;
            case kComma:
                *out++ = '.';
                ++i;
                break;
            case kTagOpen:
                if (i < tagsEnd) {
                    const void* close = std::memchr(in + i + 1, '>', tagsEnd - i);
                    i = static_cast<std::size_t>(static_cast<const unsigned char*>(close) - in) + 1;
                    if (out == begin || out[-1] != ';') *out++ = ';';
                } else {
                    *out++ = '<';
                    ++i;
                }
                break;
            case kIdeographic: {
                std::size_t pos = i + 1;
                if (nextKept(pos) == 0x80) {
                    ++pos;
                    if (nextKept(pos) == 0x80) {
                        i = pos + 1;
                        break;
                    }
                }
                *out++ = static_cast<char>(c);
                ++i;
                break;
            }
            default:
                *out++ = static_cast<char>(c);
                ++i;
                break;
        }
    }
    result.resize(static_cast<std::size_t>(out - begin));
    return result;
}

}  // namespace hx
