/*
 * Loads Qt's Russian qtbase translation from Qt's translations folder and installs it, reporting
 * whether both steps succeeded.
 */
#include "qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace rezuz {

bool installQtTranslation(QCoreApplication& app) {
    // Parented to app so that a translator that stays installed lives as long as the application.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_ru"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace rezuz
