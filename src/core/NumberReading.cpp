#include "core/NumberReading.h"

#include <charconv>
#include <cmath>
#include <string>

namespace hx {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double ReadLeadingNumber(std::string_view text) {
    // Collect the number's characters with the blanks squeezed out, then
    // convert once; the grammar is sign? digits* (. digits*)? ([eEdD] sign? digits+)?
    std::string number;
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && IsBlank(text[i])) ++i;
    };
    skipBlanks();
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        number += text[i++];
        skipBlanks();
    }
    bool sawDigit = false;
    while (i < text.size() && IsDigit(text[i])) {
        number += text[i++];
        sawDigit = true;
        skipBlanks();
    }
    if (i < text.size() && text[i] == '.') {
        number += text[i++];
        skipBlanks();
        while (i < text.size() && IsDigit(text[i])) {
            number += text[i++];
            sawDigit = true;
            skipBlanks();
        }
    }
    if (!sawDigit) return 0.0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
        // The exponent only counts when at least one digit follows it.
        std::size_t j = i + 1;
        std::string exponent = "e";
        while (j < text.size() && IsBlank(text[j])) ++j;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
        bool expDigit = false;
        while (j < text.size()) {
            if (IsDigit(text[j])) {
                exponent += text[j];
                expDigit = true;
            } else if (!IsBlank(text[j])) {
                break;
            }
            ++j;
        }
        if (expDigit) number += exponent;
    }
    if (number.front() == '+') number.erase(0, 1);
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: saturate, keeping the sign.
        const bool negative = number.front() == '-';
        const bool tiny = number.find("e-") != std::string::npos;
        return tiny ? 0.0 : (negative ? -HUGE_VAL : HUGE_VAL);
    }
    return value;
}

}  // namespace hx
