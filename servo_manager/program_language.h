#pragma once
// ProgramLanguage: the language of the program's texts, Russian (the texts as the code holds them)
// or English (the translation built into the resources). A switch reaches every window at once,
// through the QEvent::LanguageChange that Qt sends them when a translator comes or goes.

#include <QString>

class QTranslator;

class ProgramLanguage {
public:
    enum class Language { russian, english };

    // Switches the application to language; false when English was asked for and its
    // translation cannot be loaded, the program then staying Russian.
    static bool apply(Language language);
    static Language current();
    // A translator that only Russian needs (Qt's own dialogs, the details button): installed
    // now unless English is current, and taken out while English is.
    static void add_russian_translator(QTranslator* translator);

    // The word the settings store for language, and back; Russian for anything unknown.
    static QString code(Language language);
    static Language from_code(const QString& code);
};
