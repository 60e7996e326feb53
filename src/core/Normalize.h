#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hx {

// Reduces the raw text of a page (markup included) to its normalised text:
// one line in which every piece of markup has become a single ";" and
// nothing else separates the pieces.
//
// In order: tabs, CR, LF, ";", spaces and ideographic spaces (U+3000) are
// deleted and "," becomes "."; then every stretch from a "<" to the next ">"
// becomes ";", and every run of ";" collapses to one. A "<" with no later ">"
// stays as text.
//
// Works on the UTF-8 bytes in one linear pass; any byte string is accepted
// (invalid UTF-8 is passed through) and gives the same result on every run.
std::string NormalizePageText(std::string_view raw);

// The same, written over the raw text itself: no second buffer. The text
// keeps its capacity.
void NormalizePageTextInPlace(std::string& text);

// Below this size a second thread costs more than it saves.
inline constexpr std::size_t kTwoThreadNormalizeSize = std::size_t{1} << 20;

// The same result, with the text's two halves normalised on two threads at
// once when it has at least `twoThreadsFrom` bytes: the halves meet right
// after a ">", where nothing that normalisation looks at reaches across.
void NormalizeLargePageTextInPlace(std::string& text,
                                   std::size_t twoThreadsFrom = kTwoThreadNormalizeSize);

}  // namespace hx
