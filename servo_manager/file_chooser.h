#pragma once
// FileChooser: asks the user for a file to open or to save as, in the system's own dialog where
// there is one; a test answers in its place.

#include <QString>

#include <functional>

class QWidget;

class FileChooser {
public:
    enum class Purpose { open, save };

    // The file chosen, or empty when the user cancelled. The dialog has `title`, starts in
    // `folder` (empty: where the system likes), lists the files `filter` names, and for a save
    // adds ".json", the suffix of every file the program keeps, to a bare name and asks before a
    // file is replaced.
    static QString choose(QWidget* parent, Purpose purpose, const QString& title,
                          const QString& filter, const QString& folder = {});

    // While set, answers every question itself, with no dialog; an empty function gives the
    // dialog back.
    using Answer = std::function<QString(Purpose purpose, const QString& folder)>;
    static void answer_with(Answer answer);
};
