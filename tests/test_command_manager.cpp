// The command list and playback: list texts, selection after a change, step play on the wire,
// auto-play ticks, restarts, odd delays, a list that changes under a running playback, playback
// in a loop and from the selected record, and a record's pose put in the sliders.

#include "servo_manager/command_editor.h"
#include "servo_manager/command_manager.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"
#include "support/box_answerer.h"
#include "support/controller_fixture.h"
#include "support/pty_pair.h"
#include "support/scratch_dir.h"
#include "support/wait_budget.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// Drives a servo controller window built by make_window through its CommandManager and checks
// three outcomes: the texts in the list widget, the message label, and the bytes that reach a
// pseudo terminal. Tests that need a link build a Connected, fill its command_list through
// set_list, type a delay and then call the manager's methods. Many set a delay of a minute and
// call play_next_command by hand, so each tick happens at a known point; others start the real
// timer and wait for it to stop. Tests without a link count the warning boxes instead of bytes.
// The metatype declarations let whole records and record lists travel through QtTest data tables.
Q_DECLARE_METATYPE(std::vector<CommandRecord>)
Q_DECLARE_METATYPE(CommandRecord)

namespace {
// Gives eight consecutive numbers so that a swapped channel, or an angle taken for a speed, shows
// up in a comparison: pose(10) has angles 10 to 13 and speeds 14 to 17. The base is also the angle
// of channel 1, which tells one record from another on the wire.
CommandRecord pose(int base) {
    return CommandRecord{{{base, base + 1, base + 2, base + 3}},
                         {{base + 4, base + 5, base + 6, base + 7}}};
}

// The four wire lines of one played record, channel 1 first.
QByteArray wire(const CommandRecord& record) {
    // The expected bytes come from ServoHandler's own formatter, so comparisons against wire()
    // check which values are sent and in what order. The line format itself is pinned by the
    // literal lines in pose_to_sliders_data.
    QByteArray out;
    // The index is zero-based for the arrays, while the channel number in a line starts at 1,
    // hence the + 1.
    for (std::size_t c = 0; c < 4; ++c)
        out +=
            ServoHandler::format_command(int(c) + 1, record.angles[c], record.speeds[c]).toUtf8();
    return out;
}

// The column's angle of each line in `lines`, in order.
QList<int> column_angles(const QByteArray& lines) {
    // Reduces a stretch of wire bytes to one number per played record: from pose(20) the line
    // "1,20,24" gives 20 and the lines of channels 2 to 4 are skipped.
    QList<int> out;
    for (const QByteArray& line : lines.split('\n')) {
        // The comma belongs to the match, so the field is exactly channel 1. The empty piece that
        // split leaves after the last newline fails the test too, which keeps at(1) within range.
        if (line.startsWith("1,"))
            out << line.split(',').at(1).toInt();
    }
    return out;
}

// Reads the texts back from the widget and not from command_list, so a list that was changed
// without a refresh of the widget would show as a difference.
QStringList items(ServoControllerApp& window) {
    QStringList out;
    QListWidget* listbox = window.ui->command_listbox;
    for (int i = 0; i < listbox->count(); ++i)
        out << listbox->item(i)->text();
    return out;
}

// With an empty QString this yields that many empty entries, not an empty list;
// auto_play_without_a_link relies on that.
QStringList repeated(int times, const QString& text) {
    QStringList out;
    for (int i = 0; i < times; ++i)
        out << text;
    return out;
}

QString label(ServoControllerApp& window) {
    return window.ui->message_label->text();
}

// A window whose link is open on a pty, so playback reaches the wire and shows no box.
struct Connected {
    // The member order matters: the window needs the slave name of a pty that already exists, and
    // commands is bound to an object inside the window. Destruction runs the other way round, so
    // the window goes before the pty it talks to.
    PtyPair pty;
    std::unique_ptr<ServoControllerApp> window = make_window({pty.slave_name()});
    CommandManager& commands = *window->command_manager;

    Connected() {
        window->serial_handler->connect_port();
        open_answered(*window->serial_handler);
    }
    // Replaces the vector directly and then refreshes the widget by hand. It does not go through
    // the editor, so the setup leaves no undo step, which pose_to_sliders depends on.
    void set_list(const std::vector<CommandRecord>& list) {
        commands.command_list = list;
        commands.update_command_listbox();
    }
    // Only types the text. It takes effect at the next auto_play call; a running timer keeps its
    // interval until then.
    void set_delay(const QString& text) { window->ui->delay_entry->setText(text); }
};
} // namespace

// QtTest runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the slot without that ending. init and cleanup wrap each single row, so rows share no window
// and no directory. QVERIFY and QCOMPARE leave just the function they stand in, which is why the
// checks sit in the slots and the helpers above merely return values.
class CommandManagerTest : public QObject {
    Q_OBJECT

private slots:
    // Loading touches the working directory; each test gets its own.
    void init() {
        work = std::make_unique<ScratchDir>();
        // A failure here makes QtTest skip the test body, so no test runs without its own
        // directory.
        QVERIFY(work->isValid());
    }
    // Dropping the directory here keeps two from overlapping: the assignment in init would
    // otherwise construct the new ScratchDir before destroying the old one.
    void cleanup() { work.reset(); }

