#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hx {

// The characters of the CSS the settings accept, shared by its translation
// into XPath and the matcher that reads it again.
inline bool IsCssBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

inline bool IsCssNameChar(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || byte >= 0x80;
}

// Type and attribute names as the HTML parser stores them.
inline std::string CssLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

inline std::string_view TrimCssBlanks(std::string_view text) {
    while (!text.empty() && IsCssBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsCssBlank(text.back())) text.remove_suffix(1);
    return text;
}

// A reader's place in a selector's text, for the two readers of the same
// CSS (its translation into XPath and the matcher).
class CssCursor {
  protected:
    explicit CssCursor(std::string_view text) : text_(text) {}
    bool AtEnd() const { return pos_ >= text_.size(); }
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    bool SkipBlanks() {
        const std::size_t from = pos_;
        while (!AtEnd() && IsCssBlank(text_[pos_])) ++pos_;
        return pos_ > from;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace hx
