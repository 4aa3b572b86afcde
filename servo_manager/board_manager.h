#pragma once
// BoardManager: the board catalogue from boards.json, display names to fully qualified board
// names in file order. Refers to nothing else.

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// Display name and fully qualified board name, in the order of the file, each name once.
using BoardCatalogue = std::vector<std::pair<QString, QString>>;

class BoardManager {
    Q_DECLARE_TR_FUNCTIONS(BoardManager)

public:
    BoardManager();

    void load_boards_from_json(const QString& filename);
    QStringList get_board_options() const;
    // The fully qualified board name of a display name, if the catalogue holds it.
    std::optional<QString> find_fqbn(const QString& display_name) const;

    // The catalogue held in bytes of boards.json, or nothing with *error saying why not.
    static std::optional<BoardCatalogue> parse_boards(const QByteArray& bytes, QString* error);

    BoardCatalogue available_board;
    // Why the last file could not be used, for the window to show once it is up; empty if it could.
    QString load_error;
};
