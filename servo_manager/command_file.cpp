#include "servo_manager/command_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace {

void append_numbers(QByteArray& out, const ServoValues& numbers) {
    out += '[';
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += QByteArray::number(numbers[i]);
    }
    out += ']';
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

// Where the text stops being JSON, in the user's words: line, column and what stands there.
Wording syntax_error(const QByteArray& bytes, int at) {
    const int line_start = at > 0 ? bytes.lastIndexOf('\n', at - 1) + 1 : 0;
    const int line = bytes.left(at).count('\n') + 1;
    const int column = at - line_start + 1;
    const auto place = [line, column] {
        return CommandFile::tr("строка %1, столбец %2").arg(line).arg(column);
    };
    if (at >= bytes.size())
        return [place] {
            return CommandFile::tr("файл обрывается (%1)").arg(place());
        };
    const auto byte = static_cast<unsigned char>(bytes[at]);
    return [place, byte] {
        const QString what =
            byte > 0x20 && byte < 0x7F
                ? CommandFile::tr("символ «%1»").arg(QChar(byte))
                : CommandFile::tr("байт 0x%1")
                      .arg(QString::number(byte, 16).toUpper().rightJustified(2, '0'));
        return CommandFile::tr("ошибка синтаксиса JSON (%1, %2)").arg(place(), what);
    };
}

QString too_large() {
    return CommandFile::tr("файл больше 16 МиБ");
}

using json = nlohmann::json;

// Follows the parser's events and keeps only the shape the program writes: an array of objects,
// each with "angles" and "speeds", each an array of one whole number per servo that fit an int.
// Stops at the first thing out of place with a reason that names the record.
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
            return fail(in_record([written, name = member_name()] {
                return CommandFile::tr("число %1 в «%2» не целое").arg(written, name);
            }));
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
            return fail(in_record([field = shorten(text)] {
                return CommandFile::tr("лишнее поле «%1»").arg(field);
            }));
        if (seen[member])
            return fail(
                in_record([text] { return CommandFile::tr("поле «%1» повторяется").arg(text); }));
        where = Where::member;
        return true;
    }
    bool end_object() override {
        for (int m = 0; m < 2; ++m) {
            if (!seen[m])
                return fail(in_record(
                    [name = names[m]] { return CommandFile::tr("нет поля «%1»").arg(name); }));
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
        if (count != servo_count)
            return fail(in_record([name = member_name(), found = count] {
                return CommandFile::tr("в «%1» должно быть %2, найдено: %3")
                    .arg(name, servo_text(servo_count_numbers))
                    .arg(found);
            }));
        seen[member] = true;
        where = Where::record;
        return true;
    }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception&) override {
        // position counts the bytes read, the offending one included.
        return fail(syntax_error(bytes, int(std::min<std::size_t>(position > 0 ? position - 1 : 0,
                                                                  std::size_t(bytes.size())))));
    }

    std::vector<CommandRecord> records;
    Wording error;

