#include "fetch/PageCheckWork.h"

#include <QByteArray>
#include <string_view>
#include <utility>

#include "core/Normalize.h"
#include "platform/NotificationText.h"

namespace hx {

namespace {

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string NormalizeBody(QString body) {
    const QByteArray utf8 = std::exchange(body, {}).toUtf8();
    return NormalizePageText(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

}  // namespace

PageCheckFindings WorkOnPage(PageCheckJob job) {
    PageCheckResult result = AnalysePage(NormalizeBody(std::move(job.body)), job.appDir);
    PageCheckFindings found;
    found.outcome = result.outcome;
    found.pageText = FromUtf8(result.normalized);
    found.readError = std::move(result.error);
    if (result.outcome == PageOutcome::Updates) {
        found.logged =
            AppendUpdateLog(job.appDir, job.address.toStdString(), result.changeText, job.today);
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
