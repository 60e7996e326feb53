#pragma once

#include <QWidget>
#include <filesystem>

#include "store/Settings.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace hx {

// The settings window "詳細設定": edits the four values of the settings file.
// Constructing it is loading it (the file is read then, and only then);
// "終了" saves and hides it, and it stays loaded; its close box saves nothing
// and leaves it to be unloaded (WasClosed), so the next showing reads afresh.
// Controls carry their designer names as object names (Text1 ... Command1).
class Form2 : public QWidget {
    Q_OBJECT
  public:
    explicit Form2(const std::filesystem::path& programFolder, QWidget* parent = nullptr);

    // True once the close box (or the window manager) closed the window.
    bool WasClosed() const { return closed_; }
    const SettingsFile& Settings() const { return settings_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QLabel* AddLabel(const char* name, const QString& text, const QRect& geometry,
                     bool wrap = false);
    QLineEdit* AddBox(const char* name, const QRect& geometry);
    void Load();
    void SaveAndHide();

    std::filesystem::path programFolder_;
    SettingsFile settings_;
    QLineEdit* alertBox_;       // Text1
    QLineEdit* mailBox_;        // Text2
    QLineEdit* addressBox_;     // Text3
    QLineEdit* timeBox_;        // Text4
    QPushButton* closeButton_;  // Command1
    bool closed_ = false;
    bool focusGiven_ = false;
};

}  // namespace hx
