#include "servo_manager/command_manager.h"

#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace {

const QString played_text = QStringLiteral("Воспроизведена команда %1");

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

void append_numbers(QByteArray& out, const std::array<int, 4>& numbers) {
    out += '[';
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += QByteArray::number(numbers[i]);
    }
    out += ']';
}

QString numbers_text(const std::array<int, 4>& numbers) {
    QStringList parts;
    for (int n : numbers)
        parts << QString::number(n);
    return '[' + parts.join(QStringLiteral(", ")) + ']';
}

// A short write (a full disk) is retried, so that the failing write reports the system's reason.
bool write_all(QFileDevice& file, const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

using json = nlohmann::json;

// Follows the parser's events and keeps only the shape the program writes: an array of objects,
// each with "angles" and "speeds", each an array of four whole numbers that fit an int. Stops
// at the first thing out of place with a reason that names the record.
class CommandReader : public nlohmann::json_sax<json> {
public:
    explicit CommandReader(const QByteArray& bytes) : bytes(bytes) {}

    bool null() override { return unexpected_value(); }
    bool boolean(bool) override { return unexpected_value(); }
    bool string(string_t&) override { return unexpected_value(); }
    bool binary(binary_t&) override { return unexpected_value(); }

    bool number_integer(number_integer_t value) override {
        if (where != Where::numbers)
            return unexpected_value();
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            return out_of_range(QString::number(value));
        return take(static_cast<int>(value));
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (where != Where::numbers)
            return unexpected_value();
        if (value > static_cast<number_unsigned_t>(std::numeric_limits<int>::max()))
            return out_of_range(QString::number(value));
        return take(static_cast<int>(value));
    }
    // Whole numbers too long for 64 bits also arrive here; the text tells them from fractions.
    bool number_float(number_float_t, const string_t& text) override {
        if (where != Where::numbers)
            return unexpected_value();
        const QString written = QString::fromStdString(text);
        if (text.find_first_of(".eE") != std::string::npos)
            return fail(
                in_record(QStringLiteral("число %1 в «%2» не целое").arg(written, member_name())));
        return out_of_range(written);
    }

    bool start_object(std::size_t) override {
        if (where != Where::list)
            return unexpected_value();
        where = Where::record;
        seen = {false, false};
        record = CommandRecord{};
        return true;
    }
    bool key(string_t& name) override {
        const QString text = QString::fromStdString(name);
        if (name == "angles")
            member = 0;
        else if (name == "speeds")
            member = 1;
        else
            return fail(in_record(QStringLiteral("лишнее поле «%1»").arg(shorten(text))));
        if (seen[member])
            return fail(in_record(QStringLiteral("поле «%1» повторяется").arg(text)));
        where = Where::member;
        return true;
    }
    bool end_object() override {
        for (int m = 0; m < 2; ++m) {
            if (!seen[m])
                return fail(in_record(QStringLiteral("нет поля «%1»").arg(names[m])));
        }
        records.push_back(record);
        where = Where::list;
        return true;
    }

    bool start_array(std::size_t) override {
        if (where == Where::top) {
            where = Where::list;
            return true;
        }
        if (where == Where::member) {
            where = Where::numbers;
            count = 0;
            return true;
        }
        return unexpected_value();
    }
    bool end_array() override {
        if (where == Where::list) {
            where = Where::done;
            return true;
        }
        // Only the list and a member's numbers are arrays that get this far.
        if (count != 4)
            return fail(in_record(QStringLiteral("в «%1» должно быть четыре числа, найдено: %2")
                                      .arg(member_name())
                                      .arg(count)));
        seen[member] = true;
        where = Where::record;
        return true;
    }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception&) override {
        // position counts the bytes read, the offending one included.
        const int at =
            int(std::min<std::size_t>(position > 0 ? position - 1 : 0, std::size_t(bytes.size())));
        const int line_start = at > 0 ? bytes.lastIndexOf('\n', at - 1) + 1 : 0;
        const int line = bytes.left(at).count('\n') + 1;
        const int column = at - line_start + 1;
        const QString place = QStringLiteral("строка %1, столбец %2").arg(line).arg(column);
        if (at >= bytes.size())
            return fail(QStringLiteral("файл обрывается (%1)").arg(place));
        const auto byte = static_cast<unsigned char>(bytes[at]);
        const QString what =
            byte > 0x20 && byte < 0x7F
                ? QStringLiteral("символ «%1»").arg(QChar(byte))
                : QStringLiteral("байт 0x%1")
                      .arg(QString::number(byte, 16).toUpper().rightJustified(2, '0'));
        return fail(QStringLiteral("ошибка синтаксиса JSON (%1, %2)").arg(place, what));
    }

    std::vector<CommandRecord> records;
    QString error;

private:
    enum class Where { top, list, record, member, numbers, done };

    static QString shorten(const QString& text) {
        return text.size() <= 24 ? text : text.left(24) + QStringLiteral("…");
    }

    bool fail(const QString& reason) {
        error = reason;
        return false;
    }
    QString in_record(const QString& reason) const {
        return QStringLiteral("команда %1: %2").arg(records.size() + 1).arg(reason);
    }
    QString member_name() const { return names[member]; }

    // A value where the shape has no room for it.
    bool unexpected_value() {
        switch (where) {
        case Where::top:
            return fail(QStringLiteral("в файле должен быть массив команд"));
        case Where::list:
            return fail(in_record(QStringLiteral("ожидался объект с полями «angles» и «speeds»")));
        case Where::member:
            return fail(in_record(
                QStringLiteral("«%1» должно быть массивом из четырёх чисел").arg(member_name())));
        case Where::numbers:
            return fail(in_record(
                QStringLiteral("в «%1» допустимы только целые числа").arg(member_name())));
        case Where::record:
        case Where::done:
            break;
        }
        return fail(QStringLiteral("неожиданное значение"));
    }

    bool out_of_range(const QString& written) {
        return fail(in_record(QStringLiteral("число %1 в «%2» вне диапазона от %3 до %4")
                                  .arg(written, member_name())
                                  .arg(std::numeric_limits<int>::min())
                                  .arg(std::numeric_limits<int>::max())));
    }

    bool take(int value) {
        if (count < 4) {
            auto& target = member == 0 ? record.angles : record.speeds;
            target[static_cast<std::size_t>(count)] = value;
        }
        ++count;
        return true;
    }

    const QByteArray& bytes;
    const std::array<QString, 2> names{{QStringLiteral("angles"), QStringLiteral("speeds")}};
    Where where = Where::top;
    CommandRecord record;
    std::array<bool, 2> seen{{false, false}};
    int member = 0;
    int count = 0;
};

} // namespace

