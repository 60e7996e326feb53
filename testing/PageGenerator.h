#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hx::testing {

// Realistic news pages for benchmarks and tests: a head with meta tags, a
// style sheet and scripts (with "<" in their code), nested markup with
// attributes, comments and character references, and Japanese text mixed
// with ASCII (commas, spaces, ideographic spaces, line breaks).
//
// The same size and seed always give the same pages. A page is a sequence of
// markup and text pieces; the texts are what ends up as segments, so a next
// version can rewrite a given share of them and keep the rest.
class PageGenerator {
  public:
    // The first version of a page of at least `bytes` bytes (a little more:
    // the last block and the footer are completed).
    PageGenerator(std::size_t bytes, std::uint64_t seed);

    // The current version.
    const std::string& Page() const { return page_; }

    // Number of texts (pieces between markup) on the page.
    std::size_t TextCount() const { return texts_.size(); }

    // Makes the next version and returns it: `percentNew` percent of the
    // texts (rounded, chosen at random) are replaced with freshly written
    // ones of the same kind; markup and every other text stay as they were.
    // Later calls build on this version.
    const std::string& NextVersion(double percentNew);

  private:
    enum class TextKind : std::uint8_t { Headline, Body, Date, Category, Tag, Ranking, Note };

    struct Text {
        TextKind kind;
        std::string content;
    };

    std::uint64_t Next();
    std::size_t Below(std::size_t bound);
    bool Chance(unsigned percent);
    std::string_view Pick(const std::vector<std::string_view>& list);

    void AddMarkup(std::string_view markup);
    void AddText(TextKind kind);
    std::string WriteText(TextKind kind);
    std::string Sentence(std::size_t minChars, std::size_t maxChars, bool stop);
    std::string Word();
    void AddHead();
    void AddArticle();
    void AddRanking();
    void AddFooter();
    void Render();

    std::uint64_t state_;
    std::size_t serial_ = 0;
    std::vector<std::string> markup_;  // markup_[i] stands before texts_[i]; one more at the end
    std::vector<Text> texts_;
    std::size_t size_ = 0;
    std::string page_;
};

// The first version of a page of `bytes` bytes, as PageGenerator makes it.
std::string GeneratePage(std::size_t bytes, std::uint64_t seed);

}  // namespace hx::testing
