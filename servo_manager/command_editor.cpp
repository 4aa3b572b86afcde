#include "servo_manager/command_editor.h"

#include "servo_manager/platform.h"

#include <QItemSelectionModel>
#include <QListWidget>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

namespace {

// One step of the history. The history may hand a step's data on to a new step that stands for
// it already done (taken_over), so that its oldest steps can go while the rest stay.
class EditStep : public QUndoCommand {
public:
    explicit EditStep(CommandEditor& editor) : editor(editor) {}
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

    CommandEditor& editor;

private:
    bool done = false;
};

class InsertRecord : public EditStep {
public:
    InsertRecord(CommandEditor& editor, int row, const CommandRecord& record, bool select)
        : EditStep(editor), row(row), record(record), select(select) {}
    qint64 bytes() const override { return sizeof(*this); }
    EditStep* taken_over() override {
        return (new InsertRecord(editor, row, record, select))->as_done();
    }

protected:
    void apply() override {
        std::vector<CommandRecord>& list = editor.list;
        list.insert(list.begin() + row, record);
        emit editor.record_inserted(row);
        editor.show_list(select ? row : -1);
    }
    void take_back() override {
        std::vector<CommandRecord>& list = editor.list;
        list.erase(list.begin() + row);
        emit editor.record_removed(row);
        editor.show_list(-1);
    }

private:
    int row;
    CommandRecord record;
    bool select;
};

class RemoveRecord : public EditStep {
public:
    RemoveRecord(CommandEditor& editor, int row, const CommandRecord& record)
        : EditStep(editor), row(row), record(record) {}
    qint64 bytes() const override { return sizeof(*this); }
    EditStep* taken_over() override { return (new RemoveRecord(editor, row, record))->as_done(); }

protected:
    void apply() override {
        std::vector<CommandRecord>& list = editor.list;
        list.erase(list.begin() + row);
        emit editor.record_removed(row);
        editor.show_list(-1);
    }
    void take_back() override {
        std::vector<CommandRecord>& list = editor.list;
        list.insert(list.begin() + row, record);
        emit editor.record_inserted(row);
        editor.show_list(row);
    }

private:
    int row;
    CommandRecord record;
};

class ReplaceRecord : public EditStep {
public:
    ReplaceRecord(CommandEditor& editor, int row, const CommandRecord& before,
                  const CommandRecord& after)
        : EditStep(editor), row(row), before(before), after(after) {}
    qint64 bytes() const override { return sizeof(*this); }
    EditStep* taken_over() override {
        return (new ReplaceRecord(editor, row, before, after))->as_done();
    }

protected:
    void apply() override { put(after); }
    void take_back() override { put(before); }

private:
    void put(const CommandRecord& record) {
        editor.list.at(std::size_t(row)) = record;
        editor.show_list(row);
    }

    int row;
    CommandRecord before;
    CommandRecord after;
};

class MoveRecord : public EditStep {
public:
    // `shown`: the widget already shows the move (a drag), so the first redo only renumbers.
    MoveRecord(CommandEditor& editor, int from, int to, bool shown)
        : EditStep(editor), from(from), to(to), shown(shown) {}
    qint64 bytes() const override { return sizeof(*this); }
    EditStep* taken_over() override { return (new MoveRecord(editor, from, to, false))->as_done(); }

protected:
    void apply() override {
        shift(from, to);
        if (!shown) {
            editor.show_list(to);
            return;
        }
        shown = false;
        // Inside the drop: the widget's items stay, only their numbers and texts change.
        QListWidget* listbox = editor.around.listbox();
        const std::vector<CommandRecord>& list = editor.list;
        for (int row = std::min(from, to); row <= std::max(from, to); ++row) {
            const QString text = editor.around.item_text(row, list.at(std::size_t(row)));
            listbox->item(row)->setText(text);
            listbox->item(row)->setToolTip(text);
        }
        listbox->setCurrentRow(to);
    }
    void take_back() override {
        shift(to, from);
        editor.show_list(from);
    }

private:
    void shift(int source, int target) {
        std::vector<CommandRecord>& list = editor.list;
        const CommandRecord record = list.at(std::size_t(source));
        list.erase(list.begin() + source);
        list.insert(list.begin() + target, record);
        emit editor.record_moved(source, target);
    }

    int from;
    int to;
    bool shown;
};

// A load: it keeps only the list not shown, the one it replaced once done, and trades it for
// the shown one at each undo and redo. It keeps that list packed: a file of many records is
// mostly the same few bytes, and a history of its loads would otherwise hold a whole copy each.
class ReplaceList : public EditStep {
public:
    ReplaceList(CommandEditor& editor, std::vector<CommandRecord> list)
        : EditStep(editor), incoming(std::move(list)) {}
    qint64 bytes() const override {
        return qint64(sizeof(*this)) + qint64(other.capacity()) +
               (incoming ? qint64(incoming->capacity() * sizeof(CommandRecord)) : 0);
    }
    EditStep* taken_over() override {
        auto* step = new ReplaceList(editor, {});
        step->incoming = std::move(incoming);
        step->other = std::move(other);
        return step->as_done();
    }

protected:
    void apply() override { trade(); }
    void take_back() override { trade(); }

private:
    void trade() {
        std::vector<CommandRecord> shown = incoming ? std::move(*incoming) : unpack(other);
        incoming.reset();
        std::swap(editor.list, shown);
        other = pack(shown);
        editor.show_list(-1);
    }