    void auto_play_timer_at_construction() {
        auto window = make_window();
        QTimer* timer = window->command_manager->auto_play_timer;
        // As a child of the window, the timer is deleted together with it.
        QCOMPARE(timer->parent(), window.get());
        QVERIFY(!timer->isActive());
        // Playback needs a repeating timer: one start has to deliver a tick for each record and
        // one more that ends the run.
        QVERIFY(!timer->isSingleShot());
        // Qt's default coarse timer may be off by about 5 percent, which is 3 seconds on a delay
        // of 60000 ms; a precise one aims at the millisecond.
        QCOMPARE(timer->timerType(), Qt::PreciseTimer);
        QVERIFY(window->command_manager->command_list.empty());
        QCOMPARE(window->command_manager->play_index, 0);
    }

    void list_text_data() {
        QTest::addColumn<std::vector<CommandRecord>>("list");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("empty") << std::vector<CommandRecord>{} << QStringList{};
        QTest::newRow("start pose")
            << std::vector<CommandRecord>{{{{90, 90, 90, 90}}, {{50, 50, 50, 50}}}}
            << QStringList{"Команда 1: {'angles': [90, 90, 90, 90], 'speeds': [50, 50, 50, 50]}"};
        // Stored values must be shown as they are, with no clamping to a servo's range: -5 and
        // both ends of int appear unchanged. The second record checks that the numbering goes on
        // and that angles and speeds are not mixed up.
        QTest::newRow("loaded values, signs and extremes")
            << std::vector<CommandRecord>{{{{-5, 0, 180, 2147483647}}, {{-2147483648, 1, 100, 7}}},
                                          pose(10)}
            << QStringList{"Команда 1: {'angles': [-5, 0, 180, 2147483647], 'speeds': "
                           "[-2147483648, 1, 100, 7]}",
                           "Команда 2: {'angles': [10, 11, 12, 13], 'speeds': [14, 15, 16, 17]}"};
    }
    void list_text() {
        QFETCH(std::vector<CommandRecord>, list);
        QFETCH(QStringList, texts);
        auto window = make_window();
        window->command_manager->command_list = list;
        // The vector was written directly, so the widget has to be refilled before its texts can
        // be compared.
        window->command_manager->update_command_listbox();
        QCOMPARE(items(*window), texts);
    }

    // The record is a copy of the targets at the click; later moves leave it alone.
    void recording_takes_the_sliders() {
        // Slider changes send lines of their own, so the link is open here to take them.
        Connected c;
        c.commands.add_command();
        // Changes one angle on channel 1 and one speed on channel 4, so the second record must
        // read 120, 90, 90, 90 and 50, 50, 50, 1. The move to 10 after the second click must show
        // up in neither record.
        c.window->ui->angle_sliders.at(0)->setValue(120);
        c.window->ui->speed_sliders.at(3)->setValue(1);
        c.commands.add_command();
        c.window->ui->angle_sliders.at(0)->setValue(10);
        QCOMPARE(
            items(*c.window),
            (QStringList{"Команда 1: {'angles': [90, 90, 90, 90], 'speeds': [50, 50, 50, 50]}",
                         "Команда 2: {'angles': [120, 90, 90, 90], 'speeds': [50, 50, 50, 1]}"}));
    }

    void recording_without_a_link_warns_nothing() {
        auto window = make_window();
        BoxAnswerer boxes;
        window->command_manager->add_command();
        QCOMPARE(boxes.boxes.size(), 0);
        // The size is checked as well, because zero boxes alone would also be the result of a
        // click that recorded nothing.
        QCOMPARE(window->command_manager->command_list.size(), std::size_t(1));
    }

    void delete_renumbers() {
        auto window = make_window();
        CommandManager& commands = *window->command_manager;
        commands.command_list = {pose(1), pose(2), pose(3)};
        commands.update_command_listbox();
        // Rows count from 0 and the shown numbers from 1, so row 1 is "Команда 2". Once it is
        // gone, pose(3) has to move up from number 3 to number 2.
        window->ui->command_listbox->setCurrentRow(1);
        commands.delete_command();
        QCOMPARE(commands.command_list, (std::vector<CommandRecord>{pose(1), pose(3)}));
        QCOMPARE(items(*window),
                 (QStringList{"Команда 1: " + CommandManager::record_text(pose(1)),
                              "Команда 2: " + CommandManager::record_text(pose(3))}));
    }

