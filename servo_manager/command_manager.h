#pragma once
// CommandManager: the recorded poses, their list widget, step and timed playback, and the
// command file.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <optional>
#include <vector>

class QTimer;
class ServoControllerApp;

// One recorded pose: angle and speed of each servo channel, in channel order.
struct CommandRecord {
    std::array<int, 4> angles{};
    std::array<int, 4> speeds{};
    bool operator==(const CommandRecord& other) const {
        return angles == other.angles && speeds == other.speeds;
    }
};

class CommandManager : public QObject {
public:
    explicit CommandManager(ServoControllerApp* parent);

    void add_command();
    void delete_command();
    void update_command_listbox();
    void step_play();
    void play_command(int num);
    void auto_play();
    void play_next_command();
    void save_command();
    void load_command();

    // The records in a command file, or nullopt with the reason (in the user's words, naming
    // the record) in *error. Accepts exactly the shape format_commands writes, in any white
    // space and with the two members in either order.
    static std::optional<std::vector<CommandRecord>> parse_commands(const QByteArray& bytes,
                                                                    QString* error);
    // The one-line file form: ", " and ": " separators, no line break at the end.
    static QByteArray format_commands(const std::vector<CommandRecord>& list);
    // The text of one list item without its number: {'angles': [...], 'speeds': [...]}.
    static QString record_text(const CommandRecord& record);

    static constexpr const char* directory_name = "commands";
    static constexpr const char* file_path = "commands/commands.json";
    // Larger files are refused rather than read: no hand-kept list comes near this.
    static constexpr qint64 max_file_size = qint64{16} * 1024 * 1024;

    ServoControllerApp* parent;
    std::vector<CommandRecord> command_list;
    int play_index = 0;
    QTimer* auto_play_timer;
};
