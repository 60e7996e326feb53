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
#include <utility>

#include "state/QtBridge.h"
#include "state/StatusTexts.h"
#include "state/WatchState.h"
#include "ui/AddressComboBox.h"
#include "ui/ButtonKeys.h"
#include "ui/Dialog1.h"
#include "ui/ModalWindow.h"
#include "ui/StatusLine.h"
#include "ui/Twips.h"
#include "ui/UiLook.h"
#include "ui/WatchListWindow.h"
#include "watch/Watcher.h"
#include "widgets/LargeTextView.h"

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

// The blue client area under the menu bar, of the window's fixed size.
QWidget* NewClientArea(QWidget* window) {
    auto* client = new QWidget(window);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(TwipsSize(5190, 2985));
    QPalette blue = client->palette();
    blue.setColor(QPalette::Window, kWindowBlue);
    client->setPalette(blue);
    client->setAutoFillBackground(true);
    return client;
}

QPushButton* AddButton(QWidget* client, const char* name, const QString& caption,
                       const QRect& geometry) {
    auto* button = new QPushButton(caption, client);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setFont(GothicFont(9, true));
    button->setStyleSheet(kButtonStyle);
    button->setAutoDefault(false);
    PressOnEnter(*button);
    return button;
}

QLabel* AddLabel(QWidget* client, const char* name, const QString& caption, const QRect& geometry) {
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
}

// Its lowest pixels lie below the client area and are cut off.
StatusLine* AddStatusLine(QWidget* client) {
    auto* line = new StatusLine(client);
    line->setObjectName(QStringLiteral("Text2"));
    line->setGeometry(TwipsRect(0, 2760, 5175, 270));
    QPalette status = line->palette();
    status.setColor(QPalette::Text, status.color(QPalette::Base));
    status.setColor(QPalette::Base, kStatusBlue);
    line->setPalette(status);
    line->FitTexts(FixedStatusTexts());
    return line;
}

}  // namespace

Form1::Form1(Watcher& watcher, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      watcher_(watcher),
      state_(watcher.State()) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Pipopa"));
    setWindowIcon(ProgramIcon());
    BuildControls();
    BuildMenus();
    WireState();
    // The window is exactly its client area plus the menu bar: no resizing.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void Form1::BuildControls() {
    QWidget* client = NewClientArea(this);
    setCentralWidget(client);

    addressBox_ = new AddressComboBox(client);
    addressBox_->setObjectName(QStringLiteral("Combo1"));
    addressBox_->setGeometry(TwipsRect(120, 120, 4335, 300));

    QPushButton* command1 =
        AddButton(client, "Command1", QStringLiteral("追加"), TwipsRect(4440, 120, 615, 255));

    intervalBox_ = new QLineEdit(client);
    intervalBox_->setObjectName(QStringLiteral("Text4"));
    intervalBox_->setGeometry(TwipsRect(120, 480, 855, 270));

    QLabel* label5 =
        AddLabel(client, "Label5", QStringLiteral("分毎"), TwipsRect(960, 480, 735, 255));
    label5->setFont(GothicFont(9.75, true));

    QPushButton* command5 =
        AddButton(client, "Command5", QStringLiteral("更新表示"), TwipsRect(1800, 480, 975, 255));
    QPushButton* command3 = AddButton(client, "Command3", QStringLiteral("ブラウザで開く"),
                                      TwipsRect(2880, 480, 1455, 255));
    QPushButton* command4 =
        AddButton(client, "Command4", QStringLiteral("停止"), TwipsRect(4440, 480, 615, 255));

    AddLabel(client, "Label1", QStringLiteral("読み込み中の文章"), TwipsRect(120, 840, 1815, 255));

    text6_ = new LargeTextView(client);
    text6_->setObjectName(QStringLiteral("Text6"));
    text6_->setGeometry(TwipsRect(120, 1080, 4935, 1575));
    text6_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text6_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    statusLine_ = AddStatusLine(client);

    setTabOrder(intervalBox_, text6_);
    setTabOrder(text6_, addressBox_);
    setTabOrder(addressBox_, command1);
    setTabOrder(command1, statusLine_);
    setTabOrder(statusLine_, command3);
    setTabOrder(command3, command4);
    setTabOrder(command4, command5);

    connect(command1, &QPushButton::clicked, &watcher_, &Watcher::AddAddress);
    connect(command3, &QPushButton::clicked, &watcher_, &Watcher::OpenInBrowser);
    connect(command4, &QPushButton::clicked, &watcher_, &Watcher::StopTicker);
    connect(command5, &QPushButton::clicked, &watcher_, &Watcher::ShowUpdateLog);

    // The menu shortcuts win over the text boxes' own keys (Ctrl+X cuts
    // nothing here), so every control passes its shortcut checks by us. The
    // address list drops down in a window of its own, which the window's
    // shortcuts do not reach: its keys come by us too (the list is made now
    // so that it is among the children).
    (void)addressBox_->view();
    for (QWidget* child : client->findChildren<QWidget*>()) child->installEventFilter(this);
}

