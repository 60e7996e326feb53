/*
 * Compiles the accepted CSS selectors into one flat list of steps and matches elements one at a
 * time as a parser opens them. StepReader reads each selector into steps. Each step either starts
 * a selector or hangs from the step before it as a child or a descendant. Compile then marks each
 * selector's final step in a bit mask. Open takes the parent's Reach and sets bit k of `here` when
 * step k matches the element and the step before it ends at the parent (child link) or at the
 * parent or any element around it (descendant link, through `below`). Selects is true when a final
 * step ends at the element, so Open must be called for each element, outermost first, with its
 * parent's reach.
 */
#include "pagefilter/CssMatcher.h"

#include <utility>

#include "pagefilter/CssSelector.h"
#include "pagefilter/CssText.h"

namespace hx {
namespace {

using Step = CssMatcher::Step;
using Test = CssMatcher::Test;

// Open shifts Bits{1} by the step index, so a 64-bit mask holds at most 64 steps; Compile refuses
// a list with more.
constexpr std::size_t kMaxSteps = 64;  // one bit of CssMatcher::Bits each

// Reads the same grammar as the XPath translation, which has already
// accepted the text; anything else ends the reading with nullopt.
class StepReader : private CssCursor {
  public:
    explicit StepReader(std::string_view text) : CssCursor(text) {}

    // Appends each selector's steps to `steps` in order and returns false as soon as one selector
    // does not read. A trailing comma fails, since the compound after it is empty.
    bool ReadAll(std::vector<Step>& steps) {
        SkipBlanks();
        for (;;) {
            if (!ReadComplex(steps)) return false;
            if (AtEnd()) return true;
            ++pos_;  // the ","
            SkipBlanks();
        }
    }

  private:
    // Reads compounds until a comma or the end. The first compound gets first=true; each later one
    // hangs from the one before it, as its child after '>' or as a descendant after blanks alone.
    // Two compounds with neither blank nor '>' between them, as in "a*", stop the reading.
    bool ReadComplex(std::vector<Step>& steps) {
        bool first = true;
        bool child = false;
        for (;;) {
            std::optional<Step> step = ReadCompound();
            if (!step) return false;
            step->first = first;
            step->child = child;
            steps.push_back(std::move(*step));
            const bool blank = SkipBlanks();
            if (AtEnd() || Peek() == ',') return true;
            first = false;
            // A '+' or '~' passes here as a descendant link after the blank before it, then fails
            // in ReadCompound, which reads no compound starting at it.
            child = Peek() == '>';
            if (child) {
                ++pos_;
                SkipBlanks();
            } else if (!blank) {
                return false;
            }
        }
    }

    std::optional<std::string> Name() {
        const std::size_t from = pos_;
        while (!AtEnd() && IsCssNameChar(text_[pos_])) ++pos_;
        if (pos_ == from) return std::nullopt;
        return std::string(text_.substr(from, pos_ - from));
    }

    // An optional type or "*" followed by any number of #id, .class and [attr] tests, holding at
    // least one of them. "*" leaves `type` empty, the same as no type; a type is lowered to match
    // the parser's names.
    std::optional<Step> ReadCompound() {
        Step step;
        bool any = false;
        if (Peek() == '*') {
            ++pos_;
            any = true;
        } else if (IsCssNameChar(Peek())) {
            step.type = CssLower(*Name());
            any = true;
        }
        for (;;) {
            const char c = Peek();
            if (c != '#' && c != '.' && c != '[') break;
            std::optional<Test> test = c == '[' ? ReadAttribute() : ReadIdOrClass();
            if (!test) return std::nullopt;
            step.tests.push_back(std::move(*test));
            any = true;
        }
        if (!any) return std::nullopt;
        return step;
    }

    // Id and class names keep their case, unlike type and attribute names, so "#Main" only passes
    // id="Main".
    std::optional<Test> ReadIdOrClass() {
        const bool id = Peek() == '#';
        ++pos_;
        std::optional<std::string> name = Name();
        if (!name) return std::nullopt;
        if (id) return Test{"id", std::move(*name), Test::Kind::Equals};
        return Test{"class", std::move(*name), Test::Kind::HasClass};
    }

    std::optional<Test> ReadAttribute() {
        ++pos_;  // "["
        SkipBlanks();
        std::optional<std::string> name = Name();
        if (!name) return std::nullopt;
        SkipBlanks();
        // With no "=" the test only asks that the attribute exists, whatever its value.
        Test test{CssLower(*name), {}, Test::Kind::Present};
        if (Peek() == '=') {
            ++pos_;
            SkipBlanks();
            std::optional<std::string> value = Value();
            if (!value) return std::nullopt;
            test.value = std::move(*value);
            test.kind = Test::Kind::Equals;
            SkipBlanks();
        }
        if (Peek() != ']') return std::nullopt;
        ++pos_;
        return test;
    }

