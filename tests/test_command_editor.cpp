// The command list as a sequence editor: edit sequences with their undo and redo, which actions
// the list's state enables, the keys and the double click on the list, the tooltips, a saved
// edited list byte for byte, "Позу в ползунки" without a link, the history's bounds, and the
// editor alone, without a window.

#include "servo_manager/command_editor.h"
#include "servo_manager/command_file.h"
#include "servo_manager/command_manager.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"
#include "support/box_answerer.h"
#include "support/controller_fixture.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "support/wait_budget.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSlider>
#include <QTimer>
#include <QUndoStack>
#include <QtTest>

// Drives the command list through short text steps and compares the outcome with lists written as
// plain numbers. Each number stands for a whole record: pose() builds the record and bases() turns
// a list back into numbers, so one table row can hold a start, its steps and the expected end.
// Editor wraps a full window, on which run_step() triggers the window's own actions and manager
// calls; Alone wraps just a CommandEditor with callbacks in place of the window. set_list()
// prepares the start without an undo step, so the history a test sees comes from its own steps.
// init() has to run before a window is built, because commands/commands.json is a relative path.
Q_DECLARE_METATYPE(CommandRecord)

namespace {
// A record that tells its base from every other: angles base..base+3, speeds base+4..base+7.
CommandRecord pose(int base) {
    // pose(50) has angles 50, 51, 52, 53 and speeds 54, 55, 56, 57. The sliders hold angles 0 to
    // 180 and speeds 1 to 100, so a base that goes through them must stay at 93 or below, where
    // the last speed is 100.
    return CommandRecord{{{base, base + 1, base + 2, base + 3}},
                         {{base + 4, base + 5, base + 6, base + 7}}};
}

std::vector<CommandRecord> poses(const QList<int>& bases) {
    std::vector<CommandRecord> out;
    for (int base : bases)
        out.push_back(pose(base));
    return out;
}

// The list as bases; a record that is no pose() shows as -1.
QList<int> bases(const std::vector<CommandRecord>& list) {
    QList<int> out;
    // The first angle gives the base, and the whole record is then compared with pose() of it, so
    // a record with one wrong number among the eight gives -1 and cannot pass for a good one.
    for (const CommandRecord& record : list)
        out << (record == pose(record.angles[0]) ? record.angles[0] : -1);
    return out;
}

void set_list(ServoControllerApp& window, const QList<int>& list) {
    // The list is assigned directly, past the editor, so the history stays empty and the undo
    // action stays disabled. The widget does not follow such an assignment by itself, hence the
    // explicit refresh.
    window.command_manager->command_list = poses(list);
    window.command_manager->update_command_listbox();
}

void set_sliders(ServoControllerApp& window, const CommandRecord& record) {
    for (int channel = 0; channel < 4; ++channel) {
        // A slider reports a change only when its value differs, so a channel that already stands
        // at the record's number causes no warning box. The others may open one each, and
        // something must be there to answer it.
        window.ui->angle_sliders.at(channel)->setValue(record.angles[std::size_t(channel)]);
        window.ui->speed_sliders.at(channel)->setValue(record.speeds[std::size_t(channel)]);
    }
}

CommandRecord sliders(ServoControllerApp& window) {
    CommandRecord out;
    for (int channel = 0; channel < 4; ++channel) {
        out.angles[std::size_t(channel)] = window.ui->angle_sliders.at(channel)->value();
        out.speeds[std::size_t(channel)] = window.ui->speed_sliders.at(channel)->value();
    }
    return out;
}

// The row the user sees selected, -1 for none; the current row must be the same one.
int selected(ServoControllerApp& window) {
    QListWidget* listbox = window.ui->command_listbox;
    const QList<QListWidgetItem*> items = listbox->selectedItems();
    const int row = items.isEmpty() ? -1 : listbox->row(items.first());
    // The condition groups as (same row, or nothing selected) ? row : -2. With nothing selected
    // the result is -1 wherever the current row is; a selected row that differs from the current
    // one gives -2, which no table expects.
    return row == listbox->currentRow() || row < 0 ? row : -2;
}

// Short names of the actions, as the tables use them.
QMap<QString, QAction*> actions_of(ServoControllerApp& window) {
    const UIComponents::CommandActions& a = window.ui->command_actions;
    // The names are also what actions_follow_the_list() compares. QMap hands its keys out sorted,
    // with capitals before small letters, so "Del" comes first there.
    return {{"play from", a.play_from}, {"insert", a.insert}, {"replace", a.replace},
            {"duplicate", a.duplicate}, {"up", a.move_up},    {"down", a.move_down},
            {"pose", a.pose},           {"undo", a.undo},     {"redo", a.redo},
            {"Del", a.remove}};
}

// One step of an edit sequence: an action's short name, "add", "delete", "save", "load",
// "select N", "select none", "sliders N" (the sliders to pose(N)), "drag F T" (the widget moves
// row F to row T, as a drop does), "file N M..." (the command file holds those poses), "no file".
void run_step(ServoControllerApp& window, const QString& step) {
    const QStringList words = step.split(' ');
    const QString& verb = words.first();
    CommandManager& commands = *window.command_manager;
    QListWidget* listbox = window.ui->command_listbox;
    const QMap<QString, QAction*> actions = actions_of(window);
    // The whole step is looked up, not its first word, because "play from" contains a space. Steps
    // that are no action names fall through to the verbs below.
    if (actions.contains(step)) {
        // As a click or a key would: a disabled action does nothing.
        if (actions.value(step)->isEnabled())
            actions.value(step)->trigger();
    } else if (verb == "add") {
        commands.add_command();
    } else if (verb == "delete") {
        commands.delete_command();
    } else if (verb == "save") {
        commands.save_command();
    } else if (verb == "load") {
        commands.load_command();
    } else if (step == "select none") {
        // Must be tested before the general "select": there "none" would convert to 0 and select
        // the first row. clearSelection() leaves the current item where it is, so the current row
        // is reset separately.
        listbox->clearSelection();
        listbox->setCurrentRow(-1);
    } else if (verb == "select") {
        listbox->setCurrentRow(words.at(1).toInt());
    } else if (verb == "sliders") {
        set_sliders(window, pose(words.at(1).toInt()));
    } else if (verb == "drag") {
        const int from = words.at(1).toInt();
        const int to = words.at(2).toInt();
        // Pressing the mouse on a row makes it current before the drag starts, so the step does
        // the same.
        listbox->setCurrentRow(from);
        // The model wants the row to insert before, counted while the moved row is still in place,
        // so a move down needs one more. "drag 0 2" on 1 2 3 4 passes 3 and gives 2 3 1 4; "drag 3
        // 1" passes 1 and gives 1 4 2 3.
        QVERIFY(listbox->model()->moveRow({}, from, {}, to > from ? to + 1 : to));
    } else if (verb == "file") {
        QList<int> list;
        for (int i = 1; i < words.size(); ++i)
            list << words.at(i).toInt();
        // The file is written by the program's own formatter, so a following "load" reads what a
        // save of these poses would have left.
        write_file(QStringLiteral("commands/commands.json"), CommandFile::format(poses(list)));
    } else if (step == "no file") {
        QFile::remove(QStringLiteral("commands/commands.json"));
    } else {
        // A failed check here leaves run_step() only: the test is marked as failed, but
        // Editor::run() still goes on to the next step.
        QFAIL(qPrintable("unknown step " + step));
    }
}

// Whether the widget shows the list: one item per record, numbered from 1, with its whole text
// as its tooltip.
bool widget_shows_list(ServoControllerApp& window) {
    QListWidget* listbox = window.ui->command_listbox;
    const std::vector<CommandRecord>& list = window.command_manager->command_list;
    if (listbox->count() != int(list.size()))
        return false;
    for (int i = 0; i < listbox->count(); ++i) {
        // item_text() takes the row counted from 0 and puts the number from 1 into the text.
        // Comparing each row with a freshly made text therefore also catches items whose numbers
        // were not renewed after an insert, a move or a delete.
        const QString text = CommandManager::item_text(i, list[std::size_t(i)]);
        if (listbox->item(i)->text() != text || listbox->item(i)->toolTip() != text)
            return false;
    }
    return true;
}

// A window built without a link; every slider change warns, so each test answers the boxes.
struct Editor {
    // Members are built in this order and destroyed in reverse, so the answerer lives inside the
    // window's lifetime and covers the steps a test runs, not the building or closing of the
    // window.
    std::unique_ptr<ServoControllerApp> window = make_window();
    BoxAnswerer boxes;

