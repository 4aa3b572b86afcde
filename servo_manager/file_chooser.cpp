#include "servo_manager/file_chooser.h"

#include <QFileDialog>
#include <QStringList>

#include <utility>

namespace {
FileChooser::Answer& stand_in() {
    static FileChooser::Answer answer;
    return answer;
}
} // namespace

QString FileChooser::choose(QWidget* parent, Purpose purpose, const QString& title,
                            const QString& filter, const QString& folder) {
    if (stand_in())
        return stand_in()(purpose, folder);
    const bool save = purpose == Purpose::save;
    // An object rather than the static functions, for its default suffix: the overwrite question
    // then asks about the file that will be written. On Windows it is still the system's dialog.
    QFileDialog dialog(parent, title, folder, filter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("json"));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

void FileChooser::answer_with(Answer answer) {
    stand_in() = std::move(answer);
}
