#include "servo_manager/command_file_dialog.h"

#include <QFileDialog>
#include <QStringList>

namespace {
CommandFileDialog::Chooser& chooser() {
    static CommandFileDialog::Chooser replaced;
    return replaced;
}
} // namespace

QString CommandFileDialog::choose(QWidget* parent, Purpose purpose, const QString& folder) {
    if (chooser())
        return chooser()(purpose, folder);
    const bool save = purpose == Purpose::save;
    // An object rather than the static functions, for its default suffix: the overwrite question
    // then asks about the file that will be written. On Windows it is still the system's dialog.
    QFileDialog dialog(
        parent, save ? QStringLiteral("Сохранить команды") : QStringLiteral("Открыть команды"),
        folder, QStringLiteral("Файлы команд (*.json)"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("json"));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

void CommandFileDialog::set_chooser(Chooser replacement) {
    chooser() = std::move(replacement);
}
