/*
 * Reads and writes other windows' titles through raw xcb requests, freeing every reply and error
 * here. The constructor interns the four atoms once, and an atom whose intern fails stays NONE.
 * QueryNames fetches both title properties in one round trip, and TitleFrom turns them into text.
 * SetWindowTextA writes only into the properties the window has at that moment. It also records in
 * borrowed_ the window's own names and what it wrote, so that a later write of the own title
 * restores WM_NAME's original bytes and type.
 */
#include "platform/X11WindowTitleService.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/TitleBuffer.h"

namespace hx {
namespace {

// Upper bound on borrowed_: inserting a ninth entry drops the oldest.
constexpr std::size_t kRememberedWindows = 8;
// Enough to hold any title whole when the service writes one.
constexpr std::uint32_t kWholeNameLongs = 1u << 16;

// xcb replies and errors are malloc'd; owning them with this deleter frees them on every return
// path.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

// exists is false when the reply's type is NONE (no such property); bytes are kept only for 8-bit
// data, so a property in another format reads as present but empty.
struct Property {
    bool exists = false;
    xcb_atom_t type = XCB_ATOM_NONE;
    QByteArray bytes;
};

// The property's reply; nullopt when the request failed (as a rule: the
// window is gone). The error is freed, never printed.
std::optional<Property> TakeProperty(xcb_connection_t* connection,
                                     xcb_get_property_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, &error));
    // Owned even when a reply came back too, so the error is freed in every case.
    XcbPtr<xcb_generic_error_t> errorOwner(error);
    if (!reply || error) return std::nullopt;
    Property property;
    property.exists = reply->type != XCB_ATOM_NONE;
    property.type = reply->type;
    if (reply->format == 8) {
        property.bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                    xcb_get_property_value_length(reply.get()));
    }
    return property;
}

// True when the checked request went through.
bool Check(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
    // Waits for the checked request's outcome; a non-null error means it failed, and it is freed
    // on return.
    XcbPtr<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
    return !error;
}

// Compares UTF-16 units, so a surrogate pair (above 0xFF) makes non-BMP text fail; empty text
// fits.
bool FitsLatin1(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
}

}  // namespace

// All four intern requests go out before any reply is awaited, so the whole set costs one round
// trip; only_if_exists is 0, so missing atoms are created.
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

// With a null name, xcb_parse_display reads $DISPLAY; if that fails, screen 0 is used. The walk
// stops at the last screen, so with 2 screens and screen 5 the second root is returned; NONE only
// when there are no screens.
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
        xcb_get_property(connection_, 0, root_, netActiveWindow_, XCB_ATOM_WINDOW, 0, 1), &error));
    XcbPtr<xcb_generic_error_t> errorOwner(error);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return 0;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

// `longs` bounds the length read, in 32-bit units. Both requests are sent before either reply is
// taken, and both replies are always consumed before the failure check.
std::optional<X11WindowTitleService::TitleNames> X11WindowTitleService::QueryNames(
    WindowHandle window, std::uint32_t longs) {
    // Both names in one round trip.
    const auto netCookie =
        xcb_get_property(connection_, 0, window, netWmName_, XCB_GET_PROPERTY_TYPE_ANY, 0, longs);
    const auto wmCookie = xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME,
                                           XCB_GET_PROPERTY_TYPE_ANY, 0, longs);
    const std::optional<Property> net = TakeProperty(connection_, netCookie);
    const std::optional<Property> wm = TakeProperty(connection_, wmCookie);
    if (!net || !wm) return std::nullopt;
    TitleNames names;
    if (net->exists) names.netWmName = net->bytes;
    if (wm->exists) {
        names.wmName = wm->bytes;
        names.wmNameType = wm->type;
    }
    return names;
}

QString X11WindowTitleService::TitleFrom(const TitleNames& names) const {
    // Presence decides: an empty _NET_WM_NAME still wins over WM_NAME.
    if (names.netWmName) return QString::fromUtf8(*names.netWmName);
    if (!names.wmName) return {};
    // STRING is Latin-1; COMPOUND_TEXT starts out as Latin-1 too and is read
    // as such (windows with other scripts also set _NET_WM_NAME).
    return names.wmNameType == utf8String_ ? QString::fromUtf8(*names.wmName)
                                           : QString::fromLatin1(*names.wmName);
}

// For bufferSize 10 this asks for 3 longs (12 bytes), more than the 9 that fit, so
// FitTitleToBuffer can see whether a character spans the cut; the request is capped at
// kWholeNameLongs.
QString X11WindowTitleService::GetWindowTextA(WindowHandle window, std::size_t bufferSize) {
    if (window == 0 || bufferSize == 0) return {};
    // A little more than the buffer holds, so that the cut sees whether the
    // last character fits whole.
    const auto longs =
        static_cast<std::uint32_t>(std::min<std::size_t>(bufferSize / 4 + 1, kWholeNameLongs));
    const std::optional<TitleNames> names = QueryNames(window, longs);
    if (!names) return {};
    return FitTitleToBuffer(TitleFrom(*names), bufferSize);
}

