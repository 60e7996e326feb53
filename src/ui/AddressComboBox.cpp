#include "ui/AddressComboBox.h"

#include <QAbstractListModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <climits>

#include "state/QtBridge.h"

namespace hx {

// The entries as the combo box's model: one string per entry made only when
// a row is shown, instead of an item object per entry.
class AddressComboBox::EntryModel : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;

    void SetSource(const AddressEntryList* entries) {
        beginResetModel();
        entries_ = entries;
        rows_ = Count();
        endResetModel();
    }
    void Reset() { SetSource(entries_); }
    void Grown() {
        const int count = Count();
        if (count <= rows_) return;
        beginInsertRows({}, rows_, count - 1);
        rows_ = count;
        endInsertRows();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : rows_;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rows_ ||
            (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        const std::string_view entry = entries_->At(static_cast<std::size_t>(index.row()));
        return FromUtf8(entry);
    }

  private:
    int Count() const {
        if (entries_ == nullptr) return 0;
        return static_cast<int>(std::min<std::size_t>(entries_->Size(), INT_MAX));
    }

    const AddressEntryList* entries_ = nullptr;
    int rows_ = 0;
};

AddressComboBox::AddressComboBox(QWidget* parent) : QComboBox(parent) {
    model_ = new EntryModel(this);
    setModel(model_);
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setDuplicatesEnabled(true);
    setCompleter(nullptr);
    // The list is kept in the order the entries came.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (choosing_ || popupClosing_) emit EntryChosen(index);
    });
}

template <typename Change>
void AddressComboBox::KeepingTextAndSelection(Change&& change) {
    const QString text = currentText();
    const int index = currentIndex();
    const QSignalBlocker quiet(this);
    change();
    // A first entry would otherwise become the selection and the text.
    if (currentIndex() != index) setCurrentIndex(index < count() ? index : -1);
    if (currentText() != text) setEditText(text);
}

void AddressComboBox::SetEntrySource(const AddressEntryList* entries) {
    KeepingTextAndSelection([&] { model_->SetSource(entries); });
}

void AddressComboBox::EntryAppended() {
    KeepingTextAndSelection([&] { model_->Grown(); });
}

void AddressComboBox::EntriesReset() {
    KeepingTextAndSelection([&] { model_->Reset(); });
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
