// A window that does nothing: the floor for measure-window-pings.sh. Pinged
// from outside (measure-idle-window-pings.sh), it shows how long the X
// server, the window manager and the scheduler alone keep a ping waiting on
// this machine, with no work of the program's in the way.
//
// Usage: idle_window [TITLE (default idle_window)]

#include <QApplication>
#include <QLabel>
#include <QString>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("idle"));
    label.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : QStringLiteral("idle_window"));
    label.resize(320, 200);
    label.show();
    return QApplication::exec();
}
