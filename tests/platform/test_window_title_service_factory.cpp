#include <QGuiApplication>
#include <QTest>

#include "platform/NullWindowTitleService.h"
#include "platform/WindowTitleServiceFactory.h"
#include "ticker/RememberedWindow.h"
#include "ui/WatchState.h"

using namespace hx;

// Off X11 (here: the offscreen platform) no other window can be reached: the
// service is the null one, and the ticker borrows nothing.
class WindowTitleServiceFactoryTest : public QObject {
    Q_OBJECT
  private slots:
    void offX11TheServiceIsNull() {
        QVERIFY(QGuiApplication::platformName() != QStringLiteral("xcb"));
        const std::unique_ptr<WindowTitleService> titles = CreateWindowTitleService();
        QVERIFY(dynamic_cast<NullWindowTitleService*>(titles.get()) != nullptr);
        QCOMPARE(titles->GetForegroundWindow(), WindowHandle(0));
        titles->SetWindowTextA(1, QStringLiteral("text"));
        QCOMPARE(titles->GetWindowTextA(1, 128), QString());

        WatchState state;
        RestoreAndRetarget(state, *titles);
        QCOMPARE(state.RememberedWindow(), WindowHandle(0));
        QCOMPARE(state.RememberedTitle(), QString());
    }
};

QTEST_MAIN(WindowTitleServiceFactoryTest)
#include "test_window_title_service_factory.moc"
