#pragma once

class QCoreApplication;

namespace hx {

// Puts Qt's own texts (the file dialog, the text boxes' context menus, the
// standard buttons) into Japanese like the rest of the program, whatever the
// user's locale, and makes Japanese the default locale. False when Qt's
// Japanese translations are not installed: those texts then stay in Qt's
// English.
bool InstallJapaneseQtTexts(QCoreApplication& app);

}  // namespace hx
