#pragma once

#include <QLockFile>
#include <QString>

namespace hx {

// Keeps a second copy of the program from running for the same user: the
// first instance holds a lock file in the user's runtime folder for as long as
// it runs. A lock left behind by a crashed run (its process is gone) is taken
// over.
class SingleInstance {
  public:
    // The lock file in the user's runtime folder ($XDG_RUNTIME_DIR).
    static QString DefaultLockPath();

    explicit SingleInstance(const QString& lockPath = DefaultLockPath());
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this instance now holds the lock (or held it already); false
    // while another running instance holds it.
    bool TryAcquire();

  private:
    QLockFile lock_;
};

}  // namespace hx
