#include "platform/X11WindowTitleService.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/TitleBuffer.h"

namespace hx {
namespace {

constexpr std::size_t kRememberedWrites = 8;
// Enough of a WM_NAME to tell whether it still holds what the ticker wrote.
constexpr std::uint32_t kCompareLongs = 1024;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

struct Property {
    bool exists = false;
    xcb_atom_t type = XCB_ATOM_NONE;
    QByteArray bytes;
    std::uint32_t bytesAfter = 0;
};

// The property's reply; nullopt when the request failed (as a rule: the
// window is gone). The error is freed, never printed.
std::optional<Property> TakeProperty(xcb_connection_t* connection,
                                     xcb_get_property_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, &error));
    XcbPtr<xcb_generic_error_t> errorOwner(error);
    if (!reply || error) return std::nullopt;
    Property property;
    property.exists = reply->type != XCB_ATOM_NONE;
    property.type = reply->type;
    property.bytesAfter = reply->bytes_after;
    if (reply->format == 8) {
        property.bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                    xcb_get_property_value_length(reply.get()));
    }
    return property;
}

// Returns true when the checked request went through.
bool Check(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
    XcbPtr<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
    return !error;
}

std::uint32_t LongsFor(std::size_t bytes) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(bytes / 4 + 1, 1u << 20));
}

bool FitsLatin1(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
}

}  // namespace

X11WindowTitleService::X11WindowTitleService(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection), root_(root) {
    constexpr std::array<std::string_view, 4> names = {"_NET_ACTIVE_WINDOW", "_NET_WM_NAME",
                                                       "UTF8_STRING", "COMPOUND_TEXT"};
    std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        cookies[i] = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(names[i].size()),
                                     names[i].data());
    }
    std::array<xcb_atom_t*, names.size()> targets = {&netActiveWindow_, &netWmName_, &utf8String_,
                                                      &compoundText_};
    for (std::size_t i = 0; i < names.size(); ++i) {
        xcb_generic_error_t* error = nullptr;
        XcbPtr<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection_, cookies[i], &error));
        XcbPtr<xcb_generic_error_t> errorOwner(error);
        if (reply) *targets[i] = reply->atom;
    }
}

xcb_window_t X11WindowTitleService::DefaultRootWindow(xcb_connection_t* connection) {
    int screen = 0;
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) screen = 0;
    std::free(host);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen && it.rem > 1; ++i) xcb_screen_next(&it);
    return it.rem > 0 ? it.data->root : xcb_window_t{XCB_WINDOW_NONE};
}

WindowHandle X11WindowTitleService::GetForegroundWindow() {
    if (root_ == XCB_WINDOW_NONE || netActiveWindow_ == XCB_ATOM_NONE) return 0;
    xcb_generic_error_t* error = nullptr;
    XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, root_, netActiveWindow_, XCB_ATOM_WINDOW, 0, 1),
        &error));
    XcbPtr<xcb_generic_error_t> errorOwner(error);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return 0;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

QString X11WindowTitleService::GetWindowTextA(WindowHandle window, std::size_t bufferSize) {
    if (window == 0 || bufferSize == 0) return {};
    // Both names in one round trip; a little more than the buffer holds, so
    // the cut below sees whether the last character fits whole.
    const std::uint32_t longs = LongsFor(bufferSize);
    const auto netCookie = xcb_get_property(connection_, 0, window, netWmName_,
                                            XCB_GET_PROPERTY_TYPE_ANY, 0, longs);
    const auto wmCookie = xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME,
                                           XCB_GET_PROPERTY_TYPE_ANY, 0, longs);
    const std::optional<Property> net = TakeProperty(connection_, netCookie);
    const std::optional<Property> wm = TakeProperty(connection_, wmCookie);
    if (!net || !wm) return {};
    if (net->exists) return FitTitleToBuffer(QString::fromUtf8(net->bytes), bufferSize);
    if (!wm->exists) return {};
    // STRING is Latin-1; COMPOUND_TEXT starts out as Latin-1 too and is read
    // as such (windows with other scripts also set _NET_WM_NAME).
    const QString text = wm->type == utf8String_ ? QString::fromUtf8(wm->bytes)
                                                  : QString::fromLatin1(wm->bytes);
    return FitTitleToBuffer(text, bufferSize);
}

