#include "ui/Form1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "core/FileAccess.h"
#include "fetch/PageCheckRun.h"
#include "fetch/PollTimer.h"
#include "platform/LargeTextView.h"
#include "store/AddressListFile.h"
#include "ticker/Ticker.h"
#include "ui/AddressComboBox.h"
#include "ui/AddressListCommands.h"
#include "ui/ButtonKeys.h"
#include "ui/Dialog1.h"
#include "ui/Form2.h"
#include "ui/MainCommands.h"
#include "ui/ModalWindow.h"
#include "ui/StatusLine.h"
#include "state/QtBridge.h"
#include "state/StatusTexts.h"
#include "ui/Twips.h"
#include "ui/UiLook.h"

namespace hx {
namespace {

const QColor kWindowBlue(0, 0, 192);
const QColor kStatusBlue(0, 0, 255);

// White face, dark frame: the look of the designer's coloured buttons.
const QString kButtonStyle = QStringLiteral(
    "QPushButton { background-color: palette(highlighted-text); color: black;"
    " border: 1px solid #606060; padding: 0px; }"
    "QPushButton:pressed { background-color: #d0d0d0; border-color: black; }"
    "QPushButton:focus { border: 1px dotted black; }");

// The status texts the line is made to show whole.
QStringList FixedStatusTexts() {
    using namespace StatusTexts;
    return {Idle,
            InvalidAddress,
            FetchStarted,
            RunningTransferCancelled,
            ReadingStarted,
            Normalizing,
            NoUpdates,
            ReadCompleted,
            IntervalChanged,
            TickerShowing,
            TickerStopped,
            StopWithoutTicker,
            AddressAdded,
            NoSnapshotKey,
            FetchFailed(QString())};
}

}  // namespace

Form1::Form1(WindowTitleService& titles, TransferClient& transfer, MessageBoxService& messages,
             ShellOpener& shell, FileOpenDialog& files, Clock& clock, EventPump& pump,
             QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      titles_(titles),
      transfer_(transfer),
      messages_(messages),
      shell_(shell),
      files_(files),
      clock_(clock),
      ctx_{state_, transfer, titles, messages, clock, pump, settings_} {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Pipopa"));
    setWindowIcon(ProgramIcon());
    BuildControls();
    BuildMenus();
    WireState();
    // The window is exactly its client area plus the menu bar: no resizing.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

Form1::~Form1() {
    // The controls are destroyed after the members they report to (the base
    // class goes last) and still send signals on their way out: cut them off
    // from the state and from this window first.
    state_.disconnect();
    // The address box reads its entries from the state, which goes first.
    combo1_->SetEntrySource(nullptr);
    for (QObject* child : findChildren<QObject*>()) {
        child->disconnect(this);
        child->disconnect(&state_);
    }
    transfer_.disconnect(this);
}

void Form1::BuildControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(TwipsSize(5190, 2985));
    QPalette blue = client->palette();
    blue.setColor(QPalette::Window, kWindowBlue);
    client->setPalette(blue);
    client->setAutoFillBackground(true);
    setCentralWidget(client);

    const QFont buttonFont = GothicFont(9, true);
    auto addButton = [&](const char* name, const QString& caption, const QRect& geometry) {
        auto* button = new QPushButton(caption, client);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(geometry);
        button->setFont(buttonFont);
        button->setStyleSheet(kButtonStyle);
        button->setAutoDefault(false);
        PressOnEnter(*button);
        return button;
    };
    auto addLabel = [&](const char* name, const QString& caption, const QRect& geometry) {
        auto* label = new QLabel(caption, client);
        label->setObjectName(QString::fromLatin1(name));
        label->setTextFormat(Qt::PlainText);
        label->setGeometry(geometry);
        QPalette look = label->palette();
        look.setColor(QPalette::Window, kWindowBlue);
        look.setColor(QPalette::WindowText, look.color(QPalette::HighlightedText));
        label->setPalette(look);
        label->setAutoFillBackground(true);
        return label;
    };

    combo1_ = new AddressComboBox(client);
    combo1_->setObjectName(QStringLiteral("Combo1"));
    combo1_->setGeometry(TwipsRect(120, 120, 4335, 300));
    combo1_->SetText(state_.AddressBoxText());

    QPushButton* command1 =
        addButton("Command1", QStringLiteral("追加"), TwipsRect(4440, 120, 615, 255));

    text4_ = new QLineEdit(client);
    text4_->setObjectName(QStringLiteral("Text4"));
    text4_->setGeometry(TwipsRect(120, 480, 855, 270));

    QLabel* label5 = addLabel("Label5", QStringLiteral("分毎"), TwipsRect(960, 480, 735, 255));
    label5->setFont(GothicFont(9.75, true));

    QPushButton* command5 =
        addButton("Command5", QStringLiteral("更新表示"), TwipsRect(1800, 480, 975, 255));
    QPushButton* command3 =
        addButton("Command3", QStringLiteral("ブラウザで開く"), TwipsRect(2880, 480, 1455, 255));
    QPushButton* command4 =
        addButton("Command4", QStringLiteral("停止"), TwipsRect(4440, 480, 615, 255));

    addLabel("Label1", QStringLiteral("読み込み中の文章"), TwipsRect(120, 840, 1815, 255));

    text6_ = new LargeTextView(client);
    text6_->setObjectName(QStringLiteral("Text6"));
    text6_->setGeometry(TwipsRect(120, 1080, 4935, 1575));
    text6_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text6_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // Its lowest pixels lie below the client area and are cut off.
    text2_ = new StatusLine(client);
    text2_->setObjectName(QStringLiteral("Text2"));
    text2_->setGeometry(TwipsRect(0, 2760, 5175, 270));
    QPalette status = text2_->palette();
    status.setColor(QPalette::Text, status.color(QPalette::Base));
    status.setColor(QPalette::Base, kStatusBlue);
    text2_->setPalette(status);
    text2_->FitTexts(FixedStatusTexts());
    text2_->ShowText(state_.StatusText());

    setTabOrder(text4_, text6_);
    setTabOrder(text6_, combo1_);
    setTabOrder(combo1_, command1);
    setTabOrder(command1, text2_);
    setTabOrder(text2_, command3);
    setTabOrder(command3, command4);
    setTabOrder(command4, command5);

    connect(command1, &QPushButton::clicked, this, [this] { AddAddress(state_, messages_); });
    connect(command3, &QPushButton::clicked, this, [this] { OpenInBrowser(state_, shell_); });
    connect(command4, &QPushButton::clicked, this, [this] { StopTicker(state_, titles_); });
    connect(command5, &QPushButton::clicked, this,
            [this] { ShowUpdateLog(state_, shell_, clock_); });

    // The menu shortcuts win over the text boxes' own keys (Ctrl+X cuts
    // nothing here), so every control passes its shortcut checks by us. The
    // address list drops down in a window of its own, which the window's
    // shortcuts do not reach: its keys come by us too (the list is made now
    // so that it is among the children).
    (void)combo1_->view();
    for (QWidget* child : client->findChildren<QWidget*>()) child->installEventFilter(this);
}

void Form1::BuildMenus() {
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("ファイル(&F)"));
    file->setObjectName(QStringLiteral("menu"));
    QMenu* tools = bar->addMenu(QStringLiteral("ツール(&T)"));
    tools->setObjectName(QStringLiteral("menu4"));

    auto addEntry = [this](QMenu* menu, const char* name, const QString& caption,
                           const QKeySequence& shortcut, auto handler) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        if (!shortcut.isEmpty()) {
            action->setShortcut(shortcut);
            action->setShortcutContext(Qt::WindowShortcut);
            shortcutActions_.append(action);
        }
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    addEntry(file, "menu1", QStringLiteral("ログを開く"), QKeySequence(Qt::CTRL | Qt::Key_O),
             [this] { OpenLog(state_, files_, shell_); });
    addEntry(file, "menu3", QStringLiteral("アドレスをブラウザで開く"),
             QKeySequence(Qt::CTRL | Qt::Key_B), [this] { OpenInBrowser(state_, shell_); });
    addEntry(file, "menu2", QStringLiteral("終了"), QKeySequence(Qt::CTRL | Qt::Key_X),
             [this] { Shutdown(); });
    addEntry(tools, "menu7", QStringLiteral("詳細設定"), QKeySequence(),
             [this] { ShowSettingsWindow(); });
    addEntry(tools, "menu8", QStringLiteral("ヘルプ"), QKeySequence(Qt::Key_F1),
             [this] { ShowHelp(shell_); });
    addEntry(tools, "menu6", QStringLiteral("バージョン情報表示"), QKeySequence(),
             [this] { ShowAboutWindow(); });
    // An open menu is a window of its own as well.
    file->installEventFilter(this);
    tools->installEventFilter(this);
}

void Form1::WireState() {
    // Widgets follow the state. The interval box is brought up to date before
    // the interval check runs, so a message box shows the new text behind it.
    connect(&state_, &WatchState::StatusTextChanged, text2_, &StatusLine::ShowText);
    connect(&state_, &WatchState::IntervalTextChanged, this, [this](const QString& text) {
        if (text4_->text() != text) text4_->setText(text);
    });
    connect(&state_, &WatchState::IntervalTextChanged, this, [this] { CheckInterval(ctx_); });
    connect(&state_, &WatchState::PageTextChanged, text6_, &LargeTextView::SetText);
    connect(&state_, &WatchState::AddressBoxTextChanged, combo1_, &AddressComboBox::SetText);
    combo1_->SetEntrySource(&state_.AddressEntryStore());
    connect(&state_, &WatchState::AddressEntryAppended, combo1_, &AddressComboBox::EntryAppended);
    connect(&state_, &WatchState::AddressEntriesReset, combo1_, &AddressComboBox::EntriesReset);
    connect(&state_, &WatchState::PollTimerEnabledChanged, this,
            [this](bool on) { on ? timer1_.start() : timer1_.stop(); });
    connect(&state_, &WatchState::TickerTimerEnabledChanged, this,
            [this](bool on) { on ? timer2_.start() : timer2_.stop(); });

    // The user's edits go to the state.
    connect(text4_, &QLineEdit::textChanged, &state_, &WatchState::SetIntervalText);
    connect(combo1_, &QComboBox::editTextChanged, &state_, &WatchState::SetAddressBoxText);
    connect(combo1_, &AddressComboBox::EntryChosen, this, [this](int index) {
        state_.SetAddressBoxText(combo1_->itemText(index));
        ChooseAddress(ctx_);
    });

    // Timer1 counts poll minutes and Timer2 scrolls the ticker; both run from
    // the start, as their fields say.
    timer1_.setObjectName(QStringLiteral("Timer1"));
    timer1_.setInterval(60000);
    timer2_.setObjectName(QStringLiteral("Timer2"));
    timer2_.setInterval(300);
    connect(&timer1_, &QTimer::timeout, this, [this] { MinuteTick(ctx_); });
    connect(&timer2_, &QTimer::timeout, this, [this] { TickerStep(state_, titles_); });
    if (state_.PollTimerEnabled()) timer1_.start();
    if (state_.TickerTimerEnabled()) timer2_.start();

    connect(&transfer_, &TransferClient::StateChanged, this,
            [this](int transferState) { PageCheck(ctx_, transferState); });
}

bool Form1::StartUp(const StartUpEnvironment& env) {
    // 1. A second instance leaves the running one alone and ends.
    if (!env.isOnlyInstance()) return false;
    // 2. Temporary files of a run that ended between writing and renaming
    // are left over; only this copy runs now, so they are all stale.
    state_.SetAppDir(env.programFolder());
    RemoveStaleTemporaryFiles(state_.AppDir());
    // 3. The list; without one, the first start and nothing more.
    AddressListLoad list = LoadAddressList(state_.AppDir());
    switch (list.status) {
        case AddressListLoad::Status::Missing:
            // No settings file is in force on a first start: notifications on.
            StartNotifications(env, true);
            FirstStart(state_, messages_);
            return true;
        case AddressListLoad::Status::Unreadable:
            // The file is kept as it is (no first start over it); the user
            // learns why the list is empty and the rest of start-up goes on.
            messages_.ShowMessage(MessageTexts::AddressListUnreadable(FromUtf8(list.error)));
            break;
        case AddressListLoad::Status::Loaded:
            state_.SetAddressEntries(std::move(list.entries));
            break;
    }
    // 4.
    settings_ = SettingsFile(SettingsPath(state_.AppDir()));
    // 5., 6. and the notification switch, from one reading of the file.
    const QByteArray builtIn = kBuiltInDefaultAddress.toUtf8();
    const std::vector<std::string> values = settings_.ReadSettings({
        {SettingKeys::DefultURL, std::string_view(builtIn.constData(), builtIn.size()),
         kStartUpReadCapacity},
        {SettingKeys::TIME, kDefaultInterval, kStartUpReadCapacity},
        {SettingKeys::Notify, "", kStartUpReadCapacity},
    });
    StartNotifications(env, NotificationsOn(values[2]));
    // 5. Shown in the box only: polls keep fetching CurrentAddress.
    state_.SetAddressBoxText(FromUtf8(values[0]));
    // 6. A changed interval runs the interval check at once.
    state_.SetIntervalText(FromUtf8(values[1]));
    // 7. and 8.
    state_.SetMinuteCounter(QStringLiteral("-1"));
    state_.SetTickerTimerEnabled(false);
    return true;
}

void Form1::StartNotifications(const StartUpEnvironment& env, bool notificationsOn) {
    if (!notificationsOn || !env.notifications) return;
    notifications_ = env.notifications();
    notifications_->SetActionHandler([this] { ShowUpdateLog(state_, shell_, clock_); });
    ctx_.notifications = notifications_.get();
}

void Form1::Shutdown() { close(); }

void Form1::closeEvent(QCloseEvent* event) {
    // No data file stays open between events, so there is nothing to close
    // but the windows; nothing is saved or asked, and a borrowed title stays
    // as the ticker left it.
    if (form2_ && form2_->isVisible()) form2_->close();
    if (dialog1_ && dialog1_->isVisible()) dialog1_->close();
    event->accept();
}

void Form1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        text4_->setFocus(Qt::OtherFocusReason);
    }
}

