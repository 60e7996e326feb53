// Any address list file: reading never fails or loops, the compact list holds
// the same entries, and an added address always reads back as one more entry
// at the end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/AddressListFile.h"

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> entries = hx::ParseAddressList(content);

    std::size_t total = 0;
    for (const std::string& entry : entries) total += entry.size();
    Require(total <= size);
    Require(entries.size() <= size);

    // The compact form the program keeps holds the same entries.
    const hx::AddressEntryList compact = hx::ParseAddressEntries(content);
    Require(compact.Size() == entries.size());
    std::size_t index = 0;
    for (std::string_view entry : compact) Require(entry == entries[index++]);

    const std::string address = "https://news.example.com/?p=" + std::to_string(size);
    std::string grown(content);
    grown += hx::AddressLineFor(content, address);
    std::vector<std::string> expected = entries;
    expected.push_back(address);
    Require(hx::ParseAddressList(grown) == expected);
    return 0;
}
