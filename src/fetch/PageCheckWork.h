#pragma once

#include <QString>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/IoResult.h"
#include "core/PageCheckCore.h"
#include "core/UpdateRecord.h"
#include "platform/PageBodyText.h"

namespace hx {

// What a page check run hands to its worker once the body is read: the body
// and copies of what the work needs, taken then, so no command issued
// meanwhile changes what is compared, logged or saved.
struct PageCheckJob {
    QString body;           // its first chunk
    PageBodyRest bodyRest;  // the rest, decoded and joined on the worker
    std::filesystem::path appDir;
    QString address;
    CalendarDate today;
    bool notify = false;  // the desktop is to be told of new text
    // Set when the program ends: the work stops before it writes anything,
    // or once its files are written whole.
    std::shared_ptr<const std::atomic<bool>> abandoned;
};

// What the worker found and did, ready for the window's thread.
struct PageCheckFindings {
    PageOutcome outcome = PageOutcome::NoSnapshotKey;
    QString pageText;  // the normalised text
    std::string changeText;
    QString shownChange;            // changeText, for the boxes
    QString notificationBody;       // with Updates, when the job asked for it
    QString tickerText;             // with Updates
    QString snapshotKey;            // the page's key, when it has one
    std::string readError;          // with SnapshotUnreadable
    IoResult logged;                // with Updates: the update log written
    std::optional<IoResult> saved;  // when a snapshot was due: it was written
};

// The pure work of a run, for any thread: normalise the body, check the page
// against its snapshot, and with new text append the update record; then
// store the snapshot on a first read, or after an update whose record was
// written (otherwise the same text must be found and recorded again next
// time). Touches nothing but its own data and the files.
PageCheckFindings WorkOnPage(PageCheckJob job);

}  // namespace hx
