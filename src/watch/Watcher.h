#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "fetch/FetchContext.h"
#include "fetch/PageCheckRuns.h"
#include "fetch/PageRound.h"
#include "pagefilter/PagesIni.h"
#include "ports/NotificationService.h"
#include "ports/TransferClient.h"
#include "ports/UserServices.h"
#include "ports/WindowTitleService.h"
#include "state/WatchListModel.h"
#include "state/WatchState.h"
#include "store/Settings.h"

namespace hx {

// What start-up asks of the system, so tests can answer for it.
struct StartUpEnvironment {
    // True when no other instance of the program runs (this one keeps the
    // claim for as long as it runs).
    std::function<bool()> isOnlyInstance;
    // The program folder, without a trailing separator.
    std::function<std::filesystem::path()> programFolder;
    // The desktop's notification service; asked for only when the settings
    // leave notifications on. Without it no notification is shown.
    std::function<std::unique_ptr<NotificationService>()> notifications{};
    // A new page transfer; a round over the whole list makes as many as it
    // reads pages at once and reuses them. Without it polls read only the
    // chosen page.
    std::function<std::unique_ptr<TransferClient>()> transfers{};
};

// The watch itself, without a window: it owns the working state, the
// settings file, the poll and ticker timers, the notification service and
// the page check runs in flight, and wires every event that is not a
// window's own to its handler (the timers to MinuteTick and TickerStep, the
// transfer's StateChanged to PageCheck, a changed interval to
// CheckInterval). It is made before the windows and outlives them; the
// windows only show its state and forward the user's commands to it.
class Watcher : public QObject {
    Q_OBJECT
  public:
    Watcher(WindowTitleService& titles, TransferClient& transfer, MessageBoxService& messages,
            ShellOpener& shell, FileOpenDialog& files, Clock& clock, EventPump& pump,
            QObject* parent = nullptr);

    // Runs once, before any window is shown. False when another instance is
    // running: then nothing was read or written and no window may be shown.
    bool StartUp(const StartUpEnvironment& env);
    // The main window is closing: the timers stop and a transfer's end is no
    // longer checked. A page check run in progress ends here: nothing of it
    // reaches the window any more, and a file it is writing is waited for
    // (within PageCheckRuns::kWriteWait). Nothing is saved, asked or given
    // back (a borrowed title keeps the ticker's text); no data file stays
    // open between events.
    void Shutdown();
    // The session asks the program to end (a signal): the watch stops as at
    // Shutdown, and the borrowed window gets its own title back, since no
    // later tick or fetch will be there to give it back.
    void ShutdownGivingTitlesBack();

    WatchState& State() { return state_; }
    const WatchState& State() const { return state_; }
    FetchContext& Context() { return context_; }
    // No path after a first start: every setting then reads as its default.
    const SettingsFile& Settings() const { return settings_; }
    const QTimer& PollTimer() const { return pollTimer_; }      // Timer1
    const QTimer& TickerTimer() const { return tickerTimer_; }  // Timer2
    ShellOpener& Shell() const { return shell_; }

    // Desktop notifications of new text: whether they are sent, and the
    // user's switch, which takes effect at once and is kept as `Notify`.
    bool NotificationsOn() const { return notificationsOn_; }
    void SetNotificationsOn(bool on);

    // Rounds over the whole address list at each poll instead of a read of
    // the chosen page: the user's switch, kept as `WatchAll`.
    bool WatchAllOn() const { return watchAllOn_; }
    void SetWatchAllOn(bool on);
    bool RoundRunning() const { return round_ && round_->Running(); }
    // Every listed address with its last read, for the watch-list window.
    WatchListModel& WatchList() { return watchList_; }
    // The settings of one page (pages.ini), for the page settings window;
    // they count from the page's next read.
    PageSettingsLookup PageSettingsOf(const QString& address) const;
    // Stores them; the empty text when saved, else why not (settings that
    // cannot be used are never written).
    QString SavePageSettingsOf(const QString& address, const PageSettings& settings);
    // The page as it was last read, when that read was of `address`.
    std::shared_ptr<const std::string> PageAsReadOf(const QString& address) const;

    // The user's commands, as the windows forward them. While a page check
    // works beside the window, 停止 and a chosen entry wait for the run's end
    // and then take effect as if given right after it.
    // The entry `text` was chosen in the address list: it is polled at once.
    void ChooseAddress(const QString& text);
    void AddAddress();
    void StopTicker();
    void OpenInBrowser();
    void ShowUpdateLog();
    void OpenLog();
    void ShowHelp();

  signals:
    // The interval text changed and its check runs right after this signal:
    // a window shows the new text here, so that the check's message box has
    // it behind it.
    void IntervalAboutToBeChecked(const QString& text);

  private:
    void WireTimers();
    // Runs Timer2 while its field is on and there is ticker text.
    void FollowTickerText();
    void StartNotifications(bool notificationsOn);
    void StartRounds(bool on);
    // False when `command` was kept for the end of the page check run in
    // progress; true when the caller is to carry it out now.
    bool RunsNow(std::function<void()> command);
    void RunHeldCommands();

    WindowTitleService& titles_;
    TransferClient& transfer_;
    MessageBoxService& messages_;
    ShellOpener& shell_;
    FileOpenDialog& files_;
    Clock& clock_;

    WatchState state_;
    SettingsFile settings_;
    FetchContext context_;
    // After the context, which its runs finish in: it goes first.
    PageCheckRuns pageChecks_{context_};
    QTimer pollTimer_;    // Timer1
    QTimer tickerTimer_;  // Timer2
    std::function<std::unique_ptr<NotificationService>()> makeNotifications_;
    std::unique_ptr<NotificationService> notifications_;
    bool notificationsOn_ = false;
    WatchListModel watchList_;
    // After the runs, whose work it hands its pages to: it goes first.
    std::unique_ptr<PageRound> round_;
    bool watchAllOn_ = false;
    // Commands given while a page check works, in the order given.
    std::vector<std::function<void()>> heldCommands_;
    bool shutDown_ = false;
};

}  // namespace hx
