#pragma once

#include <string>
#include <utility>

namespace hx {

// Outcome of a file operation. File failures travel as values so that no
// exception ever crosses an event handler; `error` says what went wrong in
// words the user can be shown (it names the file and the reason).
struct IoResult {
    bool ok = true;
    std::string error;

    static IoResult Success() { return {}; }
    static IoResult Failure(std::string why) { return {false, std::move(why)}; }
    explicit operator bool() const { return ok; }
};

}  // namespace hx
