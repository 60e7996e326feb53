#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/UserServices.h"

namespace hx {

// Modal message box with the program name as caption and one OK button.
// A long text (an alert can show a whole page) goes into a scrolling text
// area instead of a label, so the box stays the size of the screen at most
// and its OK button always stays in view.
class QtMessageBox : public MessageBoxService {
  public:
    static constexpr qsizetype kLongTextChars = 1000;
    static constexpr qsizetype kLongTextLines = 20;

    // Whether `text` is shown in a scrolling area.
    static bool IsLongText(const QString& text);

    // The window the box belongs to; may be set after construction.
    void SetOwner(QWidget* owner) { owner_ = owner; }
    void ShowMessage(const QString& text) override;

  private:
    QPointer<QWidget> owner_;
};

}  // namespace hx
