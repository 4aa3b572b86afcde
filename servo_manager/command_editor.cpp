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

// One step of the history. The history may hand a step's data on to a new step that stands for
// it already done (taken_over), so that its oldest steps can go while the rest stay.
class EditStep : public QUndoCommand {
public:
    explicit EditStep(ServoControllerApp* window) : window(window) {}
    // The memory the step keeps, its lists included.
    virtual qint64 bytes() const = 0;
    // A new step with this one's data, standing for it done: its first redo does nothing.
    virtual EditStep* taken_over() = 0;

    void redo() final {
        if (std::exchange(done, false))
            return;
        apply();
    }
    void undo() final { take_back(); }

protected:
    virtual void apply() = 0;
    virtual void take_back() = 0;
    EditStep* as_done() {
        done = true;
        return this;
    }

    ServoControllerApp* window;

private:
    bool done = false;
};

class InsertRecord : public EditStep {
public:
    InsertRecord(ServoControllerApp* window, int row, const CommandRecord& record, bool select)
        : EditStep(window), row(row), record(record), select(select) {}
    qint64 bytes() const override { return sizeof(*this); }
    EditStep* taken_over() override {
        return (new InsertRecord(window, row, record, select))->as_done();
    }

protected:
    void apply() override {
        std::vector<CommandRecord>& list = list_of(window);
        list.insert(list.begin() + row, record);
        emit window->command_editor->record_inserted(row);
        show_list(window, select ? row : -1);
    }
    void take_back() override {
        std::vector<CommandRecord>& list = list_of(window);
        list.erase(list.begin() + row);
        emit window->command_editor->record_removed(row);
        show_list(window, -1);
    }

private:
    int row;
    CommandRecord record;
    bool select;
};

class RemoveRecord : public EditStep {
public:
    RemoveRecord(ServoControllerApp* window, int row, const CommandRecord& record)
        : EditStep(window), row(row), record(record) {}
    qint64 bytes() const override { return sizeof(*this); }
    EditStep* taken_over() override { return (new RemoveRecord(window, row, record))->as_done(); }

protected:
    void apply() override {
        std::vector<CommandRecord>& list = list_of(window);
        list.erase(list.begin() + row);
        emit window->command_editor->record_removed(row);
        show_list(window, -1);
    }
    void take_back() override {
        std::vector<CommandRecord>& list = list_of(window);
        list.insert(list.begin() + row, record);
        emit window->command_editor->record_inserted(row);
        show_list(window, row);
    }

private:
    int row;
    CommandRecord record;
};

class ReplaceRecord : public EditStep {
public:
    ReplaceRecord(ServoControllerApp* window, int row, const CommandRecord& before,
                  const CommandRecord& after)
        : EditStep(window), row(row), before(before), after(after) {}
    qint64 bytes() const override { return sizeof(*this); }
    EditStep* taken_over() override {
        return (new ReplaceRecord(window, row, before, after))->as_done();
    }

protected:
    void apply() override { put(after); }
    void take_back() override { put(before); }

private:
    void put(const CommandRecord& record) {
        list_of(window).at(std::size_t(row)) = record;
        show_list(window, row);
    }

    int row;
    CommandRecord before;
    CommandRecord after;
};

class MoveRecord : public EditStep {
public:
    // `shown`: the widget already shows the move (a drag), so the first redo only renumbers.
    MoveRecord(ServoControllerApp* window, int from, int to, bool shown)
        : EditStep(window), from(from), to(to), shown(shown) {}
    qint64 bytes() const override { return sizeof(*this); }
    EditStep* taken_over() override { return (new MoveRecord(window, from, to, false))->as_done(); }

protected:
    void apply() override {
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
    void take_back() override {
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

    int from;
    int to;
    bool shown;
};

// A load: it keeps only the list not shown, the one it replaced once done, and trades it for
// the shown one at each undo and redo.
class ReplaceList : public EditStep {
public:
    ReplaceList(ServoControllerApp* window, std::vector<CommandRecord> list)
        : EditStep(window), other(std::move(list)) {}
    qint64 bytes() const override {
        return qint64(sizeof(*this)) + qint64(other.capacity() * sizeof(CommandRecord));
    }
    EditStep* taken_over() override {
        return (new ReplaceList(window, std::move(other)))->as_done();
    }

protected:
    void apply() override { trade(); }
    void take_back() override { trade(); }

private:
    void trade() {
        std::swap(list_of(window), other);
        // A list read from a file has room to spare; the history keeps only its records.
        other.shrink_to_fit();
        show_list(window, -1);
    }

    std::vector<CommandRecord> other;
};

CommandRecord sliders_pose(ServoControllerApp* window) {
    const ServoHandler& servo = *window->servo_handler;
    return CommandRecord{servo.target_angles, servo.target_speeds};
}

} // namespace

CommandEditor::CommandEditor(ServoControllerApp* parent)
    : parent(parent), undo_stack(new QUndoStack(this)) {
    undo_stack->setUndoLimit(history_steps);
}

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
    push(new RemoveRecord(parent, row, list_of(parent).at(std::size_t(row))));
}

void CommandEditor::replace_list(std::vector<CommandRecord> list) {
    // A load of what the list holds already is no step to take back; it still renumbers.
    if (list == list_of(parent)) {
        show_list(parent, -1);
        return;
    }
    push(new ReplaceList(parent, std::move(list)));
}

void CommandEditor::insert_after_selected() {
    const int row = selected_row(parent->ui->command_listbox);
    const int at = row < 0 ? int(list_of(parent).size()) : row + 1;
    push(new InsertRecord(parent, at, sliders_pose(parent), /*select=*/true));
}

void CommandEditor::replace_selected() {
    const int row = selected_row(parent->ui->command_listbox);
    if (row < 0)
        return;
    const CommandRecord pose = sliders_pose(parent);
    if (list_of(parent).at(std::size_t(row)) == pose)
        return;
    push(new ReplaceRecord(parent, row, list_of(parent).at(std::size_t(row)), pose));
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
    push(new MoveRecord(parent, from, to, /*shown=*/false));
}

void CommandEditor::follow_drag(int from, int to) {
    const int count = int(list_of(parent).size());
    if (from == to || from < 0 || to < 0 || from >= count || to >= count)
        return;
    push(new MoveRecord(parent, from, to, /*shown=*/true));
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

void CommandEditor::push(QUndoCommand* step) {
    undo_stack->push(step);
    keep_history_bounded();
}

void CommandEditor::keep_history_bounded() {
    // Right after a push: every step is done, the new one on top.
    const int count = undo_stack->count();
    const auto step_at = [this](int at) {
        return static_cast<const EditStep*>(undo_stack->command(at));
    };
    qint64 kept = 0;
    for (int at = 0; at < count; ++at)
        kept += step_at(at)->bytes();
    int dropped = 0;
    while (kept > history_bytes && dropped < count - 1)
        kept -= step_at(dropped++)->bytes();
    if (dropped == 0)
        return;
    // QUndoStack drops its oldest steps only by its count, so the steps kept are handed on to
    // a new history; they are the stack's own, so taking their data is safe.
    std::vector<QUndoCommand*> steps;
    for (int at = dropped; at < count; ++at)
        steps.push_back(const_cast<EditStep*>(step_at(at))->taken_over());
    undo_stack->clear();
    for (QUndoCommand* step : steps)
        undo_stack->push(step);
}

void CommandEditor::undo() {
    undo_stack->undo();
}

void CommandEditor::redo() {
    undo_stack->redo();
}
