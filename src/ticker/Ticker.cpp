#include "ticker/Ticker.h"

#include <QString>
#include <QStringView>
#include <algorithm>

#include "state/StatusTexts.h"
#include "state/WatchState.h"
#include "ticker/RememberedWindow.h"

namespace hx {
namespace {

// A borrowed title that begins like the ticker text is taken for the ticker's
// own writing, not for a new title of the window.
constexpr qsizetype kComparedCharacters = 10;

// Length in UTF-16 units of the first `count` characters (code points) of text.
qsizetype LeadingUnits(QStringView text, qsizetype count) {
    qsizetype end = 0;
    for (qsizetype n = 0; n < count && end < text.size(); ++n) {
        const bool pair =
            text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
        end += pair ? 2 : 1;
    }
    return end;
}

QStringView LeadingCharacters(QStringView text, qsizetype count) {
    return text.first(LeadingUnits(text, count));
}

// Moves the first character to the end in place, keeping a surrogate pair whole.
void RotateByOneCharacter(QString& text) {
    const qsizetype size = text.size();
    const qsizetype first = LeadingUnits(text, 1);
    if (first >= size) return;
    QChar* data = text.data();
    QChar head[2] = {data[0], first == 2 ? data[1] : QChar()};
    std::copy(data + first, data + size, data);
    std::copy(head, head + first, data + size - first);
}

// Characters a title never gets from page text: control characters (C0, DEL
// and C1: terminal escapes, bells) and the bidirectional marks, embeddings,
// overrides and isolates, which would let a page reverse or disguise what
// the title seems to say.
bool IsKeptOutOfTitles(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The text as a title shows it: title bars draw line ends as boxes, so each
// one (CR LF, a lone LF or a lone CR) becomes one blank, as does a tab; the
// other characters kept out of titles are dropped.
QString AsTitle(QStringView text) {
    QString title;
    title.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n' || c == u'\t') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            title += u' ';
        } else if (!IsKeptOutOfTitles(c.unicode())) {
            title += c;
        }
    }
    return title;
}

// The first compared characters of the title written for `tickerText`,
// made from as much of the text as a title gets: dropped characters may
// stand anywhere in it.
QString LeadingTitleCharacters(QStringView tickerText) {
    const QString title = AsTitle(LeadingCharacters(tickerText, kTickerTitleCharacters));
    return LeadingCharacters(title, kComparedCharacters).toString();
}

}  // namespace

void TickerStep(WatchState& state, WindowTitleService& titles) {
    if (state.TickerText().isEmpty()) return;
    state.SetStatusText(StatusTexts::TickerShowing);

    // Asked once: the whole step acts on this one answer, so a focus change
    // in the middle cannot pair one window's title with another window.
    const WindowHandle window = titles.GetForegroundWindow();
    const QString title = ReadWindowTitle(titles, window);

    // The borrowed window set a title of its own since the last tick: that
    // is the one to give back later.
    if (state.RememberedWindow() == window &&
        LeadingTitleCharacters(state.TickerText()) !=
            LeadingCharacters(title, kComparedCharacters) &&
        title != state.RememberedTitle()) {
        state.SetRememberedTitle(title);
    }

    // The focus moved: give the old window its title back and borrow the new
    // one; the text waits for the next tick.
    if (window != state.RememberedWindow()) {
        RestoreRememberedTitle(state, titles);
        state.SetRememberedTitle(title);
        state.SetRememberedWindow(window);
        return;
    }

    RotateByOneCharacter(state.MutableTickerText());
    const QString& text = state.TickerText();
    titles.SetWindowTextA(window, AsTitle(LeadingCharacters(text, kTickerTitleCharacters)));
}

void StopTicker(WatchState& state, WindowTitleService& titles) {
    if (state.TickerTimerEnabled()) {
        state.SetPollTimerEnabled(true);
        state.SetTickerTimerEnabled(false);
        state.SetStatusText(StatusTexts::TickerStopped);
        RestoreAndRetarget(state, titles);
    } else {
        state.SetStatusText(StatusTexts::StopWithoutTicker);
    }
}

}  // namespace hx
