/*
 * Turns the servo calibrations into JSON text and back, and moves that text to and from disk.
 * Writing formats the rows and hands the bytes to CommandFile; reading takes a bounded number of
 * bytes and passes them to parse(), which returns either a full set of checked rows or none, with
 * a reason. Rows carry no servo name: their position in the list is the channel.
 */
#include "servo_manager/calibration_file.h"

#include "servo_manager/command_file.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <string>

namespace {
using json = nlohmann::ordered_json;

// Shared by the writer and the reader. Renaming one makes files saved earlier unreadable, and the
// messages in parse() spell out «servos» and «reversed» separately.
const char* const servos_key = "servos";
const char* const minimum_key = "minimum";
const char* const maximum_key = "maximum";
const char* const trim_key = "trim";
const char* const reversed_key = "reversed";

// The whole number under key, within low..high, or a reason naming the servo.
bool whole_number(const json& row, const char* key, int low, int high, int* out,
                  const QString& servo, QString* reason) {
    const auto found = row.find(key);
    if (found == row.end()) {
        *reason = CalibrationFile::tr("%1: нет поля «%2»").arg(servo, QString::fromUtf8(key));
        return false;
    }
    // A number with a fraction part is refused even when it is whole: 90 passes, 90.0 does not.
    if (!found->is_number_integer()) {
        *reason = CalibrationFile::tr("%1: «%2» должно быть целым числом")
                      .arg(servo, QString::fromUtf8(key));
        return false;
    }
    // Compared as read, before it is narrowed, so that no number wraps into the range.
    const bool is_unsigned = found->is_number_unsigned();
    const auto value = is_unsigned ? 0 : found->get<std::int64_t>();
    // The parser stores non-negative numbers as unsigned and negative ones as signed. An unsigned
    // value is compared with high only, so low must be zero or less. 4294967386 would narrow to 90
    // in a 32-bit int, but is refused here at full width.
    if (is_unsigned ? found->get<std::uint64_t>() > std::uint64_t(high)
                    : value < low || value > high) {
        *reason = CalibrationFile::tr("%1: «%2» вне диапазона от %3 до %4")
                      .arg(servo, QString::fromUtf8(key))
                      .arg(low)
                      .arg(high);
        return false;
    }
    *out = is_unsigned ? int(found->get<std::uint64_t>()) : int(value);
    return true;
}
} // namespace

// Writes whatever it is given, without checking ranges; the caller makes sure the rows are valid,
// or parse() will refuse the result.
QByteArray CalibrationFile::format(const ServoCalibrations& servos) {
    json rows = json::array();
    for (const ServoCalibration& servo : servos) {
        json row = json::object();
        row[minimum_key] = servo.minimum;
        row[maximum_key] = servo.maximum;
        row[trim_key] = servo.trim;
        row[reversed_key] = servo.reversed;
        rows.push_back(row);
    }
    json file = json::object();
    file[servos_key] = rows;
    return QByteArray::fromStdString(file.dump(2)) + '\n';
}

std::optional<ServoCalibrations> CalibrationFile::parse(const QByteArray& bytes, QString* error) {
    QString reason;
    // Lets each check leave in one statement; error may be null when the caller wants no reason.
    const auto refuse = [&](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (bytes.trimmed().isEmpty())
        return refuse(tr("файл пуст"));
    if (bytes.size() > max_file_size)
        return refuse(tr("файл больше 64 КиБ"));
    // JSON has no place for a NUL byte; the parser would stop at one and take what stands before.
    if (bytes.contains('\0'))
        return refuse(tr("файл не в формате JSON"));
    // With exceptions switched off, malformed text yields a discarded value, which the next check
    // catches.
    const json file =
        json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (file.is_discarded())
        return refuse(tr("файл не в формате JSON"));
    // The order protects the later calls: at() throws on a value that is not an object or lacks
    // the key. Other members beside the list are ignored.
    if (!file.is_object() || !file.contains(servos_key) || !file.at(servos_key).is_array())
        return refuse(tr("в файле нет списка «servos»"));
    const json& rows = file.at(servos_key);
    if (rows.size() != std::size_t(servo_count))
        return refuse(
            tr("в «servos» должно быть %1 строки, найдено: %2").arg(servo_count).arg(rows.size()));
    ServoCalibrations servos{};
    for (int channel = 0; channel < servo_count; ++channel) {
        const json& row = rows.at(std::size_t(channel));
        const QString servo = servo_text(servo_names[channel]);
        if (!row.is_object())
            return refuse(tr("%1: ожидался объект").arg(servo));
        // Catches unknown or misspelt fields; missing ones are found by the lookups below.
        for (const auto& member : row.items()) {
            const std::string& key = member.key();
            if (key != minimum_key && key != maximum_key && key != trim_key && key != reversed_key)
                return refuse(tr("%1: лишнее поле «%2»").arg(servo, QString::fromStdString(key)));
        }
        ServoCalibration& calibration = servos.at(std::size_t(channel));
        // The chain stops at the first bad field, so reason names that one.
        if (!whole_number(row, minimum_key, ServoCalibration::lowest, ServoCalibration::highest,
                          &calibration.minimum, servo, &reason) ||
            !whole_number(row, maximum_key, ServoCalibration::lowest, ServoCalibration::highest,
                          &calibration.maximum, servo, &reason) ||
            !whole_number(row, trim_key, -ServoCalibration::trim_limit,
                          ServoCalibration::trim_limit, &calibration.trim, servo, &reason))
            return refuse(reason);
        const auto reversed = row.find(reversed_key);
        if (reversed == row.end() || !reversed->is_boolean())
            return refuse(tr("%1: «reversed» должно быть true или false").arg(servo));
        calibration.reversed = reversed->get<bool>();
        // Each bound can be in range and the pair still be unusable, as with 120..60 or 90..90.
        if (calibration.minimum >= calibration.maximum)
            return refuse(tr("%1: минимум должен быть меньше максимума").arg(servo));
    }
    return servos;
}

std::optional<ServoCalibrations> CalibrationFile::read(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    // One byte past the limit, so that a larger file is caught by the reader.
    const QByteArray bytes = file.read(max_file_size + 1);
    // A failed read can return an empty array, which parse() would report as an empty file, so the
    // device's own error is checked first.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return parse(bytes, error);
}

bool CalibrationFile::write(const QString& path, const ServoCalibrations& servos, QString* error) {
    return CommandFile::write_bytes(path, format(servos), error);
}
