#include "core/AddressText.h"

namespace hx {

std::string AddressWithoutPassword(std::string_view address) {
    // An address typed without its scheme is read as http by the transfer.
    const std::size_t schemeEnd = address.find("://");
    const std::size_t authorityStart = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
    const std::size_t authorityEnd = address.find_first_of("/?#", authorityStart);
    const std::string_view authority = address.substr(
        authorityStart, authorityEnd == std::string_view::npos ? std::string_view::npos
                                                               : authorityEnd - authorityStart);
    // The user information ends at the last "@" of the authority; the
    // password is what follows its first ":".
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(address);
    const std::size_t colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos) return std::string(address);
    std::string shown(address.substr(0, authorityStart + colon));
    shown += address.substr(authorityStart + at);
    return shown;
}

}  // namespace hx
