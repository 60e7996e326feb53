#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hx {

// CSS selectors of the accepted kinds (type and "*", "#id", ".class",
// "[attr]", "[attr=value]", descendant and child combinators, comma lists)
// matched against elements as a parser opens them, with no tree: each open
// element keeps which steps of the selectors reach it, and its children are
// matched from that alone. Matches exactly the elements the selectors' XPath
// translation (SelectorToXPath) finds in the tree the same parser builds.
class CssMatcher {
  public:
    using Bits = std::uint64_t;

    // An attribute as the parser reports it: lower-case name, decoded value.
    struct Attribute {
        std::string_view name;
        std::string_view value;
    };

    // What the steps of the selectors reach at an open element.
    struct Reach {
        Bits here = 0;   // steps whose prefix ends at this element
        Bits below = 0;  // steps whose prefix ends at it or an element around it
    };

    // The matcher of every selector together; nullopt when one is XPath,
    // is no CSS the matcher reads, or the selectors hold more steps than it
    // keeps track of.
    static std::optional<CssMatcher> Compile(const std::vector<std::string>& selectors);

    // The reach of an element named `name` (lower case) opened inside an
    // element of reach `parent` (a default Reach for the root).
    Reach Open(const Reach& parent, std::string_view name,
               std::span<const Attribute> attributes) const;

    bool Selects(const Reach& reach) const { return (reach.here & lastSteps_) != 0; }
    // False when no step looks at attributes: Open needs none then.
    bool TestsAttributes() const { return testsAttributes_; }

    struct Test {
        std::string name;   // attribute name, lower case
        std::string value;  // its value, or the class name
        enum class Kind : std::uint8_t { Present, Equals, HasClass } kind;
    };
    // One compound selector, and how it hangs from the step before it.
    struct Step {
        std::string type;  // empty: any element
        std::vector<Test> tests;
        bool first = true;   // no step before it
        bool child = false;  // the element before it is its parent, not any ancestor
    };

  private:
    std::vector<Step> steps_;  // every selector's steps, one after another
    Bits lastSteps_ = 0;       // the final step of each selector
    bool testsAttributes_ = false;
};

}  // namespace hx
