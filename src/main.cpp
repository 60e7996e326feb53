// Composition root: builds the real services, hands them to the main window
// and runs the event loop.
#include <QApplication>

#include "platform/AppDirectory.h"
#include "platform/CurlTransferClient.h"
#include "platform/DesktopShellOpener.h"
#include "platform/QtEventPump.h"
#include "platform/QtFileOpenDialog.h"
#include "platform/QtMessageBox.h"
#include "platform/SingleInstance.h"
#include "platform/SystemClock.h"
#include "platform/WindowTitleServiceFactory.h"
#include "ui/Form1.h"
#include "ui/UiLook.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setWindowIcon(hx::ProgramIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("hx_pagebot"));

    hx::SingleInstance instance;
    const std::unique_ptr<hx::WindowTitleService> titles = hx::CreateWindowTitleService();
    hx::CurlTransferClient transfer;
    hx::QtMessageBox messages;
    hx::DesktopShellOpener shell;
    hx::QtFileOpenDialog files;
    hx::SystemClock clock;
    hx::QtEventPump pump;

    hx::Form1 form(*titles, transfer, messages, shell, files, clock, pump);
    messages.SetOwner(&form);
    files.SetOwner(&form);

    const hx::StartUpEnvironment environment{
        [&instance] { return instance.TryAcquire(); },
        [] { return hx::ResolveAppDir(); },
    };
    if (!form.StartUp(environment)) return 0;
    form.show();
    return QApplication::exec();
}
