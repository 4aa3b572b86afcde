#include "servo_manager/command_editor.h"

#include "servo_manager/command_manager.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QSlider>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>
#include <utility>

namespace {

std::vector<CommandRecord>& list_of(ServoControllerApp* window) {
    return window->command_manager->command_list;
}

// Rebuilds the list widget, renumbered, and selects `selected` (none when -1).
void show_list(ServoControllerApp* window, int selected) {
    window->command_manager->update_command_listbox();
    if (selected >= 0)
        window->ui->command_listbox->setCurrentRow(selected);
}

class InsertRecord : public QUndoCommand {
public:
    InsertRecord(ServoControllerApp* window, int row, const CommandRecord& record, bool select)
        : window(window), row(row), record(record), select(select) {}
    void redo() override {
        std::vector<CommandRecord>& list = list_of(window);
        list.insert(list.begin() + row, record);
        emit window->command_editor->record_inserted(row);
        show_list(window, select ? row : -1);
    }
    void undo() override {
        std::vector<CommandRecord>& list = list_of(window);
        list.erase(list.begin() + row);
        emit window->command_editor->record_removed(row);
        show_list(window, -1);
    }

private:
    ServoControllerApp* window;
    int row;
    CommandRecord record;
    bool select;
};

class RemoveRecord : public QUndoCommand {
public:
    RemoveRecord(ServoControllerApp* window, int row)
        : window(window), row(row), record(list_of(window).at(std::size_t(row))) {}
    void redo() override {
        std::vector<CommandRecord>& list = list_of(window);
        list.erase(list.begin() + row);
        emit window->command_editor->record_removed(row);
        show_list(window, -1);
    }
    void undo() override {
        std::vector<CommandRecord>& list = list_of(window);
        list.insert(list.begin() + row, record);
        emit window->command_editor->record_inserted(row);
        show_list(window, row);
    }

private:
    ServoControllerApp* window;
    int row;
    CommandRecord record;
};

class ReplaceRecord : public QUndoCommand {
public:
    ReplaceRecord(ServoControllerApp* window, int row, const CommandRecord& record)
        : window(window), row(row), before(list_of(window).at(std::size_t(row))), after(record) {}
    void redo() override { put(after); }
    void undo() override { put(before); }

private:
    void put(const CommandRecord& record) {
        list_of(window).at(std::size_t(row)) = record;
        show_list(window, row);
    }

    ServoControllerApp* window;
    int row;
    CommandRecord before;
    CommandRecord after;
};

class MoveRecord : public QUndoCommand {
public:
    // `shown`: the widget already shows the move (a drag), so the first redo only renumbers.
    MoveRecord(ServoControllerApp* window, int from, int to, bool shown)
        : window(window), from(from), to(to), shown(shown) {}
    void redo() override {
        shift(from, to);
        if (!shown) {
            show_list(window, to);
            return;
        }
        shown = false;
        // Inside the drop: the widget's items stay, only their numbers and texts change.
        QListWidget* listbox = window->ui->command_listbox;
        const std::vector<CommandRecord>& list = list_of(window);
        for (int row = std::min(from, to); row <= std::max(from, to); ++row) {
            const QString text = CommandManager::item_text(row, list.at(std::size_t(row)));
            listbox->item(row)->setText(text);
            listbox->item(row)->setToolTip(text);
        }
        listbox->setCurrentRow(to);
    }
    void undo() override {
        shift(to, from);
        show_list(window, from);
    }

private:
    void shift(int source, int target) {
        std::vector<CommandRecord>& list = list_of(window);
        const CommandRecord record = list.at(std::size_t(source));
        list.erase(list.begin() + source);
        list.insert(list.begin() + target, record);
        emit window->command_editor->record_moved(source, target);
    }

    ServoControllerApp* window;
    int from;
    int to;
    bool shown;
};

class ReplaceList : public QUndoCommand {
public:
    ReplaceList(ServoControllerApp* window, std::vector<CommandRecord> list)
        : window(window), before(list_of(window)), after(std::move(list)) {}
    void redo() override {
        list_of(window) = after;
        show_list(window, -1);
    }
    void undo() override {
        list_of(window) = before;
        show_list(window, -1);
    }

private:
    ServoControllerApp* window;
    std::vector<CommandRecord> before;
    std::vector<CommandRecord> after;
};

CommandRecord sliders_pose(ServoControllerApp* window) {
    const ServoHandler& servo = *window->servo_handler;
    return CommandRecord{servo.target_angles, servo.target_speeds};
}

} // namespace

