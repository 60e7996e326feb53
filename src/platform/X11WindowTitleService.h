#pragma once

#include <xcb/xcb.h>

#include <QByteArray>
#include <QString>
#include <vector>

#include "platform/WindowTitleService.h"

namespace hx {

// Window titles of other programs on an X11 desktop, over an xcb connection
// (the program's own, shared with Qt). The foreground window is the root's
// _NET_ACTIVE_WINDOW; a title is read from _NET_WM_NAME and else WM_NAME.
//
// A title is written into the title properties the window has at that moment
// and no others, so a window that shows only WM_NAME never gains a
// _NET_WM_NAME that its window manager would go on showing. WM_NAME keeps the
// window's own property type whenever that type can carry the text (Latin-1
// for STRING); a ticker text that cannot is written as UTF8_STRING, and the
// service remembers the window's own type so that giving the title back
// restores the type too.
//
// Every request whose failure is possible (a window may close at any time) is
// checked and its error freed here, so nothing reaches Qt's error printer.
class X11WindowTitleService : public WindowTitleService {
public:
    // `connection` stays owned by the caller and must outlive the service.
    X11WindowTitleService(xcb_connection_t* connection, xcb_window_t root);

    // The root window of the connection's default screen ($DISPLAY's screen).
    static xcb_window_t DefaultRootWindow(xcb_connection_t* connection);

    WindowHandle GetForegroundWindow() override;
    QString GetWindowTextA(WindowHandle window, std::size_t bufferSize) override;
    void SetWindowTextA(WindowHandle window, const QString& title) override;

private:
    // What this service last wrote into a window's WM_NAME, and the type the
    // window itself used before that (XCB_ATOM_NONE: it had no WM_NAME).
    struct WrittenName {
        WindowHandle window = 0;
        xcb_atom_t ownType = XCB_ATOM_NONE;
        xcb_atom_t writtenType = XCB_ATOM_NONE;
        QByteArray written;
    };

    xcb_atom_t ChooseNameType(xcb_atom_t ownType, const QString& title) const;
    WrittenName* FindWritten(WindowHandle window);
    void ForgetWritten(WindowHandle window);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_atom_t netActiveWindow_ = XCB_ATOM_NONE;
    xcb_atom_t netWmName_ = XCB_ATOM_NONE;
    xcb_atom_t utf8String_ = XCB_ATOM_NONE;
    xcb_atom_t compoundText_ = XCB_ATOM_NONE;
    // Most recent first; the ticker borrows one window at a time, so a few
    // entries are plenty.
    std::vector<WrittenName> written_;
};

}  // namespace hx