    // A quoted value runs to the next quote of the same kind, with no escapes, so 'a"b' gives a"b;
    // an unquoted value must read as a name.
    std::optional<std::string> Value() {
        const char quote = Peek();
        if (quote != '"' && quote != '\'') return Name();
        const std::size_t close = text_.find(quote, pos_ + 1);
        if (close == std::string_view::npos) return std::nullopt;
        std::string value(text_.substr(pos_ + 1, close - pos_ - 1));
        pos_ = close + 1;
        return value;
    }
};

// A class list as XPath's normalize-space() splits it: on space, tab, CR
// and LF only.
bool HasClass(std::string_view list, std::string_view name) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    // Skips a run of spaces, then takes the run after it as one class: for list "a  b" and name
    // "b" the second run matches. An empty list, or one of spaces alone, gives false.
    for (std::size_t at = 0; at < list.size();) {
        while (at < list.size() && isSpace(list[at])) ++at;
        const std::size_t start = at;
        while (at < list.size() && !isSpace(list[at])) ++at;
        if (at > start && list.substr(start, at - start) == name) return true;
    }
    return false;
}

// Only the first attribute with the test's name counts: its verdict is returned at once and later
// ones of that name are never looked at. With no attribute of that name, every kind of test fails.
bool Passes(const Test& test, std::span<const CssMatcher::Attribute> attributes) {
    for (const CssMatcher::Attribute& attribute : attributes) {
        if (attribute.name != test.name) continue;
        switch (test.kind) {
            case Test::Kind::Present:
                return true;
            case Test::Kind::Equals:
                return attribute.value == test.value;
            case Test::Kind::HasClass:
                return HasClass(attribute.value, test.value);
        }
    }
    return false;
}

bool Matches(const Step& step, std::string_view name,
             std::span<const CssMatcher::Attribute> attributes) {
    // An empty type stands for any element; otherwise the names must match exactly, both being
    // lower case.
    if (!step.type.empty() && step.type != name) return false;
    for (const Test& test : step.tests)
        if (!Passes(test, attributes)) return false;
    return true;
}

}  // namespace

// The steps of all selectors go into one matcher. An XPath selector anywhere in the list, or one
// that is empty after trimming, gives nullopt for the whole list.
std::optional<CssMatcher> CssMatcher::Compile(const std::vector<std::string>& selectors) {
    CssMatcher matcher;
    for (const std::string& selector : selectors) {
        const std::string_view text = TrimCssBlanks(selector);
        if (text.empty() || IsXPathSelector(text)) return std::nullopt;
        if (!StepReader(text).ReadAll(matcher.steps_)) return std::nullopt;
    }
    if (matcher.steps_.empty() || matcher.steps_.size() > kMaxSteps) return std::nullopt;
    // A step is final when it is the last step or the next one starts a new selector: for "div >
    // p, a" the steps are div, p and a, and lastSteps_ gets bits 1 and 2.
    for (std::size_t k = 0; k < matcher.steps_.size(); ++k) {
        if (k + 1 == matcher.steps_.size() || matcher.steps_[k + 1].first)
            matcher.lastSteps_ |= Bits{1} << k;
        if (!matcher.steps_[k].tests.empty()) matcher.testsAttributes_ = true;
    }
    return matcher;
}

// Traced for "div p" (steps div and p): opening div under the root gives here = below = bit 0. A
// span inside it gets here 0 and below bit 0. A p inside the span passes the descendant check on
// the span's below, so its here is bit 1, a final step, and Selects is true.
CssMatcher::Reach CssMatcher::Open(const Reach& parent, std::string_view name,
                                   std::span<const Attribute> attributes) const {
    Reach reach;
    for (std::size_t k = 0; k < steps_.size(); ++k) {
        const Step& step = steps_[k];
        // Step 0 always has first=true, as ReadComplex starts every selector that way, so k is at
        // least 1 in this branch.
        if (!step.first) {
            // The step before this one must end at the parent, or at it or
            // an element around it.
            const Bits before = Bits{1} << (k - 1);
            if (((step.child ? parent.here : parent.below) & before) == 0) continue;
        }
        if (Matches(step, name, attributes)) reach.here |= Bits{1} << k;
    }
    // `below` gathers every step reached along the open path, so a descendant step looks past any
    // number of elements in between.
    reach.below = parent.below | reach.here;
    return reach;
}

}  // namespace hx
