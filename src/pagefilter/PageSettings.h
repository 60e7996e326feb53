#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/IoResult.h"

namespace hx {

// How one page is read, kept per address in pages.ini. All off by default: a
// page without settings is checked exactly as any other.
struct PageSettings {
    // CSS selectors, or XPath 1.0 expressions (those starting with "/" or
    // "("): only the selected elements are compared.
    std::vector<std::string> selectors;
    // The contents of <script> and <style> elements and comments are dropped.
    bool dropScripts = false;
    // PCRE2 patterns: a new segment that matches one is no news.
    std::vector<std::string> ignorePatterns;
    // A new segment is news only when none of this many last reads had it;
    // 0 is off.
    int historyReads = 0;

    bool IsEmpty() const {
        return selectors.empty() && !dropScripts && ignorePatterns.empty() && historyReads == 0;
    }
    bool operator==(const PageSettings&) const = default;
};

// The history's length when it is switched on, and the longest one taken.
inline constexpr int kDefaultHistoryReads = 20;
inline constexpr int kMaxHistoryReads = 1000;

// What is wrong with a setting, as a fact; the user's words for it are
// chosen where every text of the program is.
enum class SettingProblem {
    // A CSS selector that cannot be read, at `position` (its 1-based byte).
    CssEmpty,                  // nothing but blanks
    CssCombinatorUnsupported,  // "+" or "~"
    CssCharacterMisplaced,
    CssNameMissing,
    CssSelectorMissing,
    CssBracketMissing,  // no "]" closes an attribute
    CssQuoteOpen,
    // An XPath expression libxml2 refuses; without `subject`, the union of
    // every selector failed on a page.
    XPathMalformed,        // `detail`: libxml2's words, if it gave any
    XPathUnknownFunction,  // `detail`: the function's name
    XPathNotElements,      // its value is no set of nodes
    XPathNotEvaluable,
    NoSelector,
    SelectionNotCompiled,
    PatternEmpty,       // it would ignore everything
    PatternInvalid,     // `position`: PCRE2's offset, `detail`: its words
    HistoryOutOfRange,  // outside 0 to kMaxHistoryReads
    LineBreak,          // `subject`: the value holding it
    // A line of pages.ini (`line`) that cannot be read.
    IniNoEquals,
    IniKeyTwice,  // `subject`: the key
    IniDropScriptsNotFlag,
    IniHistoryNotNumber,
    IniUnknownKey,      // `subject`: the key
    IniOutsideSection,  // a setting before any "[address]"
    // Whole sections.
    IniSectionTwice,        // `subject`: the address
    AddressNotSectionName,  // `subject`: the address
};
struct SettingFault {
    SettingFault(SettingProblem problem = SettingProblem::NoSelector, std::string subject = {},
                 std::string detail = {}, std::size_t position = 0, std::size_t line = 0)
        : problem(problem),
          subject(std::move(subject)),
          detail(std::move(detail)),
          position(position),
          line(line) {}

    SettingProblem problem;
    std::string subject;   // the selector, pattern, key, value or address at fault
    std::string detail;    // a parser's own words, or a function's name
    std::size_t position;  // where in `subject`, when the problem has a place
    std::size_t line;      // the line of pages.ini, 0 when not read from it
    bool operator==(const SettingFault&) const = default;
};

// Why a page's settings kept it from being checked.
struct FilterFailure {
    enum class Kind {
        NothingSelected,     // the selection matched nothing on the page
        InvalidSetting,      // a selector, a pattern or a value cannot be used
        SettingsUnreadable,  // pages.ini is there but cannot be read
    };
    Kind kind = Kind::InvalidSetting;
    SettingFault fault;               // with InvalidSetting
    std::optional<FileFailure> file;  // with SettingsUnreadable

    static FilterFailure Invalid(SettingFault fault) {
        return {Kind::InvalidSetting, std::move(fault), std::nullopt};
    }
    static FilterFailure NothingFound() { return {Kind::NothingSelected, {}, std::nullopt}; }
    static FilterFailure Unreadable(FileFailure failure) {
        return {Kind::SettingsUnreadable, {}, std::move(failure)};
    }
};

}  // namespace hx
