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

// The text as a title shows it: title bars draw line ends as boxes, so each
// one (CR LF, a lone LF or a lone CR) becomes one blank.
QString AsTitle(QStringView text) {
    QString title;
    title.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            title += u' ';
        } else {
            title += c;
        }
    }
    return title;
}

// The first compared characters of the title written for `tickerText`. A
// line end takes at most two characters of the text, so twice as many
// characters of the text give enough of the title.
QString LeadingTitleCharacters(const WatchState& state) {
    const QString title = AsTitle(TickerTextLeadingCharacters(state, 2 * kComparedCharacters));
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
