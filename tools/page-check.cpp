// page-check: the page check core on files, for debugging and for timing
// whole runs.
//
//   page-check NEW        prints the normalised text of the raw page in NEW
//   page-check OLD NEW    prints the change text that NEW yields against the
//                         snapshot OLD would have left, and the outcome on
//                         stderr
//
// Output is written byte for byte, with no line end added. A file that
// cannot be read gives a one-line error on stderr and exit status 2.

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/FileAccess.h"
#include "core/Normalize.h"
#include "core/PageCheckCore.h"

namespace {

constexpr int kUnreadable = 2;

const char* OutcomeName(hx::PageOutcome outcome) {
    switch (outcome) {
        case hx::PageOutcome::FirstRead:
            return "FirstRead";
        case hx::PageOutcome::NoUpdates:
            return "NoUpdates";
        case hx::PageOutcome::Updates:
            return "Updates";
        case hx::PageOutcome::NoSnapshotKey:
            return "NoSnapshotKey";
        case hx::PageOutcome::SnapshotUnreadable:
            return "SnapshotUnreadable";
    }
    return "?";
}

bool ReadPage(const char* name, std::string& bytes) {
    hx::FileContent file = hx::ReadWholeFile(name);
    if (file.status == hx::FileContent::Status::Loaded) {
        bytes = std::move(file.bytes);
        return true;
    }
    const char* why = "no such file";
    if (file.status == hx::FileContent::Status::Failed)
        why = file.failure.problem == hx::FileProblem::SystemError
                  ? std::strerror(file.failure.errorNumber)
                  : "not a regular file";
    std::fprintf(stderr, "page-check: %s: %s\n", name, why);
    return false;
}

bool Write(std::string_view bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
           std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: page-check NEW | page-check OLD NEW\n");
        return kUnreadable;
    }
    std::vector<std::string> pages(static_cast<std::size_t>(argc - 1));
    for (int i = 1; i < argc; ++i) {
        if (!ReadPage(argv[i], pages[static_cast<std::size_t>(i - 1)])) return kUnreadable;
    }
    // Each page is normalised in its own bytes: the raw text is not needed
    // again.
    for (std::string& page : pages) hx::NormalizeLargePageTextInPlace(page);

    if (argc == 2) return Write(pages[0]) ? 0 : 1;

    // OLD leaves a snapshot under its own key, if it has one; NEW is compared
    // with it only when NEW's key names the same file. The snapshot's single
    // line reads back as the text plus ",".
    std::string& oldText = pages[0];
    const std::optional<std::string> oldKey = hx::FindSnapshotKey(oldText);
    oldText += ',';
    const hx::OldTextSource snapshotOfOld = [&](std::string_view key) {
        hx::OldTextRead read;
        if (oldKey && hx::SnapshotPath({}, *oldKey) == hx::SnapshotPath({}, key)) {
            read.status = hx::OldTextRead::Status::Loaded;
            read.oldText = std::move(oldText);
        }
        return read;
    };
    const hx::PageCheckResult result = hx::AnalysePage(std::move(pages[1]), snapshotOfOld);
    std::fprintf(stderr, "%s\n", OutcomeName(result.outcome));
    return Write(result.changeText) ? 0 : 1;
}