void X11WindowTitleService::SetWindowTextA(WindowHandle window, const QString& title) {
    if (window == 0) return;
    const auto netCookie = xcb_get_property(connection_, 0, window, netWmName_,
                                            XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
    const auto wmCookie = xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME,
                                           XCB_GET_PROPERTY_TYPE_ANY, 0, kCompareLongs);
    const std::optional<Property> net = TakeProperty(connection_, netCookie);
    const std::optional<Property> wm = TakeProperty(connection_, wmCookie);
    if (!net || !wm) {
        ForgetWritten(window);
        return;
    }

    // The window's own WM_NAME type: the one it has now, unless what it has
    // now is still our own last writing.
    xcb_atom_t ownType = wm->exists ? wm->type : xcb_atom_t{XCB_ATOM_NONE};
    if (const WrittenName* last = FindWritten(window)) {
        const bool stillOurs = wm->exists && wm->type == last->writtenType &&
                               wm->bytes.size() + qsizetype(wm->bytesAfter) ==
                                   last->written.size() &&
                               last->written.startsWith(wm->bytes);
        if (stillOurs) ownType = last->ownType;
    }

    std::vector<xcb_void_cookie_t> cookies;
    if (net->exists) {
        const QByteArray utf8 = title.toUtf8();
        cookies.push_back(xcb_change_property_checked(
            connection_, XCB_PROP_MODE_REPLACE, window, netWmName_, utf8String_, 8,
            static_cast<std::uint32_t>(utf8.size()), utf8.constData()));
    }

    // WM_NAME: kept when the window has it; also the one name given to a
    // window that has neither, and taken away again when such a window gets
    // its empty title back.
    const bool hadNoNames = !net->exists && ownType == XCB_ATOM_NONE;
    WrittenName record{window, ownType, XCB_ATOM_NONE, {}};
    if (hadNoNames && title.isEmpty()) {
        if (wm->exists) {
            cookies.push_back(xcb_delete_property_checked(connection_, window, XCB_ATOM_WM_NAME));
        }
    } else if (wm->exists || !net->exists) {
        record.writtenType = ChooseNameType(ownType, title);
        record.written = record.writtenType == utf8String_ ? title.toUtf8() : title.toLatin1();
        cookies.push_back(xcb_change_property_checked(
            connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, record.writtenType, 8,
            static_cast<std::uint32_t>(record.written.size()), record.written.constData()));
    }

    bool ok = true;
    for (const xcb_void_cookie_t cookie : cookies) ok = Check(connection_, cookie) && ok;

    ForgetWritten(window);
    if (ok && record.writtenType != XCB_ATOM_NONE) {
        written_.insert(written_.begin(), std::move(record));
        if (written_.size() > kRememberedWrites) written_.pop_back();
    }
}

xcb_atom_t X11WindowTitleService::ChooseNameType(xcb_atom_t ownType, const QString& title) const {
    if (ownType == utf8String_ || !FitsLatin1(title)) return utf8String_;
    return ownType == compoundText_ ? compoundText_ : xcb_atom_t{XCB_ATOM_STRING};
}

X11WindowTitleService::WrittenName* X11WindowTitleService::FindWritten(WindowHandle window) {
    const auto it = std::find_if(written_.begin(), written_.end(),
                                 [window](const WrittenName& w) { return w.window == window; });
    return it == written_.end() ? nullptr : &*it;
}

void X11WindowTitleService::ForgetWritten(WindowHandle window) {
    std::erase_if(written_, [window](const WrittenName& w) { return w.window == window; });
}

}  // namespace hx
