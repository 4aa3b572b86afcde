/*
 * Answers Qt's lookups for the two labels of a message box's details button, through a translator
 * handed once to ProgramLanguage.
 */
#include "servo_manager/details_button_words.h"

#include "servo_manager/program_language.h"

#include <QCoreApplication>

void DetailsButtonWords::install() {
    // The static's initializer runs only on the first call, so repeated calls add no second
    // translator.
    static DetailsButtonWords* words = [] {
        auto* installed = new DetailsButtonWords;
        // The application object becomes the owner and deletes it, so it must exist before the
        // first call.
        installed->setParent(QCoreApplication::instance());
        // In English, Qt's own words are the English ones.
        ProgramLanguage::add_russian_translator(installed);
        return installed;
    }();
    Q_UNUSED(words)
}

QString DetailsButtonWords::translate(const char* context, const char* source,
                                      const char* disambiguation, int n) const {
    Q_UNUSED(disambiguation)
    Q_UNUSED(n)
    if (qstrcmp(context, "QMessageBox") != 0)
        return {};
    if (qstrcmp(source, "Show Details...") == 0)
        return QStringLiteral("Подробнее…");
    if (qstrcmp(source, "Hide Details...") == 0)
        return QStringLiteral("Скрыть подробности…");
    // A null string means "not translated here": Qt goes on to the other translators, then to the
    // source text.
    return {};
}