void Form1::ShowWatchListWindow() {
    if (!watchListWindow_) {
        watchListWindow_ = new WatchListWindow(watcher_.WatchList(), this);
        // A chosen row is read at once, as an entry chosen in the address box.
        connect(watchListWindow_, &WatchListWindow::AddressChosen, this,
                [this](const QString& address) { watcher_.ChooseAddress(address); });
        connect(watchListWindow_, &WatchListWindow::SettingsRequested, this,
                &Form1::ShowPageSettingsWindowFor);
    }
    watchListWindow_->show();
    watchListWindow_->raise();
    watchListWindow_->activateWindow();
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
             [this] { watcher_.OpenLog(); });
    addEntry(file, "menu3", QStringLiteral("アドレスをブラウザで開く"),
             QKeySequence(Qt::CTRL | Qt::Key_B), [this] { watcher_.OpenInBrowser(); });
    addEntry(file, "menu2", QStringLiteral("終了"), QKeySequence(Qt::CTRL | Qt::Key_X),
             [this] { close(); });
    addEntry(tools, "menu7", QStringLiteral("詳細設定"), QKeySequence(),
             [this] { ShowSettingsWindow(); });
    addEntry(tools, "menuPageSettings", QStringLiteral("ページ設定"), QKeySequence(),
             [this] { ShowPageSettingsWindow(); });
    QAction* notify =
        addEntry(tools, "menuNotify", QStringLiteral("デスクトップ通知"), QKeySequence(),
                 [this](bool on) { watcher_.SetNotificationsOn(on); });
    notify->setCheckable(true);
    // The switch shows what the watcher does now, whoever changed it.
    connect(tools, &QMenu::aboutToShow, notify,
            [this, notify] { notify->setChecked(watcher_.NotificationsOn()); });
    QAction* watchAll = addEntry(tools, "menuWatchAll", QStringLiteral("全ページを巡回"),
                                 QKeySequence(), [this](bool on) { watcher_.SetWatchAllOn(on); });
    watchAll->setCheckable(true);
    connect(tools, &QMenu::aboutToShow, watchAll,
            [this, watchAll] { watchAll->setChecked(watcher_.WatchAllOn()); });
    addEntry(tools, "menuWatchList", QStringLiteral("監視一覧"), QKeySequence(),
             [this] { ShowWatchListWindow(); });
    addEntry(tools, "menu8", QStringLiteral("ヘルプ"), QKeySequence(Qt::Key_F1),
             [this] { watcher_.ShowHelp(); });
    addEntry(tools, "menu6", QStringLiteral("バージョン情報表示"), QKeySequence(),
             [this] { ShowAboutWindow(); });
    // An open menu is a window of its own as well.
    file->installEventFilter(this);
    tools->installEventFilter(this);
}

