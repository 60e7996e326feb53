#include "ui/StatusLine.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>
#include <limits>

namespace hx {
namespace {

// QLineEdit keeps this many pixels clear on either side of its text.
constexpr int kLineEditSideMargin = 2;
// Letters may move closer by at most this share of the face's size before
// the face gets smaller instead, and the face gets no smaller than this.
constexpr qreal kMostTightening = 0.1;
constexpr qreal kSmallestPoints = 6.0;

}  // namespace

StatusLine::StatusLine(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setMaxLength(std::numeric_limits<int>::max());  // a long text is kept whole
}

void StatusLine::ShowText(const QString& text) {
    setText(text);
    setCursorPosition(0);
    setToolTip(text);
}

int StatusLine::TextRoom() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    return contents.marginsRemoved(textMargins()).width() - 2 * kLineEditSideMargin;
}

bool StatusLine::FitsAll(const QFont& font, const QStringList& texts) const {
    const QFontMetricsF metrics(font);
    const int room = TextRoom();
    return std::ranges::all_of(texts, [&](const QString& text) {
        return std::ceil(metrics.horizontalAdvance(text)) + 1 <= room;
    });
}

bool StatusLine::TightenToFit(QFont& font, const QStringList& texts) const {
    const qreal mostTightening = QFontMetricsF(font).height() * kMostTightening;
    for (qreal spacing = 0; spacing >= -mostTightening; spacing -= 0.25) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
        if (FitsAll(font, texts)) return true;
    }
    return false;
}

void StatusLine::FitTexts(const QStringList& texts) {
    const QFont standard = QApplication::font(this);
    const bool sizedInPoints = standard.pointSizeF() > 0;
    QFont candidate = standard;
    for (qreal points = standard.pointSizeF();; points -= 0.5) {
        if (sizedInPoints) candidate.setPointSizeF(points);
        if (TightenToFit(candidate, texts)) break;
        // A face sized in pixels is only tightened; else the narrowest there is.
        if (!sizedInPoints || points - 0.5 < kSmallestPoints) break;
    }
    setFont(candidate);
}

}  // namespace hx
