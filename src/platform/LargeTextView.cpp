#include "platform/LargeTextView.h"

#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace hx {
namespace {

// Marks a block whose line goes on in the next block.
constexpr int kContinuesInNextBlock = 1;

// Where to end the next piece of a long line that starts at `start`: just
// after the last ";" or blank in the final quarter of the allowed length,
// else at the length itself, never between the halves of a surrogate pair.
qsizetype PieceEnd(QStringView line, qsizetype start) {
    const qsizetype limit = start + LargeTextView::kBlockChars;
    if (limit >= line.size()) return line.size();
    for (qsizetype i = limit; i > limit - LargeTextView::kBlockChars / 4; --i) {
        const QChar c = line[i - 1];
        if (c == QLatin1Char(';') || c == QLatin1Char(' ')) return i;
    }
    return line[limit - 1].isHighSurrogate() ? limit - 1 : limit;
}

}  // namespace

LargeTextView::LargeTextView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    // A caret shows where the focus is, and the keyboard can select.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(true);
}

void LargeTextView::SetText(const QString& text) {
    auto* doc = new QTextDocument(this);
    doc->setUndoRedoEnabled(false);
    doc->setDocumentLayout(new QPlainTextDocumentLayout(doc));
    doc->setDefaultFont(font());
    doc->setDefaultTextOption(document()->defaultTextOption());

    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    bool firstBlock = true;
    const QStringView all(text);
    qsizetype lineStart = 0;
    while (lineStart <= all.size()) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < all.size() && all[lineEnd] != QLatin1Char('\n') &&
               all[lineEnd] != QLatin1Char('\r')) {
            ++lineEnd;
        }
        const QStringView line = all.mid(lineStart, lineEnd - lineStart);
        qsizetype pieceStart = 0;
        do {
            const qsizetype pieceEnd = PieceEnd(line, pieceStart);
            if (!firstBlock) cursor.insertBlock();
            firstBlock = false;
            cursor.insertText(line.mid(pieceStart, pieceEnd - pieceStart).toString());
            if (pieceEnd < line.size()) cursor.block().setUserState(kContinuesInNextBlock);
            pieceStart = pieceEnd;
        } while (pieceStart < line.size());

        if (lineEnd >= all.size()) break;
        // CR LF is one line end.
        lineStart = lineEnd + 1;
        if (all[lineEnd] == QLatin1Char('\r') && lineStart < all.size() &&
            all[lineStart] == QLatin1Char('\n')) {
            ++lineStart;
        }
    }
    cursor.endEditBlock();

    // The text box deletes the document it started with itself; the ones
    // made here are ours to delete.
    QTextDocument* old = document();
    const bool oldIsOurs = old && old->parent() == this;
    setDocument(doc);
    if (oldIsOurs) delete old;
}

QString LargeTextView::TextBetween(int from, int to) const {
    QString out;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        const int blockStart = block.position();
        const int separator = blockStart + block.length() - 1;  // after the block's text
        const int start = std::max(from, blockStart);
        const int end = std::min(to, separator);
        if (end > start) out += block.text().mid(start - blockStart, end - start);
        if (to > separator && block.next().isValid() &&
            block.userState() != kContinuesInNextBlock) {
            out += QLatin1Char('\n');
        }
    }
    return out;
}

QString LargeTextView::ShownText() const {
    return TextBetween(0, document()->characterCount() - 1);
}

QString LargeTextView::SelectedText() const {
    const QTextCursor cursor = textCursor();
    return TextBetween(cursor.selectionStart(), cursor.selectionEnd());
}

QMimeData* LargeTextView::createMimeDataFromSelection() const {
    auto* data = new QMimeData;
    data->setText(SelectedText());
    return data;
}

}  // namespace hx
