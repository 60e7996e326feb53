// Page normalisation against its literal step-by-step version.
//
// The first byte picks how the rest is read: as raw bytes, or as a list of
// pieces that matter to normalisation (markup, blanks, commas, the bytes of
// an ideographic space ...), so that those meet far more often than in
// random bytes.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/Normalize.h"
#include "testing/ReferencePageCheck.h"

namespace {

constexpr std::string_view kPieces[] = {"<",
                                        ">",
                                        ";",
                                        ",",
                                        " ",
                                        "\t",
                                        "\r",
                                        "\n",
                                        "a",
                                        "\xE3",
                                        "\x80",
                                        "\x81",
                                        "\xE3\x80\x80",
                                        "\u3001",
                                        "<p>",
                                        "</p>",
                                        "<!--",
                                        "-->",
                                        "&amp;",
                                        "日本",
                                        ".",
                                        "\xE3\x80",
                                        "\xFF",
                                        "\0",
                                        "<a href=",
                                        "\"x, y\"",
                                        "Z"};

std::string FromPieces(std::string_view bytes) {
    std::string text;
    for (char c : bytes) text += kPieces[static_cast<unsigned char>(c) % std::size(kPieces)];
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reference's regular-expression engine recurses once per byte of a
    // match; keep inputs where that is safe.
    if (size == 0 || size > 4096) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string raw = (data[0] & 1) != 0 ? FromPieces(bytes) : std::string(bytes);

    const std::string fast = hx::NormalizePageText(raw);
    if (fast != hx::testing::ReferenceNormalizePageText(raw)) std::abort();
    if (fast.find(";;") != std::string::npos) std::abort();
    if (fast.find_first_of("\t\r\n ,") != std::string::npos) std::abort();
    return 0;
}
