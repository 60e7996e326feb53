#pragma once

#include <xcb/xcb.h>

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "platform/WindowTitleService.h"

namespace hx {

// Window titles of other programs on an X11 desktop, over an xcb connection
// (the program's own, shared with Qt). The foreground window is the root's
// _NET_ACTIVE_WINDOW; a title is read from _NET_WM_NAME and else WM_NAME.
//
// Giving a window its own title back must leave its properties as they were.
// So a title is written only into the title properties the window has at
// that moment (a window that keeps only WM_NAME never gains a _NET_WM_NAME
// that its window manager would go on showing), and the service remembers
// the window's own names from before it first wrote over them: when the text
// written is the window's own title again (whole, or cut as a read cuts it),
// WM_NAME gets its own bytes and type back, which may differ from
// _NET_WM_NAME (another text, COMPOUND_TEXT). Other text goes into WM_NAME in
// the window's own type when that type can carry it, else as UTF8_STRING.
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
    // A window's two title properties as the server has them.
    struct TitleNames {
        std::optional<QByteArray> netWmName;
        std::optional<QByteArray> wmName;
        xcb_atom_t wmNameType = XCB_ATOM_NONE;
        bool operator==(const TitleNames&) const = default;
    };
    // A window this service wrote into: its own names from before, and what
    // the service left there, to tell whether the window changed them since.
    struct Borrowed {
        WindowHandle window = 0;
        TitleNames own;
        TitleNames written;
    };

    std::optional<TitleNames> QueryNames(WindowHandle window, std::uint32_t longs);
    QString TitleFrom(const TitleNames& names) const;
    xcb_atom_t ChooseNameType(xcb_atom_t ownType, const QString& title) const;
    const Borrowed* FindBorrowed(WindowHandle window) const;
    void ForgetBorrowed(WindowHandle window);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_atom_t netActiveWindow_ = XCB_ATOM_NONE;
    xcb_atom_t netWmName_ = XCB_ATOM_NONE;
    xcb_atom_t utf8String_ = XCB_ATOM_NONE;
    xcb_atom_t compoundText_ = XCB_ATOM_NONE;
    // Most recent first; the ticker borrows one window at a time, so a few
    // entries are plenty.
    std::vector<Borrowed> borrowed_;
};

}  // namespace hx
