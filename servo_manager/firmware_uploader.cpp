#include "servo_manager/firmware_uploader.h"

#include "servo_manager/board_manager.h"
#include "servo_manager/platform.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/settings_manager.h"
#include "servo_manager/tool_run.h"
#include "servo_manager/ui_components.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

int FirmwareUploader::upload_timeout_ms = 20000;

namespace {
const char* const tool_missing_text =
    "Не найдена программа arduino-cli. Установите её и добавьте в PATH.";

using Channel = ToolRun::Channel;

// Started by absolute path: on Windows a bare name would be looked up in the working directory
// first, where anything may lie.
ToolRun::Result run_tool(const ToolRun& run) {
    const QString program = FirmwareUploader::find_tool();
    if (program.isEmpty()) {
        ToolRun::Result missing;
        missing.failure = QString::fromUtf8(tool_missing_text);
        return missing;
    }
    return run.run(program);
}

bool is_blank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\n');
}
} // namespace

FirmwareUploader::FirmwareUploader(ServoControllerApp* parent) : parent(parent) {
    // The sketch is compiled into a static library; nothing else would pull its resource in.
    Q_INIT_RESOURCE(firmware);
    QFile sketch(QStringLiteral(":/firmware/servo_firmware.ino"));
    if (sketch.open(QIODevice::ReadOnly))
        arduino_code = QString::fromUtf8(sketch.readAll());
}

std::optional<QString> FirmwareUploader::create_ino_file(const QString& file_name,
                                                         const QString& content, QString* error) {
    const QString path = QFileInfo(file_name).absoluteFilePath();
    QFile file(path);
    const QByteArray bytes = platform::text_file_bytes(content.toUtf8());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    file.close();
    return path;
}

QString FirmwareUploader::sketch_file_name(const QString& working_dir) {
    return QFileInfo(working_dir).fileName() + QStringLiteral(".ino");
}

bool FirmwareUploader::is_arduino_port(const QString& port, QString* error) {
    if (error)
        error->clear();
    const ToolRun::Result listing = run_tool(board_listing());
    if (listing.outcome != ToolRun::Result::finished) {
        if (error)
            *error = listing.failure;
        return false;
    }
    // The exit status does not matter: what counts is whether the port is named.
    return listing_names_port(ToolRun::decode_utf8(listing.output), port);
}

bool FirmwareUploader::listing_names_port(const QString& listing, const QString& port) {
    if (port.isEmpty())
        return false;
    for (int at = listing.indexOf(port); at >= 0; at = listing.indexOf(port, at + 1)) {
        const int end = at + port.size();
        if ((at == 0 || is_blank(listing.at(at - 1))) &&
            (end == listing.size() || is_blank(listing.at(end))))
            return true;
    }
    return false;
}

QString FirmwareUploader::find_tool(const QString& os) {
    return ToolRun::find(QStringLiteral("arduino-cli"), qEnvironmentVariable("PATH"), os);
}

QString FirmwareUploader::decode_tool_error(const QByteArray& bytes) {
    return ToolRun::decode_utf8(bytes).trimmed();
}

ToolRun FirmwareUploader::board_listing() {
    return {{QStringLiteral("board"), QStringLiteral("list")},
            Channel::captured,
            Channel::dropped,
            -1,
            false};
}

std::vector<ToolRun> FirmwareUploader::upload_runs(const QString& port, const QString& fqbn,
                                                   const QString& sketch_path) {
    const QString fqbn_flag = QStringLiteral("--fqbn");
    return {
        {{QStringLiteral("core"), QStringLiteral("install"), QStringLiteral("arduino:avr")},
         Channel::shared,
         Channel::shared,
         -1,
         true},
        {{QStringLiteral("lib"), QStringLiteral("install"), QStringLiteral("Servo")},
         Channel::shared,
         Channel::shared,
         -1,
         true},
        {{QStringLiteral("compile"), fqbn_flag, fqbn, sketch_path},
         Channel::dropped,
         Channel::captured,
         -1,
         true},
        {{QStringLiteral("upload"), QStringLiteral("-p"), port, fqbn_flag, fqbn, sketch_path},
         Channel::dropped,
         Channel::captured,
         upload_timeout_ms,
         true},
    };
}

void FirmwareUploader::upload_firmware() {
    const QString title_error = QStringLiteral("Ошибка");
    const QString title_unexpected = QStringLiteral("Неожиданная ошибка");

    const QString sketch_name = sketch_file_name(QDir::currentPath());
    QString write_error;
    const std::optional<QString> sketch_path =
        create_ino_file(sketch_name, arduino_code, &write_error);
    if (!sketch_path) {
        QMessageBox::critical(
            parent, title_error,
            QStringLiteral("Не удалось записать файл прошивки %1: %2")
                .arg(platform::native_path(QFileInfo(sketch_name).absoluteFilePath()),
                     write_error));
        return;
    }
    // As the user and the tool write paths on this system: backslashes on Windows.
    const QString sketch = platform::native_path(*sketch_path);

    const QString port = parent->ui->port_combobox->currentText();
    const QString board = parent->ui->board_combobox->currentText();
    const std::optional<QString> fqbn = parent->board_manager->find_fqbn(board);
    if (!fqbn) {
        QMessageBox::critical(parent, title_error, QStringLiteral("Выберите плату."));
        return;
    }

    if (!QFileInfo::exists(*sketch_path)) {
        QMessageBox::critical(parent, title_error,
                              QStringLiteral("Файл прошивки не найден:\n%1").arg(sketch));
        return;
    }
    if (!UIComponents::is_port_chosen(port)) {
        QMessageBox::critical(parent, title_error, QStringLiteral("Выберите COM порт."));
        return;
    }
    QString listing_error;
    const bool board_on_port = is_arduino_port(port, &listing_error);
    if (!listing_error.isEmpty()) {
        QMessageBox::critical(parent, title_unexpected, listing_error);
        return;
    }
    if (!board_on_port) {
        QMessageBox::critical(parent, title_error,
                              QStringLiteral("Выбранный порт не поддерживает Arduino плату."));
        return;
    }

    SettingsManager::remember_choice(port, board);
    parent->serial_handler->disconnect_port();

    bool uploaded = true;
    for (const ToolRun& run : upload_runs(port, *fqbn, sketch)) {
        const ToolRun::Result result = run_tool(run);
        if (result.outcome == ToolRun::Result::finished && result.succeeded)
            continue;
        uploaded = false;
        if (result.outcome == ToolRun::Result::timed_out) {
            QMessageBox::critical(
                parent, QStringLiteral("Предупреждение"),
                QStringLiteral("Убедитесь, что плата подключена и выбрана правильно."));
        } else if (result.outcome == ToolRun::Result::finished) {
            QMessageBox::critical(parent, title_error,
                                  QStringLiteral("Не удалось загрузить прошивку:\n%1")
                                      .arg(decode_tool_error(result.errors)));
        } else {
            QMessageBox::critical(parent, title_unexpected, result.failure);
        }
        break;
    }
    if (uploaded) {
        QMessageBox::information(parent, QStringLiteral("Успех"),
                                 QStringLiteral("Прошивка успешно загружена!"));
    }

    // Whatever the outcome, and only once its box has been closed.
    parent->serial_handler->reconnect_port(port);
}
