#include "servo_manager/board_manager.h"

BoardManager::BoardManager() = default;

// Reading the catalogue comes with the firmware work.
void BoardManager::load_boards_from_json(const QString&) {}
QStringList BoardManager::get_board_options() const {
    return {};
}
