#include "servo_manager/firmware_uploader.h"

#include "servo_manager/board_manager.h"
#include "servo_manager/platform.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/ui_components.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

int FirmwareUploader::upload_timeout_ms = 20000;

namespace {
const char* const no_ports_text = "Нет доступных портов";
const char* const tool_missing_text =
    "Не найдена программа arduino-cli. Установите её и добавьте в PATH.";

// Where a child's output goes: shared with ours, thrown away, or kept for us to read.
enum class Channel { shared, dropped, captured };

struct ToolRun {
    QStringList arguments;
    Channel output;
    Channel errors;
    int timeout_ms; // -1: no limit
    bool no_window;
};

struct RunResult {
    enum Outcome { finished, timed_out, unexpected } outcome = unexpected;
    bool succeeded = false;
    QByteArray output;
    QByteArray errors;
    QString failure; // for unexpected: the failure's own description
};

RunResult run_tool(const ToolRun& run) {
    RunResult result;
    // Started by absolute path: on Windows a bare name would be looked up in the working
    // directory first, where anything may lie.
    const QString program = FirmwareUploader::find_tool();
    if (program.isEmpty()) {
        result.failure = QString::fromUtf8(tool_missing_text);
        return result;
    }
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    if (run.output == Channel::shared && run.errors == Channel::shared)
        process.setProcessChannelMode(QProcess::ForwardedChannels);
    else if (run.output == Channel::shared)
        process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    else if (run.errors == Channel::shared)
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (run.output == Channel::dropped)
        process.setStandardOutputFile(QProcess::nullDevice());
    if (run.errors == Channel::dropped)
        process.setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    if (run.no_window && platform::uses_no_window_flag()) {
        process.setCreateProcessArgumentsModifier(
            [](QProcess::CreateProcessArguments* args) { args->flags |= CREATE_NO_WINDOW; });
    }
#endif

    process.start(program, run.arguments);
    if (!process.waitForStarted(-1)) {
        result.failure = process.errorString();
        return result;
    }
    if (!process.waitForFinished(run.timeout_ms)) {
        // After kill() the error reads Crashed, so the time-out is told apart first.
        if (process.error() == QProcess::Timedout) {
            // Ends the tool itself; a child of its own may outlive it.
            process.kill();
            process.waitForFinished(-1);
            result.outcome = RunResult::timed_out;
            return result;
        }
        result.failure = process.errorString();
        return result;
    }
    result.outcome = RunResult::finished;
    // A tool killed by a signal has failed just as one that exits non-zero.
    result.succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (run.output == Channel::captured)
        result.output = process.readAllStandardOutput();
    if (run.errors == Channel::captured)
        result.errors = process.readAllStandardError();
    return result;
}

// UTF-8 with each invalid sequence, as far as it is a valid beginning, replaced by one U+FFFD;
// NUL bytes are kept.
QString decode_utf8(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const int size = bytes.size();
    QString text;
    text.reserve(size);
    int i = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            text.append(QChar(lead));
            ++i;
            continue;
        }
        int trailing = 0;
        uint code = 0;
        // The second byte's range excludes overlong forms, surrogates and code points past
        // U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trailing = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trailing = 2;
            code = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trailing = 3;
            code = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            text.append(QChar::ReplacementCharacter);
            ++i;
            continue;
        }
        int next = i + 1;
        bool complete = true;
        for (int k = 0; k < trailing; ++k, ++next) {
            if (next >= size || data[next] < low || data[next] > high) {
                complete = false;
                break;
            }
            code = (code << 6) | (data[next] & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        if (!complete) {
            // The bytes read so far form one broken sequence; the byte that broke it starts anew.
            text.append(QChar::ReplacementCharacter);
        } else if (code > 0xFFFF) {
            text.append(QChar::highSurrogate(code));
            text.append(QChar::lowSurrogate(code));
        } else {
            text.append(QChar(static_cast<ushort>(code)));
        }
        i = next;
    }
    return text;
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
    const RunResult listing = run_tool({{QStringLiteral("board"), QStringLiteral("list")},
                                        Channel::captured,
                                        Channel::dropped,
                                        -1,
                                        false});
    if (listing.outcome != RunResult::finished) {
        if (error)
            *error = listing.failure;
        return false;
    }
    // The exit status does not matter: what counts is whether the port is named.
    return listing_names_port(decode_utf8(listing.output), port);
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

QString FirmwareUploader::find_tool() {
    // Absolute even for a relative entry of the search path, so QProcess does no look-up of its
    // own.
    return QStandardPaths::findExecutable(QStringLiteral("arduino-cli"));
}

QString FirmwareUploader::decode_tool_error(const QByteArray& bytes) {
    return decode_utf8(bytes).trimmed();
}

void FirmwareUploader::upload_firmware() {
    const QString title_error = QStringLiteral("Ошибка");
    const QString title_unexpected = QStringLiteral("Неожиданная ошибка");

    const QString sketch_name = sketch_file_name(QDir::currentPath());
    QString write_error;
    const std::optional<QString> sketch_path =
        create_ino_file(sketch_name, arduino_code, &write_error);
    if (!sketch_path) {
        QMessageBox::critical(parent, title_error,
                              QStringLiteral("Не удалось записать файл прошивки %1: %2")
                                  .arg(QFileInfo(sketch_name).absoluteFilePath(), write_error));
        return;
    }

    const QString port = parent->ui->port_combobox->currentText();
    const QString board = parent->ui->board_combobox->currentText();
    const std::optional<QString> fqbn = parent->board_manager->find_fqbn(board);
    if (!fqbn) {
        QMessageBox::critical(parent, title_error, QStringLiteral("Выберите плату."));
        return;
    }

    if (!QFileInfo::exists(*sketch_path)) {
        QMessageBox::critical(parent, title_error,
                              QStringLiteral("Файл прошивки не найден:\n%1").arg(*sketch_path));
        return;
    }
    if (port.isEmpty() || port == QString::fromUtf8(no_ports_text)) {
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

    parent->serial_handler->disconnect_port();

    const QString fqbn_flag = QStringLiteral("--fqbn");
    const ToolRun runs[] = {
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
        {{QStringLiteral("compile"), fqbn_flag, *fqbn, *sketch_path},
         Channel::dropped,
         Channel::captured,
         -1,
         true},
        {{QStringLiteral("upload"), QStringLiteral("-p"), port, fqbn_flag, *fqbn, *sketch_path},
         Channel::dropped,
         Channel::captured,
         upload_timeout_ms,
         true},
    };
    bool uploaded = true;
    for (const ToolRun& run : runs) {
        const RunResult result = run_tool(run);
        if (result.outcome == RunResult::finished && result.succeeded)
            continue;
        uploaded = false;
        if (result.outcome == RunResult::timed_out) {
            QMessageBox::critical(
                parent, QStringLiteral("Предупреждение"),
                QStringLiteral("Убедитесь, что плата подключена и выбрана правильно."));
        } else if (result.outcome == RunResult::finished) {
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