void X11WindowTitleService::SetWindowTextA(WindowHandle window, const QString& title) {
    if (window == 0) return;
    const std::optional<TitleNames> current = QueryNames(window, kWholeNameLongs);
    // The window is gone or unreadable: its remembered names no longer apply.
    if (!current) {
        ForgetBorrowed(window);
        return;
    }

    // The window's own names: those it has now, unless what it has now is
    // still what this service last left there.
    TitleNames own = *current;
    // The remembered own names count only while the window still shows exactly what was last
    // written; if it renamed itself since, its current names become its own.
    if (const Borrowed* last = FindBorrowed(window); last && last->written == *current) {
        own = last->own;
    }

    TitleNames target;
    // Only a window that has _NET_WM_NAME now gets it written.
    if (current->netWmName) target.netWmName = title.toUtf8();
    const QString ownTitle = TitleFrom(own);
    // A non-empty prefix counts as the own title, as a cut read returns it: own "Editor -
    // notes.txt" and title "Editor - no" give it back. An empty title counts only when the own
    // title is empty too.
    const bool givesOwnTitleBack =
        title == ownTitle || (!title.isEmpty() && ownTitle.startsWith(title));
    if (own.wmName && givesOwnTitleBack) {
        target.wmName = own.wmName;
        target.wmNameType = own.wmNameType;
    } else if (own.wmName || (!current->netWmName && !title.isEmpty())) {
        // A window with no name at all gets WM_NAME, the one every window
        // manager reads; it loses it again with its empty title.
        target.wmNameType =
            ChooseNameType(own.wmName ? own.wmNameType : xcb_atom_t{XCB_ATOM_NONE}, title);
        // A WM_NAME the window had gets the new text in a type that can carry it; a window with
        // neither name gets one only for non-empty text.
        target.wmName = target.wmNameType == utf8String_ ? title.toUtf8() : title.toLatin1();
    }

    std::vector<xcb_void_cookie_t> cookies;
    if (target.netWmName) {
        cookies.push_back(xcb_change_property_checked(
            connection_, XCB_PROP_MODE_REPLACE, window, netWmName_, utf8String_, 8,
            static_cast<std::uint32_t>(target.netWmName->size()), target.netWmName->constData()));
    }
    // With no target WM_NAME, a WM_NAME present now (for instance one written earlier into a
    // window that had none) is deleted.
    if (target.wmName) {
        cookies.push_back(xcb_change_property_checked(
            connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, target.wmNameType, 8,
            static_cast<std::uint32_t>(target.wmName->size()), target.wmName->constData()));
    } else if (current->wmName) {
        cookies.push_back(xcb_delete_property_checked(connection_, window, XCB_ATOM_WM_NAME));
    }
    bool ok = true;
    // Check is called first so every cookie is checked and its error freed, even after one has
    // failed.
    for (const xcb_void_cookie_t cookie : cookies) ok = Check(connection_, cookie) && ok;

    // The entry moves to the front; after any failed request the window is not remembered, so its
    // names are taken as its own next time.
    ForgetBorrowed(window);
    if (ok) {
        borrowed_.insert(borrowed_.begin(), Borrowed{window, std::move(own), std::move(target)});
        if (borrowed_.size() > kRememberedWindows) borrowed_.pop_back();
    }
}

// Own COMPOUND_TEXT with "abc" stays COMPOUND_TEXT; no own type or STRING with "é" gives STRING;
// "€" or an own UTF8_STRING gives UTF8_STRING.
xcb_atom_t X11WindowTitleService::ChooseNameType(xcb_atom_t ownType, const QString& title) const {
    if (ownType == utf8String_ || !FitsLatin1(title)) return utf8String_;
    return ownType == compoundText_ ? compoundText_ : xcb_atom_t{XCB_ATOM_STRING};
}

const X11WindowTitleService::Borrowed* X11WindowTitleService::FindBorrowed(
    WindowHandle window) const {
    const auto it = std::find_if(borrowed_.begin(), borrowed_.end(),
                                 [window](const Borrowed& b) { return b.window == window; });
    return it == borrowed_.end() ? nullptr : &*it;
}

void X11WindowTitleService::ForgetBorrowed(WindowHandle window) {
    std::erase_if(borrowed_, [window](const Borrowed& b) { return b.window == window; });
}

}  // namespace hx