CommandManager::CommandManager(ServoControllerApp* parent)
    : parent(parent), auto_play_timer(new QTimer(parent)) {
    // Record k must play k delays after the click; a coarse timer may drift by 5%.
    auto_play_timer->setTimerType(Qt::PreciseTimer);
    connect(auto_play_timer, &QTimer::timeout, this, &CommandManager::play_next_command);
}

void CommandManager::add_command() {
    const ServoHandler& servo = *parent->servo_handler;
    command_list.push_back(CommandRecord{servo.target_angles, servo.target_speeds});
    update_command_listbox();
}

void CommandManager::delete_command() {
    const int row = parent->ui->command_listbox->currentRow();
    if (row < 0 || row >= static_cast<int>(command_list.size()))
        return;
    command_list.erase(command_list.begin() + row);
    update_command_listbox();
}

QString CommandManager::record_text(const CommandRecord& record) {
    return QStringLiteral("{'angles': %1, 'speeds': %2}")
        .arg(numbers_text(record.angles), numbers_text(record.speeds));
}

void CommandManager::update_command_listbox() {
    QStringList items;
    items.reserve(static_cast<int>(command_list.size()));
    for (std::size_t i = 0; i < command_list.size(); ++i)
        items << QStringLiteral("Команда %1: %2")
                     .arg(QString::number(i + 1), record_text(command_list[i]));
    QListWidget* listbox = parent->ui->command_listbox;
    listbox->clear();
    // One insertion for the whole list, so a long loaded file does not redraw item by item.
    listbox->addItems(items);
}

void CommandManager::step_play() {
    const QModelIndexList selected =
        parent->ui->command_listbox->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    const int current_index = selected.first().row();
    play_command(current_index);
    parent->ui->message_label->setText(played_text.arg(current_index + 1));
}

void CommandManager::play_command(int num) {
    if (num < 0 || num >= static_cast<int>(command_list.size()))
        return;
    // A copy: a warning box runs an event loop, in which the list may change.
    const CommandRecord record = command_list[static_cast<std::size_t>(num)];
    for (std::size_t channel = 0; channel < 4; ++channel) {
        parent->servo_handler->send_servo_angle(static_cast<int>(channel) + 1,
                                                record.angles[channel], record.speeds[channel]);
    }
}

