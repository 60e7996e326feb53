#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QTextCursor>
#include <QTimer>
#include <vector>

namespace hx {

// A read-only, multi-line text box for texts of any length: a whole page on
// one line, or millions of short lines. A plain text box would lay out a long
// line in one go, and keeps a block (hundreds of bytes) for every line; both
// hold up the window for seconds and take gigabytes. This one
// - cuts the text into blocks of at most kBlockChars characters: a long line
//   into pieces (where it can, just after a ";" or a blank), short lines
//   packed together, so that only what is in view is ever laid out;
// - fills the document a slice at a time, each slice taking at most
//   kSliceMs, with the window's events handled in between; the start of the
//   text (kFirstSliceBlocks blocks, more than fill the box) shows at once,
//   and a new text replaces a fill still under way;
// - keeps the text as given, so that a selection (clipboard and X selection)
//   copies exactly that text, with "\n" for its line ends.
class LargeTextView : public QPlainTextEdit {
    Q_OBJECT
    Q_PROPERTY(bool filling READ Filling)
  public:
    // A block is laid out whole: the box lays out its last block whenever
    // the document grows, and the blocks in view when it paints, in the
    // window's thread. 512 characters fill about twenty lines of the box and
    // take a millisecond or two; 2048 held the window 7 to 15 ms when a
    // page's text arrived.
    static constexpr qsizetype kBlockChars = 512;
    // With a paint and the window's other events in the same turn of the
    // event loop, a longer slice keeps the window from answering within a
    // frame.
    static constexpr int kSliceMs = 4;
    static constexpr int kFirstSliceBlocks = 8;

    explicit LargeTextView(QWidget* parent = nullptr);

    // Shows `text` from its start; the rest follows in slices. Line ends may
    // be CR LF, LF or a lone CR.
    void SetText(const QString& text);
    // The whole text shown (also the part still to come), as the clipboard
    // would receive it.
    QString ShownText() const;
    // The selected part, as the clipboard receives it.
    QString SelectedText() const;
    // Whether part of the text is still to be put into the document.
    bool Filling() const { return fillTimer_.isActive(); }
    // Puts the rest of the text into the document at once.
    void FinishFill();

  signals:
    // The whole text is in the document.
    void FillFinished();

  protected:
    QMimeData* createMimeDataFromSelection() const override;

  private:
    // Puts blocks into the document for `budgetMs` (no limit when negative),
    // at least `minBlocks`; returns whether the whole text is in.
    bool FillSlice(int budgetMs, int minBlocks);
    void FillNext();
    // Where the document's position `position` lies in the text as given.
    qsizetype TextPosition(int position) const;

    QString text_;
    // Where in `text_` each block of the document starts.
    std::vector<qsizetype> blockStarts_;
    // How much of `text_` is in the document.
    qsizetype filledTo_ = 0;
    QTextCursor fillCursor_;
    QTimer fillTimer_;
};

}  // namespace hx