CommandEditor::CommandEditor(ServoControllerApp* parent)
    : parent(parent), undo_stack(new QUndoStack(this)) {}

CommandEditor::~CommandEditor() = default;

int CommandEditor::selected_row(const QListWidget* listbox) {
    const QModelIndexList selected = listbox->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void CommandEditor::add(const CommandRecord& record) {
    undo_stack->push(
        new InsertRecord(parent, int(list_of(parent).size()), record, /*select=*/false));
}

void CommandEditor::remove(int row) {
    if (row < 0 || row >= int(list_of(parent).size()))
        return;
    undo_stack->push(new RemoveRecord(parent, row));
}

void CommandEditor::replace_list(std::vector<CommandRecord> list) {
    // A load of what the list holds already is no step to take back; it still renumbers.
    if (list == list_of(parent)) {
        show_list(parent, -1);
        return;
    }
    undo_stack->push(new ReplaceList(parent, std::move(list)));
}

void CommandEditor::insert_after_selected() {
    const int row = selected_row(parent->ui->command_listbox);
    const int at = row < 0 ? int(list_of(parent).size()) : row + 1;
    undo_stack->push(new InsertRecord(parent, at, sliders_pose(parent), /*select=*/true));
}

void CommandEditor::replace_selected() {
    const int row = selected_row(parent->ui->command_listbox);
    if (row < 0)
        return;
    const CommandRecord pose = sliders_pose(parent);
    if (list_of(parent).at(std::size_t(row)) == pose)
        return;
    undo_stack->push(new ReplaceRecord(parent, row, pose));
}

void CommandEditor::duplicate_selected() {
    const int row = selected_row(parent->ui->command_listbox);
    if (row < 0)
        return;
    // The copy is selected, so that it can be moved or changed at once.
    undo_stack->push(
        new InsertRecord(parent, row + 1, list_of(parent).at(std::size_t(row)), /*select=*/true));
}

void CommandEditor::move_up() {
    const int row = selected_row(parent->ui->command_listbox);
    if (row > 0)
        move(row, row - 1);
}

void CommandEditor::move_down() {
    const int row = selected_row(parent->ui->command_listbox);
    if (row >= 0 && row + 1 < int(list_of(parent).size()))
        move(row, row + 1);
}

void CommandEditor::move(int from, int to) {
    undo_stack->push(new MoveRecord(parent, from, to, /*shown=*/false));
}

void CommandEditor::follow_drag(int from, int to) {
    const int count = int(list_of(parent).size());
    if (from == to || from < 0 || to < 0 || from >= count || to >= count)
        return;
    undo_stack->push(new MoveRecord(parent, from, to, /*shown=*/true));
}

void CommandEditor::pose_to_sliders() {
    UIComponents& ui = *parent->ui;
    const int row = selected_row(ui.command_listbox);
    if (row < 0)
        return;
    // A copy: a box may run an event loop, in which the list may change.
    const CommandRecord record = list_of(parent).at(std::size_t(row));
    bool clamped = false;
    const auto set = [&clamped](QSlider* slider, int value) {
        clamped = clamped || value < slider->minimum() || value > slider->maximum();
        slider->setValue(value);
    };
    ServoHandler& servo = *parent->servo_handler;
    servo.hold_warnings();
    for (int channel = 0; channel < ui.angle_sliders.size(); ++channel) {
        set(ui.angle_sliders.at(channel), record.angles.at(std::size_t(channel)));
        set(ui.speed_sliders.at(channel), record.speeds.at(std::size_t(channel)));
    }
    servo.release_warnings();
    if (clamped) {
        ui.message_label->setText(
            QStringLiteral("Значения команды %1 вне диапазона ползунков: взяты ближайшие.")
                .arg(row + 1));
    }
}

void CommandEditor::undo() {
    undo_stack->undo();
}

void CommandEditor::redo() {
    undo_stack->redo();
}
