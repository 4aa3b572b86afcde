#pragma once
// QtTranslation: Qt's own Russian words for the dialogs Qt draws itself (the file dialog's
// buttons and labels, the standard buttons of message boxes), from the translations installed
// with Qt. Windows draws its own dialogs in its own language, so nothing is loaded there.

#include "servo_manager/platform.h"

#include <QString>

class QTranslator;

class QtTranslation {
public:
    // Installs Qt's Russian translation on the application, once; false where the system has
    // none to load (or on Windows), the dialogs then in English.
    static bool install(const QString& os = platform::os_name());
    // Where Qt's translation is looked for.
    static QString file(const QString& folder);
};
