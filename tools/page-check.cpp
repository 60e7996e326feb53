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
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/FileAccess.h"
#include "core/Normalize.h"
#include "core/OwnThread.h"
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

// A page read and normalised in its own bytes (the raw text is not needed
// again), or why it cannot be read.
struct LoadedPage {
    hx::FileContent file;  // its bytes moved to `text` once loaded
    std::string text;
};

LoadedPage LoadPage(const char* name) {
    LoadedPage page{hx::ReadWholeFile(name), {}};
    if (page.file.status == hx::FileContent::Status::Loaded) {
        page.text = std::move(page.file.bytes);
        hx::NormalizeLargePageTextInPlace(page.text);
    }
    return page;
}

const char* WhyUnreadable(const hx::FileContent& file) {
    if (file.status != hx::FileContent::Status::Failed) return "no such file";
    return file.failure.problem == hx::FileProblem::SystemError
               ? std::strerror(file.failure.errorNumber)
               : "not a regular file";
}

// Both pages at once: reading a file into memory is mostly the kernel's work
// of copying it and faulting in fresh pages, which two cores share. Without a
// second thread, one after the other.
std::vector<LoadedPage> LoadPages(char** names, int count) {
    std::vector<LoadedPage> pages(static_cast<std::size_t>(count));
    std::future<LoadedPage> first;
    if (count == 2) first = hx::StartOnOwnThread([name = names[0]] { return LoadPage(name); });
    for (int i = first.valid() ? 1 : 0; i < count; ++i)
        pages[static_cast<std::size_t>(i)] = LoadPage(names[i]);
    if (first.valid()) pages[0] = first.get();
    return pages;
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
    std::vector<LoadedPage> loaded = LoadPages(argv + 1, argc - 1);
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        if (loaded[i].file.status == hx::FileContent::Status::Loaded) continue;
        std::fprintf(stderr, "page-check: %s: %s\n", argv[i + 1], WhyUnreadable(loaded[i].file));
        return kUnreadable;
    }
    std::vector<std::string> pages;
    for (LoadedPage& page : loaded) pages.push_back(std::move(page.text));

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
