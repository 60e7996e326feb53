#pragma once

// Literal, step-by-step versions of page normalisation and of the search for
// new segments: slow and obviously right, so the fast versions in src/core
// can be checked against them (tests and fuzz targets). Plain C++, no Qt.

#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace hx::testing {

// Every non-overlapping occurrence of `from`, scanned from the start, replaced
// by `to` (an empty `to` deletes).
inline std::string ReplaceEvery(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    std::size_t pos = 0;
    for (;;) {
        std::size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) break;
        result.append(text.substr(pos, hit - pos));
        result.append(to);
        pos = hit + from.size();
    }
    result.append(text.substr(pos));
    return result;
}

// Regular-expression replacement with a real engine: ECMAScript syntax, the
// replacement inserted literally. The engine recurses per character of a
// match, so keep single matches short (a few thousand bytes) with it.
inline std::string RegexPatternReplace(std::string_view text, const std::string& pattern,
                                       std::string_view replacement, bool ignoreCase, bool global) {
    auto syntax = std::regex_constants::ECMAScript;
    if (ignoreCase) syntax |= std::regex_constants::icase;
    const std::regex expression(pattern, syntax);
    std::string literal;
    for (char c : replacement) {
        if (c == '$') literal += '$';  // "$$" is a literal "$"
        literal += c;
    }
    auto flags = std::regex_constants::format_default;
    if (!global) flags |= std::regex_constants::format_first_only;
    return std::regex_replace(std::string(text), expression, literal, flags);
}

using PatternReplaceFunction =
    std::function<std::string(std::string_view text, const std::string& pattern,
                              std::string_view replacement, bool ignoreCase, bool global)>;

// The nine steps, each over the whole result of the one before.
inline std::string ReferenceNormalizePageText(
    std::string_view raw, const PatternReplaceFunction& patternReplace = RegexPatternReplace) {
    std::string text(raw);
    text = ReplaceEvery(text, "\t", "");
    text = ReplaceEvery(text, "\r", "");
    text = ReplaceEvery(text, "\n", "");
    text = ReplaceEvery(text, ";", "");
    text = ReplaceEvery(text, ",", ".");
    text = ReplaceEvery(text, " ", "");
    text = ReplaceEvery(text, "\u3000", "");
    text = patternReplace(text, "<[^>]*>", ";", true, true);
    text = patternReplace(text, ";+", ";", true, true);
    return text;
}

// Each segment searched for in the whole old text; quadratic, for checking only.
inline std::string ReferenceCollectNewSegments(const std::vector<std::string_view>& segments,
                                               std::string_view oldText) {
    std::string change;
    for (std::string_view segment : segments) {
        const bool found = !oldText.empty() &&
                           (segment.empty() || oldText.find(segment) != std::string_view::npos);
        if (!found) {
            change += ' ';
            change.append(segment);
            change += "\r\n";
        }
    }
    return change;
}

// Cut at every ";" by hand: k semicolons give k + 1 segments, "" gives none.
inline std::vector<std::string> ReferenceSplitSegments(std::string_view text) {
    std::vector<std::string> segments;
    if (text.empty()) return segments;
    std::string current;
    for (char c : text) {
        if (c == ';') {
            segments.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    segments.push_back(current);
    return segments;
}

}  // namespace hx::testing
