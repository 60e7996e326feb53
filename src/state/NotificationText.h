#pragma once

#include <QString>

namespace hx {

// The summary of the notification that tells of new text.
inline const QString kUpdateNotificationSummary = QStringLiteral("hx_pagebot: 更新があります");

// Which notification a new one takes the place of (NotificationService's
// key). The chosen page, read alone, has a single one, replaced by every
// read with news whatever the address; in a round each page has its own, and
// the round's summary has its own. The prefixes keep the three apart.
inline const QString kChosenPageNotificationKey = QStringLiteral("chosen");
inline QString PageNotificationKey(const QString& address) {
    return QStringLiteral("page ") + address;
}
inline const QString kRoundSummaryNotificationKey = QStringLiteral("round");

// The button, where the desktop shows buttons, that opens the update log.
inline const QString kOpenLogActionLabel = QStringLiteral("更新表示");

// A line on the standard error output when notifications cannot be sent.
inline QString NotificationsUnavailable(const QString& reason) {
    return QStringLiteral("hx_pagebot: デスクトップ通知を送れません: ") + reason;
}
// The reason when no session bus is there to carry them; `detail` is the
// bus's own error message, if any.
inline QString NoSessionBus(const QString& detail) {
    QString reason = QStringLiteral("セッションバスに接続できません");
    if (!detail.isEmpty()) reason += QStringLiteral(" (%1)").arg(detail);
    return reason;
}

// How much of the new text a notification shows at most.
inline constexpr int kNotificationExcerptLines = 5;
inline constexpr int kNotificationExcerptCharacters = 200;

// The new text as a notification shows it: one line per new segment, without
// the blank the update log puts before it; at most 5 lines and 200
// characters (line breaks between lines count as one each). A character is
// what the user sees as one: a surrogate pair, or a letter with its combining
// marks, is never cut apart. When anything is left out the excerpt ends with
// "…".
QString NotificationExcerpt(const QString& changeText);

// The page's address on the first line, the excerpt of the new text below.
QString UpdateNotificationBody(const QString& address, const QString& changeText);

}  // namespace hx
