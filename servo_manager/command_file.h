#pragma once
// CommandFile: the command file on disk: the record type, its one-line JSON form, the reader that
// takes exactly that shape, and reading and writing the file whole.

#include "servo_manager/servo_channels.h"
#include "servo_manager/wording.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <optional>
#include <vector>

// One recorded pose: angle and speed of each servo channel, in channel order.
struct CommandRecord {
    ServoValues angles{};
    ServoValues speeds{};
    bool operator==(const CommandRecord& other) const {
        return angles == other.angles && speeds == other.speeds;
    }
};

class CommandFile {
    Q_DECLARE_TR_FUNCTIONS(CommandFile)

public:
    // The records in a command file, or nullopt with the reason (in the user's words, naming
    // the record, formed in the language of the moment) in *error. Accepts exactly the shape
    // format writes, in any white space and with the two members in either order.
    static std::optional<std::vector<CommandRecord>> parse(const QByteArray& bytes, Wording* error);
    // The one-line file form: ", " and ": " separators, no line break at the end.
    static QByteArray format(const std::vector<CommandRecord>& list);

    // The records of the file at path, or nullopt with the system's or the reader's reason.
    static std::optional<std::vector<CommandRecord>> read(const QString& path, Wording* error);
    // Replaces the file at path with list; on failure *error says why, and the file that was
    // there is left as it was.
    static bool write(const QString& path, const std::vector<CommandRecord>& list, QString* error);
    // The same for any bytes: what another small file of the program is written with.
    static bool write_bytes(const QString& path, const QByteArray& bytes, QString* error);

    static constexpr const char* directory_name = "commands";
    static constexpr const char* file_path = "commands/commands.json";
    // Larger files are refused rather than read: no hand-kept list comes near this.
    static constexpr qint64 max_file_size = qint64{16} * 1024 * 1024;
};
