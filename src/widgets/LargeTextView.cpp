#include "widgets/LargeTextView.h"

#include <QElapsedTimer>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

#include "widgets/LineEnds.h"

namespace hx {
namespace {

bool IsLineEnd(QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); }

// One block of the document: text[start, end) shown in it, and where the
// next block starts (after the line end that closes this one, if any).
struct BlockCut {
    qsizetype end;
    qsizetype next;
    bool last;
};

// Where a piece of a long line that starts at `start` ends: just after the
// last ";" or blank in the final quarter of the allowed length, else at the
// length itself, never between the halves of a surrogate pair.
qsizetype PieceEnd(QStringView text, qsizetype start) {
    const qsizetype limit = start + LargeTextView::kBlockChars;
    for (qsizetype i = limit; i > limit - LargeTextView::kBlockChars / 4; --i) {
        const QChar c = text[i - 1];
        if (c == QLatin1Char(';') || c == QLatin1Char(' ')) return i;
    }
    return text[limit - 1].isHighSurrogate() ? limit - 1 : limit;
}

// The block that starts at `start`: as many whole lines as fit, else a piece
// of a long line. A text that ends with a line end ends with an empty block,
// as an empty last line.
BlockCut NextBlock(QStringView text, qsizetype start) {
    const qsizetype size = text.size();
    const qsizetype limit = std::min(start + LargeTextView::kBlockChars, size);
    if (limit == size && (start == size || !IsLineEnd(text[size - 1]))) return {size, size, true};
    for (qsizetype i = limit - 1; i >= start; --i) {
        if (!IsLineEnd(text[i])) continue;
        if (text[i] == QLatin1Char('\n') && i > start && text[i - 1] == QLatin1Char('\r')) {
            return {i - 1, i + 1, false};
        }
        if (text[i] == QLatin1Char('\r') && i + 1 < size && text[i + 1] == QLatin1Char('\n')) {
            return {i, i + 2, false};
        }
        return {i, i + 1, false};
    }
    const qsizetype end = PieceEnd(text, start);
    return {end, end, false};
}

// A block's text as the document holds it: each line end inside it (CR LF,
// LF, lone CR) as one line separator, and the characters the document would
// take for a block or frame break made harmless. Every other character is
// kept, one for one.
QString BlockText(QStringView part) {
    QString out(part.size(), Qt::Uninitialized);
    QChar* to = out.data();
    for (qsizetype i = 0; i < part.size(); ++i) {
        const char16_t c = part[i].unicode();
        if (c == u'\r' && i + 1 < part.size() && part[i + 1] == QLatin1Char('\n')) ++i;
        if (c == u'\r' || c == u'\n' || c == QChar::ParagraphSeparator) {
            *to++ = QChar::LineSeparator;
        } else if (c == 0xFDD0 || c == 0xFDD1) {
            *to++ = QChar::ReplacementCharacter;
        } else {
            *to++ = part[i];
        }
    }
    out.truncate(to - out.constData());
    return out;
}

}  // namespace

LargeTextView::LargeTextView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    // A caret shows where the focus is, and the keyboard can select.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(true);
    fillTimer_.setInterval(0);
    connect(&fillTimer_, &QTimer::timeout, this, &LargeTextView::FillNext);
}

void LargeTextView::SetText(const QString& text) {
    fillTimer_.stop();
    text_ = text;
    blockStarts_.clear();
    filledTo_ = 0;

    auto* doc = new QTextDocument(this);
    doc->setUndoRedoEnabled(false);
    doc->setDocumentLayout(new QPlainTextDocumentLayout(doc));
    doc->setDefaultFont(font());
    doc->setDefaultTextOption(document()->defaultTextOption());
    fillCursor_ = QTextCursor(doc);
    // The first slice is built away from the screen: a few blocks, more than
    // fill the box, so that the start of the text shows at once. It is no
    // longer than that, since the caller's own work (an alert box, say)
    // follows in the same turn of the event loop.
    const bool done = FillSlice(0, kFirstSliceBlocks);

    // The text box deletes the document it started with itself; the ones
    // made here are ours to delete.
    QTextDocument* old = document();
    const bool oldIsOurs = old && old->parent() == this;
    setDocument(doc);
    if (oldIsOurs) delete old;
    // The new text shows from its start, wherever the last one was scrolled.
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    if (done) {
        emit FillFinished();
    } else {
        fillTimer_.start();
    }
}

bool LargeTextView::FillSlice(int budgetMs, int minBlocks) {
    QElapsedTimer clock;
    clock.start();
    fillCursor_.movePosition(QTextCursor::End);
    fillCursor_.beginEditBlock();
    bool done = false;
    for (int blocks = 0;
         !done && (blocks < minBlocks || budgetMs < 0 || clock.elapsed() < budgetMs); ++blocks) {
        const BlockCut cut = NextBlock(text_, filledTo_);
        if (!blockStarts_.empty()) fillCursor_.insertBlock();
        blockStarts_.push_back(filledTo_);
        fillCursor_.insertText(
            BlockText(QStringView(text_).sliced(filledTo_, cut.end - filledTo_)));
        filledTo_ = cut.next;
        done = cut.last;
    }
    fillCursor_.endEditBlock();
    return done;
}

void LargeTextView::FillNext() {
    if (!FillSlice(kSliceMs, 1)) return;
    fillTimer_.stop();
    emit FillFinished();
}

void LargeTextView::FinishFill() {
    if (!Filling()) return;
    FillSlice(-1, 1);
    fillTimer_.stop();
    emit FillFinished();
}

qsizetype LargeTextView::TextPosition(int position) const {
    const QTextBlock block = document()->findBlock(position);
    const auto number = static_cast<std::size_t>(block.blockNumber());
    // The text box's own first document holds no text.
    if (number >= blockStarts_.size()) return 0;
    qsizetype at = blockStarts_[number];
    // One document character is one character of the text, except that a
    // CR LF inside a block is one line separator.
    for (int steps = position - block.position(); steps > 0; --steps) {
        const bool crLf = text_[at] == QLatin1Char('\r') && at + 1 < text_.size() &&
                          text_[at + 1] == QLatin1Char('\n');
        at += crLf ? 2 : 1;
    }
    return at;
}

QString LargeTextView::ShownText() const { return WithLfLineEnds(text_); }

QString LargeTextView::SelectedText() const {
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) return {};
    const qsizetype from = TextPosition(cursor.selectionStart());
    const qsizetype to = TextPosition(cursor.selectionEnd());
    return WithLfLineEnds(QStringView(text_).sliced(from, to - from));
}

QMimeData* LargeTextView::createMimeDataFromSelection() const {
    auto* data = new QMimeData;
    data->setText(SelectedText());
    return data;
}

}  // namespace hx
