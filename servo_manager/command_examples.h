#pragma once
// CommandExamples: the example sequences shipped with the program, by their Russian names, and
// where the installed (or built) program keeps their command files.

#include <QCoreApplication>
#include <QString>

#include <vector>

class CommandExamples {
    Q_DECLARE_TR_FUNCTIONS(CommandExamples)

public:
    struct Example {
        const char* source; // its name as the menu "Примеры" lists it, before translation
        QString file;       // relative to the program's resources, as shipped
    };

    // The example's name in the language chosen.
    static QString name(const Example& example);
    // In menu order.
    static const std::vector<Example>& all();
    // The file of an example where this program finds its resources (boards.json likewise).
    static QString path(const Example& example);

    static constexpr const char* directory_name = "examples";
};
