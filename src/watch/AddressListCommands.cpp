#include "watch/AddressListCommands.h"

#include <QByteArray>

#include "store/AddressListFile.h"
#include "ui/StatusTexts.h"

namespace hx {

void AddAddress(WatchState& state, MessageBoxService& messages) {
    const QString text = state.AddressBoxText();
    if (text.isEmpty() || state.HasAddressEntry(text)) return;

    const QByteArray bytes = text.toUtf8();
    IoResult written =
        AppendAddress(state.AppDir(), std::string_view(bytes.constData(), bytes.size()));
    if (!written) {
        // Neither the file nor the list got the address: they stay alike.
        messages.ShowMessage(MessageTexts::AddressAddFailed(QString::fromStdString(written.error)));
        return;
    }
    state.AppendAddressEntry(text);
    state.SetStatusText(StatusTexts::AddressAdded);
}

void FirstStart(WatchState& state, MessageBoxService& messages) {
    const QByteArray address = kBuiltInDefaultAddress.toUtf8();
    IoResult created =
        CreateAddressList(state.AppDir(), std::string_view(address.constData(), address.size()));
    if (!created)
        messages.ShowMessage(
            MessageTexts::AddressListCreateFailed(QString::fromStdString(created.error)));
    messages.ShowMessage(MessageTexts::Welcome);
}

}  // namespace hx