void Form1::WireState() {
    // The controls show the state as it is now (the watcher may have started
    // long before this window), then follow it. The interval box is brought up
    // to date before the interval check runs, so a message box shows the new
    // text behind it. Each control is the context of what it follows, so that
    // nothing reaches it once it is gone.
    addressBox_->SetEntrySource(&state_.AddressEntryStore());
    addressBox_->SetText(state_.AddressBoxText());
    intervalBox_->setText(state_.IntervalText());
    text6_->SetText(state_.PageText());
    statusLine_->ShowText(state_.StatusText());
    connect(&state_, &WatchState::StatusTextChanged, statusLine_, &StatusLine::ShowText);
    // A round's summary keeps what each page came to in the tooltip.
    connect(&state_, &WatchState::StatusDetailsChanged, statusLine_,
            [this](const QString& details) {
                statusLine_->setToolTip(details.isEmpty() ? state_.StatusText() : details);
            });
    connect(&watcher_, &Watcher::IntervalAboutToBeChecked, intervalBox_,
            [box = intervalBox_](const QString& text) {
                if (box->text() != text) box->setText(text);
            });
    // A page text comes in a turn of the event loop of its own: the start of
    // a long one is laid out there, apart from the rest of the read's end
    // (its alert box, say), so that the window answers in between.
    connect(&state_, &WatchState::PageTextChanged, text6_, &LargeTextView::SetText,
            Qt::QueuedConnection);
    connect(&state_, &WatchState::AddressBoxTextChanged, addressBox_, &AddressComboBox::SetText);
    connect(&state_, &WatchState::AddressEntryAppended, addressBox_,
            &AddressComboBox::EntryAppended);
    connect(&state_, &WatchState::AddressEntriesReset, addressBox_, &AddressComboBox::EntriesReset);

    // The user's edits go to the state, a chosen entry to the watcher.
    connect(intervalBox_, &QLineEdit::textChanged, &state_, &WatchState::SetIntervalText);
    connect(addressBox_, &QComboBox::editTextChanged, &state_, &WatchState::SetAddressBoxText);
    connect(addressBox_, &AddressComboBox::EntryChosen, &watcher_,
            [this](int index) { watcher_.ChooseAddress(addressBox_->itemText(index)); });
}

void Form1::closeEvent(QCloseEvent* event) {
    // Closing never refuses: the windows it opened go with it, and the watch
    // ends.
    if (settingsWindow_ && settingsWindow_->isVisible()) settingsWindow_->close();
    if (aboutWindow_ && aboutWindow_->isVisible()) aboutWindow_->close();
    if (pageSettingsWindow_) pageSettingsWindow_->close();
    watcher_.Shutdown();
    event->accept();
}

void Form1::CloseGivingTitlesBack() {
    watcher_.ShutdownGivingTitlesBack();
    close();
}

void Form1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        intervalBox_->setFocus(Qt::OtherFocusReason);
    }
}

void Form1::ShowSettingsWindow() {
    if (!settingsWindow_) settingsWindow_.emplace(state_.AppDir());
    RunModal(*settingsWindow_);
    // The close box unloads it: the next showing loads it afresh.
    if (settingsWindow_ && settingsWindow_->WasClosed()) settingsWindow_.reset();
}

void Form1::ShowPageSettingsWindow() {
    const QString address = state_.CurrentAddress();
    ShowPageSettingsWindowFor(address.isEmpty() ? state_.AddressBoxText().trimmed() : address);
}

void Form1::ShowPageSettingsWindowFor(const QString& address) {
    if (pageSettingsWindow_ && pageSettingsWindow_->Address() != address)
        pageSettingsWindow_->close();
    if (!pageSettingsWindow_) {
        const PageSettingsLookup lookup = watcher_.PageSettingsOf(address);
        pageSettingsWindow_ = new PageSettingsWindow(
            address,
            lookup.status == PageSettingsLookup::Status::Found ? lookup.settings : PageSettings{},
            watcher_.PageAsReadOf(address),
            [this, address](const PageSettings& settings) {
                return watcher_.SavePageSettingsOf(address, settings);
            },
            this);
        pageSettingsWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    pageSettingsWindow_->show();
    pageSettingsWindow_->raise();
    pageSettingsWindow_->activateWindow();
}

void Form1::ShowAboutWindow() {
    if (!aboutWindow_) aboutWindow_ = new Dialog1(watcher_.Shell(), this);
    RunModal(*aboutWindow_);
    if (aboutWindow_ && aboutWindow_->WasClosed()) delete std::exchange(aboutWindow_, nullptr);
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
