#pragma once

namespace hx {

class WatchState;
class TransferClient;
class WindowTitleService;
class MessageBoxService;
class Clock;
class EventPump;
class SettingsFile;

// What the fetching, page-check and polling handlers work on: the main
// window's state and the services it was given. The main window owns all of
// them; `settings` is its own settings file, which has no path after a first
// start.
struct FetchContext {
    WatchState& state;
    TransferClient& transfer;
    WindowTitleService& titles;
    MessageBoxService& messages;
    const Clock& clock;
    EventPump& pump;
    const SettingsFile& settings;
};

}  // namespace hx