void Form1::ShowSettingsWindow() {
    if (!form2_) form2_ = std::make_unique<Form2>(state_.AppDir());
    RunModal(*form2_);
    // The close box unloads it: the next showing loads it afresh.
    if (form2_ && form2_->WasClosed()) form2_.reset();
}

void Form1::ShowAboutWindow() {
    if (!dialog1_) dialog1_ = std::make_unique<Dialog1>(shell_, this);
    RunModal(*dialog1_);
    if (dialog1_ && dialog1_->WasClosed()) dialog1_.reset();
}

QAction* Form1::MenuShortcutAction(const QKeyEvent& key) const {
    const QKeySequence pressed(
        QKeyCombination(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(key.key())));
    for (QAction* action : shortcutActions_) {
        if (action->isEnabled() && action->shortcut() == pressed) return action;
    }
    return nullptr;
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride &&
        MenuShortcutAction(*static_cast<QKeyEvent*>(event))) {
        // Left unaccepted, the key goes to the menu's shortcut.
        event->ignore();
        return true;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::KeyPress && widget &&
        widget->window()->windowType() == Qt::Popup) {
        // A dropped-down list of this window (only this window opens them,
        // and a modal window closes them): its shortcut keys act as they do
        // in the window itself, once the list is closed.
        if (QAction* action = MenuShortcutAction(*static_cast<QKeyEvent*>(event))) {
            while (QWidget* popup = QApplication::activePopupWidget()) {
                if (!popup->close()) break;
            }
            action->trigger();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace hx
