#pragma once

#include <string_view>

namespace hx {

// Reads the leading decimal number of a text the way typed and stored numbers
// are read everywhere in the program: blanks (space, tab, line ends) are
// ignored anywhere, also between digits; a sign, a fraction and an exponent
// are allowed; the reading stops at the first character that cannot continue
// the number. A text that does not begin with a number reads as 0.
double ReadLeadingNumber(std::string_view text);

}  // namespace hx
