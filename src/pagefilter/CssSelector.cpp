/*
 * Translates the accepted CSS selectors into XPath 1.0 strings and tells XPath selectors apart by
 * their first character. CssReader reads one comma list by recursive descent, turns each complex
 * selector into a path starting with "//", and joins the paths with " | ". Each compound becomes a
 * node test with one predicate per #id, .class or attribute test. The first problem met is
 * recorded with the reading position and returned in place of XPath.
 */
#include "pagefilter/CssSelector.h"

#include <optional>
#include <vector>

#include "pagefilter/CssText.h"

namespace hx {
namespace {

// A string literal of XPath 1.0, which has no escapes: a value holding both
// kinds of quote is joined from pieces with concat().
std::string XPathLiteral(std::string_view value) {
    // A value with no single quote goes in single quotes, else one with no double quote goes in
    // double quotes. A value with both is split at each single quote: it's "x" becomes
    // concat('it',"'",'s "x"').
    if (value.find('\'') == std::string_view::npos) return "'" + std::string(value) + "'";
    if (value.find('"') == std::string_view::npos) return "\"" + std::string(value) + "\"";
    std::string joined = "concat(";
    std::size_t start = 0;
    for (;;) {
        const std::size_t quote = value.find('\'', start);
        // When no single quote is left, quote is npos and substr takes the rest of the value, so
        // the last piece is appended before the loop stops.
        joined += "'" + std::string(value.substr(start, quote - start)) + "'";
        if (quote == std::string_view::npos) break;
        joined += ",\"'\",";
        start = quote + 1;
    }
    return joined + ")";
}

// A recursive-descent reader of the supported CSS, writing XPath as it goes.
class CssReader : private CssCursor {
  public:
    explicit CssReader(std::string_view text) : CssCursor(text) {}

    // "div > p, a" gives "//div/p | //a". A comma at the end fails, as the compound after it is
    // empty.
    XPathTranslation Translate() {
        std::vector<std::string> alternatives;
        SkipBlanks();
        for (;;) {
            std::optional<std::string> path = ComplexSelector();
            if (!path) return Failed();
            alternatives.push_back(std::move(*path));
            if (AtEnd()) break;
            ++pos_;  // the ","
            SkipBlanks();
        }
        XPathTranslation result;
        for (std::size_t k = 0; k < alternatives.size(); ++k)
            result.xpath += (k == 0 ? "" : " | ") + alternatives[k];
        return result;
    }

  private:
    // Keeps only the first problem, so a caller failing because an inner read failed does not
    // overwrite the inner cause.
    std::nullopt_t Fail(SettingProblem why) {
        if (!why_) why_ = why;
        return std::nullopt;
    }
    // Only called after a read returned nullopt, and every such path went through Fail and set
    // why_. pos_ + 1 gives the stopping place counted from one.
    XPathTranslation Failed() const {
        return {{}, SettingFault(*why_, std::string(text_), {}, pos_ + 1)};
    }

    // compound (combinator compound)*, up to "," or the end.
    std::optional<std::string> ComplexSelector() {
        std::string path = "//";
        for (;;) {
            std::optional<std::string> step = Compound();
            if (!step) return std::nullopt;
            path += *step;
            // A blank alone between compounds is the descendant combinator; blanks around ">" are
            // skipped, so "div>p" and "div > p" both give //div/p.
            const bool blank = SkipBlanks();
            if (AtEnd() || Peek() == ',') return path;
            if (Peek() == '>') {
                ++pos_;
                SkipBlanks();
                path += "/";
            } else if (Peek() == '+' || Peek() == '~') {
                return Fail(SettingProblem::CssCombinatorUnsupported);
            } else if (blank) {
                path += "//";
            } else {
                return Fail(SettingProblem::CssCharacterMisplaced);
            }
        }
    }

    std::optional<std::string> Name() {
        const std::size_t from = pos_;
        while (!AtEnd() && IsCssNameChar(text_[pos_])) ++pos_;
        if (pos_ == from) return Fail(SettingProblem::CssNameMissing);
        return std::string(text_.substr(from, pos_ - from));
    }

    // [type|*] then any number of #id, .class, [attr], [attr=value].
    std::optional<std::string> Compound() {
        // A compound with no type tests any element as "*": ".a" gives *[contains(...)].
        std::string step = "*";
        bool named = false;
        if (Peek() == '*') {
            ++pos_;
            named = true;
        } else if (IsCssNameChar(Peek())) {
            step = CssLower(*Name());
            named = true;
        }
        bool filtered = false;
        for (;;) {
            std::optional<std::string> predicate;
            if (Peek() == '#') {
                ++pos_;
                if (auto id = Name()) predicate = "[@id=" + XPathLiteral(*id) + "]";
            } else if (Peek() == '.') {
                ++pos_;
                // Spaces around both the normalized list and the name make ".a" match class "b a"
                // but not "ab". The name goes in unquoted because name characters hold no quote.
                if (auto name = Name())
                    predicate =
                        "[contains(concat(' ',normalize-space(@class),' '),' " + *name + " ')]";
            } else if (Peek() == '[') {
                predicate = Attribute();
            } else {
                break;
            }
            if (!predicate) return std::nullopt;
            step += *predicate;
            filtered = true;
        }
        // A bare "#" or "." already failed in Name; this catches an empty compound, such as one
        // after a trailing comma or a leading ">".
        if (!named && !filtered) return Fail(SettingProblem::CssSelectorMissing);
        return step;
    }

    std::optional<std::string> Attribute() {
        ++pos_;  // "["
        SkipBlanks();
        std::optional<std::string> name = Name();
        if (!name) return std::nullopt;
        SkipBlanks();
        // Attribute names are lowered as the parser stores them: [href] tests presence only,
        // [HREF=x] gives [@href='x'].
        std::string predicate = "[@" + CssLower(*name);
        if (Peek() == '=') {
            ++pos_;
            SkipBlanks();
            std::optional<std::string> value = AttributeValue();
            if (!value) return std::nullopt;
            predicate += "=" + XPathLiteral(*value);
            SkipBlanks();
        }
        if (Peek() != ']') return Fail(SettingProblem::CssBracketMissing);
        ++pos_;
        return predicate + "]";
    }

    std::optional<std::string> AttributeValue() {
        const char quote = Peek();
        // An unquoted value must read as a name, so [a=b c] stops at the blank and fails for a
        // missing bracket.
        if (quote != '"' && quote != '\'') return Name();
        const std::size_t close = text_.find(quote, pos_ + 1);
        if (close == std::string_view::npos) return Fail(SettingProblem::CssQuoteOpen);
        std::string value(text_.substr(pos_ + 1, close - pos_ - 1));
        pos_ = close + 1;
        return value;
    }

    std::optional<SettingProblem> why_;
};

}  // namespace

// Blanks are trimmed first, so " //a" counts as XPath.
bool IsXPathSelector(std::string_view selector) {
    const std::string_view text = TrimCssBlanks(selector);
    return !text.empty() && (text.front() == '/' || text.front() == '(');
}

// An XPath selector is returned trimmed, without any check here.
XPathTranslation SelectorToXPath(std::string_view selector) {
    const std::string_view text = TrimCssBlanks(selector);
    if (text.empty()) return {{}, SettingFault(SettingProblem::CssEmpty)};
    if (IsXPathSelector(text)) return {std::string(text), {}};
    return CssReader(text).Translate();
}

}  // namespace hx
