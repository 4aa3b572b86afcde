#pragma once
// CommandManager: the recorded poses, their list widget, step and timed playback (once or in a
// loop), and saving and loading them through the command file: the fixed one of the buttons, one
// the user chooses, or a shipped example. Each change of the list goes through the window's
// command_editor, which keeps it undoable.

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
    // The items' texts in the language now chosen, in place, so that the selection stays.
    void retranslate_items();
    void step_play();
    void play_command(int num);
    void auto_play();
    // "Воспроизвести с выбранной": auto-play from the selected record on.
    void play_from_selected();
    void play_next_command();
    // "По кругу": auto-play goes on from the last record to the first until stopped; the choice
    // is remembered for the next window.
    void set_loop_playback(bool on);
    // Holds timed playback while something else runs the event loop (the firmware upload);
    // resume_auto_play goes on where it stood.
    void pause_auto_play();
    void resume_auto_play();
    // A stop: the timer halts and no pose is awaited.
    void stop_auto_play();
    // The motion to the record played last was cut short: it counts as reached, and
    // resume_auto_play goes on from there.
    void pause_at_pose();
    // With smooth motion: the record played last stands on its pose, and the delay to the next
    // one starts now.
    void pose_reached();
    // The list has changed under the position: it stays with the record that was to play next;
    // at the end of the list, a record added there plays next.
    void record_inserted(int row);
    void record_removed(int row);
    void record_moved(int from, int to);
    // The buttons: always commands/commands.json in the working folder.
    void save_command();
    void load_command();
    // "Открыть…", "Сохранить" and "Сохранить как…": a file chosen in a dialog, which starts in
    // the folder used last. "Сохранить" writes to the file opened or saved as last, and asks
    // for one while there is none.
    void open_commands();
    void save_commands();
    void save_commands_as();
    // An entry of "Примеры": loaded as "Открыть…" loads, but never the file "Сохранить" writes.
    void open_example(int index);

    // The text of one list item without its number: {'angles': [...], 'speeds': [...]}.
    static QString record_text(const CommandRecord& record);
    // The whole text of the item at position num: "Команда {num + 1}: {record_text}".
    static QString item_text(int num, const CommandRecord& record);

    ServoControllerApp* parent;
    std::vector<CommandRecord> command_list;
    int play_index = 0;
    QTimer* auto_play_timer;
    bool auto_play_paused = false;
    // With smooth motion, auto-play waits for the played record's motions before its delay.
    bool waiting_for_pose = false;
    bool loop_playback = false;
    // The file "Сохранить" writes to; empty until one is opened or saved as.
    QString current_file;

private:
    // Loads the file at path into the list as one undoable step and says so; false when it
    // cannot be read, the list then kept.
    bool load_file(const QString& path);
    bool save_file(const QString& path);
    // The folder a dialog starts in: the one used last while it exists, else "commands" in the
    // working folder.
    QString dialog_folder() const;
    // The files the dialog lists.
    static QString file_filter();
    // Reads the delay and starts timed playback at position `first`.
    void start_auto_play(int first);
};
