#pragma once

#include <memory>

#include "fetch/PageCheckMemory.h"

namespace hx {

class WatchState;
class TransferClient;
class WindowTitleService;
class MessageBoxService;
class Clock;
class EventPump;
class SettingsFile;
class NotificationService;

// What the fetching, page-check and polling handlers work on: the watch's
// state and the services it was given. The watcher owns all of them;
// `settings` is its settings file. `notifications` tells the desktop of new
// text; none when the user turned that off.
struct FetchContext {
    WatchState& state;
    TransferClient& transfer;
    WindowTitleService& titles;
    MessageBoxService& messages;
    const Clock& clock;
    EventPump& pump;
    const SettingsFile& settings;
    NotificationService* notifications = nullptr;
    // Shared with a run's worker, which may outlive the context at exit.
    std::shared_ptr<PageCheckMemory> pageCheckMemory = std::make_shared<PageCheckMemory>();
};

}  // namespace hx
