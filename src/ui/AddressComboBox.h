#pragma once

#include <QComboBox>

#include "store/AddressEntryList.h"

namespace hx {

// The address box: an editable drop-down list whose only event is the
// user's choice of an entry, with the mouse in the list or with the arrow
// keys (or the wheel) on the box. Typing, Enter, leaving the box and entries
// added by code choose nothing, and nothing is completed or inserted on its
// own.
class AddressComboBox : public QComboBox {
    Q_OBJECT
  public:
    explicit AddressComboBox(QWidget* parent = nullptr);

    // Lists `entries` (not owned; they outlive the box). The box reads them
    // as it shows them, so a long list is not copied into the widget.
    void SetEntrySource(const AddressEntryList* entries);
    // The source gained an entry at its end, or was replaced as a whole; the
    // text and the selection stay.
    void EntryAppended();
    void EntriesReset();
    // Sets the edited text; the list and its selection stay.
    void SetText(const QString& text);

    void hidePopup() override;

  signals:
    void EntryChosen(int index);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    template <typename Change>
    void KeepingTextAndSelection(Change&& change);

    class EntryModel;
    EntryModel* model_ = nullptr;
    // Set while the user's own gesture is being handled: the combo box also
    // reports activations of its own (a typed text that matches an entry,
    // when the box loses the focus), which are no choice.
    bool choosing_ = false;
    bool popupClosing_ = false;
};

}  // namespace hx
