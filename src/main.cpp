// Composition root: builds the real services, hands them to the watcher, puts
// the main window over it and runs the event loop.
#include <malloc.h>

#include <QApplication>
#include <QDBusConnection>

#include "adapters/AppDirectory.h"
#include "adapters/DesktopShellOpener.h"
#include "adapters/NotificationServiceFactory.h"
#include "adapters/QtEventPump.h"
#include "adapters/QtFileOpenDialog.h"
#include "adapters/QtMessageBox.h"
#include "adapters/SingleInstance.h"
#include "adapters/SystemClock.h"
#include "adapters/TerminationSignals.h"
#include "adapters/ThreadedTransferClient.h"
#include "adapters/TransferThread.h"
#include "adapters/WindowTitleServiceFactory.h"
#include "state/QtBridge.h"
#include "state/StatusTexts.h"
#include "ui/Form1.h"
#include "ui/QtJapaneseTexts.h"
#include "ui/UiLook.h"
#include "watch/Watcher.h"

int main(int argc, char** argv) {
    // Buffers of a page's size go straight back to the system when freed.
    // Left to itself the allocator raises this threshold after the first
    // page and then keeps such buffers in its heaps, where the pieces of one
    // read and the next do not fit together: the program grew by tens of
    // megabytes over a few reads of the same page.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // On a Wayland desktop, XWayland when it answers: the ticker needs X11.
    const bool platformChosen = hx::ApplyPreferredPlatformPlugin();
    QApplication app(argc, argv);
    if (platformChosen) qunsetenv("QT_QPA_PLATFORM");
    // Without Qt's translations installed its own texts stay English; the
    // program works all the same.
    (void)hx::InstallJapaneseQtTexts(app);
    QApplication::setWindowIcon(hx::ProgramIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("hx_pagebot"));

    hx::SingleInstance instance;
    const std::unique_ptr<hx::WindowTitleService> titles = hx::CreateWindowTitleService();
    // Made before every transfer and ended after them.
    hx::TransferThread transferThread;
    hx::ThreadedTransferClient transfer(transferThread);
    hx::QtMessageBox messages;
    hx::DesktopShellOpener shell;
    hx::QtFileOpenDialog files;
    hx::SystemClock clock;
    hx::QtEventPump pump;

    // The watcher outlives the window: it is made first.
    hx::Watcher watcher(*titles, transfer, messages, shell, files, clock, pump);
    hx::Form1 form(watcher);
    messages.SetOwner(&form);
    files.SetOwner(&form);

    // Logout, `kill` or Ctrl+C end the program as 終了 does, with the
    // borrowed title given back; leaving every loop, a modal box's too.
    hx::TerminationSignals termination;
    bool endRequested = false;
    QObject::connect(&termination, &hx::TerminationSignals::Received, &form,
                     [&form, &endRequested] {
                         endRequested = true;
                         form.CloseGivingTitlesBack();
                         QCoreApplication::exit(0);
                     });

    const hx::StartUpEnvironment environment{
        [&instance, &messages] {
            if (!instance.TryAcquire()) return false;
            // A lock that cannot be used must not stop every start; the
            // user learns that a second copy would not be noticed.
            if (instance.Problem() != 0) {
                messages.ShowMessage(hx::MessageTexts::SingleInstanceUnavailable(
                    instance.LockPath(), instance.Problem()));
            }
            return true;
        },
        [&messages] {
            std::filesystem::path passedOver;
            std::filesystem::path dir = hx::ResolveAppDir(&passedOver);
            if (!passedOver.empty())
                messages.ShowMessage(hx::MessageTexts::SharedProgramFolderPassedOver(
                    hx::FromPath(passedOver), hx::FromPath(dir)));
            return dir;
        },
        [] { return hx::CreateNotificationService(QDBusConnection::sessionBus()); },
        [&transferThread] { return std::make_unique<hx::ThreadedTransferClient>(transferThread); },
    };
    // A request to end may come while a start-up box is open.
    if (!watcher.StartUp(environment) || endRequested) return 0;
    form.show();
    return QApplication::exec();
}
