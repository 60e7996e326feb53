// The search for new segments against its literal definition, and the
// multi-pattern search under it against plain substring searches.
//
// Input: flags byte, then the old text and the new normalised text
// separated by the first 0xFF byte. With flag bit 0 both are mapped onto a
// tiny alphabet (with ";" and ","), so that whole pieces, substrings and
// near misses are common; bit 1 repeats the old text to cross the scan's
// batch boundaries.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/OccurrenceSearch.h"
#include "core/PageCheckCore.h"
#include "testing/ReferencePageCheck.h"

namespace {

std::string Small(std::string_view bytes) {
    static constexpr std::string_view kAlphabet[] = {"a", "b", "a", "b",
                                                     "c", ";", ",", "\xE3\x81\x82"};
    std::string text;
    for (char c : bytes) text += kAlphabet[static_cast<unsigned char>(c) % std::size(kAlphabet)];
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 8192) return 0;
    const std::uint8_t flags = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t cut = rest.find('\xFF');
    std::string oldText(rest.substr(0, cut));
    std::string newText(cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1));
    if ((flags & 1) != 0) {
        oldText = Small(oldText);
        newText = Small(newText);
    }
    if ((flags & 2) != 0) {
        const std::string once = oldText;
        while (!once.empty() && oldText.size() < 20000) oldText += once;
    }

    const std::vector<std::string_view> segments = hx::SplitSegments(newText);
    if (hx::CollectNewSegments(segments, oldText) !=
        hx::testing::ReferenceCollectNewSegments(segments, oldText)) {
        std::abort();
    }
    const std::vector<bool> found = hx::FindOccurringPatterns(segments, oldText);
    for (std::size_t k = 0; k < segments.size(); ++k) {
        if (found[k] != (oldText.find(segments[k]) != std::string::npos)) std::abort();
    }
    return 0;
}
