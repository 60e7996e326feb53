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
    // the event loop runs, what every box needs is loaded ahead of the
    // first one.
    void SetOwner(QWidget* owner);
    void ShowMessage(const QString& text) override;

  private:
    QPointer<QWidget> owner_;
    bool preloaded_ = false;
};

}  // namespace hx
