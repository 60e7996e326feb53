#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/IoResult.h"

namespace hx {

// The writes that store a page's news, in the order they happen.
enum class UpdateStep {
    SnapshotPrepared,  // the new snapshot is complete beside the old one
    JournalWritten,    // the journal names the record the snapshot waits for
    RecordAppended,    // the record is in the log, on the disk
    SnapshotReplaced,  // the new snapshot is in the old one's place
    JournalRemoved,    // nothing is left to finish
};
// Called after each step that was done; tests stop the process there.
using UpdateStepHook = std::function<void(UpdateStep)>;

struct PageUpdate {
    std::filesystem::path appDir;
    std::string snapshotKey;
    std::string_view normalized;  // the page's text, the new snapshot
    std::filesystem::path logPath;
    std::string_view record;  // as it goes into the log
};

struct StoredUpdate {
    IoResult logged;                // the record is in the log
    std::optional<IoResult> saved;  // set unless the record failed: the snapshot replaced
};

// Logs the record and replaces the snapshot so that a run ended at any
// moment (a crash, a kill, the machine going down) never leaves the one
// without the other: either both are done, or the record is not in the log
// and the snapshot is the old one, so the next read finds the same news and
// logs it then. The new snapshot is made ready first, and a journal in the
// program folder names the record it waits for; FinishPendingUpdate settles
// a run that ended in between. When the record cannot be written the old
// snapshot stays; when the snapshot cannot be (a full disk) the record is
// written all the same: news is never lost for the sake of a snapshot.
StoredUpdate StorePageUpdate(const PageUpdate& update, const UpdateStepHook& afterStep = {});

// Settles what a run that ended part-way through StorePageUpdate left: a new
// snapshot whose record is in the log is put in place, any other is
// dropped. For start-up, before any page is read and before the temporary
// files are removed; a folder without a journal is left as it is.
void FinishPendingUpdate(const std::filesystem::path& appDir);

}  // namespace hx
