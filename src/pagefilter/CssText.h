#pragma once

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

}  // namespace hx
