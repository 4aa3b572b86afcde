#include "servo_manager/settings_manager.h"

#include <QSettings>

#include <memory>

namespace {
const QString port_key = QStringLiteral("port");
const QString board_key = QStringLiteral("board");
const QString loop_key = QStringLiteral("loop");
const QString smooth_motion_key = QStringLiteral("smooth_motion");
const QString command_folder_key = QStringLiteral("command_folder");

// An ini file on every system (on Windows too, in place of the registry), so that the store is
// one file the user can find and remove.
std::unique_ptr<QSettings> open_store() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("Kestrium"), QStringLiteral("kestrium"));
}

QString remembered(const QString& key) {
    const std::unique_ptr<QSettings> settings = open_store();
    if (settings->status() != QSettings::NoError)
        return {};
    return settings->value(key).toString();
}

void remember_switch(const QString& key, bool on) {
    const std::unique_ptr<QSettings> settings = open_store();
    if (settings->status() != QSettings::NoError)
        return;
    settings->setValue(key, on);
    settings->sync();
}

bool remembered_switch(const QString& key) {
    const std::unique_ptr<QSettings> settings = open_store();
    if (settings->status() != QSettings::NoError)
        return false;
    return settings->value(key, false).toBool();
}
} // namespace

void SettingsManager::remember_choice(const QString& port, const QString& board) {
    const std::unique_ptr<QSettings> settings = open_store();
    // What cannot be read is not overwritten either.
    if (settings->status() != QSettings::NoError)
        return;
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

void SettingsManager::remember_command_folder(const QString& folder) {
    const std::unique_ptr<QSettings> settings = open_store();
    if (settings->status() != QSettings::NoError)
        return;
    settings->setValue(command_folder_key, folder);
    settings->sync();
}

QString SettingsManager::remembered_command_folder() {
    return remembered(command_folder_key);
}

QString SettingsManager::store_file() {
    return open_store()->fileName();
}
