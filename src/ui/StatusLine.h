#pragma once

#include <QLineEdit>
#include <QStringList>

namespace hx {

// The status line: one read-only line of fixed width whose whole text stays
// within reach. A text shows from its start; the tooltip holds all of it, and
// selecting and copying give all of it, however long. The line's face is
// set a little tighter (and, only if that is not enough, smaller) so that
// the texts it is made for fit its width whole.
class StatusLine : public QLineEdit {
    Q_OBJECT
  public:
    explicit StatusLine(QWidget* parent = nullptr);

    void ShowText(const QString& text);
    // Narrows the default face just enough that every one of `texts` fits.
    // Call once the line has its size.
    void FitTexts(const QStringList& texts);
    // The pixels the line has for its text; a text fits when its width and
    // one more pixel (for the caret) are no more than this.
    int TextRoom() const;

  private:
    bool FitsAll(const QFont& font, const QStringList& texts) const;
    // Moves the letters closer, within limits, until `texts` fit.
    bool TightenToFit(QFont& font, const QStringList& texts) const;
};

}  // namespace hx
