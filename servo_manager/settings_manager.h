#pragma once
// SettingsManager: remembers the port and the board chosen last, whether playback goes round
// ("По кругу"), whether the program moves the servos at their speeds ("Плавное движение"), whether
// the arm's picture stands in for the board ("Без платы"), each servo's range, trim and direction,
// the folder of the command file opened or saved last, the size of the guide's window and the
// language of the texts, from
// one run of the program to the next, in the user's settings store. Nothing else is remembered.

#include "servo_manager/servo_calibration.h"

#include <QSize>
#include <QString>

class SettingsManager {
public:
    // Stores the port and the board the user goes on with (connect, upload). A store that
    // cannot be written is left as it is, silently: the choice is a convenience.
    static void remember_choice(const QString& port, const QString& board);
    // The port and the board stored last; empty when none is, or the store cannot be read.
    static QString remembered_port();
    static QString remembered_board();
    // "По кругу" as the user left it; off when nothing is stored or the store cannot be read.
    static void remember_loop(bool on);
    static bool remembered_loop();
    // "Плавное движение" as the user left it; off likewise.
    static void remember_smooth_motion(bool on);
    static bool remembered_smooth_motion();
    // "Без платы" as the user left it; off likewise.
    static void remember_without_board(bool on);
    static bool remembered_without_board();
    // "Настройка сервоприводов…" as the user left it; the defaults for what is not stored, or
    // stored out of its bounds (a store edited by hand).
    static void remember_calibration(const ServoCalibrations& servos);
    static ServoCalibrations remembered_calibration();
    // The folder of the command file chosen last in "Открыть…" or "Сохранить как…"; empty when
    // none is stored or the store cannot be read.
    static void remember_command_folder(const QString& folder);
    static QString remembered_command_folder();
    // The size the user left the guide's window at; invalid when none is stored or the store
    // cannot be read.
    static void remember_guide_size(const QSize& size);
    static QSize remembered_guide_size();
    // The language chosen in "Язык / Language", as ProgramLanguage::code words it; empty when
    // none is stored or the store cannot be read.
    static void remember_language(const QString& code);
    static QString remembered_language();
    // The file of the store, for the user to find; it need not exist yet.
    static QString store_file();
};
