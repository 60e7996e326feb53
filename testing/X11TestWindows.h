#pragma once

// Real client windows on the test X server ($DISPLAY, with a window manager
// that keeps _NET_ACTIVE_WINDOW). Header-only so the X11 benchmark can use it
// as well as the tests.

#include <xcb/xcb.h>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace hx::testing {

// Polls `done` until it holds or `timeout` has passed; true when it held.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A property as stored on the server: its type's name and its bytes.
struct X11Property {
    bool exists = false;
    QByteArray type;
    QByteArray bytes;
    bool operator==(const X11Property&) const = default;
};

// How a test window keeps its title; a missing value leaves the property out.
struct TitleProperties {
    std::optional<QByteArray> netWmName;  // UTF8_STRING
    std::optional<QByteArray> wmName;
    QByteArray wmNameType = "STRING";
};

// A second X client, standing for another program on the desktop: it has
// its own connection, so its windows and their properties are not the test
// process's Qt windows.
class X11TestClient {
  public:
    X11TestClient() {
        int screen = 0;
        connection_ = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(connection_)) return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screen && it.rem > 1; ++i) xcb_screen_next(&it);
        root_ = it.data->root;
        visual_ = it.data->root_visual;
        whitePixel_ = it.data->white_pixel;
    }
    ~X11TestClient() {
        for (xcb_window_t window : windows_) xcb_destroy_window(connection_, window);
        xcb_disconnect(connection_);
    }
    X11TestClient(const X11TestClient&) = delete;
    X11TestClient& operator=(const X11TestClient&) = delete;

    bool IsConnected() const { return connection_ && !xcb_connection_has_error(connection_); }
    xcb_connection_t* Connection() const { return connection_; }
    xcb_window_t Root() const { return root_; }

    xcb_atom_t Atom(const QByteArray& name) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    QByteArray AtomName(xcb_atom_t atom) {
        Reply<xcb_get_atom_name_reply_t> reply(
            xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
        if (!reply) return {};
        return QByteArray(xcb_get_atom_name_name(reply.get()),
                          xcb_get_atom_name_name_length(reply.get()));
    }

    // A top-level window with the given title properties, mapped and taken
    // over by the window manager (which may give it the focus).
    xcb_window_t CreateWindow(const TitleProperties& title) {
        const xcb_window_t window = xcb_generate_id(connection_);
        const std::uint32_t values[] = {whitePixel_};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 240, 120, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_, XCB_CW_BACK_PIXEL, values);
        // Input hint: the window takes the keyboard focus when activated.
        const std::uint32_t hints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS,
                            XCB_ATOM_WM_HINTS, 32, 9, hints);
        if (title.netWmName) SetProperty(window, "_NET_WM_NAME", "UTF8_STRING", *title.netWmName);
        if (title.wmName) SetProperty(window, "WM_NAME", title.wmNameType, *title.wmName);
        xcb_map_window(connection_, window);
        xcb_flush(connection_);
        windows_.push_back(window);
        WaitUntil([&] { return Property(window, "WM_STATE").exists; });
        SettleNewWindowFocus(window);
        return window;
    }

    // The window manager gives a newly mapped window the focus, but marks it
    // active only once the focus has arrived, which can be well after
    // WM_STATE. Waiting for that keeps a late focus change from overtaking a
    // later activation of another window. Bounded: a window the manager does
    // not focus only costs the wait.
    void SettleNewWindowFocus(xcb_window_t window) {
        WaitUntil([&] { return ActiveWindow() == window; }, std::chrono::seconds(2));
    }

    // Destroys the window and waits until the server has done so.
    void DestroyWindow(xcb_window_t window) {
        std::erase(windows_, window);
        xcb_destroy_window(connection_, window);
        Sync();
    }

    void SetProperty(xcb_window_t window, const QByteArray& name, const QByteArray& type,
                     const QByteArray& bytes) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, Atom(name), Atom(type), 8,
                            static_cast<std::uint32_t>(bytes.size()), bytes.constData());
        Sync();
    }

    // The property whole (up to 64 MiB), as the server keeps it.
    X11Property Property(xcb_window_t window, const QByteArray& name) {
        Drain();
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection_,
                                   xcb_get_property(connection_, 0, window, Atom(name),
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 24),
                                   nullptr));
        X11Property property;
        if (!reply || reply->type == XCB_ATOM_NONE) return property;
        property.exists = true;
        property.type = AtomName(reply->type);
        property.bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                    xcb_get_property_value_length(reply.get()));
        return property;
    }

    // Both title properties, for comparing a window before and after.
    std::pair<X11Property, X11Property> Titles(xcb_window_t window) {
        return {Property(window, "_NET_WM_NAME"), Property(window, "WM_NAME")};
    }

    xcb_window_t ActiveWindow() {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, root_, Atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0,
                             1),
            nullptr));
        if (!reply || xcb_get_property_value_length(reply.get()) < 4) return XCB_WINDOW_NONE;
        return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    }

    // Asks the window manager to activate the window, as a pager would, and
    // waits until _NET_ACTIVE_WINDOW names it.
    bool Activate(xcb_window_t window) {
        auto lastAsk = std::chrono::steady_clock::time_point{};
        return WaitUntil([&] {
            if (ActiveWindow() == window) return true;
            const auto now = std::chrono::steady_clock::now();
            if (now - lastAsk > std::chrono::milliseconds(500)) {
                lastAsk = now;
                SendActivate(window);
            }
            return false;
        });
    }

    // The managed client window whose WM_NAME or _NET_WM_NAME is `name`.
    xcb_window_t FindClient(const QByteArray& name) {
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection_,
                                   xcb_get_property(connection_, 0, root_, Atom("_NET_CLIENT_LIST"),
                                                    XCB_ATOM_WINDOW, 0, 4096),
                                   nullptr));
        if (!reply) return XCB_WINDOW_NONE;
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
        const int count = xcb_get_property_value_length(reply.get()) / 4;
        for (int i = 0; i < count; ++i) {
            if (Property(ids[i], "WM_NAME").bytes == name ||
                Property(ids[i], "_NET_WM_NAME").bytes == name) {
                return ids[i];
            }
        }
        return XCB_WINDOW_NONE;
    }

    // A round trip: every request sent before has been handled by the server.
    void Sync() {
        Reply<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        Drain();
    }

  private:
    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };
    template <typename T>
    using Reply = std::unique_ptr<T, FreeDeleter>;

    void SendActivate(xcb_window_t window) {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = Atom("_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 2;  // source: a pager, which the focus rules always obey
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

    // Events and errors this client does not look at (it selects no events;
    // errors come from requests on windows that are already gone).
    void Drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_visualid_t visual_ = 0;
    std::uint32_t whitePixel_ = 0;
    std::vector<xcb_window_t> windows_;
};

// What xprop prints for a window's two title properties, types included: the
// view of any other X client.
inline QString XpropTitles(xcb_window_t window) {
    QProcess xprop;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    xprop.setProcessEnvironment(env);
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_NAME"),
                 QStringLiteral("WM_NAME")});
    if (!xprop.waitForFinished(10000)) return QStringLiteral("<xprop did not finish>");
    return QString::fromUtf8(xprop.readAllStandardOutput());
}

}  // namespace hx::testing
