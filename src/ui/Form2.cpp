#include "ui/Form2.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <limits>

#include "state/QtBridge.h"
#include "state/WatchState.h"
#include "ui/ButtonKeys.h"
#include "ui/Twips.h"
#include "ui/UiLook.h"

namespace hx {

Form2::Form2(const std::filesystem::path& programFolder, QWidget* parent)
    : QWidget(parent, Qt::Window), programFolder_(programFolder) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("詳細設定"));
    setWindowIcon(ProgramIcon());
    setFont(GothicFont(9, false));
    resize(TwipsSize(5880, 4440));

    AddLabel("Label1", QStringLiteral("強調語句"), TwipsRect(120, 120, 735, 255));
    alertBox_ = AddBox("Text1", TwipsRect(120, 360, 5415, 270));
    AddLabel("Label2",
             QStringLiteral("強調させたい語句を半角セミコロン（；）区切りで入力して下さい"),
             TwipsRect(120, 720, 5295, 255));
    AddLabel("Label3", QStringLiteral("更新箇所のメール送信"), TwipsRect(120, 1200, 2895, 255));
    mailBox_ = AddBox("Text2", TwipsRect(120, 1560, 5415, 270));
    QPalette grey = mailBox_->palette();
    grey.setColor(QPalette::Base, QColor(200, 200, 200));  // the scroll-bar grey
    mailBox_->setPalette(grey);
    // Two lines of text; the designer's 375 twips hold them only in a smaller
    // face, and the next control starts 600 twips further down.
    AddLabel("Label4",
             QStringLiteral(
                 "更新された箇所を送付したいメールアドレスを半角カンマ区切りで入力してください。"),
             TwipsRect(120, 1920, 5295, 555), true);
    AddLabel("Label5", QStringLiteral("デフォルトページアドレス"), TwipsRect(120, 2520, 1935, 255));
    addressBox_ = AddBox("Text3", TwipsRect(120, 2760, 5415, 270));
    AddLabel("Label6",
             QStringLiteral("起動直後に初期値として読み込むページアドレスを入力して下さい"),
             TwipsRect(120, 3120, 5415, 255));
    AddLabel("Label7", QStringLiteral("読み込み時間"), TwipsRect(120, 3480, 2295, 255));
    timeBox_ = AddBox("Text4", TwipsRect(120, 3720, 1095, 270));
    AddLabel("Label8", QStringLiteral("分毎"), TwipsRect(1440, 3720, 1095, 255));

    closeButton_ = new QPushButton(QStringLiteral("終了"), this);
    closeButton_->setObjectName(QStringLiteral("Command1"));
    closeButton_->setGeometry(TwipsRect(4560, 3960, 1215, 375));
    closeButton_->setAutoDefault(false);
    PressOnEnter(*closeButton_);
    connect(closeButton_, &QPushButton::clicked, this, &Form2::SaveAndHide);

    setTabOrder(alertBox_, mailBox_);
    setTabOrder(mailBox_, closeButton_);
    setTabOrder(closeButton_, addressBox_);
    setTabOrder(addressBox_, timeBox_);

    Load();
}

QLabel* Form2::AddLabel(const char* name, const QString& text, const QRect& geometry, bool wrap) {
    auto* label = new QLabel(text, this);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    if (wrap) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    // The replacement face runs a little wider than the one the layout was
    // drawn with: a label too short for its text grows to the right, within
    // the window, rather than lose its last characters.
    const int needed = std::min(label->sizeHint().width(), width() - geometry.left());
    if (needed > geometry.width()) label->resize(needed, geometry.height());
    return label;
}

QLineEdit* Form2::AddBox(const char* name, const QRect& geometry) {
    auto* box = new QLineEdit(this);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(geometry);
    box->setMaxLength(std::numeric_limits<int>::max());  // no limit of its own
    return box;
}

void Form2::Load() {
    settings_ = SettingsFile(SettingsPath(programFolder_));
    const QByteArray defaultAddress = kBuiltInDefaultAddress.toUtf8();
    // All four from one reading of the file.
    const std::vector<std::string> values = settings_.ReadSettings({
        {SettingKeys::DefultURL, Utf8View(defaultAddress), kReadCapacity},
        {SettingKeys::Alert, "", kReadCapacity},
        {SettingKeys::EMAIL, "", kReadCapacity},
        {SettingKeys::TIME, kDefaultInterval, kReadCapacity},
    });
    addressBox_->setText(FromUtf8(values[0]));
    alertBox_->setText(FromUtf8(values[1]));
    mailBox_->setText(FromUtf8(values[2]));
    timeBox_->setText(FromUtf8(values[3]));
}

void Form2::SaveAndHide() {
    // The results are not looked at: a failed save goes unnoticed, as a
    // missing file does on loading.
    (void)settings_.WriteSetting(SettingKeys::DefultURL, ToUtf8(addressBox_->text()));
    (void)settings_.WriteSetting(SettingKeys::Alert, ToUtf8(alertBox_->text()));
    (void)settings_.WriteSetting(SettingKeys::EMAIL, ToUtf8(mailBox_->text()));
    (void)settings_.WriteSetting(SettingKeys::TIME, ToUtf8(timeBox_->text()));
    hide();
}

void Form2::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The alert box has the focus when the window is first shown after loading.
    if (!focusGiven_) {
        focusGiven_ = true;
        alertBox_->setFocus(Qt::OtherFocusReason);
    }
}

void Form2::closeEvent(QCloseEvent* event) {
    closed_ = true;
    event->accept();
}

}  // namespace hx
