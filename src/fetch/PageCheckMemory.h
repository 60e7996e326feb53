#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/BodyFingerprint.h"
#include "core/FileAccess.h"
#include "core/UpdateRecord.h"

namespace hx {

// The last check of one address that left its snapshot holding a text the
// same body finds nothing new against: a body read again byte for byte,
// with that snapshot file untouched since and everything else the check
// depends on as it was, is a read without news, known without reading the
// snapshot or comparing. A few hundred bytes an address, its entry included.
struct CheckedRead {
    BodyFingerprint body;
    FileStamp snapshot;       // as seen right after the check's read or write
    std::string ownKey;       // the page's own key (its first text)
    std::string snapshotKey;  // the key its snapshot is kept under
    CalendarDate day{};
};

// What the page check runs of one watch keep between them, used by the
// runs' work in its turns (CheckTurns: one at a time, in order), unless said
// otherwise (PageCheckRuns holds it and its pool):
// - the text of each page whose news went into the log but whose snapshot
//   could not be saved (a full disk), by snapshot key: the next read is
//   compared with it instead of the old file, so the same news is not
//   logged again, and the snapshot is saved again then. Work outside its
//   turn asks whether a key has one, so it is changed under
//   `checkedReadsMutex` as well;
// - the files whose failure to be written the user has been told of, so a
//   full disk is told once per file, not at every poll (told again after
//   the file has been written once more);
// - by address, the last checked read of each page without settings; work
//   outside its turn looks at them, and the owner may forget addresses that
//   left the list from its own thread, so these go under
//   `checkedReadsMutex`.
struct PageCheckMemory {
    std::map<std::string, std::string, std::less<>> unsavedSnapshots;
    std::set<std::string, std::less<>> toldFailures;
    std::mutex checkedReadsMutex;
    std::map<std::string, CheckedRead, std::less<>> checkedReads;
};

}  // namespace hx
