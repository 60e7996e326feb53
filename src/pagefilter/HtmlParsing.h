#pragma once

#include <libxml/HTMLparser.h>

#include <mutex>

namespace hx {

// How both selections read a page, so that the stream and the tree see the
// same structure: the body as given, whatever a <meta> in it says (it is
// UTF-8 already), errors repaired quietly, nothing fetched. Text nodes of
// blanks alone are left out: normalisation deletes blanks and joins the
// markup around them anyway, and without them the tree is smaller and XPath
// faster.
inline constexpr int kHtmlParseOptions =
    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
    HTML_PARSE_COMPACT | HTML_PARSE_IGNORE_ENC | HTML_PARSE_NOBLANKS;

// libxml2 sets up its tables once per process, before any thread parses.
inline void InitHtmlParser() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace hx
