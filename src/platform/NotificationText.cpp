#include "platform/NotificationText.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace hx {
namespace {

// The segments of the new text, one a line, each without its leading blank
// and its line end.
QStringList NewTextLines(const QString& changeText) {
    QStringList lines = changeText.split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    for (QString& line : lines) {
        if (line.endsWith(u'\r')) line.chop(1);
        if (line.startsWith(u' ')) line.remove(0, 1);
    }
    return lines;
}

// Where the first `count` characters of `text` end (all of it when it is
// shorter).
qsizetype CharacterBoundary(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (int i = 0; i < count && position < text.size(); ++i) {
        position = finder.toNextBoundary();
        if (position < 0) return text.size();
    }
    return position;
}

}  // namespace

QString NotificationExcerpt(const QString& changeText) {
    QStringList lines = NewTextLines(changeText);
    bool cut = lines.size() > kNotificationExcerptLines;
    if (cut) lines.resize(kNotificationExcerptLines);
    QString text = lines.join(u'\n');
    const qsizetype end = CharacterBoundary(text, kNotificationExcerptCharacters);
    if (end < text.size()) {
        text.truncate(end);
        cut = true;
    }
    if (!cut) return text;
    while (text.endsWith(u'\n')) text.chop(1);
    return text + u'…';
}

QString UpdateNotificationBody(const QString& address, const QString& changeText) {
    return address + u'\n' + NotificationExcerpt(changeText);
}

}  // namespace hx