    void no_current_row_after_a_change_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("add") << "add";
        QTest::newRow("delete") << "delete";
        QTest::newRow("load") << "load";
    }
    // After every change nothing is chosen: delete and step play do nothing until the user
    // picks an item again.
    void no_current_row_after_a_change() {
        QFETCH(QString, change);
        Connected c;
        c.set_list({pose(1), pose(2), pose(3)});
        // Writes the list out so that the load row has something to read back. It runs for all
        // three rows, which keeps their starting state the same.
        c.commands.save_command();
        c.window->show();
        // hasFocus() is true only inside the active window, so the window is shown and activated
        // before the list asks for the focus. The changes are then made with the focus on the
        // list, as they would be while a user works in it.
        QApplication::setActiveWindow(c.window.get());
        QVERIFY(QTest::qWaitForWindowActive(c.window.get(), wait_budget::ms()));
        c.window->ui->command_listbox->setFocus();
        QVERIFY(c.window->ui->command_listbox->hasFocus());
        c.window->ui->command_listbox->setCurrentRow(1);
        if (change == "add")
            c.commands.add_command();
        else if (change == "delete")
            c.commands.delete_command();
        else
            c.commands.load_command();
        QListWidget* listbox = c.window->ui->command_listbox;
        // Qt reports -1 when there is no current item. Current item and selection are separate
        // states in an item view, so both are checked.
        QCOMPARE(listbox->currentRow(), -1);
        QVERIFY(listbox->selectedItems().isEmpty());

        const std::vector<CommandRecord> before = c.commands.command_list;
        // Cleared so that an empty label at the end proves that step_play wrote nothing, whatever
        // the change before it left there.
        c.window->ui->message_label->clear();
        c.commands.delete_command();
        c.commands.step_play();
        QCOMPARE(c.commands.command_list, before);
        // Played lines are still in this queue when the play call returns, so an empty queue right
        // after step_play means that nothing was sent; the pty read after it confirms this on the
        // wire.
        QVERIFY(c.window->servo_handler->command_queue.empty());
        QCOMPARE(c.pty.read_for(20), QByteArray());
        QCOMPARE(label(*c.window), QString());
    }

    // Four lines in wire order with the record's values; the sliders and targets stay, so the
    // next recording takes the sliders and not the played pose.
    void step_play_sends_the_selected_record() {
        Connected c;
        c.set_list({pose(1), pose(20), pose(40)});
        // Row 2 is the third record, so the label must say 3 and the first line must carry angle
        // 40 and speed 44.
        c.window->ui->command_listbox->setCurrentRow(2);
        c.commands.step_play();
        QCOMPARE(label(*c.window), QStringLiteral("Воспроизведена команда 3"));
        // Looked at before any read: the four lines wait in the queue when step_play returns and
        // reach the pty later.
        QCOMPARE(c.window->servo_handler->command_queue.size(), std::size_t(4));
        const QByteArray expected = wire(pose(40));
        QCOMPARE(c.pty.read(expected.size()), expected);
        QCOMPARE(c.pty.read_for(20), QByteArray());

        for (int i = 0; i < 4; ++i) {
            QCOMPARE(c.window->ui->angle_sliders.at(i)->value(), 90);
            QCOMPARE(c.window->ui->speed_sliders.at(i)->value(), 50);
        }
        QCOMPARE(c.window->servo_handler->target_angles, (std::array<int, 4>{{90, 90, 90, 90}}));
        QCOMPARE(c.window->servo_handler->target_speeds, (std::array<int, 4>{{50, 50, 50, 50}}));
        // Step play leaves the auto-play position and timer alone.
        QCOMPARE(c.commands.play_index, 0);
        QVERIFY(!c.commands.auto_play_timer->isActive());

        c.commands.add_command();
        QCOMPARE(c.commands.command_list.back(),
                 (CommandRecord{{{90, 90, 90, 90}}, {{50, 50, 50, 50}}}));
    }

    void play_command_outside_the_list_data() {
        QTest::addColumn<int>("num");
        // play_command takes a zero-based number, so with two records 0 and 1 are valid and 2 is
        // the first one outside.
        QTest::newRow("one past the end") << 2;
        QTest::newRow("far past") << 1000;
        // A negative number needs a row of its own: compared with an unsigned size it would turn
        // into a huge value, while used as an index it would reach before the first record.
        QTest::newRow("negative") << -1;
    }
    void play_command_outside_the_list() {
        QFETCH(int, num);
        Connected c;
        c.set_list({pose(1), pose(2)});
        c.commands.play_command(num);
        QVERIFY(c.window->servo_handler->command_queue.empty());
    }

    void step_play_without_a_link_warns_per_servo() {
        auto window = make_window();
        CommandManager& commands = *window->command_manager;
        commands.command_list = {pose(1)};
        commands.update_command_listbox();
        window->ui->command_listbox->setCurrentRow(0);
        BoxAnswerer boxes;
        commands.step_play();
        // One box for each of the four servo lines. The label still names the record as played
        // although nothing could be sent.
        QCOMPARE(boxes.texts(), repeated(4, "Соединение с портом не установлено."));
        QCOMPARE(label(*window), QStringLiteral("Воспроизведена команда 1"));
    }

    // Each tick plays one record in order and moves on; the tick past the end stops the timer
    // and leaves the label at the last record.
    void ticks_walk_the_list() {
        Connected c;
        c.set_list({pose(1), pose(2), pose(3)});
        // A minute is far longer than the test takes, so the timer never fires by itself and the
        // calls to play_next_command are the only ticks.
        c.set_delay("60000");
        c.commands.auto_play();
        QVERIFY(c.commands.auto_play_timer->isActive());
        QCOMPARE(c.commands.auto_play_timer->interval(), 60000);
        // The first record waits one delay: nothing is played by the click itself.
        QVERIFY(c.window->servo_handler->command_queue.empty());
        QCOMPARE(label(*c.window), QString());

        for (int k = 1; k <= 3; ++k) {
            c.commands.play_next_command();
            QCOMPARE(label(*c.window), QStringLiteral("Воспроизведена команда %1").arg(k));
            // After tick k the index is k, the zero-based place of the next record. After the
            // third tick it equals the list size and the timer is still running; it takes a fourth
            // tick to notice the end.
            QCOMPARE(c.commands.play_index, k);
            const QByteArray expected = wire(pose(k));
            QCOMPARE(c.pty.read(expected.size()), expected);
            QVERIFY(c.commands.auto_play_timer->isActive());
        }
        c.commands.play_next_command();
        QVERIFY(!c.commands.auto_play_timer->isActive());
        QCOMPARE(label(*c.window), QStringLiteral("Воспроизведена команда 3"));
        QCOMPARE(c.pty.read_for(20), QByteArray());
    }

    void auto_play_runs_to_the_end_data() {
        QTest::addColumn<QString>("delay");
        QTest::newRow("50 ms") << "50";
        // A QTimer with interval 0 fires as soon as the event loop is free, so this row checks
        // that records sent with no pause between them stay whole and in order.
        QTest::newRow("back to back") << "0";
    }
    void auto_play_runs_to_the_end() {
        QFETCH(QString, delay);
        Connected c;
        c.set_list({pose(1), pose(2), pose(3)});
        c.set_delay(delay);
        c.commands.auto_play();
        // Waits for the real timer to walk the list and stop; no tick is called by hand in this
        // test.
        TRY_VERIFY(!c.commands.auto_play_timer->isActive());
        QCOMPARE(label(*c.window), QStringLiteral("Воспроизведена команда 3"));
        // The index stays one past the last record after the end; the next auto_play sets it back
        // to 0.
        QCOMPARE(c.commands.play_index, 3);
        const QByteArray expected = wire(pose(1)) + wire(pose(2)) + wire(pose(3));
        QCOMPARE(c.pty.read(expected.size()), expected);
        QCOMPARE(c.pty.read_for(20), QByteArray());
    }

    void auto_play_on_an_empty_list() {
        Connected c;
        // A value that no reset would produce: had auto_play started anything, the index would be
        // 0 and not 5.
        c.commands.play_index = 5;
        c.commands.auto_play();
        QVERIFY(!c.commands.auto_play_timer->isActive());
        QCOMPARE(c.commands.play_index, 5);
        QCOMPARE(label(*c.window), QString());
    }

    // A second click starts over from the first record with the delay typed then.
    void second_click_restarts() {
        Connected c;
        c.set_list({pose(1), pose(2), pose(3)});
        c.set_delay("30000");
        c.commands.auto_play();
        // Two ticks move the index to 2, so the return to 0 after the second click is a visible
        // change.
        c.commands.play_next_command();
        c.commands.play_next_command();
        QCOMPARE(c.commands.play_index, 2);
        // The blanks also check that the text is trimmed before it is read as a number.
        c.set_delay(" 60000 ");
        c.commands.auto_play();
        QCOMPARE(c.commands.play_index, 0);
        QVERIFY(c.commands.auto_play_timer->isActive());
        QCOMPARE(c.commands.auto_play_timer->interval(), 60000);
        // More than the old delay is left: the schedule was restarted, not carried on.
        QVERIFY(c.commands.auto_play_timer->remainingTime() > 30000);
        c.commands.play_next_command();
        QCOMPARE(label(*c.window), QStringLiteral("Воспроизведена команда 1"));
    }

    void delay_text_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("interval"); // -1: refused
        QTest::newRow("plain") << "250" << 250;
        QTest::newRow("blanks around") << " \t250 " << 250;
        QTest::newRow("plus sign") << "+7" << 7;
        // The accepted range ends exactly at the largest int; the row with 2147483648, one more,
        // must be refused and must not wrap to a negative delay.
        QTest::newRow("largest") << "2147483647" << 2147483647;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("blanks only") << "   " << -1;
        QTest::newRow("letters") << "abc" << -1;
        QTest::newRow("trailing letters") << "12ms" << -1;
        QTest::newRow("fraction") << "1.5" << -1;
        QTest::newRow("inner blank") << "1 000" << -1;
        QTest::newRow("sign only") << "-" << -1;
        QTest::newRow("too large") << "99999999999" << -1;
        QTest::newRow("one past int") << "2147483648" << -1;
        // Refused because it does not fit an int. Negative numbers that do fit are no format error
        // and are handled differently: see negative_delay, where they stop the playback.
        QTest::newRow("below int") << "-2147483649" << -1;
        // These characters are decimal digits in Unicode, yet just the plain 0 to 9 count as a
        // number here.
        QTest::newRow("other digits") << "١٢٣" << -1;
    }
    // A refused delay says so and leaves a running playback exactly as it was.
    void delay_text() {
        QFETCH(QString, text);
        QFETCH(int, interval);
        Connected c;
        c.set_list({pose(1), pose(2)});
        c.set_delay("40000");
        c.commands.auto_play();
        // Puts the index at 1, which separates the two outcomes: a refused text must leave it at
        // 1, an accepted one must set it to 0.
        c.commands.play_next_command();
        c.window->ui->message_label->clear();

        c.set_delay(text);
        c.commands.auto_play();
        QTimer* timer = c.commands.auto_play_timer;
        QVERIFY(timer->isActive());
        if (interval < 0) {
            QCOMPARE(label(*c.window),
                     QStringLiteral("Задержка должна быть целым числом миллисекунд."));
            // No row uses 40000, so this value can only come from the first start.
            QCOMPARE(timer->interval(), 40000);
            QCOMPARE(c.commands.play_index, 1);
        } else {
            QCOMPARE(label(*c.window), QString());
            // No event loop runs between auto_play and these checks, so even an interval of 7 ms
            // cannot have ticked yet and the index is still 0.
            QCOMPARE(timer->interval(), interval);
            QCOMPARE(c.commands.play_index, 0);
        }
    }

    // The delay is read before the list is looked at.
    void bad_delay_on_an_empty_list() {
        auto window = make_window();
        // On an empty list auto_play is otherwise silent, as auto_play_on_an_empty_list shows, so
        // the message proves that the text was examined first.
        window->ui->delay_entry->setText("soon");
        window->command_manager->auto_play();
        QCOMPARE(label(*window), QStringLiteral("Задержка должна быть целым числом миллисекунд."));
    }

    void negative_delay_data() {
        QTest::addColumn<QString>("text");
        // Both rows are valid integers, so they pass the format check that delay_text covers and
        // must not bring up its message.
        QTest::newRow("minus one") << "-1";
        QTest::newRow("lowest") << "-2147483648";
    }
    // Nothing plays, and a running playback stops.
    void negative_delay() {
        QFETCH(QString, text);
        Connected c;
        c.set_list({pose(1), pose(2)});
        c.set_delay("40000");
        c.commands.auto_play();
        c.commands.play_next_command();
        // Takes the first record's bytes off the wire, so that whatever the later read returns
        // could only come from the second start.
        QCOMPARE(c.pty.read(wire(pose(1)).size()), wire(pose(1)));

        c.set_delay(text);
        c.commands.auto_play();
        QVERIFY(!c.commands.auto_play_timer->isActive());
        QCOMPARE(c.pty.read_for(50), QByteArray());
        // The label keeps the last played record; a negative delay neither clears it nor puts an
        // error there.
        QCOMPARE(label(*c.window), QStringLiteral("Воспроизведена команда 1"));
    }

    void deleting_every_record_mid_play() {
        Connected c;
        c.set_list({pose(1), pose(2), pose(3)});
        c.set_delay("60000");
        c.commands.auto_play();
        c.commands.play_next_command();
        QCOMPARE(c.pty.read(wire(pose(1)).size()), wire(pose(1)));
        while (!c.commands.command_list.empty()) {
            // Each deletion leaves the list without a current row, and delete_command does nothing
            // without one, so the row has to be chosen again in every round.
            c.window->ui->command_listbox->setCurrentRow(0);
            c.commands.delete_command();
        }
        QCOMPARE(c.window->ui->command_listbox->count(), 0);
        c.set_delay("5");
        c.commands.auto_play(); // empty now: touches nothing
        // The delay typed just before was 5, so an interval of 60000 shows that the click on the
        // empty list returned before it reached the timer.
        QCOMPARE(c.commands.auto_play_timer->interval(), 60000);
        // The list shrank to nothing under the playback. This tick must find no record to play and
        // stop the timer.
        c.commands.play_next_command();
        QVERIFY(!c.commands.auto_play_timer->isActive());
        QCOMPARE(c.pty.read_for(20), QByteArray());
        QCOMPARE(label(*c.window), QStringLiteral("Воспроизведена команда 1"));
    }

    // A record appended at the end during a playback is played when the playback gets there.
    void list_changes_under_a_playback() {
        Connected c;
        c.set_list({pose(1), pose(2), pose(3)});
        c.set_delay("60000");
        c.commands.auto_play();
        c.commands.play_next_command(); // plays 1
        // Drains record 1, so the comparison further down starts with record 2.
        c.pty.read(wire(pose(1)).size());
        c.commands.play_next_command(); // plays 2
        c.commands.play_next_command(); // plays 3; the next tick would stop
        // The index is 3, which was the end of the list a moment ago. With a fourth record
        // appended, index 3 is valid again and the next tick plays it.
        c.window->command_editor->add(pose(4));
        c.commands.play_next_command();
        const QByteArray expected = wire(pose(2)) + wire(pose(3)) + wire(pose(4));
        QCOMPARE(c.pty.read(expected.size()), expected);
        QCOMPARE(label(*c.window), QStringLiteral("Воспроизведена команда 4"));
        c.commands.play_next_command();
        QVERIFY(!c.commands.auto_play_timer->isActive());
    }

    // Edits made after the first of five records has played, against the column angles that
    // reach the board: the position stays with the record that was to play next. The sliders
    // stand at 90, so an inserted record plays 90.
    void edits_under_a_playback_data() {
        // Each edit is a verb with its zero-based rows, such as "select 1" or "drag 1 4". The
        // second column lists the channel 1 angles of the whole run, so it starts with the 10 that
        // was sent before the edits.
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<QList<int>>("played");
        const QList<int> all{10, 20, 30, 40, 50};
        QTest::newRow("nothing") << QStringList{} << all;
        // The list becomes 20, 30, 40, 50 and the position must drop from 1 to 0; left at 1 it
        // would skip 20.
        QTest::newRow("remove the one just played") << QStringList{"select 0", "remove"} << all;
        QTest::newRow("remove the next")
            << QStringList{"select 1", "remove"} << QList<int>{10, 30, 40, 50};
        QTest::newRow("remove a later one")
            << QStringList{"select 3", "remove"} << QList<int>{10, 20, 30, 50};
        QTest::newRow("remove the two played and next")
            << QStringList{"select 0", "remove", "select 0", "remove"}
            << QList<int>{10, 30, 40, 50};
        // The new record lands between 10 and 20, so the position moves from 1 to 2 and the
        // inserted 90 is not played.
        QTest::newRow("insert before the next") << QStringList{"select 0", "insert"} << all;
        QTest::newRow("insert after the next")
            << QStringList{"select 1", "insert"} << QList<int>{10, 20, 90, 30, 40, 50};
        QTest::newRow("duplicate the one just played")
            << QStringList{"select 0", "duplicate"} << all;
        QTest::newRow("duplicate the next")
            << QStringList{"select 1", "duplicate"} << QList<int>{10, 20, 20, 30, 40, 50};
        // The list becomes 10, 30, 20, 40, 50. The position follows 20 to index 2, so 20 plays
        // next and 30, now behind it, is left out.
        QTest::newRow("move the next down")
            << QStringList{"select 1", "down"} << QList<int>{10, 20, 40, 50};
        // The list becomes 20, 10, 30, 40, 50 with the position on 20 at index 0, so 10 comes
        // after it and plays a second time.
        QTest::newRow("move the next up, before the one played")
            << QStringList{"select 1", "up"} << QList<int>{10, 20, 10, 30, 40, 50};
        QTest::newRow("move a later one up, before the next")
            << QStringList{"select 2", "up"} << QList<int>{10, 20, 40, 50};
        QTest::newRow("move a later one within the rest")
            << QStringList{"select 4", "up"} << QList<int>{10, 20, 30, 50, 40};
        // 20 is now the last of 10, 30, 40, 50, 20 and is still next, so one more record plays and
        // the run is over.
        QTest::newRow("drag the next to the end") << QStringList{"drag 1 4"} << QList<int>{10, 20};
        QTest::newRow("remove the one just played, undone")
            << QStringList{"select 0", "remove", "undo"} << all;
        QTest::newRow("remove the one just played, undone and redone")
            << QStringList{"select 0", "remove", "undo", "redo"} << all;
        QTest::newRow("insert before the next, undone")
            << QStringList{"select 0", "insert", "undo"} << all;
        QTest::newRow("move the next down, undone")
            << QStringList{"select 1", "down", "undo"} << all;
        QTest::newRow("move the next down, undone and redone")
            << QStringList{"select 1", "down", "undo", "redo"} << QList<int>{10, 20, 40, 50};
        // With a replaced list there is no record to follow, so the index itself stays at 1: out
        // of 60, 70, 80 the run goes on with 70.
        QTest::newRow("a load plays on from the position")
            << QStringList{"load"} << QList<int>{10, 70, 80};
    }
    void edits_under_a_playback() {
        QFETCH(QStringList, edits);
        QFETCH(QList<int>, played);
        Connected c;
        // The bases are ten apart, so an angle of channel 1 names its record without doubt. The 90
        // of an inserted record and the 60 to 80 of the load stay clear of them.
        c.set_list({pose(10), pose(20), pose(30), pose(40), pose(50)});
        c.set_delay("60000");
        c.commands.auto_play();
        // Plays pose(10) and leaves the position on pose(20), the state from which all the edits
        // start.
        c.commands.play_next_command();
        CommandEditor& editor = *c.window->command_editor;
        QListWidget* listbox = c.window->ui->command_listbox;
        for (const QString& edit : edits) {
            const QStringList words = edit.split(' ');
            const QString& verb = words.first();
            if (verb == "select") {
                listbox->setCurrentRow(words.at(1).toInt());
            } else if (verb == "remove") {
                c.commands.delete_command();
            } else if (verb == "insert") {
                editor.insert_after_selected();
            } else if (verb == "duplicate") {
                editor.duplicate_selected();
            } else if (verb == "up") {
                editor.move_up();
            } else if (verb == "down") {
                editor.move_down();
            } else if (verb == "drag") {
                const int from = words.at(1).toInt();
                const int to = words.at(2).toInt();
                // Moves the widget's item by hand before the editor is told. The copy goes in
                // while the original is still there, so the rows shift: for "drag 1 4" the copy is
                // inserted at 5, and taking out row 1 brings it to 4. On a move upwards the
                // insertion pushes the original down, which is why it is then taken from from + 1.
                listbox->insertItem(to > from ? to + 1 : to, listbox->item(from)->clone());
                // takeItem hands the item over to the caller, so it has to be deleted here.
                delete listbox->takeItem(to > from ? from : from + 1);
                // Called with the old and the final row once the widget already shows the new
                // order; command_list is left for the editor to bring in line.
                editor.follow_drag(from, to);
            } else if (verb == "undo") {
                editor.undo();
            } else if (verb == "redo") {
                editor.redo();
            } else if (verb == "load") {
                editor.replace_list({pose(60), pose(70), pose(80)});
            } else {
                // A misspelt verb in the table fails the row instead of passing as an edit that
                // did nothing.
                QFAIL(qPrintable("no such edit: " + edit));
            }
        }
        // The bound ends the loop if the timer never stops, and the check after it then fails. The
        // longest row needs six ticks: five records after the first one and the tick that finds
        // the end.
        for (int tick = 0; tick < 10 && c.commands.auto_play_timer->isActive(); ++tick)
            c.commands.play_next_command();
        QVERIFY(!c.commands.auto_play_timer->isActive());
        // Used for its length, to know how many bytes to read. An inserted record holds 90 and 50
        // on all servos, which is not pose(90), so it is built separately.
        QByteArray expected;
        for (int angle : played)
            expected += angle == 90 ? wire(CommandRecord{all_servos(90), all_servos(50)})
                                    : wire(pose(angle));
        QCOMPARE(column_angles(c.pty.read(expected.size())), played);
        QCOMPARE(c.pty.read_for(20), QByteArray());
    }

    // Without a link each record brings four boxes, and the next record plays only after they
    // are closed: while record 2's boxes are up, record 1's label stands.
    void auto_play_without_a_link() {
        auto window = make_window();
        CommandManager& commands = *window->command_manager;
        // The widget is not refreshed here: playback takes its records from the vector, not from
        // the list on screen.
        commands.command_list = {pose(1), pose(2)};
        // With 1 ms the next tick is already due while a box is still open, which is the case this
        // test is about.
        window->ui->delay_entry->setText("1");
        QStringList labels_while_open;
        BoxAnswerer boxes(5);
        boxes.while_open = [&](const BoxRecord&) {
            labels_while_open << label(*window);
        };
        commands.auto_play();
        TRY_VERIFY(!commands.auto_play_timer->isActive());
        QCOMPARE(boxes.texts(), repeated(8, "Соединение с портом не установлено."));
        // Four empty entries come first, because a record's label is set after its four boxes are
        // closed. A second record that started too early would break this four and four pattern.
        QCOMPARE(labels_while_open,
                 repeated(4, QString()) + repeated(4, "Воспроизведена команда 1"));
        QCOMPARE(label(*window), QStringLiteral("Воспроизведена команда 2"));
        QCOMPARE(commands.play_index, 2);
    }

    // Each tick past the last record starts over at the first; the timer never stops by itself.
    void loop_goes_round() {
        Connected c;
        c.set_list({pose(1), pose(2), pose(3)});
        c.window->ui->command_actions.loop->setChecked(true);
        c.set_delay("60000");
        c.commands.auto_play();
        QByteArray expected;
        // Two full rounds and the start of a third. The label is compared after each tick, so the
        // step from 3 to 1 must happen within one tick, with no idle tick in between.
        const int order[] = {1, 2, 3, 1, 2, 3, 1};
        for (int k : order) {
            c.commands.play_next_command();
            QCOMPARE(label(*c.window), QStringLiteral("Воспроизведена команда %1").arg(k));
            expected += wire(pose(k));
        }
        QVERIFY(c.commands.auto_play_timer->isActive());
        QCOMPARE(c.commands.auto_play_timer->interval(), 60000);
        QCOMPARE(c.pty.read(expected.size()), expected);

        // Unchecked mid-round, the playback ends at the last record.
        c.window->ui->command_actions.loop->setChecked(false);
        c.commands.play_next_command();
        c.commands.play_next_command();
        c.commands.play_next_command();
        QVERIFY(!c.commands.auto_play_timer->isActive());
        const QByteArray rest = wire(pose(2)) + wire(pose(3));
        QCOMPARE(c.pty.read(rest.size()), rest);
        QCOMPARE(c.pty.read_for(20), QByteArray());
    }

    // Without a link a loop would warn round after round; it ends after one round instead.
    void loop_without_a_link_plays_one_round() {
        auto window = make_window();
        CommandManager& commands = *window->command_manager;
        commands.command_list = {pose(1), pose(2)};
        commands.update_command_listbox();
        window->ui->command_actions.loop->setChecked(true);
        window->ui->delay_entry->setText("1");
        BoxAnswerer boxes;
        commands.auto_play();
        TRY_VERIFY(!commands.auto_play_timer->isActive());
        // Two records with four boxes each make eight; a second round would add more. The timer
        // has to stop by itself although the loop option is still checked.
        QCOMPARE(boxes.texts(), repeated(8, "Соединение с портом не установлено."));
        QCOMPARE(label(*window), QStringLiteral("Воспроизведена команда 2"));
    }

    void play_from_selected_data() {
        // The row counts from 0 while the played numbers are the bases given to pose(), so row 1
        // starts with record 2.
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<QList<int>>("played");
        QTest::newRow("from the second") << 1 << false << QList<int>{2, 3};
        QTest::newRow("from the last") << 2 << false << QList<int>{3};
        QTest::newRow("from the first") << 0 << false << QList<int>{1, 2, 3};
        QTest::newRow("from the last, round") << 2 << true << QList<int>{3, 1, 2, 3, 1};
    }
    // "Воспроизвести с выбранной" starts at the selection, one delay after the press.
    void play_from_selected() {
        QFETCH(int, row);
        QFETCH(bool, loop);
        QFETCH(QList<int>, played);
        Connected c;
        c.set_list({pose(1), pose(2), pose(3)});
        c.window->ui->command_actions.loop->setChecked(loop);
        c.set_delay("60000");
        c.window->ui->command_listbox->setCurrentRow(row);
        // Checked first because trigger() on a disabled QAction does nothing, and the checks below
        // would then fail for a less obvious reason.
        QVERIFY(c.window->ui->command_actions.play_from->isEnabled());
        c.window->ui->command_actions.play_from->trigger();
        QVERIFY(c.commands.auto_play_timer->isActive());
        // Nothing is queued by the press itself, the same rule as for auto_play.
        QVERIFY(c.window->servo_handler->command_queue.empty());
        QByteArray expected;
        for (int k : played) {
            c.commands.play_next_command();
            expected += wire(pose(k));
        }
        QCOMPARE(c.pty.read(expected.size()), expected);
        // One tick beyond the listed ones: without the loop it finds the end and stops the timer,
        // with the loop it goes on to the next record.
        c.commands.play_next_command();
        QCOMPARE(c.commands.auto_play_timer->isActive(), loop);
        // In the looped row the extra tick has just sent another record, so silence on the wire
        // can be expected only without the loop.
        if (!loop)
            QCOMPARE(c.pty.read_for(20), QByteArray());
        // The selection stays where it was.
        QCOMPARE(c.window->ui->command_listbox->currentRow(), row);
        // "Автоматическое воспроизведение" still starts from the first record.
        c.commands.auto_play();
        QCOMPARE(c.commands.play_index, 0);
    }

    void pose_to_sliders_data() {
        QTest::addColumn<CommandRecord>("record");
        QTest::addColumn<QByteArray>("lines");
        // The sliders start at angle 90 and speed 50. Channel 1 of this record matches both and
        // sends nothing; the other three differ in one value each and send one line each.
        QTest::newRow("three channels") << CommandRecord{{{90, 120, 90, 30}}, {{50, 50, 10, 50}}}
                                        << QByteArray("2,120,50\n3,90,10\n4,30,50\n");
        // The angle is set before the speed, so the first line pairs the new angle 10 with the old
        // speed 50 and the second carries 10 and 20.
        QTest::newRow("angle and speed of one channel")
            << CommandRecord{{{10, 90, 90, 90}}, {{20, 50, 50, 50}}}
            << QByteArray("1,10,50\n1,10,20\n");
        QTest::newRow("every slider")
            << CommandRecord{{{0, 180, 1, 2}}, {{100, 1, 3, 4}}}
            << QByteArray("1,0,50\n1,0,100\n2,180,50\n2,180,1\n3,1,50\n3,1,3\n4,2,50\n4,2,4\n");
        QTest::newRow("the sliders' own pose")
            << CommandRecord{all_servos(90), all_servos(50)} << QByteArray();
    }
    // One slider line per changed slider value, in channel order, as if the user had set each;
    // the list, the selection and the history stay.
    void pose_to_sliders() {
        QFETCH(CommandRecord, record);
        QFETCH(QByteArray, lines);
        Connected c;
        const std::vector<CommandRecord> list{pose(1), record, pose(3)};
        c.set_list(list);
        c.window->ui->command_listbox->setCurrentRow(1);
        c.window->ui->command_actions.pose->trigger();
        QCOMPARE(c.pty.read(lines.size()), lines);
        // Catches lines beyond the expected ones, such as a second line for a value that was
        // already sent; for the sliders' own pose it shows that the wire stays silent.
        QCOMPARE(c.pty.read_for(30), QByteArray());
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(c.window->ui->angle_sliders.at(i)->value(), record.angles[std::size_t(i)]);
            QCOMPARE(c.window->ui->speed_sliders.at(i)->value(), record.speeds[std::size_t(i)]);
        }
        QCOMPARE(c.window->servo_handler->target_angles, record.angles);
        QCOMPARE(c.window->servo_handler->target_speeds, record.speeds);
        QCOMPARE(c.commands.command_list, list);
        QCOMPARE(c.window->ui->command_listbox->currentRow(), 1);
        // set_list records no undo step, so an enabled undo here could only come from the pose
        // action.
        QVERIFY(!c.window->ui->command_actions.undo->isEnabled());
        // A recording afterwards takes the pose now in the sliders.
        c.commands.add_command();
        QCOMPARE(c.commands.command_list.back(), record);
    }

private:
    // Held by pointer so that init can build a fresh directory for each row and cleanup can drop
    // it.
    std::unique_ptr<ScratchDir> work;
};

QTEST_MAIN(CommandManagerTest)
#include "test_command_manager.moc"
