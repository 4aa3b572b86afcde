#pragma once
// CommandEditor: the command list as a sequence editor; inserts, replaces, duplicates and moves
// records, puts a record's pose in the sliders, and keeps every change of the list in an undo
// history of at most 100 steps and about 20 MB. Edits the list it is given; reaches the list's
// widget, the sliders and the message line through the callbacks it is given.

#include "servo_manager/command_file.h"
#include "servo_manager/wording.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QListWidget;
class QUndoCommand;
class QUndoStack;

class CommandEditor : public QObject {
    Q_OBJECT

public:
    // What the editor reaches beside the list, each when called.
    struct Surroundings {
        // The list's widget.
        std::function<QListWidget*()> listbox;
        // Rebuilds the widget from the list, renumbered, nothing selected.
        std::function<void()> show_list;
        // The text of the item at a row.
        std::function<QString(int row, const CommandRecord& record)> item_text;
        // The pose the sliders stand at.
        std::function<CommandRecord()> sliders_pose;
        // Sets the sliders to a record, as if the user had set each, and warns once for the
        // whole pose; false when a value was outside a slider's range and the nearest was taken.
        std::function<bool(const CommandRecord& record)> put_in_sliders;
        // Sets the message line.
        std::function<void(Wording text)> tell;
    };

    CommandEditor(std::vector<CommandRecord>& list, Surroundings around);
    ~CommandEditor() override;

    // The changes of "Добавить команду", "Удалить команду" and "Загрузить команды из файла",
    // each one step of the history; afterwards nothing is selected.
    void add(const CommandRecord& record);
    void remove(int row);
    void replace_list(std::vector<CommandRecord> loaded);

    // The actions of the menu "Команды"; each leaves the record it acted on selected, and does
    // nothing where it cannot act.
    void insert_after_selected();
    void replace_selected();
    void duplicate_selected();
    void move_up();
    void move_down();
    // A drag within the list widget has moved row `from` to `to` there already.
    void follow_drag(int from, int to);
    // The sliders take the selected record's angles and speeds, as if the user had set each;
    // a refused send warns once for the whole pose.
    void pose_to_sliders();
    void undo();
    void redo();

    // Rebuilds the widget and selects `selected` (none when -1).
    void show_list(int selected);

    // The row of the first selected item, or -1.
    static int selected_row(const QListWidget* listbox);

    // The list edited, owned by the command manager.
    std::vector<CommandRecord>& list;
    const Surroundings around;
    QUndoStack* undo_stack;
    // What the history keeps at most of the lists its steps hold.
    static constexpr qint64 history_bytes = qint64{20} * 1024 * 1024;
    // How many steps it keeps at most; the oldest go first.
    static constexpr int history_steps = 100;

signals:
    // The list has just changed by one record, by an edit or by its undo or redo; a position
    // into the list follows its record.
    void record_inserted(int row);
    void record_removed(int row);
    void record_moved(int from, int to);

private:
    void move(int from, int to);
    // Takes one step, then lets the oldest steps go while the history holds more than it may.
    void push(QUndoCommand* step);
    void keep_history_bounded();
};
