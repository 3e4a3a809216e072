// Qt's own texts in Russian: the file dialogs, the context menus of the
// edit fields, the buttons of the boxes. The tool's texts are Russian, so
// the toolkit's must be too, whatever the system's language.
#pragma once

class QCoreApplication;

namespace rezuz {

// Loads Qt's Russian translation from where the system keeps Qt's
// translations (Debian: qt6-translations-l10n) and installs it in app.
// False when it is not there; the toolkit's texts then stay English.
bool installQtTranslation(QCoreApplication& app);

}  // namespace rezuz
