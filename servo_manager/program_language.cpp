/*
 * Switches the language by swapping Qt translators: the English one goes in as the registered
 * Russian ones come out, and the reverse. The current language, the Russian list and the loaded
 * English translator are shared by the whole process. Translators registered at any time are
 * remembered and follow later switches.
 */
#include "servo_manager/program_language.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QTranslator>

namespace {
ProgramLanguage::Language current_language = ProgramLanguage::Language::russian;

// The guarded pointers turn null when a translator is destroyed elsewhere, hence the checks before
// each use.
QList<QPointer<QTranslator>>& russian_translators() {
    static QList<QPointer<QTranslator>> translators;
    return translators;
}

// Loaded on the first switch to English and kept, so that switching back and forth reads the
// resource once.
QTranslator* english_translator() {
    // Runs once, and a failed load is kept as null too, so later calls do not try again.
    static QTranslator* translator = [] {
        auto* loaded = new QTranslator(QCoreApplication::instance());
        if (!loaded->load(QStringLiteral(":/translations/kestrium_en.qm"))) {
            delete loaded;
            return static_cast<QTranslator*>(nullptr);
        }
        return loaded;
    }();
    return translator;
}
} // namespace

bool ProgramLanguage::apply(Language language) {
    if (language == current_language)
        return true;
    if (language == Language::english) {
        // The translation lives in this static library's resources, which nothing else loads.
        Q_INIT_RESOURCE(translations);
        QTranslator* english = english_translator();
        // Checked before any Russian translator is taken out, so a failure leaves the texts as
        // they were.
        if (!english)
            return false;
        for (const QPointer<QTranslator>& russian : russian_translators())
            if (russian)
                QCoreApplication::removeTranslator(russian);
        // Set before installing, which sends the language change, so a receiver that asks
        // current() gets the new language.
        current_language = language;
        QCoreApplication::installTranslator(english);
        return true;
    }
    current_language = language;
    QCoreApplication::removeTranslator(english_translator());
    // Put back in the order they were added, as Qt searches the latest installed first.
    for (const QPointer<QTranslator>& russian : russian_translators())
        if (russian)
            QCoreApplication::installTranslator(russian);
    return true;
}

ProgramLanguage::Language ProgramLanguage::current() {
    return current_language;
}

void ProgramLanguage::add_russian_translator(QTranslator* translator) {
    russian_translators().append(translator);
    if (current_language == Language::russian)
        QCoreApplication::installTranslator(translator);
}

QString ProgramLanguage::code(Language language) {
    return language == Language::english ? QStringLiteral("en") : QStringLiteral("ru");
}

ProgramLanguage::Language ProgramLanguage::from_code(const QString& code) {
    // The match is exact: "EN" gives Russian.
    return code == QLatin1String("en") ? Language::english : Language::russian;
}
