#pragma once
// DetailsButtonWords: the words of a message box's details button in Russian, which Qt has only in
// English unless its own translations are shipped; installed once, for every box of the program,
// and left out while the program speaks English.

#include <QTranslator>

class DetailsButtonWords : public QTranslator {
public:
    // Installs the words on the application, the first time only.
    static void install();

    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override;
};
