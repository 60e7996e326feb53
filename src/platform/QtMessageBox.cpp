#include "platform/QtMessageBox.h"

#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <utility>

#include "platform/HeldKeyGuard.h"
#include "platform/LineListView.h"

namespace hx {
namespace {

const QString kCaption = QStringLiteral("hx_pagebot");

// Ctrl+C anywhere in a box copies its whole text; a long box's text area
// takes the keys itself while it has the focus. The text is asked for only
// then: a long one is not copied before anyone wants it.
class CopyTextOnCtrlC : public QObject {
  public:
    CopyTextOnCtrlC(std::function<QString()> text, QObject* parent)
        : QObject(parent), text_(std::move(text)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
            QGuiApplication::clipboard()->setText(text_());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<QString()> text_;
};

// The window a box belongs to, and so is centred on: the main window once it
// is on the screen; before that (at start-up) none, and the box is centred on
// the screen.
QWidget* BoxParent(QWidget* owner) {
    return owner && owner->isVisible() && !owner->isMinimized() ? owner : nullptr;
}

// Puts the box's middle on its parent's middle, frame and all (the box's frame
// is taken to be like its parent's), or on the middle of the screen, and
// keeps it on the screen.
void Centre(QWidget& box) {
    const QWidget* parent = box.parentWidget();
    const QScreen* screen = parent ? parent->screen() : box.screen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    QPoint centre = available.center();
    if (parent) {
        const QRect frame = parent->frameGeometry();
        const QRect client = parent->geometry();
        // Where the client area's middle lies from the frame's middle.
        const QPoint frameShift =
            (client.topLeft() - frame.topLeft()) - (frame.bottomRight() - client.bottomRight());
        centre = frame.center() + frameShift / 2;
    }
    QRect placed(QPoint(), box.size());
    placed.moveCenter(centre);
    placed.moveLeft(std::clamp(placed.left(), available.left(),
                               std::max(available.left(), available.right() - placed.width())));
    placed.moveTop(std::clamp(placed.top(), available.top(),
                              std::max(available.top(), available.bottom() - placed.height())));
    box.move(placed.topLeft());
}

// A box that centres itself once it has its final size, just before it
// appears.
template <typename Box>
class CentredBox : public Box {
  public:
    using Box::Box;

  protected:
    void showEvent(QShowEvent* event) override {
        Box::showEvent(event);
        Centre(*this);
    }
};

// Window managers draw the caption in a bold face, beside an icon and up to
// three buttons of the title bar's height; a narrower box shows it cut short.
int CaptionRoom(const QWidget& box) {
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const int titleBar = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
    return QFontMetrics(titleFont).horizontalAdvance(kCaption) + 5 * titleBar;
}

void ShowLongText(QWidget* parent, const QString& text) {
    CentredBox<QDialog> box(parent);
    box.setWindowTitle(kCaption);
    box.setObjectName(QStringLiteral("LongMessageBox"));
    auto* layout = new QVBoxLayout(&box);
    // The view shows the text line by line as it comes, and cuts it into
    // lines while the box is open; it copies its selection, or the whole
    // text, itself.
    auto* view = new LineListView(&box);
    view->SetText(text);
    box.installEventFilter(new CopyTextOnCtrlC([view] { return view->ShownText(); }, &box));
    layout->addWidget(view, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    layout->addWidget(buttons);

    // The text area takes what is left once the button row has its place,
    // so the OK button stays on the screen whatever the text's length.
    QSize size(std::max(560, CaptionRoom(box)), 360);
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) size = size.boundedTo(screen->availableGeometry().size() * 0.8);
    box.resize(size);
    buttons->button(QDialogButtonBox::Ok)->setFocus();
    IgnoreHeldAnswerKeys(box);
    box.exec();
}

}  // namespace

bool QtMessageBox::IsLongText(const QString& text) {
    if (text.size() > kLongTextChars) return true;
    return text.count(QLatin1Char('\n')) >= kLongTextLines;
}

void QtMessageBox::ShowMessage(const QString& text) {
    if (IsLongText(text)) {
        ShowLongText(BoxParent(owner_), text);
        return;
    }
    // New text comes as lines ended by CR LF; a label breaks lines at LF.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    CentredBox<QMessageBox> box(QMessageBox::NoIcon, kCaption, shown, QMessageBox::Ok,
                                BoxParent(owner_));
    // Page text is no markup, whatever "<" it holds.
    box.setTextFormat(Qt::PlainText);
    box.installEventFilter(new CopyTextOnCtrlC([shown] { return shown; }, &box));
    // The button row sets the box's least width.
    if (auto* buttons = box.findChild<QDialogButtonBox*>()) {
        buttons->setMinimumWidth(CaptionRoom(box));
    }
    IgnoreHeldAnswerKeys(box);
    box.exec();
}

}  // namespace hx
