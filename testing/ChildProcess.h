#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace hx::testing {

// A helper program a test starts (a bus daemon, a compositor), without Qt so
// that it can start before any Qt application exists. It is ended with
// SIGTERM, then SIGKILL, when the object goes, and by SIGTERM when the test
// ends any other way.
class ChildProcess {
  public:
    // `environment`: "NAME=value" entries set for the child only, and bare
    // "NAME" entries removed for it. The child's standard output and error go
    // to the given descriptors (-1: the test's own).
    ChildProcess(const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment = {}, int stdoutFd = -1,
                 int stderrFd = -1);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    // False once the child has ended (it is then reaped).
    bool Running();
    // Why it could not be started.
    const std::string& Error() const { return error_; }

  private:
    pid_t pid_ = -1;
    std::string error_;
};

// A fresh folder under the temporary folder, readable by its owner only
// (empty when it could not be made), and its removal.
std::string MakePrivateTempDir(const char* prefix);
void RemoveTree(const std::string& folder);

}  // namespace hx::testing
