/*
 * Loads Qt's Russian catalogue and hands it to ProgramLanguage, at most once per process, since a
 * static pointer remembers the success.
 */
#include "launcher/qt_translation.h"

#include "servo_manager/program_language.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

bool QtTranslation::install(const QString& os) {
    if (platform::is_windows(os))
        return false;
    static QTranslator* installed = nullptr;
    if (installed)
        return true;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(file(QLibraryInfo::location(QLibraryInfo::TranslationsPath)))) {
        delete translator;
        return false;
    }
    ProgramLanguage::add_russian_translator(translator);
    // Set only after a successful load, so a failed call can be tried again.
    installed = translator;
    return true;
}

QString QtTranslation::file(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("qtbase_ru.qm"));
}
