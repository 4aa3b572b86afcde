#pragma once
// BoardManager: the board catalogue from boards.json, display names to fully qualified board
// names in file order.

#include <QString>
#include <QStringList>

class BoardManager {
public:
    BoardManager();

    void load_boards_from_json(const QString& filename);
    QStringList get_board_options() const;
};
