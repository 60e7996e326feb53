#include "adapters/QtMessageBox.h"

#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <utility>

#include "adapters/HeldKeyGuard.h"
#include "widgets/WrappedTextView.h"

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

// A text no wider than this many full-width characters reads as a short
// message; a wider one wraps.
constexpr int kTextWidthChars = 40;

// Sizes the box to its text: as wide as its widest row up to the text width
// above (and what the screen allows), as tall as the wrapped text up to most
// of the screen's height; beyond that the text scrolls. A text that fits
// shows on the box's own background, as a message does.
void FitToText(QDialog& box, WrappedTextView& view, const QScreen* screen) {
    const QSize available = screen ? screen->availableGeometry().size() : QSize(1024, 768);
    const int chrome = 2 * box.style()->pixelMetric(QStyle::PM_LayoutLeftMargin) +
                       2 * box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 16;
    const int maxWidth =
        std::min(view.fontMetrics().horizontalAdvance(QChar(0x3042)) * kTextWidthChars,
                 available.width() * 8 / 10 - chrome);
    const int maxHeight = available.height() * 6 / 10;
    QSize size = view.TextSize(maxWidth, maxHeight);
    if (size.height() - 2 * view.frameWidth() < maxHeight) {
        view.setFrameShape(QFrame::NoFrame);
        view.viewport()->setBackgroundRole(QPalette::Window);
        view.viewport()->setForegroundRole(QPalette::WindowText);
        size = view.TextSize(maxWidth, maxHeight);
    }
    view.SetPreferredSize(size);
    box.adjustSize();
    QSize boxSize = box.size().expandedTo(QSize(CaptionRoom(box), 0));
    box.resize(boxSize.boundedTo(available * 9 / 10));
}

}  // namespace

// A box for one text: the text, wrapped, above an OK button.
class QtMessageBox::TextBox : public CentredBox<QDialog> {
  public:
    explicit TextBox(QWidget* parent) : CentredBox<QDialog>(parent) {
        setWindowTitle(kCaption);
        setObjectName(QStringLiteral("MessageBox"));
        setSizeGripEnabled(true);
        auto* layout = new QVBoxLayout(this);
        // The view shows the text as it comes, and cuts it into lines while
        // the box is open; it copies its selection, or the whole text, itself.
        view_ = new WrappedTextView(this);
        installEventFilter(new CopyTextOnCtrlC([view = view_] { return view->ShownText(); }, this));
        layout->addWidget(view_, 1);
        buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok, this);
        QObject::connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
        layout->addWidget(buttons_);
    }

    // Shows `text` until the box is answered.
    void Show(const QString& text) {
        view_->SetText(text);
        QWidget* parent = parentWidget();
        FitToText(*this, *view_, parent ? parent->screen() : QGuiApplication::primaryScreen());
        buttons_->button(QDialogButtonBox::Ok)->setFocus();
        IgnoreHeldAnswerKeys(*this);
        exec();
    }

  private:
    WrappedTextView* view_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

QtMessageBox::~QtMessageBox() { delete spare_.data(); }

void QtMessageBox::SetOwner(QWidget* owner) {
    owner_ = owner;
    MakeSpareSoon();
}

// An alert opens in the middle of the window's work on a page: a box made
// then, native window and program icon included, held the window up for
// about 10 ms. The next box is made while nothing waits, once the event loop
// runs (and the main window is on the screen, whose box it is).
void QtMessageBox::MakeSpareSoon() {
    if (!owner_ || spare_ || spareDue_) return;
    spareDue_ = true;
    QTimer::singleShot(0, owner_, [this] {
        spareDue_ = false;
        QWidget* parent = BoxParent(owner_);
        if (!parent || spare_) return;
        spare_ = new TextBox(parent);
        spare_->winId();
    });
}

void QtMessageBox::ShowMessage(const QString& text) {
    QWidget* parent = BoxParent(owner_);
    std::unique_ptr<TextBox> box;
    if (spare_ && spare_->parentWidget() == parent)
        box.reset(spare_.data());
    else
        box = std::make_unique<TextBox>(parent);
    spare_.clear();
    box->Show(text);
    box.reset();
    MakeSpareSoon();
}

}  // namespace hx
