#include "ticker/Ticker.h"

#include <QString>
#include <QStringView>
#include <algorithm>

#include "ticker/RememberedWindow.h"
#include "ui/StatusTexts.h"
#include "ui/WatchState.h"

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

}  // namespace

void TickerStep(WatchState& state, WindowTitleService& titles) {
    if (state.TickerText().isEmpty()) return;
    state.SetStatusText(StatusTexts::TickerShowing);

    const WindowHandle window = titles.GetForegroundWindow();
    const QString title = ReadWindowTitle(titles, window);

    // The borrowed window set a title of its own since the last tick: that
    // is the one to give back later.
    if (state.RememberedWindow() == window &&
        LeadingCharacters(state.TickerText(), kComparedCharacters) !=
            LeadingCharacters(title, kComparedCharacters) &&
        title != state.RememberedTitle()) {
        state.SetRememberedTitle(title);
    }

    // The focus moved: give the old window its title back and borrow the new
    // one; the text waits for the next tick.
    const WindowHandle foreground = titles.GetForegroundWindow();
    if (foreground != state.RememberedWindow()) {
        RestoreRememberedTitle(state, titles);
        state.SetRememberedTitle(title);
        state.SetRememberedWindow(foreground);
        return;
    }

    RotateByOneCharacter(state.MutableTickerText());
    const QString& text = state.TickerText();
    const qsizetype shown = LeadingUnits(text, kTickerTitleCharacters);
    titles.SetWindowTextA(window, shown == text.size() ? text : text.first(shown));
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