void CommandManager::auto_play() {
    const std::optional<int> delay = parse_delay(parent->ui->delay_entry->text());
    if (!delay) {
        parent->ui->message_label->setText(
            QStringLiteral("Задержка должна быть целым числом миллисекунд."));
        return;
    }
    if (command_list.empty())
        return;
    play_index = 0;
    // QTimer refuses a negative interval after stopping; do the same without its warning.
    if (*delay < 0) {
        auto_play_timer->stop();
        return;
    }
    auto_play_timer->start(*delay);
}

void CommandManager::play_next_command() {
    if (play_index < 0 || play_index >= static_cast<int>(command_list.size())) {
        auto_play_timer->stop();
        return;
    }
    const int current_index = play_index;
    play_command(current_index);
    parent->ui->message_label->setText(played_text.arg(current_index + 1));
    play_index = current_index + 1;
}

QByteArray CommandManager::format_commands(const std::vector<CommandRecord>& list) {
    QByteArray out;
    // About 56 bytes per record of slider values.
    out.reserve(2 + static_cast<int>(list.size()) * 64);
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += "{\"angles\": ";
        append_numbers(out, list[i].angles);
        out += ", \"speeds\": ";
        append_numbers(out, list[i].speeds);
        out += '}';
    }
    out += ']';
    return out;
}

std::optional<std::vector<CommandRecord>> CommandManager::parse_commands(const QByteArray& bytes,
                                                                         QString* error) {
    const auto refuse = [error](const QString& reason) {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    // The parser would skip a UTF-8 mark silently; the program never writes one.
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") ||
        bytes.startsWith("\xFE\xFF"))
        return refuse(QStringLiteral("файл начинается с метки порядка байтов (BOM)"));
    if (bytes.trimmed().isEmpty())
        return refuse(QStringLiteral("файл пуст"));
    if (bytes.size() > max_file_size)
        return refuse(QStringLiteral("файл больше 16 МиБ"));

    CommandReader reader(bytes);
    const char* begin = bytes.constData();
    if (!json::sax_parse(begin, begin + bytes.size(), &reader))
        return refuse(reader.error);
    return std::move(reader.records);
}

void CommandManager::save_command() {
    QLabel* label = parent->ui->message_label;
    const QString directory = QString::fromLatin1(directory_name);
    if (!QFileInfo::exists(directory) && !QDir().mkdir(directory)) {
        // The save below would only say the file's directory is missing; say why instead.
        label->setText(QStringLiteral("Не удалось сохранить команды: ") + qt_error_string(-1));
        return;
    }

    // The new file is written beside the old one and takes its place in one step, so a failed
    // save leaves the old file as it was.
    QSaveFile file(QString::fromLatin1(file_path));
    // Unbuffered: Qt 5 drops an error met while flushing its buffer at commit, and would put a
    // cut-off file in place of the old one; written directly, every failed write is seen here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        !write_all(file, format_commands(command_list)) || !file.commit()) {
        label->setText(QStringLiteral("Не удалось сохранить команды: ") + file.errorString());
        return;
    }
    label->setText(QStringLiteral("Команды сохранены в commands.json"));
}

void CommandManager::load_command() {
    QLabel* label = parent->ui->message_label;
    const QString directory = QString::fromLatin1(directory_name);
    const QString path = QString::fromLatin1(file_path);
    const auto refuse = [label](const QString& reason) {
        label->setText(QStringLiteral("Не удалось загрузить команды: ") + reason);
    };

    if (!QFileInfo::exists(directory))
        QDir().mkdir(directory);
    // A plain file named "commands" hides the list rather than stands for an empty one.
    if (!QFileInfo::exists(path) && !QFileInfo(directory).isFile()) {
        command_list.clear();
        update_command_listbox();
        label->setText(QStringLiteral("Файл команд не найден."));
        return;
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        refuse(file.errorString());
        return;
    }
    if (file.size() > max_file_size) {
        refuse(QStringLiteral("файл больше 16 МиБ"));
        return;
    }
    // One byte past the limit, so a file that grows while it is read is still caught.
    const QByteArray bytes = file.read(max_file_size + 1);
    if (file.error() != QFileDevice::NoError) {
        refuse(file.errorString());
        return;
    }
    file.close();

    QString reason;
    std::optional<std::vector<CommandRecord>> records = parse_commands(bytes, &reason);
    if (!records) {
        refuse(reason);
        return;
    }
    command_list = std::move(*records);
    update_command_listbox();
    label->setText(QStringLiteral("Команды загружены из commands.json"));
}
