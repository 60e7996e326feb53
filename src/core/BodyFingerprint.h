#pragma once

#include <cstdint>
#include <string_view>

namespace hx {

// A 128-bit fingerprint of a page body, to tell whether a body is byte for
// byte the one read last time without keeping that one: two different
// bodies share one by chance far less often than a disk flips a bit. Fast
// enough to cost a millisecond or so for 10 MB; not meant against bodies
// made to collide, only to spare work on the same page read again.
struct BodyFingerprint {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool operator==(const BodyFingerprint&) const = default;
};

BodyFingerprint FingerprintOf(std::string_view bytes);

}  // namespace hx
