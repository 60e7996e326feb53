// Measures from outside how long a window leaves the window manager's ping
// unanswered: sends _NET_WM_PING to the window every few milliseconds, as a
// window manager does, and reports the longest wait for an answer. A window
// that answers every ping within N ms never held its event loop longer than
// about N ms.
//
// Usage: window_ping WINDOW-ID SECONDS [INTERVAL-MS [UNTIL-WINDOW-NAME]]
// Prints "pings=<sent> answered=<answered> longest_ms=<longest wait>" and,
// with HX_PING_TRACE set, one line per ping that waited 20 ms or more.
// With UNTIL-WINDOW-NAME it stops early, as soon as a new window of that name
// is managed (listed in the root's _NET_CLIENT_LIST), and adds
// "appeared_at=<Unix time in seconds>": the end of a round is told by the
// box it opens.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (reply) atom = reply->atom;
    std::free(reply);
    return atom;
}

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Probe {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_window_t window = 0;
    xcb_atom_t protocols = XCB_ATOM_NONE;
    xcb_atom_t ping = XCB_ATOM_NONE;
    std::map<uint32_t, Clock::time_point> waiting;  // by sequence number
    uint32_t sent = 0;
    uint32_t answered = 0;
    double longest = 0;
    bool trace = std::getenv("HX_PING_TRACE") != nullptr;

    void Send() {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = ping;
        event.data.data32[1] = XCB_CURRENT_TIME;
        event.data.data32[2] = window;
        event.data.data32[3] = ++sent;  // echoed back whole
        waiting[sent] = Clock::now();
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
    }

    void Answered(const xcb_client_message_event_t& event) {
        if (event.type != protocols || event.data.data32[0] != ping) return;
        const auto found = waiting.find(event.data.data32[3]);
        if (found == waiting.end()) return;
        Note(found->first, Milliseconds(Clock::now() - found->second));
        waiting.erase(found);
        ++answered;
    }

    void Note(uint32_t sequence, double waited) {
        if (waited > longest) longest = waited;
        if (trace && waited >= 20)
            std::fprintf(stderr, "ping %u waited %.1f ms\n", sequence, waited);
    }

    void Drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const int type = event->response_type & 0x7f;
            if (type == XCB_CLIENT_MESSAGE) {
                Answered(*reinterpret_cast<xcb_client_message_event_t*>(event));
            } else if (type == XCB_PROPERTY_NOTIFY && !awaited.empty() &&
                       reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == clients) {
                LookForAwaited();
            }
            std::free(event);
        }
    }

    // Waiting for a new window named `awaited`.
    std::string awaited;
    xcb_atom_t clients = XCB_ATOM_NONE;
    xcb_atom_t name = XCB_ATOM_NONE;
    std::set<xcb_window_t> known;
    double appearedAt = 0;  // Unix time, once it has appeared

    std::vector<xcb_window_t> ClientList() {
        std::vector<xcb_window_t> list;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, clients, XCB_ATOM_WINDOW, 0, 4096),
            nullptr);
        if (!reply) return list;
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        list.assign(windows, windows + xcb_get_property_value_length(reply) / 4);
        std::free(reply);
        return list;
    }

    std::string NameOf(xcb_window_t w) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, w, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        if (!reply) return {};
        std::string text(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
        return text;
    }

    void LookForAwaited() {
        for (const xcb_window_t w : ClientList()) {
            if (!known.insert(w).second || NameOf(w) != awaited) continue;
            appearedAt =
                std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                    .count();
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s WINDOW-ID SECONDS [INTERVAL-MS]\n", argv[0]);
        return 2;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);

    Probe probe;
    probe.connection = connection;
    probe.root = screens.data->root;
    probe.window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    probe.protocols = Atom(connection, "WM_PROTOCOLS");
    probe.ping = Atom(connection, "_NET_WM_PING");
    probe.clients = Atom(connection, "_NET_CLIENT_LIST");
    probe.name = Atom(connection, "_NET_WM_NAME");
    if (argc > 4) {
        probe.awaited = argv[4];
        for (const xcb_window_t w : probe.ClientList()) probe.known.insert(w);
    }
    // Answers go to the root window, to whoever listens for its structure
    // changes (and to the window manager); its property changes tell of new
    // windows.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, probe.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    const auto seconds = std::chrono::duration<double>(std::atof(argv[2]));
    const auto interval = std::chrono::milliseconds(argc > 3 ? std::atoi(argv[3]) : 5);
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(seconds);
    while (Clock::now() < end && probe.appearedAt == 0) {
        probe.Send();
        std::this_thread::sleep_for(interval);
        probe.Drain();
    }
    // Give the last pings a moment, timing each answer as it comes (an answer
    // read only at the end of the moment would count the whole moment as its
    // wait); a ping still unanswered then counts as waiting until now.
    const Clock::time_point graceEnd = Clock::now() + std::chrono::milliseconds(200);
    while (!probe.waiting.empty() && Clock::now() < graceEnd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        probe.Drain();
    }
    for (const auto& [sequence, sentAt] : probe.waiting) {
        probe.Note(sequence, Milliseconds(Clock::now() - sentAt));
    }
    std::printf("pings=%u answered=%u longest_ms=%.1f", probe.sent, probe.answered, probe.longest);
    if (!probe.awaited.empty()) std::printf(" appeared_at=%.6f", probe.appearedAt);
    std::printf("\n");
    xcb_disconnect(connection);
    return 0;
}
