#pragma once
// FileChooser: asks the user for a file to save to or load from, through the system's dialog;
// a test answers in its place.

#include <QString>

#include <functional>

class QWidget;

class FileChooser {
public:
    // The path chosen, or empty when the user cancelled.
    static QString save_path(QWidget* parent, const QString& title, const QString& filter);
    static QString open_path(QWidget* parent, const QString& title, const QString& filter);

    // While set, answers every question itself (saving says which), with no dialog; an empty
    // function gives the dialog back.
    using Answer = std::function<QString(bool saving)>;
    static void answer_with(Answer answer);
};
