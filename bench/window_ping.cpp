// Measures from outside how long a window leaves the window manager's ping
// unanswered: sends _NET_WM_PING to the window every few milliseconds, as a
// window manager does, and reports the longest wait for an answer. A window
// that answers every ping within N ms never held its event loop longer than
// about N ms.
//
// Usage: window_ping WINDOW-ID SECONDS [INTERVAL-MS]
// Prints "pings=<sent> answered=<answered> longest_ms=<longest wait>" and,
// with HX_PING_TRACE set, one line per ping that waited 20 ms or more.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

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
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                Answered(*reinterpret_cast<xcb_client_message_event_t*>(event));
            }
            std::free(event);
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
    // Answers go to the root window, to whoever listens for its structure
    // changes (and to the window manager).
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, probe.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    const auto seconds = std::chrono::duration<double>(std::atof(argv[2]));
    const auto interval = std::chrono::milliseconds(argc > 3 ? std::atoi(argv[3]) : 5);
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(seconds);
    while (Clock::now() < end) {
        probe.Send();
        std::this_thread::sleep_for(interval);
        probe.Drain();
    }
    // Give the last pings a moment; a ping still unanswered counts as waiting
    // until now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    probe.Drain();
    for (const auto& [sequence, sentAt] : probe.waiting) {
        probe.Note(sequence, Milliseconds(Clock::now() - sentAt));
    }
    std::printf("pings=%u answered=%u longest_ms=%.1f\n", probe.sent, probe.answered,
                probe.longest);
    xcb_disconnect(connection);
    return 0;
}
