#include "servo_manager/file_chooser.h"

#include <QFileDialog>

#include <utility>

namespace {
FileChooser::Answer& stand_in() {
    static FileChooser::Answer answer;
    return answer;
}
} // namespace

QString FileChooser::save_path(QWidget* parent, const QString& title, const QString& filter) {
    if (stand_in())
        return stand_in()(true);
    return QFileDialog::getSaveFileName(parent, title, QString(), filter);
}

QString FileChooser::open_path(QWidget* parent, const QString& title, const QString& filter) {
    if (stand_in())
        return stand_in()(false);
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

void FileChooser::answer_with(Answer answer) {
    stand_in() = std::move(answer);
}
