#include "servo_manager/command_manager.h"

#include "servo_manager/command_editor.h"
#include "servo_manager/command_examples.h"
#include "servo_manager/file_chooser.h"
#include "servo_manager/platform.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/settings_manager.h"
#include "servo_manager/ui_components.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace {

const char* const played_text = QT_TRANSLATE_NOOP("CommandManager", "Воспроизведена команда %1");

// Decimal digits with an optional sign, blanks around them ignored; nullopt when the text is
// not such a number or does not fit the timer's 32-bit interval.
std::optional<int> parse_delay(const QString& text) {
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!whole.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = trimmed.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

QString numbers_text(const ServoValues& numbers) {
    QStringList parts;
    for (int n : numbers)
        parts << QString::number(n);
    return '[' + parts.join(QStringLiteral(", ")) + ']';
}

} // namespace

CommandManager::CommandManager(ServoControllerApp* parent)
    : parent(parent), auto_play_timer(new QTimer(parent)) {
    // Record k must play k delays after the click; a coarse timer may drift by 5%.
    auto_play_timer->setTimerType(Qt::PreciseTimer);
    connect(auto_play_timer, &QTimer::timeout, this, &CommandManager::play_next_command);
}

void CommandManager::add_command() {
    const ServoHandler& servo = *parent->servo_handler;
    parent->command_editor->add(CommandRecord{servo.target_angles, servo.target_speeds});
}

void CommandManager::delete_command() {
    const int row = parent->ui->command_listbox->currentRow();
    if (row < 0 || row >= static_cast<int>(command_list.size()))
        return;
    parent->command_editor->remove(row);
}

QString CommandManager::record_text(const CommandRecord& record) {
    return QStringLiteral("{'angles': %1, 'speeds': %2}")
        .arg(numbers_text(record.angles), numbers_text(record.speeds));
}

QString CommandManager::item_text(int num, const CommandRecord& record) {
    return tr("Команда %1: %2").arg(QString::number(num + 1), record_text(record));
}

void CommandManager::update_command_listbox() {
    // The old items go first, so that a long list is not held twice while the new one is made.
    QListWidget* listbox = parent->ui->command_listbox;
    listbox->clear();
    QStringList items;
    items.reserve(static_cast<int>(command_list.size()));
    for (std::size_t i = 0; i < command_list.size(); ++i)
        items << item_text(static_cast<int>(i), command_list[i]);
    // One insertion for the whole list, so a long loaded file does not redraw item by item.
    listbox->addItems(items);
    // The list wraps a text too wide for it; the tooltip shows it on one line.
    for (int i = 0; i < items.size(); ++i)
        listbox->item(i)->setToolTip(items.at(i));
}

void CommandManager::retranslate_items() {
    QListWidget* listbox = parent->ui->command_listbox;
    for (int i = 0; i < listbox->count() && i < static_cast<int>(command_list.size()); ++i) {
        const QString text = item_text(i, command_list[std::size_t(i)]);
        listbox->item(i)->setText(text);
        listbox->item(i)->setToolTip(text);
    }
}

void CommandManager::step_play() {
    const int current_index = CommandEditor::selected_row(parent->ui->command_listbox);
    if (current_index < 0)
        return;
    play_command(current_index);
    parent->ui->message.say([current_index] { return tr(played_text).arg(current_index + 1); });
}

void CommandManager::play_command(int num) {
    if (num < 0 || num >= static_cast<int>(command_list.size()))
        return;
    // A copy: a warning box runs an event loop, in which the list may change.
    const CommandRecord record = command_list[static_cast<std::size_t>(num)];
    for (std::size_t channel = 0; channel < record.angles.size(); ++channel)
        parent->servo_handler->send_servo_angle(static_cast<int>(channel) + 1,
                                                record.angles[channel], record.speeds[channel],
                                                LineOrigin::playback);
}

void CommandManager::auto_play() {
    start_auto_play(0);
}

void CommandManager::play_from_selected() {
    const int row = CommandEditor::selected_row(parent->ui->command_listbox);
    if (row < 0)
        return;
    start_auto_play(row);
}

void CommandManager::start_auto_play(int first) {
    waiting_for_pose = false;
    const std::optional<int> delay = parse_delay(parent->ui->delay_entry->text());
    if (!delay) {
        parent->ui->message.say(
            [] { return tr("Задержка должна быть целым числом миллисекунд."); });
        return;
    }
    if (command_list.empty())
        return;
    play_index = first;
    // QTimer refuses a negative interval after stopping; do the same without its warning.
    if (*delay < 0) {
        auto_play_timer->stop();
        return;
    }
    auto_play_timer->start(*delay);
}

void CommandManager::play_next_command() {
    // A loop goes round only while the arm can follow: with no open link every record would
    // warn four times, round after round, with no end.
    if (loop_playback && play_index >= static_cast<int>(command_list.size()) &&
        !command_list.empty() && parent->serial_handler->state().is_open())
        play_index = 0;
    if (play_index < 0 || play_index >= static_cast<int>(command_list.size())) {
        auto_play_timer->stop();
        return;
    }
    const int current_index = play_index;
    play_command(current_index);
    parent->ui->message.say([current_index] { return tr(played_text).arg(current_index + 1); });
    play_index = current_index + 1;
    // The delay is the pause at each pose: it starts once the arm stands there.
    if (parent->servo_handler->pose_pending()) {
        auto_play_timer->stop();
        waiting_for_pose = true;
    }
}

void CommandManager::pose_reached() {
    if (!waiting_for_pose)
        return;
    waiting_for_pose = false;
    auto_play_timer->start();
}

