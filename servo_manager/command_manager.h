#pragma once
// CommandManager: the recorded poses, their list widget, step and timed playback, and saving
// and loading them through the command file.

#include "servo_manager/command_file.h"

#include <QObject>
#include <QString>

#include <vector>

class QTimer;
class ServoControllerApp;

class CommandManager : public QObject {
    Q_OBJECT

public:
    explicit CommandManager(ServoControllerApp* parent);

    void add_command();
    void delete_command();
    void update_command_listbox();
    void step_play();
    void play_command(int num);
    void auto_play();
    void play_next_command();
    // Holds timed playback while something else runs the event loop (the firmware upload);
    // resume_auto_play goes on where it stood.
    void pause_auto_play();
    void resume_auto_play();
    void save_command();
    void load_command();

    // The text of one list item without its number: {'angles': [...], 'speeds': [...]}.
    static QString record_text(const CommandRecord& record);

    ServoControllerApp* parent;
    std::vector<CommandRecord> command_list;
    int play_index = 0;
    QTimer* auto_play_timer;
    bool auto_play_paused = false;
};
