#include "servo_manager/firmware_uploader.h"

#include "servo_manager/board_manager.h"
#include "servo_manager/command_manager.h"
#include "servo_manager/details_button_words.h"
#include "servo_manager/platform.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/serial_link.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/settings_manager.h"
#include "servo_manager/tool_run.h"
#include "servo_manager/ui_components.h"
#include "servo_manager/upload_progress_window.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QStringList>

#include <QTimer>
#include <memory>

int FirmwareUploader::upload_timeout_ms = 20000;
int FirmwareUploader::port_release_ms = 10000;
int FirmwareUploader::version_timeout_ms = 5000;

namespace {
const char* const tool_missing_text = QT_TRANSLATE_NOOP(
    "FirmwareUploader", "Не найдена программа arduino-cli. Установите её и добавьте в PATH.");
const char* const tool_missing_details = QT_TRANSLATE_NOOP(
    "FirmwareUploader",
    "Где взять arduino-cli: https://arduino.github.io/arduino-cli/latest/installation/\n"
    "Для Windows — архив со страницы выпусков: https://github.com/arduino/arduino-cli/releases\n"
    "Как установить программу и добавить её в PATH: Справка → Руководство пользователя, "
    "раздел «Установка arduino-cli».");

using Channel = ToolRun::Channel;

// The whole output of a run, for the details of the box that tells its failure.
QString run_details(const ToolRun::Result& result) {
    return ToolRun::decode_utf8(result.transcript).trimmed();
}

void show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
              const QString& details = {}) {
    DetailsButtonWords::install();
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.exec();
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

bool FirmwareUploader::is_sketch_name(const QString& folder_name) {
    const int longest = 63;
    if (folder_name.isEmpty() || folder_name.size() > longest ||
        folder_name.endsWith(QLatin1Char('.')))
        return false;
    for (int i = 0; i < folder_name.size(); ++i) {
        const char16_t c = folder_name.at(i).unicode();
        const bool word = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                          (c >= u'0' && c <= u'9') || c == u'_';
        if (!word && (i == 0 || (c != u'-' && c != u'.')))
            return false;
    }
    return true;
}

std::optional<QString> FirmwareUploader::keep_users_sketch(const QString& file_name,
                                                           const QByteArray& bytes,
                                                           QString* error) {
    const QFileInfo info(file_name);
    if (!info.isFile())
        return QString();
    QFile existing(info.absoluteFilePath());
    // A file that cannot be read cannot be told from ours: it is not overwritten either.
    if (!existing.open(QIODevice::ReadOnly)) {
        if (error)
            *error = existing.errorString();
        return std::nullopt;
    }
    const bool ours = existing.readAll() == bytes;
    existing.close();
    if (ours)
        return QString();
    const QString backup = info.absoluteFilePath() + QStringLiteral(".bak");
    QFile older(backup);
    if (older.exists() && !older.remove()) {
        if (error)
            *error = older.errorString();
        return std::nullopt;
    }
    if (!existing.rename(backup)) {
        if (error)
            *error = existing.errorString();
        return std::nullopt;
    }
    return backup;
}

bool FirmwareUploader::is_arduino_port(const QByteArray& listing_output, const QString& port) {
    return listing_names_port(ToolRun::decode_utf8(listing_output), port);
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

ToolRun FirmwareUploader::version_query() {
    return {
        {QStringLiteral("version")}, Channel::captured, Channel::dropped, version_timeout_ms, true};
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

QStringList FirmwareUploader::step_names() {
    return {tr("Проверка порта"), tr("Установка платформы arduino:avr"),
            tr("Установка библиотеки Servo"), tr("Сборка скетча"), tr("Загрузка в плату")};
}

void FirmwareUploader::upload_firmware() {
    if (progress) {
        progress->raise();
        progress->activateWindow();
        return;
    }
    // Nor while the last press still shows its box and has the port to open again.
    if (pressed)
        return;
    pressed = true;
    const auto release = qScopeGuard([this] { pressed = false; });
    const QString title_error = tr("Ошибка");
    const QString title_unexpected = tr("Неожиданная ошибка");

    // arduino-cli would refuse the sketch's name only at the compile, after the installs: it is
    // checked before anything is written or run.
    const QString folder = QFileInfo(QDir::currentPath()).fileName();
    if (!is_sketch_name(folder)) {
        // The root of a drive has no name of its own: its path says which folder is meant.
        const QString shown =
            folder.isEmpty() ? platform::native_path(QDir::currentPath()) : folder;
        show_box(parent, QMessageBox::Critical, title_error,
                 tr("Имя рабочей папки «%1» не подходит для скетча: только латинские "
                    "буквы, цифры, «_», «-» и «.».")
                     .arg(shown),
                 tr("Имя должно начинаться с латинской буквы, цифры или знака "
                    "подчёркивания, не может кончаться точкой и должно быть не "
                    "длиннее 63 знаков.\n"
                    "Переименуйте папку или перенесите программу в папку с таким "
                    "именем, например C:\\Kestrium, и снова нажмите «Загрузить "
                    "прошивку»."));
        return;
    }

    const QString sketch_name = sketch_file_name(QDir::currentPath());
    const QString sketch_full = QFileInfo(sketch_name).absoluteFilePath();
    QString write_error;
    const std::optional<QString> backup = keep_users_sketch(
        sketch_name, platform::text_file_bytes(arduino_code.toUtf8()), &write_error);
    if (!backup) {
        QMessageBox::critical(parent, title_error,
                              tr("Не удалось сохранить ваш файл %1 как %2: %3")
                                  .arg(platform::native_path(sketch_full),
                                       platform::native_path(sketch_full + QStringLiteral(".bak")),
                                       write_error));
        return;
    }
    const std::optional<QString> sketch_path =
        create_ino_file(sketch_name, arduino_code, &write_error);
    if (!sketch_path) {
        QMessageBox::critical(parent, title_error,
                              tr("Не удалось записать файл прошивки %1: %2")
                                  .arg(platform::native_path(sketch_full), write_error));
        return;
    }
    if (!backup->isEmpty()) {
        parent->ui->message.say(
            [yours = QFileInfo(*sketch_path).fileName(), kept = QFileInfo(*backup).fileName()] {
                return tr("Ваш файл %1 сохранён как %2.").arg(yours, kept);
            });
    }
    // As the user and the tool write paths on this system: backslashes on Windows.
    const QString sketch = platform::native_path(*sketch_path);

    port = parent->ui->port_combobox->currentText();
    const QString board = parent->ui->board_combobox->currentText();
    const std::optional<QString> fqbn = parent->board_manager->find_fqbn(board);
    if (!fqbn) {
        QMessageBox::critical(parent, title_error, tr("Выберите плату."));
        return;
    }

    if (!QFileInfo::exists(*sketch_path)) {
        QMessageBox::critical(parent, title_error, tr("Файл прошивки не найден:\n%1").arg(sketch));
        return;
    }
    if (!UIComponents::is_port_chosen(port)) {
        QMessageBox::critical(parent, title_error, tr("Выберите COM порт."));
        return;
    }
    if (find_tool().isEmpty()) {
        show_box(parent, QMessageBox::Critical, title_unexpected,
                 FirmwareUploader::tr(tool_missing_text),
                 FirmwareUploader::tr(tool_missing_details));
        return;
    }

    // The runs start here: this port and board are the ones to offer next time.
    SettingsManager::remember_choice(port, board);
    steps = upload_runs(port, *fqbn, sketch);
    steps.insert(steps.begin(), board_listing());
    ending = Ending::none;
    failed_run = {};
    cancel_asked = false;
    close_window = false;

    // The progress window runs its own event loop, so the auto-play timer would fire on it.
    parent->command_manager->pause_auto_play();
    UploadProgressWindow window(parent);
    progress = &window;
    QObject::connect(&window, &UploadProgressWindow::cancel_requested, &window,
                     [this] { cancel(); });
    start_step(0);
    window.exec();
    progress = nullptr;
    running.reset();
    // The loop was ended from outside (the program quits): nothing more is run or shown.
    if (ending == Ending::none)
        return;

    if (close_window) {
        // The window closes once this press has returned, not under it.
        QTimer::singleShot(0, parent, [window = parent] { window->close(); });
        return;
    }
    show_outcome();
    // A port that failed its test was never freed: it is left as it was.
    SerialHandler* link = parent->serial_handler.get();
    if (step > 0)
        link->reconnect_port(port);
    // Only once the port is open again (or its open has failed): under the box, and until the
    // link answers, the port is still closed, and every pose played there would answer with
    // boxes of its own.
    CommandManager* commands = parent->command_manager.get();
    if (!link->state().opening()) {
        commands->resume_auto_play();
        return;
    }
    auto resumed = std::make_shared<QMetaObject::Connection>();
    *resumed =
        QObject::connect(link, &SerialHandler::state_changed, commands, [link, commands, resumed] {
            if (link->state().opening())
                return;
            QObject::disconnect(*resumed);
            commands->resume_auto_play();
        });
}

void FirmwareUploader::close_window_when_ended() {
    close_window = true;
    cancel();
}

void FirmwareUploader::cancel() {
    if (!progress || cancel_asked)
        return;
    cancel_asked = true;
    progress->show_cancelling();
    if (running)
        running->cancel();
    // Nothing runs while the write waits for its port: it ends here.
    if (port_wait_timer) {
        QObject::disconnect(port_wait);
        delete port_wait_timer;
        port_wait_timer = nullptr;
        end_steps(Ending::cancelled);
    }
}

void FirmwareUploader::start_step(int index) {
    step = index;
    progress->begin_step(index + 1, [index] { return step_names().value(index); });
    run_step(index);
}

void FirmwareUploader::run_step(int index) {
    // An open of the board's port that this upload gave up may still wait on the system, which
    // would then hand it the port in the middle of the write: the write waits for the link to
    // let go of it, for a while.
    if (index + 1 == static_cast<int>(steps.size()) &&
        parent->serial_handler->state().claims(port)) {
        wait_for_port(index);
        return;
    }
    // Found again for each run: started by absolute path, since on Windows a bare name would be
    // looked up in the working directory first, where anything may lie.
    const QString program = find_tool();
    if (program.isEmpty()) {
        failed_run = {};
        failed_run.failure = FirmwareUploader::tr(tool_missing_text);
        failed_run.transcript = FirmwareUploader::tr(tool_missing_details).toUtf8();
        end_steps(Ending::run_failed);
        return;
    }
    ToolRun::Handlers handlers;
    UploadProgressWindow* window = progress;
    handlers.printed = [window](const QByteArray& bytes, bool error) {
        window->show_output(bytes, error);
    };
    handlers.ended = [this](const ToolRun::Result& result) {
        step_ended(result);
    };
    running = steps[static_cast<std::size_t>(index)].start(program, std::move(handlers));
}

void FirmwareUploader::wait_for_port(int index) {
    SerialHandler* link = parent->serial_handler.get();
    port_wait_timer = new QTimer(progress);
    port_wait_timer->setSingleShot(true);
    auto stop_waiting = [this] {
        QObject::disconnect(port_wait);
        delete port_wait_timer;
        port_wait_timer = nullptr;
    };
    port_wait = QObject::connect(link, &SerialHandler::state_changed, progress,
                                 [this, link, index, stop_waiting] {
                                     if (link->state().claims(port))
                                         return;
                                     stop_waiting();
                                     run_step(index);
                                 });
    QObject::connect(port_wait_timer, &QTimer::timeout, progress, [this, stop_waiting] {
        stop_waiting();
        failed_run = {};
        failed_run.outcome = ToolRun::Result::finished;
        failed_run.errors = tr("Порт %1 занят.").arg(port).toUtf8();
        failed_run.transcript = tr("Прежнее открытие порта %1 так и не вернулось "
                                   "из системы, и порт остаётся за ним.")
                                    .arg(port)
                                    .toUtf8();
        end_steps(Ending::run_failed);
    });
    port_wait_timer->start(port_release_ms);
}

void FirmwareUploader::step_ended(const ToolRun::Result& result) {
    const bool last = step + 1 == static_cast<int>(steps.size());
    const bool passed = step == 0 ? result.outcome == ToolRun::Result::finished &&
                                        // The exit status does not matter: what counts is whether
                                        // the port is named.
                                        is_arduino_port(result.output, port)
                                  : result.outcome == ToolRun::Result::finished && result.succeeded;
    // A cancel that came as a run was ending: nothing further starts, but a finished upload
    // stands.
    if (result.outcome == ToolRun::Result::cancelled || (cancel_asked && !(passed && last))) {
        end_steps(Ending::cancelled);
        return;
    }
    if (!passed) {
        failed_run = result;
        end_steps(step == 0 && result.outcome == ToolRun::Result::finished ? Ending::port_not_listed
                                                                           : Ending::run_failed);
        return;
    }
    if (last) {
        end_steps(Ending::uploaded);
        return;
    }
    if (step == 0)
        parent->serial_handler->disconnect_port();
    start_step(step + 1);
}

void FirmwareUploader::end_steps(Ending how) {
    ending = how;
    // From the window's own loop, which may not be running yet when the first step fails.
    QMetaObject::invokeMethod(progress, &UploadProgressWindow::finish, Qt::QueuedConnection);
}

void FirmwareUploader::show_outcome() {
    const QString details = run_details(failed_run);
    switch (ending) {
    case Ending::uploaded:
        QMessageBox::information(parent, tr("Успех"), tr("Прошивка успешно загружена!"));
        break;
    case Ending::port_not_listed:
        show_box(parent, QMessageBox::Critical, tr("Ошибка"),
                 tr("Выбранный порт не поддерживает Arduino плату."), details);
        break;
    case Ending::cancelled: {
        QString text = tr("Загрузка прервана");
        if (step + 1 == static_cast<int>(steps.size()))
            text += tr("\nПлата могла остаться без рабочего скетча. Новая "
                       "загрузка прошивки это исправит.");
        QMessageBox::warning(parent, tr("Предупреждение"), text);
        break;
    }
    case Ending::run_failed:
        if (failed_run.outcome == ToolRun::Result::timed_out) {
            show_box(parent, QMessageBox::Critical, tr("Предупреждение"),
                     tr("Убедитесь, что плата подключена и выбрана правильно."), details);
        } else if (failed_run.outcome == ToolRun::Result::finished) {
            show_box(
                parent, QMessageBox::Critical, tr("Ошибка"),
                tr("Не удалось загрузить прошивку:\n%1").arg(decode_tool_error(failed_run.errors)),
                details);
        } else {
            show_box(parent, QMessageBox::Critical, tr("Неожиданная ошибка"), failed_run.failure,
                     details);
        }
        break;
    case Ending::none:
        break;
    }
}
