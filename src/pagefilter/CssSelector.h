#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pagefilter/PageSettings.h"

namespace hx {

// A selector as an XPath 1.0 expression, or why it is none.
struct XPathTranslation {
    std::string xpath;
    std::optional<SettingFault> fault;  // none when `xpath` is usable
};

// True for a selector written in XPath: it starts with "/" or "(" (after
// blanks), which no CSS selector does.
bool IsXPathSelector(std::string_view selector);

// Turns a CSS selector into XPath 1.0: type selectors and "*", "#id",
// ".class", "[attr]" and "[attr=value]" (value bare or quoted), the
// descendant (blank) and child (">") combinators, and comma lists. Type and
// attribute names are matched in lower case, as the HTML parser stores
// them. An XPath selector is handed back as it is.
XPathTranslation SelectorToXPath(std::string_view selector);

}  // namespace hx
