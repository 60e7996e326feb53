#include "ticker/Ticker.h"

#include <QString>
#include <QStringView>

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

// The first `count` characters of the ticker text: a character takes at
// most two units, so twice as many units hold them.
QString TickerTextLeadingCharacters(const WatchState& state, qsizetype count) {
    QString head = state.TickerTextHead(2 * count);
    head.truncate(LeadingUnits(head, count));
    return head;
}

// Moves the first character to the end, keeping a surrogate pair whole.
void RotateByOneCharacter(WatchState& state) {
    state.RotateTickerText(TickerTextLeadingCharacters(state, 1).size());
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

// The first compared characters of the title written for the ticker text,
// made from as much of the text as a title gets: dropped characters may
// stand anywhere in it.
QString LeadingTitleCharacters(const WatchState& state) {
    const QString title = AsTitle(TickerTextLeadingCharacters(state, kTickerTitleCharacters));
    return LeadingCharacters(title, kComparedCharacters).toString();
}

}  // namespace

void TickerStep(WatchState& state, WindowTitleService& titles) {
    if (!state.HasTickerText()) return;
    state.SetStatusText(StatusTexts::TickerShowing);

    // Asked once: the whole step acts on this one answer, so a focus change
    // in the middle cannot pair one window's title with another window.
    const WindowHandle window = titles.GetForegroundWindow();
    const QString title = ReadWindowTitle(titles, window);

    // The borrowed window set a title of its own since the last tick: that
    // is the one to give back later.
    if (state.RememberedWindow() == window &&
        LeadingTitleCharacters(state) != LeadingCharacters(title, kComparedCharacters) &&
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

    RotateByOneCharacter(state);
    titles.SetWindowTextA(window,
                          AsTitle(TickerTextLeadingCharacters(state, kTickerTitleCharacters)));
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
