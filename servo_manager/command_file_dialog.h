#pragma once
// CommandFileDialog: asks the user for a command file to open or to save as, in the system's own
// dialog where there is one; replaceable, so that tests choose the file without a dialog.

#include <QString>

#include <functional>

class QWidget;

class CommandFileDialog {
public:
    enum class Purpose { open, save };

    // The file chosen, or empty when the user cancelled. The dialog starts in `folder`, shows
    // *.json files, and for a save adds ".json" to a bare name and asks before a file is
    // replaced.
    static QString choose(QWidget* parent, Purpose purpose, const QString& folder);

    // Replaces the dialog (tests answer it); empty restores it.
    using Chooser = std::function<QString(Purpose purpose, const QString& folder)>;
    static void set_chooser(Chooser replacement);
};
