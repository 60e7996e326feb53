#pragma once

#include <string>
#include <string_view>

namespace hx {

// The address as the program shows, logs and sends it: a password in it
// ("http://user:password@host/...") is left out ("http://user@host/...");
// everything else, the user name included, stays as typed. Only the
// authority is looked at: after "://" (from the start when the scheme was
// left out), up to the first "/", "?" or "#".
std::string AddressWithoutPassword(std::string_view address);

}  // namespace hx