private:
    enum class Where { top, list, record, member, numbers, done };

    static QString shorten(const QString& text) {
        return text.size() <= 24 ? text : text.left(24) + QStringLiteral("…");
    }

    bool fail(Wording reason) {
        error = std::move(reason);
        return false;
    }
    Wording in_record(Wording reason) const {
        return [number = records.size() + 1, reason = std::move(reason)] {
            return CommandFile::tr("команда %1: %2").arg(number).arg(reason());
        };
    }
    QString member_name() const { return names[member]; }

    // A value where the shape has no room for it.
    bool unexpected_value() {
        switch (where) {
        case Where::top:
            return fail([] { return CommandFile::tr("в файле должен быть массив команд"); });
        case Where::list:
            return fail(in_record(
                [] { return CommandFile::tr("ожидался объект с полями «angles» и «speeds»"); }));
        case Where::member:
            return fail(in_record([name = member_name()] {
                return CommandFile::tr("«%1» должно быть массивом из %2")
                    .arg(name, servo_text(servo_count_numbers_of));
            }));
        case Where::numbers:
            return fail(in_record([name = member_name()] {
                return CommandFile::tr("в «%1» допустимы только целые числа").arg(name);
            }));
        case Where::record:
        case Where::done:
            break;
        }
        return fail([] { return CommandFile::tr("неожиданное значение"); });
    }

    bool out_of_range(const QString& written) {
        return fail(in_record([written, name = member_name()] {
            return CommandFile::tr("число %1 в «%2» вне диапазона от %3 до %4")
                .arg(written, name)
                .arg(std::numeric_limits<int>::min())
                .arg(std::numeric_limits<int>::max());
        }));
    }

    bool take(int value) {
        if (count < servo_count) {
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

QByteArray CommandFile::format(const std::vector<CommandRecord>& list) {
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

std::optional<std::vector<CommandRecord>> CommandFile::parse(const QByteArray& bytes,
                                                             Wording* error) {
    const auto refuse = [error](Wording reason) {
        if (error)
            *error = std::move(reason);
        return std::nullopt;
    };
    // The parser would skip a UTF-8 mark silently; the program never writes one.
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") ||
        bytes.startsWith("\xFE\xFF"))
        return refuse([] { return tr("файл начинается с метки порядка байтов (BOM)"); });
    if (bytes.trimmed().isEmpty())
        return refuse([] { return tr("файл пуст"); });
    if (bytes.size() > max_file_size)
        return refuse(too_large);
    // The parser would take a NUL byte for the end of the text and accept what stands before it;
    // JSON has no place for one.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        return refuse(syntax_error(bytes, nul));

    CommandReader reader(bytes);
    const char* begin = bytes.constData();
    if (!json::sax_parse(begin, begin + bytes.size(), &reader))
        return refuse(reader.error);
    return std::move(reader.records);
}

std::optional<std::vector<CommandRecord>> CommandFile::read(const QString& path, Wording* error) {
    const auto refuse = [error](Wording reason) {
        if (error)
            *error = std::move(reason);
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(as_given(file.errorString()));
    if (file.size() > max_file_size)
        return refuse(too_large);
    // One byte past the limit, so a file that grows while it is read is still caught.
    const QByteArray bytes = file.read(max_file_size + 1);
    if (file.error() != QFileDevice::NoError)
        return refuse(as_given(file.errorString()));
    file.close();
    return parse(bytes, error);
}

namespace {
// Writes bytes through a QSaveFile; unbuffered, since Qt 5 drops an error met while flushing its
// buffer at commit and would put a cut-off file in place of the old one.
bool save_whole(const QString& path, const QByteArray& bytes, bool direct_fallback, bool* opened,
                QString* error) {
    QSaveFile file(path);
    file.setDirectWriteFallback(direct_fallback);
    *opened = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (*opened && write_all(file, bytes) && file.commit())
        return true;
    *error = file.errorString();
    return false;
}
} // namespace

bool CommandFile::write(const QString& path, const std::vector<CommandRecord>& list,
                        QString* error) {
    return write_bytes(path, format(list), error);
}

bool CommandFile::write_bytes(const QString& path, const QByteArray& bytes, QString* error) {
    QString reason;
    // The new file is written beside the old one and takes its place in one step, so a failed
    // save leaves the old file as it was.
    bool opened = false;
    if (save_whole(path, bytes, false, &opened, &reason))
        return true;
    if (opened || !QFileInfo(path).isFile()) {
        if (error)
            *error = reason;
        return false;
    }
    // A folder that takes no new file may still hold a file that can be rewritten: then QSaveFile
    // writes in place. That open already empties the file, so what it held is kept to be put
    // back should the write fail; a file that cannot be opened for writing is left untouched.
    QFile old_file(path);
    if (!old_file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = reason;
        return false;
    }
    const QByteArray old_bytes = old_file.readAll();
    old_file.close();
    if (save_whole(path, bytes, true, &opened, &reason))
        return true;
    if (opened) {
        QFile restore(path);
        if (restore.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            write_all(restore, old_bytes);
    }
    if (error)
        *error = reason;
    return false;
}
