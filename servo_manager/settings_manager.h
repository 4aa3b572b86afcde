#pragma once
// SettingsManager: remembers the port and the board chosen last, from one run of the program to
// the next, in the user's settings store. Nothing else is remembered.

#include <QString>

class SettingsManager {
public:
    // Stores the port and the board the user goes on with (connect, upload). A store that
    // cannot be written is left as it is, silently: the choice is a convenience.
    static void remember_choice(const QString& port, const QString& board);
    // The port and the board stored last; empty when none is, or the store cannot be read.
    static QString remembered_port();
    static QString remembered_board();
};
