// make_page_pair: writes a generated news page and its next version, for
// timing page-check on files (measure-page-check.sh).
//
//   make_page_pair BYTES PERCENT-NEW SEED OLD-FILE NEW-FILE

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "testing/PageGenerator.h"

namespace {

bool WriteFile(const char* name, std::string_view bytes) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: make_page_pair BYTES PERCENT-NEW SEED OLD-FILE NEW-FILE\n");
        return 2;
    }
    hx::testing::PageGenerator generator(std::strtoull(argv[1], nullptr, 10),
                                         std::strtoull(argv[3], nullptr, 10));
    if (!WriteFile(argv[4], generator.Page())) {
        std::perror(argv[4]);
        return 1;
    }
    if (!WriteFile(argv[5], generator.NextVersion(std::strtod(argv[2], nullptr)))) {
        std::perror(argv[5]);
        return 1;
    }
    return 0;
}
