#pragma once

#include <string_view>

namespace hx {

// True when `bytes` are well-formed UTF-8: no stray or missing continuation
// byte, no overlong form, no surrogate (U+D800 to U+DFFF), nothing above
// U+10FFFF; the empty text is. A page's megabytes are checked 32 bytes at a
// time where the processor can, else byte by byte; both give the same answer.
bool IsValidUtf8(std::string_view bytes);

// The byte-by-byte check alone, for comparing the two.
bool IsValidUtf8ByteByByte(std::string_view bytes);

}  // namespace hx
