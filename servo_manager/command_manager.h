#pragma once
// CommandManager: the recorded poses, their list widget, step and timed playback, and the
// command file.

#include <QObject>

#include <array>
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

    ServoControllerApp* parent;
    std::vector<CommandRecord> command_list;
    int play_index = 0;
    QTimer* auto_play_timer;
};
