#pragma once

#include <QMainWindow>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include "fetch/FetchContext.h"
#include "platform/NotificationService.h"
#include "platform/TransferClient.h"
#include "platform/UserServices.h"
#include "platform/WindowTitleService.h"
#include "store/Settings.h"
#include "state/WatchState.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace hx {

class AddressComboBox;
class Dialog1;
class Form2;
class LargeTextView;
class StatusLine;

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
};

// The main window "Pipopa". It owns the working state and shows it: every
// visible control follows its WatchState field, the two timers run while
// PollTimerEnabled / TickerTimerEnabled are on, and every event goes to its
// handler (the interval box to CheckInterval, the address list to
// ChooseAddress, the transfer to PageCheck, buttons and menus to their
// commands, closing to Shutdown). Controls carry their designer names as
// object names ("Combo1", "Text4", "Command1", "menu2" ...).
class Form1 : public QMainWindow {
    Q_OBJECT
  public:
    Form1(WindowTitleService& titles, TransferClient& transfer, MessageBoxService& messages,
          ShellOpener& shell, FileOpenDialog& files, Clock& clock, EventPump& pump,
          QWidget* parent = nullptr);
    ~Form1() override;

    // Runs once before the window is shown. False when another instance is
    // running: then nothing was read or written and the window must not be
    // shown.
    bool StartUp(const StartUpEnvironment& env);
    // Every way of closing the window ends here; it never refuses.
    void Shutdown();

    WatchState& State() { return state_; }
    FetchContext& Context() { return ctx_; }
    const SettingsFile& Settings() const { return settings_; }
    const QTimer& PollTimer() const { return timer1_; }    // Timer1
    const QTimer& TickerTimer() const { return timer2_; }  // Timer2

    // The settings and about windows, shown modally; each returns when its
    // window is hidden or closed.
    void ShowSettingsWindow();
    void ShowAboutWindow();
    // The windows while they are loaded (shown or hidden), else null.
    Form2* LoadedSettingsWindow() const { return form2_.get(); }
    Dialog1* LoadedAboutWindow() const { return dialog1_.get(); }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildControls();
    void BuildMenus();
    void WireState();
    // The menu entry whose shortcut the key is, if any.
    QAction* MenuShortcutAction(const QKeyEvent& key) const;
    void StartNotifications(const StartUpEnvironment& env, bool notificationsOn);

    WindowTitleService& titles_;
    TransferClient& transfer_;
    MessageBoxService& messages_;
    ShellOpener& shell_;
    FileOpenDialog& files_;
    Clock& clock_;

    WatchState state_;
    SettingsFile settings_;
    FetchContext ctx_;
    QTimer timer1_;
    QTimer timer2_;
    std::unique_ptr<NotificationService> notifications_;

    AddressComboBox* combo1_ = nullptr;
    QLineEdit* text4_ = nullptr;
    LargeTextView* text6_ = nullptr;
    StatusLine* text2_ = nullptr;
    QList<QAction*> shortcutActions_;

    std::unique_ptr<Form2> form2_;
    std::unique_ptr<Dialog1> dialog1_;
    bool shownOnce_ = false;
};

}  // namespace hx
