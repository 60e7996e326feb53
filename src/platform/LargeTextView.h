#pragma once

#include <QPlainTextEdit>
#include <QString>

namespace hx {

// A read-only, multi-line text box for texts of any length, a whole page on
// one line included. A plain text box would lay out such a line in one go and
// hold up the window for seconds; this one cuts long lines into blocks of at
// most kBlockChars characters (where it can, just after a ";" or a blank),
// builds the document away from the screen, and so lays out only what is in
// view. A cut line still copies as one line: the text put on the clipboard
// (and the X selection) is the text as given, with "\n" for its line ends.
class LargeTextView : public QPlainTextEdit {
    Q_OBJECT
  public:
    static constexpr qsizetype kBlockChars = 8192;

    explicit LargeTextView(QWidget* parent = nullptr);

    // Shows `text` from its start. Line ends may be CR LF, LF or a lone CR.
    void SetText(const QString& text);
    // The text shown, as the clipboard would receive it in full.
    QString ShownText() const;
    // The selected part, as the clipboard receives it.
    QString SelectedText() const;

  protected:
    QMimeData* createMimeDataFromSelection() const override;

  private:
    QString TextBetween(int from, int to) const;
};

}  // namespace hx
