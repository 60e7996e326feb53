#include "ui/AddressComboBox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>
#include <QWheelEvent>

namespace hx {

AddressComboBox::AddressComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setDuplicatesEnabled(true);
    setCompleter(nullptr);
    // The list is kept in the order the entries came.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (choosing_ || popupClosing_) emit EntryChosen(index);
    });
}

void AddressComboBox::AppendEntry(const QString& entry) {
    const QString text = currentText();
    const int index = currentIndex();
    const QSignalBlocker quiet(this);
    addItem(entry);
    // A first entry would otherwise become the selection and the text.
    if (currentIndex() != index) setCurrentIndex(index);
    if (currentText() != text) setEditText(text);
}

void AddressComboBox::SetText(const QString& text) {
    if (currentText() != text) setEditText(text);
}

void AddressComboBox::hidePopup() {
    // The list reports the entry picked in it right after it closes.
    popupClosing_ = true;
    QComboBox::hidePopup();
    QTimer::singleShot(0, this, [this] { popupClosing_ = false; });
}

void AddressComboBox::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // No default or cancel action, and Enter adds no entry.
            event->accept();
            return;
        default:
            break;
    }
    choosing_ = true;
    QComboBox::keyPressEvent(event);
    choosing_ = false;
}

void AddressComboBox::wheelEvent(QWheelEvent* event) {
    choosing_ = true;
    QComboBox::wheelEvent(event);
    choosing_ = false;
}

}  // namespace hx