void CommandManager::record_inserted(int row) {
    const int count_before = int(command_list.size()) - 1;
    if (row < play_index || (row == play_index && play_index < count_before))
        ++play_index;
}

void CommandManager::record_removed(int row) {
    // The record at the position itself gives its place to the one after it.
    if (row < play_index)
        --play_index;
}

void CommandManager::record_moved(int from, int to) {
    if (play_index >= int(command_list.size()))
        return;
    if (from == play_index) {
        play_index = to;
        return;
    }
    if (from < play_index)
        --play_index;
    if (to <= play_index)
        ++play_index;
}

void CommandManager::set_loop_playback(bool on) {
    loop_playback = on;
    SettingsManager::remember_loop(on);
}

void CommandManager::pause_auto_play() {
    auto_play_paused = auto_play_timer->isActive();
    auto_play_timer->stop();
}

void CommandManager::resume_auto_play() {
    if (auto_play_paused)
        auto_play_timer->start();
    auto_play_paused = false;
}

void CommandManager::stop_auto_play() {
    auto_play_timer->stop();
    waiting_for_pose = false;
}

void CommandManager::pause_at_pose() {
    waiting_for_pose = false;
    auto_play_paused = true;
}

void CommandManager::save_command() {
    MessageLine& label = parent->ui->message;
    const QString directory = QString::fromLatin1(CommandFile::directory_name);
    if (!QFileInfo::exists(directory) && !QDir().mkdir(directory)) {
        // The save below would only say the file's directory is missing; say why instead.
        label.say([reason = qt_error_string(-1)] {
            return tr("Не удалось сохранить команды: ") + reason;
        });
        return;
    }
    QString reason;
    if (!CommandFile::write(QString::fromLatin1(CommandFile::file_path), command_list, &reason)) {
        label.say([reason] { return tr("Не удалось сохранить команды: ") + reason; });
        return;
    }
    label.say([] { return tr("Команды сохранены в commands.json"); });
}

void CommandManager::load_command() {
    MessageLine& label = parent->ui->message;
    const QString directory = QString::fromLatin1(CommandFile::directory_name);
    const QString path = QString::fromLatin1(CommandFile::file_path);

    if (!QFileInfo::exists(directory))
        QDir().mkdir(directory);
    // Only a file that is not there is "not found": one behind a folder that cannot be searched,
    // or behind a plain file named "commands", is a failure with its reason, and the list stays.
    if (platform::is_missing(path)) {
        parent->command_editor->replace_list({});
        // The list is not the file opened any more: "Сохранить" asks rather than write over it.
        current_file.clear();
        label.say([] { return tr("Файл команд не найден."); });
        return;
    }
    Wording reason;
    std::optional<std::vector<CommandRecord>> records = CommandFile::read(path, &reason);
    if (!records) {
        label.say([reason] { return tr("Не удалось загрузить команды: ") + reason(); });
        return;
    }
    parent->command_editor->replace_list(std::move(*records));
    current_file.clear();
    label.say([] { return tr("Команды загружены из commands.json"); });
}

bool CommandManager::load_file(const QString& path) {
    MessageLine& label = parent->ui->message;
    Wording reason;
    std::optional<std::vector<CommandRecord>> records = CommandFile::read(path, &reason);
    if (!records) {
        label.say([reason] { return tr("Не удалось загрузить команды: ") + reason(); });
        return false;
    }
    parent->command_editor->replace_list(std::move(*records));
    label.say(
        [name = QFileInfo(path).fileName()] { return tr("Команды загружены из %1").arg(name); });
    return true;
}

bool CommandManager::save_file(const QString& path) {
    MessageLine& label = parent->ui->message;
    QString reason;
    if (!CommandFile::write(path, command_list, &reason)) {
        label.say([reason] { return tr("Не удалось сохранить команды: ") + reason; });
        return false;
    }
    label.say(
        [name = QFileInfo(path).fileName()] { return tr("Команды сохранены в %1").arg(name); });
    return true;
}

QString CommandManager::file_filter() {
    return tr("Файлы команд (*.json)");
}

QString CommandManager::dialog_folder() const {
    QString remembered = SettingsManager::remembered_command_folder();
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    const QString directory = QString::fromLatin1(CommandFile::directory_name);
    // Where the buttons keep their file, made as they would make it.
    if (!QFileInfo::exists(directory))
        QDir().mkdir(directory);
    return QFileInfo(directory).isDir() ? QDir(directory).absolutePath() : QDir::currentPath();
}

void CommandManager::open_commands() {
    const QString path = FileChooser::choose(parent, FileChooser::Purpose::open,
                                             tr("Открыть команды"), file_filter(), dialog_folder());
    if (path.isEmpty())
        return;
    SettingsManager::remember_command_folder(QFileInfo(path).absolutePath());
    if (load_file(path))
        current_file = path;
}

void CommandManager::save_commands() {
    if (current_file.isEmpty()) {
        save_commands_as();
        return;
    }
    save_file(current_file);
}

void CommandManager::save_commands_as() {
    const QString path =
        FileChooser::choose(parent, FileChooser::Purpose::save, tr("Сохранить команды"),
                            file_filter(), dialog_folder());
    if (path.isEmpty())
        return;
    SettingsManager::remember_command_folder(QFileInfo(path).absolutePath());
    if (save_file(path))
        current_file = path;
}

void CommandManager::open_example(int index) {
    const std::vector<CommandExamples::Example>& examples = CommandExamples::all();
    if (index < 0 || index >= int(examples.size()))
        return;
    // What was opened before is not this list any more: "Сохранить" asks again rather than put
    // the example in the user's file.
    if (load_file(CommandExamples::path(examples[std::size_t(index)])))
        current_file.clear();
}
