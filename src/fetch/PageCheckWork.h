#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/IoResult.h"
#include "core/PageCheckCore.h"
#include "core/UpdateRecord.h"
#include "core/UpdateStore.h"
#include "fetch/CheckTurns.h"
#include "fetch/PageCheckMemory.h"
#include "fetch/WriteGate.h"
#include "pagefilter/PageSettings.h"
#include "ports/PageBodyRest.h"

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
    // Closed when the program ends: the work stops before it writes
    // anything, or once its files are written whole. None in a run that
    // nothing ends early.
    std::shared_ptr<WriteGate> gate;
    // Kept between the runs of one watch; a run without it keeps nothing.
    std::shared_ptr<PageCheckMemory> memory;
    // Called after each write that stores news (tests stop the run there).
    UpdateStepHook afterStep;
    // The key the page's snapshot is kept under, given the page's own key:
    // two listed pages with one title must not share a snapshot. None: the
    // page's own key.
    std::function<std::string(std::string_view ownKey)> snapshotKeyFor{};
    // The window shows this page: its text (`pageText`) and the page as read
    // are made for it. A round's other pages need neither, and for a page of
    // megabytes they cost as much as the comparison.
    bool shown = true;
    // Its place among the runs that share `memory`: what may change their
    // files or that memory waits for it. None: nothing to wait for.
    CheckTurns::Turn turn{};
    // A run for the same address started earlier and may not have ended:
    // even the check of a body read again waits for its turn, so that it is
    // judged after that run, not before.
    bool followsRunOfSameAddress = false;
};

// What the worker found and did, ready for the window's thread.
struct PageCheckFindings {
    PageOutcome outcome = PageOutcome::NoSnapshotKey;
    QString pageText;  // the normalised text
    std::string changeText;
    QString shownChange;            // changeText, for the boxes
    QString notificationBody;       // with Updates, when the job asked for it
    QString tickerText;             // with Updates
    QString title;                  // the page's own key; empty without one
    FileFailure readFailure;        // with SnapshotUnreadable
    IoResult logged;                // with Updates: the update log written
    std::optional<IoResult> saved;  // when a snapshot was due: it was written
    // A failure above that the user has not been told of yet in this run of
    // the program.
    bool logFailureIsNew = false;
    bool saveFailureIsNew = false;
    bool readFailureIsNew = false;  // with SnapshotUnreadable: not told yet
    // The page's settings (pages.ini) kept it from being compared: nothing
    // was written, and `pageText` is the whole page.
    std::optional<FilterFailure> filterFailure;
    // The page as read (UTF-8, before its settings), for the page settings
    // window's preview; none for a page larger than kPreviewBodyLimit.
    std::shared_ptr<const std::string> body;
    // NoUpdates known from the last check of the same body against the same
    // snapshot file: the snapshot was neither read nor compared.
    bool sameAsLastCheck = false;
};

// The largest page kept for a preview: a copy of every page read would
// double what a large page costs.
inline constexpr std::size_t kPreviewBodyLimit = std::size_t{4} << 20;

// The pure work of a run, for any thread: normalise the body and check the
// page against its snapshot (or against the text kept for it when its
// snapshot could not be saved). New text is logged and the snapshot replaced
// together (StorePageUpdate): news whose record could not be written is found
// again next time, and news that was logged is never logged again, across a
// crash or a full disk. A first read stores the snapshot. Touches nothing but
// its own data, the run's memory and the files.
//
// A page with settings in pages.ini is read through them: scripts dropped
// and the selection taken before normalisation; of the new segments only
// those that no ignore pattern matches and (with the history on) none of the
// last reads had are news, for the log, the boxes and the ticker. The
// snapshot keeps every segment, so it is saved whenever any segment is new,
// news or not. A page without settings takes the path it always took, but
// for a body that is byte for byte the last one checked for its address
// while its snapshot file, its snapshot key, the day and the run's memory
// of that key are as they were then (CheckedRead): that read has no news,
// and neither the snapshot is read nor anything written.
PageCheckFindings WorkOnPage(PageCheckJob job);

// Forgets the checked reads of every address but those of `listed`.
void ForgetCheckedReadsBut(PageCheckMemory& memory, const QStringList& listed);

}  // namespace hx
