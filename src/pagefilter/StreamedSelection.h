#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pagefilter/CssMatcher.h"

namespace hx {

// CSS selectors applied while libxml2's HTML parser reads the page, with no
// tree: the markup of the selected elements is written as the parser
// reports it. Gives what the tree and XPath give for the same selectors, in
// a fraction of the time and memory. Safe to use from one thread at a time.
class StreamedSelection {
  public:
    // nullptr when a selector is XPath or more than the matcher takes: the
    // tree is needed then.
    static std::unique_ptr<StreamedSelection> Build(const std::vector<std::string>& selectors);

    enum class Outcome {
        Selected,         // `body` holds the selection
        NothingSelected,  // `body` is left as it was
        // The page is shaped so that the tree would not follow the parser
        // (nested deeper than the tree's limit, or elements after the root
        // ended, which the tree hangs elsewhere): `body` is left as it was
        // and only the tree can tell.
        NeedsTree,
    };
    // Replaces the UTF-8 `body` as HtmlSelection::Apply does: the first
    // <title> unless it is selected or inside a selected element, then the
    // selected elements in page order, each once (one inside another comes
    // with it).
    Outcome Apply(std::string& body) const;

  private:
    explicit StreamedSelection(CssMatcher matcher) : matcher_(std::move(matcher)) {}
    CssMatcher matcher_;
};

}  // namespace hx
