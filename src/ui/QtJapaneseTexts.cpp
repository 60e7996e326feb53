#include "ui/QtJapaneseTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace hx {

bool InstallJapaneseQtTexts(QCoreApplication& app) {
    // Japanese, not the user's locale: every text of the program's own is
    // Japanese, and Qt's should not be the odd ones out. Texts that Qt looks
    // up by locale (the file types a file dialog names) follow as well.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace hx
