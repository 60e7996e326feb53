#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <QStringView>
#include <QTimer>
#include <vector>

namespace hx {

// A read-only view of a text of any length as a list of lines, for the long
// text of a message box: millions of short lines cost the index of their
// starts (4 bytes each) and nothing else. The text is kept as given (shared,
// not copied); only the lines in view are drawn, each cut at what fits the
// width, without wrapping. The index of line starts is built in slices of at
// most kSliceMs, with the window's events handled in between; the start of
// the text shows at once.
//
// Selection is by whole lines (mouse, Shift, arrows, pages, Ctrl+A); Ctrl+C
// copies the selected lines as given, line ends and all, with "\n" for each
// line end; with nothing selected, the whole text.
class LineListView : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(bool filling READ Indexing)
  public:
    static constexpr int kSliceMs = 4;
    // How far a long line can be scrolled to the side, in characters.
    static constexpr int kMaxColumns = 4096;

    explicit LineListView(QWidget* parent = nullptr);

    // Shows `text` from its start. Line ends may be CR LF, LF or a lone CR;
    // a text that ends with a line end ends with an empty line.
    void SetText(const QString& text);
    // Whether part of the text has not been cut into lines yet.
    bool Indexing() const { return indexTimer_.isActive(); }
    // Cuts the rest of the text into lines at once.
    void FinishIndex();

    // The lines known so far: all of them once the index is done.
    qsizetype LineCount() const;
    // Line `line` without its line end.
    QStringView Line(qsizetype line) const;
    bool HasSelection() const { return selecting_; }
    // The whole text, as the clipboard receives it.
    QString ShownText() const;
    // The selected lines, as the clipboard receives them.
    QString SelectedText() const;
    // The first line in view.
    qsizetype TopLine() const;
    // The line under `y` in the viewport (clamped to the known lines).
    qsizetype LineAt(int y) const;

  signals:
    void IndexFinished();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    // Adds line starts for `budgetMs` (no limit when negative); returns
    // whether the whole text is indexed.
    bool IndexSlice(int budgetMs);
    void IndexNext();
    void AddLineStart(qsizetype start);
    qsizetype LineStart(qsizetype line) const;
    // Where the text of `line` and its line end ends (the next line's start).
    qsizetype LineNext(qsizetype line) const;
    int LineHeight() const;
    int VisibleLines() const;
    int VisibleColumns() const;
    void UpdateScrollBars();
    // Moves the current line to `line`; with `extend` the selection runs from
    // the anchor to it, else it is that line alone.
    void MoveTo(qsizetype line, bool extend);
    void EnsureVisible(qsizetype line);
    void Copy() const;
    void SelectAll();

    // Where each line starts, in chunks of a fixed size: the index grows
    // without ever moving what it holds (copying a block of tens of MB into
    // fresh memory holds up the window for tens of ms).
    template <typename Position>
    class Starts {
      public:
        static constexpr qsizetype kChunk = 1 << 16;
        void Add(qsizetype start) {
            if (size_ % kChunk == 0) {
                chunks_.emplace_back();
                chunks_.back().reserve(kChunk);
            }
            chunks_.back().push_back(Position(start));
            ++size_;
        }
        qsizetype operator[](qsizetype i) const {
            return qsizetype(chunks_[std::size_t(i / kChunk)][std::size_t(i % kChunk)]);
        }
        qsizetype Size() const { return size_; }

      private:
        std::vector<std::vector<Position>> chunks_;
        qsizetype size_ = 0;
    };

    QString text_;
    // 32 bits a line while the text allows it.
    Starts<quint32> narrowStarts_;
    Starts<qsizetype> wideStarts_;
    bool wide_ = false;
    // How far the index has scanned, and the longest line so far.
    qsizetype scannedTo_ = 0;
    qsizetype longestLine_ = 0;
    QTimer indexTimer_;

    qsizetype anchor_ = 0;
    qsizetype current_ = 0;
    bool selecting_ = false;
    // The current line is the last one and stays so while the index grows
    // (Ctrl+End, Ctrl+A).
    bool pinnedToEnd_ = false;
};

}  // namespace hx
