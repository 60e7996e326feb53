#include "platform/QtMessageBox.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/LargeTextView.h"

namespace hx {
namespace {

const QString kCaption = QStringLiteral("hx_pagebot");

void ShowLongText(QWidget* owner, const QString& text) {
    QDialog box(owner);
    box.setWindowTitle(kCaption);
    box.setObjectName(QStringLiteral("LongMessageBox"));
    auto* layout = new QVBoxLayout(&box);
    auto* view = new LargeTextView(&box);
    view->SetText(text);
    layout->addWidget(view, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    layout->addWidget(buttons);

    // The text area takes what is left once the button row has its place,
    // so the OK button stays on the screen whatever the text's length.
    QSize size(560, 360);
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen) size = size.boundedTo(screen->availableGeometry().size() * 0.8);
    box.resize(size);
    buttons->button(QDialogButtonBox::Ok)->setFocus();
    box.exec();
}

}  // namespace

bool QtMessageBox::IsLongText(const QString& text) {
    return text.size() > kLongTextChars || text.count(QLatin1Char('\n')) >= kLongTextLines;
}

void QtMessageBox::ShowMessage(const QString& text) {
    if (IsLongText(text)) {
        ShowLongText(owner_, text);
        return;
    }
    // New text comes as lines ended by CR LF; a label breaks lines at LF.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(QMessageBox::NoIcon, kCaption, shown, QMessageBox::Ok, owner_);
    // Page text is no markup, whatever "<" it holds.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace hx