    void run(const QStringList& steps) {
        for (const QString& step : steps)
            run_step(*window, step);
    }
};

// The editor alone, with no window: a list, a list widget that shows it, and callbacks that
// note what the editor asks of the sliders and the message line.
struct Alone {
    // The editor works on this very list, so tests read its results here. The list and what the
    // callbacks use are declared before the editor, so that they exist when it is built and
    // outlive it. The callbacks hold this object's address, so it must stay where it was made.
    std::vector<CommandRecord> list;
    QListWidget listbox;
    CommandRecord sliders = pose(50);
    // What put_in_sliders answers. False plays the part of sliders that had to take nearest
    // values, which makes the editor tell the user so.
    bool sliders_take_it = true;
    // Poses the editor asked to put in the sliders, oldest first.
    QList<CommandRecord> put;
    // The last message only; it stays empty until the editor tells something.
    QString told;
    // Off, the widget stays empty: a long list costs it nothing.
    bool shown = true;
    CommandEditor editor{list, surroundings()};

    CommandEditor::Surroundings surroundings() {
        CommandEditor::Surroundings around;
        around.listbox = [this] {
            return &listbox;
        };
        // Shorter than the window's text but numbered the same way: row 1 holding pose(50) reads
        // "2: 50".
        around.item_text = [](int row, const CommandRecord& record) {
            return QStringLiteral("%1: %2").arg(row + 1).arg(record.angles[0]);
        };
        // The text function is copied into the callback, because "around" is a local that is gone
        // once surroundings() has returned.
        around.show_list = [this, text = around.item_text] {
            // Cleared before the check, so switching "shown" off also empties a widget that was
            // filled earlier.
            listbox.clear();
            if (!shown)
                return;
            for (std::size_t row = 0; row < list.size(); ++row)
                listbox.addItem(text(int(row), list[row]));
        };
        around.sliders_pose = [this] {
            return sliders;
        };
        around.put_in_sliders = [this](const CommandRecord& record) {
            put << record;
            return sliders_take_it;
        };
        around.tell = [this](const Wording& text) {
            // The wording is a callable that makes the text; it is called at once and the result
            // kept.
            told = text();
        };
        return around;
    }
    void set_list(const QList<int>& bases) {
        // As in the window, a direct assignment is no undo step and does not reach the widget, so
        // the editor's own callback is asked to show the list.
        list = poses(bases);
        editor.around.show_list();
    }
};
} // namespace

// Qt Test runs each private slot as a test, feeds it the rows of the slot with the same name plus
// "_data", and calls init() and cleanup() around every single row. No history, file or selection
// is therefore carried from one row to the next.
class CommandEditorTest : public QObject {
    Q_OBJECT

private slots:
    // Saving and loading touch the working directory; each test gets its own.
    void init() {
        work = std::make_unique<ScratchDir>();
        // A failed check in init() keeps the test itself from running, so no test writes its files
        // into a directory it was not meant to use.
        QVERIFY(work->isValid());
    }
    // The windows are locals of the test functions and are already destroyed here, so they no
    // longer need the directory.
    void cleanup() { work.reset(); }

