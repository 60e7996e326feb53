#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "ports/UserServices.h"

namespace hx {

// Modal message box with the program name as caption and one OK button. Its
// text (an alert can show a whole page) wraps at the box's width, anywhere
// in a run that has no break, can be selected and copied, and scrolls when
// it is taller than the box; the box fits the screen, so its OK button
// always stays in view.
class QtMessageBox : public MessageBoxService {
  public:
    // The window the box belongs to; may be set after construction. Once
    // the event loop runs, the next box is made ahead of time.
    void SetOwner(QWidget* owner);
    void ShowMessage(const QString& text) override;

    QtMessageBox() = default;
    QtMessageBox(const QtMessageBox&) = delete;
    QtMessageBox& operator=(const QtMessageBox&) = delete;
    ~QtMessageBox() override;

  private:
    class TextBox;
    void MakeSpareSoon();

    QPointer<QWidget> owner_;
    // The box the next message shows in, made ahead; owned by its parent,
    // the owner, until it is taken.
    QPointer<TextBox> spare_;
    bool spareDue_ = false;
};

}  // namespace hx
