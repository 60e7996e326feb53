#include "fetch/PageCheckWork.h"

#include <QByteArray>
#include <string_view>
#include <utility>

#include "core/Normalize.h"
#include "platform/NotificationText.h"
#include "state/QtBridge.h"

namespace hx {

namespace {

std::string NormalizeBody(QString head, QString rest) {
    QString body = std::move(head);
    body += std::exchange(rest, {});
    const QByteArray utf8 = std::exchange(body, {}).toUtf8();
    return NormalizePageText(Utf8View(utf8));
}

}  // namespace

PageCheckFindings WorkOnPage(PageCheckJob job) {
    const auto abandoned = [&job] { return job.abandoned && job.abandoned->load(); };
    std::string normalized = NormalizeBody(std::move(job.body), std::move(job.bodyRest));
    // Nothing written yet: the next start reads the page afresh.
    if (abandoned()) return {};
    PageCheckResult result = AnalysePage(std::move(normalized), job.appDir);
    if (abandoned()) return {};
    PageCheckFindings found;
    found.outcome = result.outcome;
    found.pageText = FromUtf8(result.normalized);
    if (result.snapshotKey) found.snapshotKey = FromUtf8(*result.snapshotKey);
    found.readError = std::move(result.error);
    if (result.outcome == PageOutcome::Updates) {
        found.logged =
            AppendUpdateLog(job.appDir, ToUtf8(job.address), result.changeText, job.today);
        found.shownChange = FromUtf8(result.changeText);
        // Cut down here: a page of new text has many thousands of lines.
        if (job.notify)
            found.notificationBody = UpdateNotificationBody(job.address, found.shownChange);
        found.tickerText = FromUtf8(BuildTickerText(result.changeText));
        found.changeText = std::move(result.changeText);
    }
    const bool snapshotDue = result.outcome == PageOutcome::FirstRead ||
                             (result.outcome == PageOutcome::Updates && found.logged.ok);
    if (snapshotDue) found.saved = SaveSnapshot(job.appDir, *result.snapshotKey, result.normalized);
    return found;
}

}  // namespace hx
