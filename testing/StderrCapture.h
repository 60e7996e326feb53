#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace hx::testing {

// While it lives, this process's standard error goes to a temporary file, so
// a test can read what the code under test wrote there. Keep it short-lived:
// a sanitizer report written meanwhile lands in the file too.
class StderrCapture {
  public:
    StderrCapture() : file_(std::tmpfile()) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        if (file_) dup2(fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture() {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        if (file_) std::fclose(file_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written so far.
    std::string Text() const {
        std::fflush(stderr);
        std::string text;
        if (!file_) return text;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t got = pread(fileno(file_), buffer, sizeof buffer, at);
            if (got <= 0) break;
            text.append(buffer, static_cast<size_t>(got));
            at += got;
        }
        return text;
    }

  private:
    std::FILE* file_;
    int saved_ = -1;
};

}  // namespace hx::testing
