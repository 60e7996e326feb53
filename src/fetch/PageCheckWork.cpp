#include "fetch/PageCheckWork.h"

#include <QByteArray>
#include <string_view>
#include <utility>

#include "core/BigBuffers.h"
#include "core/Normalize.h"
#include "platform/NotificationText.h"
#include "state/QtBridge.h"

namespace hx {

namespace {

// The body in UTF-8, normalised in its own bytes.
std::string NormalizeBody(const QString& head, PageBodyRest rest) {
    const QByteArray headUtf8 = head.toUtf8();
    std::string body;
    ReserveBig(body, static_cast<std::size_t>(headUtf8.size()) + rest.SizeHint());
    body.append(headUtf8.constData(), static_cast<std::size_t>(headUtf8.size()));
    rest.AppendUtf8To(body);
    NormalizePageTextInPlace(body);
    return body;
}

}  // namespace

PageCheckFindings WorkOnPage(PageCheckJob job) {
    const auto abandoned = [&job] { return job.abandoned && job.abandoned->load(); };
    std::string normalized = NormalizeBody(job.body, std::move(job.bodyRest));
    // Nothing written yet: the next start reads the page afresh.
    if (abandoned()) return {};
    PageCheckResult result = AnalysePage(std::move(normalized), job.appDir);
    if (abandoned()) return {};
    PageCheckFindings found;
    found.outcome = result.outcome;
    if (result.snapshotKey) found.snapshotKey = FromUtf8(*result.snapshotKey);
    found.readError = std::move(result.error);
    if (result.outcome == PageOutcome::Updates)
        found.logged =
            AppendUpdateLog(job.appDir, ToUtf8(job.address), result.changeText, job.today);
    const bool snapshotDue = result.outcome == PageOutcome::FirstRead ||
                             (result.outcome == PageOutcome::Updates && found.logged.ok);
    if (snapshotDue) found.saved = SaveSnapshot(job.appDir, *result.snapshotKey, result.normalized);
    // The files are whole; what is left only serves a window that is gone.
    if (abandoned()) return {};
    found.pageText = FromUtf8(result.normalized);
    if (result.outcome == PageOutcome::Updates) {
        found.shownChange = FromUtf8(result.changeText);
        // Cut down here: a page of new text has many thousands of lines.
        if (job.notify)
            found.notificationBody = UpdateNotificationBody(job.address, found.shownChange);
        found.tickerText = FromUtf8(BuildTickerText(result.changeText));
        found.changeText = std::move(result.changeText);
    }
    return found;
}

}  // namespace hx