    static QByteArray pack(const std::vector<CommandRecord>& list) {
        static_assert(std::is_trivially_copyable_v<CommandRecord>);
        QByteArray packed = qCompress(reinterpret_cast<const uchar*>(list.data()),
                                      int(list.size() * sizeof(CommandRecord)));
        packed.squeeze();
        return packed;
    }
    static std::vector<CommandRecord> unpack(const QByteArray& packed) {
        const QByteArray raw = qUncompress(packed);
        std::vector<CommandRecord> list(std::size_t(raw.size()) / sizeof(CommandRecord));
        if (!list.empty())
            std::memcpy(list.data(), raw.constData(), list.size() * sizeof(CommandRecord));
        return list;
    }

    // The list to show at the first redo, before anything is packed.
    std::optional<std::vector<CommandRecord>> incoming;
    QByteArray other;
};

} // namespace

CommandEditor::CommandEditor(std::vector<CommandRecord>& list, Surroundings around)
    : list(list), around(std::move(around)), undo_stack(new QUndoStack(this)) {
    undo_stack->setUndoLimit(history_steps);
}

CommandEditor::~CommandEditor() = default;

void CommandEditor::show_list(int selected) {
    around.show_list();
    if (selected >= 0)
        around.listbox()->setCurrentRow(selected);
}

// Asks for the selection and not the current row, because a list widget can have a current row
// with nothing selected.
int CommandEditor::selected_row(const QListWidget* listbox) {
    const QModelIndexList selected = listbox->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void CommandEditor::add(const CommandRecord& record) {
    push(new InsertRecord(*this, int(list.size()), record, /*select=*/false));
}

void CommandEditor::remove(int row) {
    if (row < 0 || row >= int(list.size()))
        return;
    push(new RemoveRecord(*this, row, list.at(std::size_t(row))));
}

void CommandEditor::replace_list(std::vector<CommandRecord> loaded) {
    // A load of what the list holds already is no step to take back; it still renumbers.
    if (loaded == list) {
        show_list(-1);
        return;
    }
    push(new ReplaceList(*this, std::move(loaded)));
    // The list it replaced, the old items and the file's text are all freed by now.
    platform::release_free_memory();
}

void CommandEditor::insert_after_selected() {
    const int row = selected_row(around.listbox());
    const int at = row < 0 ? int(list.size()) : row + 1;
    push(new InsertRecord(*this, at, around.sliders_pose(), /*select=*/true));
}

void CommandEditor::replace_selected() {
    const int row = selected_row(around.listbox());
    if (row < 0)
        return;
    const CommandRecord pose = around.sliders_pose();
    if (list.at(std::size_t(row)) == pose)
        return;
    push(new ReplaceRecord(*this, row, list.at(std::size_t(row)), pose));
}

void CommandEditor::duplicate_selected() {
    const int row = selected_row(around.listbox());
    if (row < 0)
        return;
    // The copy is selected, so that it can be moved or changed at once.
    push(new InsertRecord(*this, row + 1, list.at(std::size_t(row)), /*select=*/true));
}

void CommandEditor::move_up() {
    const int row = selected_row(around.listbox());
    if (row > 0)
        move(row, row - 1);
}

void CommandEditor::move_down() {
    const int row = selected_row(around.listbox());
    if (row >= 0 && row + 1 < int(list.size()))
        move(row, row + 1);
}

void CommandEditor::move(int from, int to) {
    push(new MoveRecord(*this, from, to, /*shown=*/false));
}

void CommandEditor::follow_drag(int from, int to) {
    const int count = int(list.size());
    if (from == to || from < 0 || to < 0 || from >= count || to >= count)
        return;
    push(new MoveRecord(*this, from, to, /*shown=*/true));
}

void CommandEditor::pose_to_sliders() {
    const int row = selected_row(around.listbox());
    if (row < 0)
        return;
    // A copy: a box may run an event loop, in which the list may change.
    const CommandRecord record = list.at(std::size_t(row));
    if (!around.put_in_sliders(record)) {
        around.tell([row] {
            return tr("Значения команды %1 вне диапазона ползунков: взяты ближайшие.").arg(row + 1);
        });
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
    // Does nothing when there is no step left to undo; redo() behaves likewise at the newest step.
    undo_stack->undo();
}

void CommandEditor::redo() {
    undo_stack->redo();
}
