/*
 * Reads and writes the user's choices in one ini file through QSettings. The methods share no
 * state in memory: each opens the store anew, so they can be called in any order. Except for
 * store_file, they look at the store's status first; when it cannot be read, a reader gives an
 * empty, false or default value and a writer returns with nothing changed. Writers sync before
 * they return.
 */
#include "servo_manager/settings_manager.h"

#include <QSettings>
#include <QVariant>

#include <memory>

namespace {
// These names stand in the file itself, so renaming one leaves the value stored under the old name
// unread.
const QString port_key = QStringLiteral("port");
const QString board_key = QStringLiteral("board");
const QString loop_key = QStringLiteral("loop");
const QString smooth_motion_key = QStringLiteral("smooth_motion");
const QString without_board_key = QStringLiteral("without_board");
const QString command_folder_key = QStringLiteral("command_folder");
const QString guide_size_key = QStringLiteral("guide_size");
const QString language_key = QStringLiteral("language");

// An ini file on every system (on Windows too, in place of the registry), so that the store is
// one file the user can find and remove.
std::unique_ptr<QSettings> open_store() {
    // The scope and the two names decide where the file lies; with any of them changed, the
    // program would look for its choices elsewhere.
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("Kestrium"), QStringLiteral("kestrium"));
}

// The value stored under key; `fallback` when there is none or the store cannot be read.
QVariant remembered_value(const QString& key, const QVariant& fallback = {}) {
    const std::unique_ptr<QSettings> settings = open_store();
    if (settings->status() != QSettings::NoError)
        return fallback;
    return settings->value(key, fallback);
}

// Stores value under key; what cannot be read is not overwritten either.
void remember_value(const QString& key, const QVariant& value) {
    const std::unique_ptr<QSettings> settings = open_store();
    if (settings->status() != QSettings::NoError)
        return;
    settings->setValue(key, value);
    settings->sync();
}

// Without a fallback, a missing key gives an invalid QVariant, whose text is empty.
QString remembered(const QString& key) {
    return remembered_value(key).toString();
}

void remember_switch(const QString& key, bool on) {
    remember_value(key, on);
}

// toBool reads the text an ini file gives back: empty, "0" and "false" are off, other text is on.
bool remembered_switch(const QString& key) {
    return remembered_value(key, false).toBool();
}
// One group per servo, by its wire number.
QString servo_group(int channel) {
    // Channels count from 0 and groups from 1, so channel 0 is kept in "servo1".
    return QStringLiteral("servo%1").arg(channel + 1);
}
} // namespace

void SettingsManager::remember_choice(const QString& port, const QString& board) {
    const std::unique_ptr<QSettings> settings = open_store();
    // What cannot be read is not overwritten either.
    if (settings->status() != QSettings::NoError)
        return;
    // An empty port replaces the stored one, whereas an empty board leaves the last one in place.
    settings->setValue(port_key, port);
    if (!board.isEmpty())
        settings->setValue(board_key, board);
    settings->sync();
}

QString SettingsManager::remembered_port() {
    return remembered(port_key);
}

QString SettingsManager::remembered_board() {
    return remembered(board_key);
}

void SettingsManager::remember_loop(bool on) {
    remember_switch(loop_key, on);
}

bool SettingsManager::remembered_loop() {
    return remembered_switch(loop_key);
}

void SettingsManager::remember_smooth_motion(bool on) {
    remember_switch(smooth_motion_key, on);
}

bool SettingsManager::remembered_smooth_motion() {
    return remembered_switch(smooth_motion_key);
}

void SettingsManager::remember_without_board(bool on) {
    remember_switch(without_board_key, on);
}

bool SettingsManager::remembered_without_board() {
    return remembered_switch(without_board_key);
}

// The rows are written unchecked; remembered_calibration checks them when it reads them back.
void SettingsManager::remember_calibration(const ServoCalibrations& servos) {
    const std::unique_ptr<QSettings> settings = open_store();
    if (settings->status() != QSettings::NoError)
        return;
    for (int channel = 0; channel < servo_count; ++channel) {
        const ServoCalibration& servo = servos.at(std::size_t(channel));
        // The group prefixes the keys, as in "servo1/minimum". It has to be closed before the next
        // pass, or servo 2 would land under "servo1/servo2".
        settings->beginGroup(servo_group(channel));
        settings->setValue(QStringLiteral("minimum"), servo.minimum);
        settings->setValue(QStringLiteral("maximum"), servo.maximum);
        settings->setValue(QStringLiteral("trim"), servo.trim);
        settings->setValue(QStringLiteral("reversed"), servo.reversed);
        settings->endGroup();
    }
    settings->sync();
}

ServoCalibrations SettingsManager::remembered_calibration() {
    ServoCalibrations servos{};
    const std::unique_ptr<QSettings> settings = open_store();
    if (settings->status() != QSettings::NoError)
        return servos;
    for (int channel = 0; channel < servo_count; ++channel) {
        const ServoCalibration defaults;
        ServoCalibration servo;
        settings->beginGroup(servo_group(channel));
        // Reads one number of the open group. Text that is no integer, such as "abc", fails toInt
        // and gives the fallback for that field alone.
        const auto number = [&settings](const QString& key, int fallback) {
            bool ok = false;
            const int value = settings->value(key, fallback).toInt(&ok);
            return ok ? value : fallback;
        };
        // The row is judged as a whole once it is read, so one that fails loses its stored trim
        // and direction too.
        servo.minimum = number(QStringLiteral("minimum"), defaults.minimum);
        servo.maximum = number(QStringLiteral("maximum"), defaults.maximum);
        servo.trim = number(QStringLiteral("trim"), defaults.trim);
        servo.reversed = settings->value(QStringLiteral("reversed"), false).toBool();
        settings->endGroup();
        // A row out of its bounds is not the user's: that servo keeps the defaults.
        servos.at(std::size_t(channel)) = servo.is_valid() ? servo : defaults;
    }
    return servos;
}

void SettingsManager::remember_command_folder(const QString& folder) {
    remember_value(command_folder_key, folder);
}

QString SettingsManager::remembered_command_folder() {
    return remembered(command_folder_key);
}

void SettingsManager::remember_guide_size(const QSize& size) {
    remember_value(guide_size_key, size);
}

QSize SettingsManager::remembered_guide_size() {
    // With nothing stored, toSize gives an invalid size with sides of -1, which fails the same
    // test as a stored 0 by 300.
    const QSize size = remembered_value(guide_size_key).toSize();
    // A store edited by hand may hold anything; a window is at least a few pixels.
    return size.width() > 0 && size.height() > 0 ? size : QSize();
}

void SettingsManager::remember_language(const QString& code) {
    const std::unique_ptr<QSettings> settings = open_store();
    if (settings->status() != QSettings::NoError)
        return;
    // An empty code is stored too, and reads back just as when there is none.
    settings->setValue(language_key, code);
    settings->sync();
}

QString SettingsManager::remembered_language() {
    return remembered(language_key);
}

QString SettingsManager::store_file() {
    // The status is not looked at here, so a path is given even for a store that cannot be read.
    return open_store()->fileName();
}