    // expected_selected is a row counted from 0, or -1 for none. It is checked as strictly as the
    // list, because the next action works on the selected row: a right list with a wrong selection
    // would send the following step to another record.
    void edit_sequences_data() {
        QTest::addColumn<QList<int>>("start");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("expected");
        QTest::addColumn<int>("expected_selected");

        QTest::newRow("insert after the selected")
            << QList<int>{1, 2, 3} << QStringList{"select 0", "sliders 50", "insert"}
            << QList<int>{1, 50, 2, 3} << 1;
        // With no row to insert after, the new record goes to the index equal to the size, here 2,
        // and becomes the selected one.
        QTest::newRow("insert with nothing selected goes to the end")
            << QList<int>{1, 2} << QStringList{"sliders 50", "insert"} << QList<int>{1, 2, 50} << 2;
        QTest::newRow("insert into an empty list")
            << QList<int>{} << QStringList{"sliders 50", "insert"} << QList<int>{50} << 0;
        QTest::newRow("insert after the last")
            << QList<int>{1, 2} << QStringList{"select 1", "sliders 50", "insert"}
            << QList<int>{1, 2, 50} << 2;
        QTest::newRow("replace the selected")
            << QList<int>{1, 2, 3} << QStringList{"select 1", "sliders 50", "replace"}
            << QList<int>{1, 50, 3} << 1;
        QTest::newRow("duplicate: the copy is selected")
            << QList<int>{1, 2, 3} << QStringList{"select 1", "duplicate"} << QList<int>{1, 2, 2, 3}
            << 2;
        QTest::newRow("duplicate the last")
            << QList<int>{1, 2} << QStringList{"select 1", "duplicate"} << QList<int>{1, 2, 2} << 2;
        QTest::newRow("move up twice") << QList<int>{1, 2, 3} << QStringList{"select 2", "up", "up"}
                                       << QList<int>{3, 1, 2} << 0;
        QTest::newRow("move down twice")
            << QList<int>{1, 2, 3} << QStringList{"select 0", "down", "down"} << QList<int>{2, 3, 1}
            << 2;
        // At either end the move action is disabled, so run_step() does not trigger it: these two
        // rows test the enabling, not a move that the editor turns down.
        QTest::newRow("the first does not move up")
            << QList<int>{1, 2, 3} << QStringList{"select 0", "up"} << QList<int>{1, 2, 3} << 0;
        QTest::newRow("the last does not move down")
            << QList<int>{1, 2, 3} << QStringList{"select 2", "down"} << QList<int>{1, 2, 3} << 2;
        // Insert is left out because it does work without a selection. The actions listed here are
        // disabled, so the sliders at 50 must not get into the list.
        QTest::newRow("nothing selected: the others do nothing")
            << QList<int>{1, 2}
            << QStringList{"sliders 50", "replace", "duplicate", "up", "down", "pose", "Del"}
            << QList<int>{1, 2} << -1;
        QTest::newRow("a replace by the same pose is no step")
            << QList<int>{1, 2} << QStringList{"select 1", "sliders 2", "replace", "undo"}
            << QList<int>{1, 2} << 1;
        QTest::newRow("drag down")
            << QList<int>{1, 2, 3, 4} << QStringList{"drag 0 2"} << QList<int>{2, 3, 1, 4} << 2;
        QTest::newRow("drag up") << QList<int>{1, 2, 3, 4} << QStringList{"drag 3 1"}
                                 << QList<int>{1, 4, 2, 3} << 1;
        // The drag gives 2 3 1 with row 2 selected, and "up" then moves that same record to row 1.
        // It would move another one if the selection did not follow the dragged record.
        QTest::newRow("drag to the end, then move up")
            << QList<int>{1, 2, 3} << QStringList{"drag 0 2", "up"} << QList<int>{2, 1, 3} << 1;
        QTest::newRow("add leaves nothing selected")
            << QList<int>{1} << QStringList{"select 0", "sliders 50", "add"} << QList<int>{1, 50}
            << -1;
        QTest::newRow("delete leaves nothing selected")
            << QList<int>{1, 2, 3} << QStringList{"select 1", "delete"} << QList<int>{1, 3} << -1;
        QTest::newRow("Del deletes as the button does")
            << QList<int>{1, 2, 3} << QStringList{"select 1", "Del"} << QList<int>{1, 3} << -1;

        // Undoing an insert takes the selected record away, and no neighbour is selected in its
        // place. The same holds for a duplicate and an add.
        QTest::newRow("undo an insert")
            << QList<int>{1, 2} << QStringList{"select 0", "sliders 50", "insert", "undo"}
            << QList<int>{1, 2} << -1;
        QTest::newRow("undo a replace")
            << QList<int>{1, 2, 3} << QStringList{"select 1", "sliders 50", "replace", "undo"}
            << QList<int>{1, 2, 3} << 1;
        QTest::newRow("undo a duplicate")
            << QList<int>{1, 2} << QStringList{"select 0", "duplicate", "undo"} << QList<int>{1, 2}
            << -1;
        QTest::newRow("undo a move: the record is selected where it was")
            << QList<int>{1, 2, 3} << QStringList{"select 0", "down", "undo"} << QList<int>{1, 2, 3}
            << 0;
        QTest::newRow("redo a move")
            << QList<int>{1, 2, 3} << QStringList{"select 0", "down", "undo", "redo"}
            << QList<int>{2, 1, 3} << 1;
        QTest::newRow("undo a drag") << QList<int>{1, 2, 3, 4} << QStringList{"drag 0 3", "undo"}
                                     << QList<int>{1, 2, 3, 4} << 0;
        QTest::newRow("undo an add")
            << QList<int>{1} << QStringList{"sliders 50", "add", "undo"} << QList<int>{1} << -1;
        QTest::newRow("undo a delete: the record is back and selected")
            << QList<int>{1, 2, 3} << QStringList{"select 1", "delete", "undo"}
            << QList<int>{1, 2, 3} << 1;
        QTest::newRow("redo a delete")
            << QList<int>{1, 2, 3} << QStringList{"select 1", "delete", "undo", "redo"}
            << QList<int>{1, 3} << -1;
        // The list goes 1 2 3, 2 1 3 after the move, 2 1 3 3 after the duplicate, 50 1 3 3 after
        // the replace. The two undos take back the replace and the duplicate; the move stands, and
        // undoing the duplicate leaves nothing selected.
        QTest::newRow("undo every step, in order")
            << QList<int>{1, 2, 3}
            << QStringList{"select 0", "down",    "select 2", "duplicate", "sliders 50",
                           "select 0", "replace", "undo",     "undo"}
            << QList<int>{2, 1, 3} << -1;
        // The same three edits, undone down to 1 2 3 and redone in their first order. The last
        // redo is the replace of row 0, so that row ends up selected.
        QTest::newRow("undo everything, then redo everything")
            << QList<int>{1, 2, 3}
            << QStringList{"select 0", "down",    "select 2", "duplicate", "sliders 50",
                           "select 0", "replace", "undo",     "undo",      "undo",
                           "redo",     "redo",    "redo"}
            << QList<int>{50, 1, 3, 3} << 0;
        // The undo gives 1 2 with row 0 selected, and the duplicate then makes 1 1 2. If the
        // undone move could still be redone, it would act on rows that now hold other records.
        QTest::newRow("a change after an undo drops the redo")
            << QList<int>{1, 2} << QStringList{"select 0", "down", "undo", "duplicate", "redo"}
            << QList<int>{1, 1, 2} << 1;
        QTest::newRow("redo with nothing undone does nothing")
            << QList<int>{1, 2} << QStringList{"select 0", "down", "redo"} << QList<int>{2, 1} << 1;
        QTest::newRow("undo with an empty history does nothing")
            << QList<int>{1, 2} << QStringList{"select 1", "undo"} << QList<int>{1, 2} << 1;
        QTest::newRow("undo past the first step does nothing more")
            << QList<int>{1, 2} << QStringList{"select 0", "down", "undo", "undo", "undo"}
            << QList<int>{1, 2} << 0;

        QTest::newRow("load replaces the list")
            << QList<int>{1, 2} << QStringList{"file 7 8 9", "load"} << QList<int>{7, 8, 9} << -1;
        QTest::newRow("undo of a load brings the list back")
            << QList<int>{1, 2} << QStringList{"file 7 8 9", "load", "undo"} << QList<int>{1, 2}
            << -1;
        QTest::newRow("redo of a load")
            << QList<int>{1, 2} << QStringList{"file 7 8 9", "load", "undo", "redo"}
            << QList<int>{7, 8, 9} << -1;
        QTest::newRow("undo of a load with no file")
            << QList<int>{1, 2} << QStringList{"no file", "load", "undo"} << QList<int>{1, 2} << -1;
        // Each load is its own step holding a whole list: 1 becomes 7, then 8 9, and one undo
        // returns to 7 and not to 1.
        QTest::newRow("undo after two loads goes back one")
            << QList<int>{1} << QStringList{"file 7", "load", "file 8 9", "load", "undo"}
            << QList<int>{7} << -1;
        // The duplicate makes 1 1, and the load reads the same 1 1 back. The single undo must
        // reach the duplicate and give 1; had the load counted as a step, the list would still be
        // 1 1.
        QTest::newRow("a load of the list as it stands is no step")
            << QList<int>{1} << QStringList{"select 0", "duplicate", "save", "load", "undo"}
            << QList<int>{1} << -1;
        QTest::newRow("undo after a save: the save is no step")
            << QList<int>{1} << QStringList{"sliders 50", "add", "save", "undo"} << QList<int>{1}
            << -1;
        // The file keeps 1 1 while the undo takes the list back to 1, so the load finds a
        // difference and brings both records in.
        QTest::newRow("undo after a save, then load the saved list")
            << QList<int>{1} << QStringList{"select 0", "duplicate", "save", "undo", "load"}
            << QList<int>{1, 1} << -1;
    }
    void edit_sequences() {
        QFETCH(QList<int>, start);
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, expected);
        QFETCH(int, expected_selected);
        Editor e;
        // Has to come before the steps: it replaces the list without telling the history, and
        // steps recorded earlier would then refer to rows of another list.
        set_list(*e.window, start);
        e.run(steps);
        QCOMPARE(bases(e.window->command_manager->command_list), expected);
        QVERIFY(widget_shows_list(*e.window));
        QCOMPARE(selected(*e.window), expected_selected);
    }

    // The history keeps the newest steps, at most a hundred and at most about 20 MB of them;
    // what it keeps still undoes and redoes in order.
    void the_history_is_bounded_data() {
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("records");
        QTest::newRow("small steps: the newest hundred") << 150 << 0;
        // A record is eight ints, 32 bytes with four-byte ints, so one list takes 960 000 bytes
        // and thirty take 28.8 million, well past the limit. Thirty steps are far below a hundred,
        // so here the size is what drops the old ones.
        QTest::newRow("loads of 30 000 records: about 20 MB of them") << 30 << 30000;
    }
    void the_history_is_bounded() {
        QFETCH(int, steps);
        QFETCH(int, records);
        // Alone, so that the long lists cost no list widget.
        Alone a;
        a.shown = false;
        // Step k leaves the list `after(k)`: values a file may hold, that do not pack, so that
        // each list the history keeps costs about its whole size; its last record is pose(k).
        const auto after = [records](int k) {
            std::vector<CommandRecord> list;
            if (records == 0 || k == 0)
                return list;
            QRandomGenerator values{quint32(k)};
            list.resize(std::size_t(records));
            for (CommandRecord& record : list) {
                for (int& value : record.angles)
                    value = int(values.generate());
                for (int& value : record.speeds)
                    value = int(values.generate());
            }
            // The mark by which the last check knows the list of step k without building it again.
            list.back() = pose(k);
            return list;
        };
        for (int k = 1; k <= steps; ++k) {
            if (records == 0)
                a.editor.add(pose(k));
            else
                a.editor.replace_list(after(k));
        }
        int undone = 0;
        // Undoes until the history is used up, so "undone" ends as the number of steps that were
        // kept.
        while (a.editor.undo_stack->canUndo()) {
            a.editor.undo();
            ++undone;
            if (records > 0)
                QVERIFY2(a.list == after(steps - undone),
                         qPrintable(QStringLiteral("undo %1").arg(undone)));
        }
        if (records == 0) {
            // Of 150 adds the newest 100 can be undone. The 50 oldest records stay for good, and
            // the last of them is pose(50).
            QCOMPARE(undone, 100);
            QCOMPARE(int(a.list.size()), steps - 100);
            QCOMPARE(a.list.back(), pose(steps - 100));
        } else {
            const qint64 one_list = qint64(records) * qint64(sizeof(CommandRecord));
            // Checked from both sides: the kept lists fit into the limit, and two more would not.
            // The second half stops a history that throws away far too much from passing; the
            // spare list leaves room for what a step costs beyond its records.
            QVERIFY2(undone * one_list <= CommandEditor::history_bytes &&
                         (undone + 2) * one_list > CommandEditor::history_bytes,
                     qPrintable(QStringLiteral("%1 loads kept").arg(undone)));
        }
        for (int k = 0; k < undone; ++k)
            a.editor.redo();
        // Redoing as often as was undone must end exactly at the newest state: nothing is left to
        // redo, and the last record is the one of the last step.
        QVERIFY(!a.editor.undo_stack->canRedo());
        QCOMPARE(int(a.list.size()), records == 0 ? steps : records);
        QCOMPARE(a.list.back(), pose(steps));
    }

    // The editor alone, on a list, a list widget and callbacks, with no window: its edits, the
    // signals a position into the list follows, and a pose that the sliders could not take.
    void editor_alone() {
        Alone a;
        a.set_list({1, 2, 3});
        QSignalSpy inserted(&a.editor, &CommandEditor::record_inserted);
        QSignalSpy removed(&a.editor, &CommandEditor::record_removed);
        QSignalSpy moved(&a.editor, &CommandEditor::record_moved);

        a.listbox.setCurrentRow(0);
        // Row 0 is selected and the sliders stand at pose(50), so the new record goes to row 1 and
        // the widget selects it.
        a.editor.insert_after_selected();
        QCOMPARE(bases(a.list), (QList<int>{1, 50, 2, 3}));
        QCOMPARE(a.listbox.currentRow(), 1);
        QCOMPARE(a.listbox.item(1)->text(), QStringLiteral("2: 50"));
        a.editor.move_down();
        QCOMPARE(bases(a.list), (QList<int>{1, 2, 50, 3}));
        a.editor.undo();
        a.editor.undo();
        QCOMPARE(bases(a.list), (QList<int>{1, 2, 3}));
        // Takes the row as an argument and does not look at the selection.
        a.editor.remove(2);
        QCOMPARE(bases(a.list), (QList<int>{1, 2}));
        // An undo sends the signal of what it does to the list, not of the edit it takes back. The
        // insert sent inserted(1) and the move moved(1, 2); the two undos sent moved(2, 1) and
        // removed(1); the remove sent removed(2). That makes one insert, two removes and two
        // moves, and a follower needs no special case for undo.
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.at(0).at(0).toInt(), 1);
        QCOMPARE(removed.size(), 2);
        QCOMPARE(removed.at(0).at(0).toInt(), 1);
        QCOMPARE(removed.at(1).at(0).toInt(), 2);
        QCOMPARE(moved.size(), 2);
        QCOMPARE(moved.at(1), (QList<QVariant>{2, 1}));

        a.listbox.setCurrentRow(1);
        a.editor.pose_to_sliders();
        QCOMPARE(a.put, (QList<CommandRecord>{pose(2)}));
        // The callback returned true, so the editor has nothing to tell.
        QCOMPARE(a.told, QString());
        a.sliders_take_it = false;
        a.editor.pose_to_sliders();
        // Row 1 is named as command 2, the number the user sees in the list.
        QCOMPARE(a.told,
                 QStringLiteral("Значения команды 2 вне диапазона ползунков: взяты ближайшие."));
    }

    // A load that fails keeps the list, and the history with it.
    void failed_load_keeps_the_history() {
        Editor e;
        set_list(*e.window, {1, 2});
        e.run({"select 0", "down"});
        // Broken off in the middle of a record, so the file exists but cannot be parsed.
        write_file(QStringLiteral("commands/commands.json"), "[{");
        e.window->command_manager->load_command();
        // Only the fixed beginning is compared; the reason that follows it is left open.
        QVERIFY(e.window->ui->message_label->text().startsWith(
            QStringLiteral("Не удалось загрузить команды: ")));
        QCOMPARE(bases(e.window->command_manager->command_list), (QList<int>{2, 1}));
        e.run({"undo"});
        QCOMPARE(bases(e.window->command_manager->command_list), (QList<int>{1, 2}));
        // One undo takes back the move and uses up the history, which shows that the failed load
        // added no step of its own.
        QVERIFY(!e.window->ui->command_actions.undo->isEnabled());
    }

    // The expected names stand in the sorted order in which QMap gives its keys; a name put
    // elsewhere in a row fails the comparison although the same actions are enabled.
    void actions_follow_the_list_data() {
        QTest::addColumn<QList<int>>("start");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("enabled");

        // Insert is the one action that needs neither a record nor a selection nor a history.
        QTest::newRow("empty list") << QList<int>{} << QStringList{} << QStringList{"insert"};
        QTest::newRow("nothing selected")
            << QList<int>{1, 2} << QStringList{} << QStringList{"insert"};
        // A single record is both the first and the last, so neither move is possible.
        QTest::newRow("the only record")
            << QList<int>{1} << QStringList{"select 0"}
            << QStringList{"Del", "duplicate", "insert", "play from", "pose", "replace"};
        QTest::newRow("the first of three")
            << QList<int>{1, 2, 3} << QStringList{"select 0"}
            << QStringList{"Del", "down", "duplicate", "insert", "play from", "pose", "replace"};
        QTest::newRow("the middle of three")
            << QList<int>{1, 2, 3} << QStringList{"select 1"}
            << QStringList{"Del",       "down", "duplicate", "insert",
                           "play from", "pose", "replace",   "up"};
        QTest::newRow("the last of three")
            << QList<int>{1, 2, 3} << QStringList{"select 2"}
            << QStringList{"Del", "duplicate", "insert", "play from", "pose", "replace", "up"};
        // The list is now 2 1 and the moved record sits in row 1, the last: it can go up but not
        // down.
        QTest::newRow("moved to the end: undo, no redo")
            << QList<int>{1, 2} << QStringList{"select 0", "down"}
            << QStringList{"Del",  "duplicate", "insert", "play from",
                           "pose", "replace",   "undo",   "up"};
        QTest::newRow("all undone: redo, no undo")
            << QList<int>{1, 2} << QStringList{"select 0", "down", "undo"}
            << QStringList{"Del",       "down", "duplicate", "insert",
                           "play from", "pose", "redo",      "replace"};
        // The add cleared the selection, so what works on a selected record is off again, while
        // the add itself can be undone.
        QTest::newRow("after an add nothing is selected")
            << QList<int>{1} << QStringList{"sliders 50", "add"} << QStringList{"insert", "undo"};
        QTest::newRow("the last record deleted")
            << QList<int>{1} << QStringList{"select 0", "delete"} << QStringList{"insert", "undo"};
        QTest::newRow("after a load")
            << QList<int>{1} << QStringList{"file 7 8", "load"} << QStringList{"insert", "undo"};
        QTest::newRow("a selection cleared")
            << QList<int>{1, 2} << QStringList{"select 1", "select none"} << QStringList{"insert"};
    }
    void actions_follow_the_list() {
        QFETCH(QList<int>, start);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, enabled);
        Editor e;
        set_list(*e.window, start);
        e.run(steps);
        QStringList found;
        const QMap<QString, QAction*> actions = actions_of(*e.window);
        for (auto it = actions.cbegin(); it != actions.cend(); ++it) {
            if (it.value()->isEnabled())
                found << it.key();
        }
        QCOMPARE(found, enabled);
    }

    // The keys act on the list while it has the focus; Enter and Del only there.
    void keys_on_the_list_data() {
        // Each row starts from 1 2 3 with row 0 selected and the sliders at pose(50). "posed" says
        // whether the key brought pose(1) into the sliders.
        QTest::addColumn<bool>("in_list");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QList<int>>("expected");
        QTest::addColumn<bool>("posed");
        const int ctrl = int(Qt::ControlModifier);
        const int none = int(Qt::NoModifier);
        QTest::newRow("Ins") << true << int(Qt::Key_Insert) << none << QList<int>{1, 50, 2, 3}
                             << false;
        QTest::newRow("Ctrl+R") << true << int(Qt::Key_R) << ctrl << QList<int>{50, 2, 3} << false;
        QTest::newRow("Ctrl+D") << true << int(Qt::Key_D) << ctrl << QList<int>{1, 1, 2, 3}
                                << false;
        QTest::newRow("Ctrl+Down")
            << true << int(Qt::Key_Down) << ctrl << QList<int>{2, 1, 3} << false;
        QTest::newRow("Del") << true << int(Qt::Key_Delete) << none << QList<int>{2, 3} << false;
        QTest::newRow("Enter") << true << int(Qt::Key_Return) << none << QList<int>{1, 2, 3}
                               << true;
        // A press on the keypad carries this modifier, and a shortcut for the plain Enter key does
        // not match it by itself.
        QTest::newRow("keypad Enter")
            << true << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << QList<int>{1, 2, 3} << true;
        // Insert works from anywhere in the window. In the two rows below, the field keeps Enter
        // and Del to itself, so typing a delay cannot delete a record or move the sliders.
        QTest::newRow("Ins in the delay field")
            << false << int(Qt::Key_Insert) << none << QList<int>{1, 50, 2, 3} << false;
        QTest::newRow("Enter in the delay field")
            << false << int(Qt::Key_Return) << none << QList<int>{1, 2, 3} << false;
        QTest::newRow("Del in the delay field")
            << false << int(Qt::Key_Delete) << none << QList<int>{1, 2, 3} << false;
    }
    void keys_on_the_list() {
        QFETCH(bool, in_list);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QList<int>, expected);
        QFETCH(bool, posed);
        Editor e;
        ServoControllerApp& window = *e.window;
        set_list(window, {1, 2, 3});
        // Differs from pose(1) in each number, so sliders found at pose(1) afterwards can only
        // have come from the key.
        set_sliders(window, pose(50));
        window.show();
        QApplication::setActiveWindow(&window);
        // Keyboard focus and shortcuts belong to the active window, so the keys have to wait until
        // the window is one.
        QVERIFY(QTest::qWaitForWindowActive(&window, wait_budget::ms()));
        window.ui->command_listbox->setCurrentRow(0);
        QWidget* target = in_list ? static_cast<QWidget*>(window.ui->command_listbox)
                                  : static_cast<QWidget*>(window.ui->delay_entry);
        target->setFocus();
        // Without the focus the key would test another widget than the row names.
        QVERIFY(target->hasFocus());
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(bases(window.command_manager->command_list), expected);
        QCOMPARE(sliders(window) == pose(1), posed);
    }

    void undo_redo_keys_data() {
        QTest::addColumn<int>("redo_key");
        QTest::addColumn<int>("redo_modifiers");
        QTest::newRow("Ctrl+Y") << int(Qt::Key_Y) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+Shift+Z")
            << int(Qt::Key_Z) << int(Qt::ControlModifier | Qt::ShiftModifier);
    }
    void undo_redo_keys() {
        QFETCH(int, redo_key);
        QFETCH(int, redo_modifiers);
        Editor e;
        ServoControllerApp& window = *e.window;
        set_list(window, {1, 2, 3});
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window, wait_budget::ms()));
        QListWidget* listbox = window.ui->command_listbox;
        listbox->setFocus();
        listbox->setCurrentRow(2);
        // Two presses give 1 3 2 and then 3 1 2. The single Ctrl+Z below must return to 1 3 2:
        // each press is a step of its own, and moves of the same record are not joined into one.
        QTest::keyClick(listbox, Qt::Key_Up, Qt::ControlModifier);
        QTest::keyClick(listbox, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(bases(window.command_manager->command_list), (QList<int>{3, 1, 2}));
        QTest::keyClick(listbox, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(bases(window.command_manager->command_list), (QList<int>{1, 3, 2}));
        QTest::keyClick(listbox, Qt::Key(redo_key), Qt::KeyboardModifiers(redo_modifiers));
        QCOMPARE(bases(window.command_manager->command_list), (QList<int>{3, 1, 2}));
        // The redone move selects the record at the row it arrives in, as the first move did.
        QCOMPARE(selected(window), 0);
    }

    // A double click puts the record's pose in the sliders and changes nothing of the list.
    void double_click_poses() {
        Editor e;
        ServoControllerApp& window = *e.window;
        set_list(window, {1, 20, 40});
        window.show();
        // Exposure is enough here, since mouse events need no focus, but the items must be laid
        // out before their rectangles are asked for.
        QVERIFY(QTest::qWaitForWindowExposed(&window, wait_budget::ms()));
        QListWidget* listbox = window.ui->command_listbox;
        const QPoint at = listbox->visualItemRect(listbox->item(1)).center();
        // An item view gets its mouse events through its viewport, and visualItemRect() is in the
        // viewport's coordinates. A single click goes first, as in a real double click, and
        // selects the row.
        QTest::mouseClick(listbox->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(listbox->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(sliders(window), pose(20));
        QCOMPARE(bases(window.command_manager->command_list), (QList<int>{1, 20, 40}));
        QCOMPARE(selected(window), 1);
    }

    // With no link the sliders and targets still take the pose, and one box warns for all.
    void pose_without_a_link_data() {
        QTest::addColumn<CommandRecord>("record");
        QTest::addColumn<CommandRecord>("expected");
        QTest::addColumn<int>("boxes");
        QTest::addColumn<QString>("message");
        // Eight sliders change, yet one box is expected: the pose goes in as one change, unlike
        // sliders that are set one after another.
        QTest::newRow("every slider changes") << pose(10) << pose(10) << 1 << QString();
        // The sliders start at angle 90 and speed 50, so just the third angle moves here.
        QTest::newRow("one slider changes")
            << CommandRecord{{{90, 90, 120, 90}}, {{50, 50, 50, 50}}}
            << CommandRecord{{{90, 90, 120, 90}}, {{50, 50, 50, 50}}} << 1 << QString();
        QTest::newRow("nothing changes: nothing to send, no box")
            << CommandRecord{all_servos(90), all_servos(50)}
            << CommandRecord{all_servos(90), all_servos(50)} << 0 << QString();
        // Each number goes to the nearest end of its range: -5 to 0 and 200 to 180 for the angles,
        // 0 to 1 and 500 to 100 for the speeds. The numbers inside the range are kept.
        QTest::newRow("a loaded record beyond the sliders' ranges")
            << CommandRecord{{{-5, 200, 30, 90}}, {{0, 500, 7, 50}}}
            << CommandRecord{{{0, 180, 30, 90}}, {{1, 100, 7, 50}}} << 1
            << QStringLiteral("Значения команды 2 вне диапазона ползунков: взяты ближайшие.");
    }
    void pose_without_a_link() {
        QFETCH(CommandRecord, record);
        QFETCH(CommandRecord, expected);
        QFETCH(int, boxes);
        QFETCH(QString, message);
        Editor e;
        ServoControllerApp& window = *e.window;
        // The record is put in row 1, so that the message has to name command 2 and a pose taken
        // from row 0 by mistake would show.
        const std::vector<CommandRecord> list{pose(1), record};
        window.command_manager->command_list = list;
        window.command_manager->update_command_listbox();
        window.ui->command_listbox->setCurrentRow(1);
        window.ui->command_actions.pose->trigger();
        QCOMPARE(e.boxes.boxes.size(), boxes);
        if (boxes > 0) {
            QCOMPARE(e.boxes.boxes.at(0).title, QStringLiteral("Предупреждение"));
            QCOMPARE(e.boxes.texts().at(0), QStringLiteral("Соединение с портом не установлено."));
        }
        QCOMPARE(sliders(window), expected);
        QCOMPARE(window.servo_handler->target_angles, expected.angles);
        QCOMPARE(window.servo_handler->target_speeds, expected.speeds);
        // The record in the list keeps its own numbers even when the sliders took nearest ones, so
        // posing does not rewrite a loaded list.
        QCOMPARE(window.command_manager->command_list, list);
        QCOMPARE(selected(window), 1);
        QCOMPARE(window.ui->message_label->text(), message);
        // Posing changes the sliders and not the list, so it leaves nothing to undo.
        QVERIFY(!window.ui->command_actions.undo->isEnabled());

        // The usual warning for each slider the user moves comes back afterwards.
        window.ui->angle_sliders.at(3)->setValue(11);
        QCOMPARE(e.boxes.boxes.size(), boxes + 1);
    }

    // The default width cuts the text off; the tooltip holds it whole.
    void tooltips_hold_the_whole_text() {
        Editor e;
        ServoControllerApp& window = *e.window;
        window.command_manager->command_list = {{{{120, 45, 135, 10}}, {{100, 25, 25, 1}}}};
        window.command_manager->update_command_listbox();
        // The copy gets a text with its own number, so the tooltip must be made for the new row
        // and not copied along with the record.
        e.run({"select 0", "duplicate"});
        QListWidget* listbox = window.ui->command_listbox;
        const QString second =
            QStringLiteral("Команда 2: {'angles': [120, 45, 135, 10], 'speeds': [100, 25, 25, 1]}");
        QCOMPARE(listbox->item(1)->text(), second);
        QCOMPARE(listbox->item(1)->toolTip(), second);
    }

    // An edited list is saved in the order shown, and comes back from the file byte for byte.
    void edited_list_round_trip() {
        Editor e;
        ServoControllerApp& window = *e.window;
        CommandManager& commands = *window.command_manager;
        set_list(window, {10, 20, 30});
        // The list goes 10 20 30, then 10 30 20 by the move, 10 10 30 20 by the duplicate, 10 10
        // 30 40 by the replace, 10 5 10 30 40 by the insert, and 40 10 5 10 30 by the drag.
        e.run({"select 2", "up", "select 0", "duplicate", "sliders 40", "select 3", "replace",
               "select 0", "sliders 5", "insert", "drag 4 0", "save"});
        QCOMPARE(bases(commands.command_list), (QList<int>{40, 10, 5, 10, 30}));
        const QByteArray saved = read_file(QStringLiteral("commands/commands.json"));
        // The bytes are written out in full, so a change in the spaces, the order of the keys or
        // the order of the records fails here even if the program could still read its own file.
        QCOMPARE(saved,
                 QByteArray("[{\"angles\": [40, 41, 42, 43], \"speeds\": [44, 45, 46, 47]}, "
                            "{\"angles\": [10, 11, 12, 13], \"speeds\": [14, 15, 16, 17]}, "
                            "{\"angles\": [5, 6, 7, 8], \"speeds\": [9, 10, 11, 12]}, "
                            "{\"angles\": [10, 11, 12, 13], \"speeds\": [14, 15, 16, 17]}, "
                            "{\"angles\": [30, 31, 32, 33], \"speeds\": [34, 35, 36, 37]}]"));
        // A copy, because the undos below change the live list.
        const std::vector<CommandRecord> edited = commands.command_list;
        const QStringList texts = [&] {
            QStringList out;
            for (int i = 0; i < window.ui->command_listbox->count(); ++i)
                out << window.ui->command_listbox->item(i)->text();
            return out;
        }();

        // Undo back past the save, then load: the saved list comes back as it was shown.
        e.run({"undo", "undo", "undo", "undo", "undo", "undo", "load"});
        QCOMPARE(commands.command_list, edited);
        QStringList loaded_texts;
        for (int i = 0; i < window.ui->command_listbox->count(); ++i)
            loaded_texts << window.ui->command_listbox->item(i)->text();
        QCOMPARE(loaded_texts, texts);
        // Saving what was just loaded must give the same bytes, so loading and saving again leave
        // the file as it was.
        commands.save_command();
        QCOMPARE(read_file(QStringLiteral("commands/commands.json")), saved);
    }

    // The list's own context menu is the menu "Команды".
    void context_menu_is_the_commands_menu() {
        Editor e;
        ServoControllerApp& window = *e.window;
        set_list(window, {1, 2});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, wait_budget::ms()));
        QListWidget* listbox = window.ui->command_listbox;
        // With this policy the widget turns a request for a context menu into the signal emitted
        // below, so the test can emit it directly instead of clicking.
        QCOMPARE(listbox->contextMenuPolicy(), Qt::CustomContextMenu);
        QWidget* popped = nullptr;
        // Set before the signal, because an open menu holds the emit until it closes. The timer
        // fires in the menu's own event loop, notes the popup and closes it, which lets the test
        // go on.
        QTimer::singleShot(0, &window, [&popped] {
            popped = QApplication::activePopupWidget();
            if (popped)
                popped->close();
        });
        emit listbox->customContextMenuRequested(
            listbox->visualItemRect(listbox->item(0)).center());
        // "popped" is read right after the emit; it is still null, and the comparison fails, if no
        // menu was open when the timer fired.
        QCOMPARE(popped, static_cast<QWidget*>(window.ui->commands_menu));
    }

private:
    // A pointer, so that init() can make a new directory for each run and cleanup() can remove it
    // at a known moment.
    std::unique_ptr<ScratchDir> work;
};

// Supplies main() with the application object that widgets need. The include after it brings in
// the moc output for the test class, which is needed because a class with Q_OBJECT is defined in a
// .cpp file.
QTEST_MAIN(CommandEditorTest)
#include "test_command_editor.moc"
