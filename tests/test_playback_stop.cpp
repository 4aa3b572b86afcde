// The stop for playback: what it drops from the queue and what it keeps, Esc and the menu action,
// silence with nothing playing, a fresh start afterwards, playback's one line beyond the queue,
// and the stop alone, without a window.

#include "servo_manager/command_manager.h"
#include "servo_manager/playback_stop.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"
#include "support/controller_fixture.h"
#include "support/pty_pair.h"
#include "support/wait_budget.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSerialPort>
#include <QSlider>
#include <QTimer>
#include <QtTest>

namespace {
// Expected whenever playback itself was stopped. A motion that was not playback's is reported with
// the other text, "Движение остановлено", so the two cases can be told apart by the message.
const QString stopped_text = QStringLiteral("Воспроизведение остановлено");

// Each servo gets its own angle at speed 50, so a queued line shows both its pose and its servo:
// pose(10) becomes "1,10,50", "2,11,50", "3,12,50", "4,13,50".
CommandRecord pose(int base) {
    return CommandRecord{{{base, base + 1, base + 2, base + 3}}, {{50, 50, 50, 50}}};
}

// The queued text with its line end trimmed off, in sending order, so that a comparison checks the
// order as well as the content.
QStringList queue_of(const ServoHandler& servo) {
    QStringList out;
    for (const QueuedLine& line : servo.command_queue)
        out << QString::fromUtf8(line.text.trimmed());
    return out;
}

// A window open on a pty with two recorded poses; the drain is held so the queue shows what
// waits.
struct Playing {
    // The order of these members matters: the window is given the pty's name, and the two
    // references are bound to objects the window owns. Destruction runs the other way, so the pty
    // outlives the window that has it open.
    PtyPair pty;
    std::unique_ptr<ServoControllerApp> window = make_window({pty.slave_name()});
    ServoHandler& servo = *window->servo_handler;
    CommandManager& commands = *window->command_manager;

    Playing() {
        // With the timer's signals blocked nothing leaves the queue by a tick; a test drains it by
        // calling process_command_queue() itself or by unblocking the timer.
        servo.timer->blockSignals(true);
        window->serial_handler->connect_port();
        QVERIFY(open_answered(*window->serial_handler));
        commands.command_list = {pose(10), pose(20)};
        // The records were put straight into command_list, so the list box has to be refilled
        // before step_play() can select a row in it.
        commands.update_command_listbox();
    }
    void step_play(int row) {
        window->ui->command_listbox->setCurrentRow(row);
        commands.step_play();
    }
    // Found by its visible text among all the window's descendants, and null if no action bears
    // that text.
    QAction* stop_action() const {
        for (QAction* action : window->findChildren<QAction*>()) {
            if (action->text() == QStringLiteral("Остановить воспроизведение"))
                return action;
        }
        return nullptr;
    }
};

// The stop alone, with no window: flags for what auto-play and the stream report, and a log of
// what the stop asked of them.
struct Alone {
    // The callbacks read these flags when they are called, not when the stop is built, so a test
    // can set them after construction and before the call.
    bool ticking = false;
    bool waiting_for_pose = false;
    bool playback_waiting = false;
    bool moving = false;
    bool playback_moving = false;
    QStringList asked;
    QString told;
    // Declared last because its initialiser calls auto_play() and stream(), and its own lambda
    // writes to told. All the lambdas hold this, so an Alone has to stay where it was built.
    PlaybackStop stop{auto_play(), stream(), [this](const Wording& text) {
                          told = text();
                      }};

    PlaybackStop::AutoPlay auto_play() {
        PlaybackStop::AutoPlay out;
        out.ticking = [this] {
            return ticking;
        };
        out.waiting_for_pose = [this] {
            return waiting_for_pose;
        };
        out.halt = [this] {
            asked << "halt";
        };
        out.pause_at_pose = [this] {
            asked << "pause";
        };
        return out;
    }
    PlaybackStop::Stream stream() {
        PlaybackStop::Stream out;
        out.playback_waiting = [this] {
            return playback_waiting;
        };
        out.moving = [this] {
            return moving;
        };
        out.playback_moving = [this] {
            return playback_moving;
        };
        out.drop_playback = [this] {
            asked << "drop";
        };
        // The answer says whether there was a motion to end. The flag is left as it was, so the
        // stop sees the same state throughout one call.
        out.stop_motion = [this] {
            asked << "stop motion";
            return moving;
        };
        return out;
    }
};
} // namespace

// stop_alone checks the decisions on the flags of Alone; the other tests check the effects in a
// real window through Playing, where the queue, the message and the bytes on the pty can be seen.
// Each test, and each data row, builds its own, so no state passes between them.
class PlaybackStopTest : public QObject {
    Q_OBJECT

private slots:
    // Without a window: what each state makes the stop do, and what it says.
    void stop_alone_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QString>("told");
        // The lists are compared in order: auto-play is halted first, then playback's lines are
        // dropped, then the motion is ended.
        const QStringList all{"halt", "drop", "stop motion"};
        QTest::newRow("nothing, stop") << ""
                                       << "stop" << QStringList{} << "";
        QTest::newRow("the timer, stop") << "ticking"
                                         << "stop" << all << stopped_text;
        QTest::newRow("a pose awaited, stop") << "pose moving playback_moving"
                                              << "stop" << all << stopped_text;
        QTest::newRow("a line of playback, stop") << "playback_waiting"
                                                  << "stop" << all << stopped_text;
        // A motion alone is enough to make the stop act, and all three requests are made, but the
        // text names the motion since no playback was under way.
        QTest::newRow("a slider's motion, stop") << "moving"
                                                 << "stop" << all << "Движение остановлено";
        // Unlike the stop, the end of motion asks the stream even when idle; stop_motion then
        // answers false and nothing is told.
        QTest::newRow("nothing, end") << ""
                                      << "end" << QStringList{"stop motion"} << "";
        QTest::newRow("a slider's motion, end")
            << "moving"
            << "end" << QStringList{"stop motion"} << "Движение остановлено";
        // Here auto-play is paused at its pose instead of halted, after the motion has ended, and
        // playback's queued lines are not dropped.
        QTest::newRow("a pose awaited, end")
            << "pose moving playback_moving"
            << "end" << QStringList{"stop motion", "pause"} << "Движение остановлено";
    }
    void stop_alone() {
        QFETCH(QString, state);
        QFETCH(QString, call);
        QFETCH(QStringList, asked);
        QFETCH(QString, told);
        Alone a;
        // An empty state gives an empty list, hence no flags. The list is searched for whole
        // words, so "playback_moving" does not also set moving.
        const QStringList flags = state.split(' ', Qt::SkipEmptyParts);
        a.ticking = flags.contains("ticking");
        a.waiting_for_pose = flags.contains("pose");
        a.playback_waiting = flags.contains("playback_waiting");
        a.moving = flags.contains("moving");
        a.playback_moving = flags.contains("playback_moving");
        if (call == "stop")
            a.stop.stop_playback();
        else
            a.stop.end_motion();
        QCOMPARE(a.asked, asked);
        QCOMPARE(a.told, told);
    }

    void menu_before_help_with_esc() {
        Playing p;
        auto* bar = p.window->findChild<QMenuBar*>();
        QVERIFY(bar);
        QStringList menus;
        for (QAction* action : bar->actions())
            menus << action->text();
        QCOMPARE(menus, (QStringList{"Воспроизведение", "Команды", "Справка"}));
        QMenu* menu = bar->actions().at(0)->menu();
        QStringList texts;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                texts << action->text();
        // Separators were left out above, so this holds the order of the entries but not how they
        // are grouped.
        QCOMPARE(texts,
                 (QStringList{"Воспроизвести с выбранной", "Остановить воспроизведение", "По кругу",
                              "Без платы", "Плавное движение", "Настройка сервоприводов…"}));
        QVERIFY(menu->actions().contains(p.stop_action()));
        QCOMPARE(p.stop_action()->shortcut(), QKeySequence(Qt::Key_Escape));
    }

    // Slider lines before, between and after playback's stay, in their order.
    void drops_playback_lines_only_data() {
        QTest::addColumn<bool>("auto_play");
        QTest::newRow("step play") << false;
        QTest::newRow("auto-play") << true;
    }
    void drops_playback_lines_only() {
        QFETCH(bool, auto_play);
        Playing p;
        p.window->ui->angle_sliders.at(0)->setValue(120);
        if (auto_play) {
            // Such a long delay keeps the real timer from ticking during the test; the ticks are
            // made by hand.
            p.window->ui->delay_entry->setText(QStringLiteral("10000"));
            p.commands.auto_play();
            p.commands.play_next_command(); // the first tick
            // One slider line and the four of the first pose.
            QCOMPARE(p.servo.command_queue.size(), std::size_t(5));
        } else {
            p.step_play(1);
        }
        p.window->ui->angle_sliders.at(3)->setValue(30);
        if (!auto_play)
            p.step_play(0);
        const QString played = p.window->ui->message_label->text();
        QVERIFY(played.startsWith(QStringLiteral("Воспроизведена команда")));

        p.window->playback_stop->stop_playback();
        QCOMPARE(queue_of(p.servo), (QStringList{"1,120,50", "4,30,50"}));
        QVERIFY(!p.commands.auto_play_timer->isActive());
        QCOMPARE(p.window->ui->message_label->text(), stopped_text);
        // The targets were never playback's.
        QCOMPARE(p.servo.target_angles, (ServoValues{{120, 90, 90, 30}}));
        // Lets the event loop run, so that anything still scheduled by playback would have had
        // time to add a line.
        QTest::qWait(20);
        QCOMPARE(p.servo.command_queue.size(), std::size_t(2));

        // What is left goes out as it would have.
        p.servo.timer->blockSignals(false);
        // Ticks blocked earlier were lost, not saved up, so the draining is set going again here.
        p.servo.wake();
        QCOMPARE(p.pty.read(16), QByteArray("1,120,50\n4,30,50\n"));
        QCOMPARE(p.pty.read_for(30), QByteArray());
    }

    void nothing_playing_does_nothing_data() {
        QTest::addColumn<bool>("sent_before");
        QTest::newRow("fresh window") << false;
        QTest::newRow("after a played pose has gone out") << true;
    }
    void nothing_playing_does_nothing() {
        QFETCH(bool, sent_before);
        Playing p;
        if (sent_before) {
            p.step_play(0);
            // Each poll drains and then looks at the queue, since the held timer will not do it.
            // The inner parentheses keep the comma expression a single macro argument.
            TRY_VERIFY((p.servo.process_command_queue(), p.servo.command_queue.empty()));
        }
        // A text unrelated to playback, to show that an idle stop leaves the message alone.
        p.window->ui->message_label->setText(QStringLiteral("Команды сохранены в commands.json"));
        p.window->ui->angle_sliders.at(2)->setValue(45);
        p.window->playback_stop->stop_playback();
        QCOMPARE(queue_of(p.servo), QStringList{"3,45,50"});
        QCOMPARE(p.window->ui->message_label->text(),
                 QStringLiteral("Команды сохранены в commands.json"));
    }

    void esc_and_menu_action_stop_data() {
        QTest::addColumn<bool>("by_key");
        QTest::newRow("Esc in the window") << true;
        QTest::newRow("menu action") << false;
    }
    void esc_and_menu_action_stop() {
        QFETCH(bool, by_key);
        Playing p;
        p.window->show();
        // A shortcut is only matched in an active window, so the Esc row depends on this wait.
        QVERIFY(QTest::qWaitForWindowActive(p.window.get(), wait_budget::ms()));
        p.step_play(0);
        p.window->ui->delay_entry->setText(QStringLiteral("10000"));
        p.commands.auto_play();
        QVERIFY(p.commands.auto_play_timer->isActive());
        if (by_key) {
            // From wherever the focus is: here the delay field.
            p.window->ui->delay_entry->setFocus();
            QTest::keyClick(p.window->ui->delay_entry, Qt::Key_Escape);
        } else {
            p.stop_action()->trigger();
        }
        QVERIFY(!p.commands.auto_play_timer->isActive());
        QVERIFY(p.servo.command_queue.empty());
        QCOMPARE(p.window->ui->message_label->text(), stopped_text);
    }

    void auto_play_after_a_stop_starts_at_the_first() {
        Playing p;
        p.window->ui->delay_entry->setText(QStringLiteral("10000"));
        p.commands.auto_play();
        // Two ticks move auto-play past the first record, so starting again at command 1 below
        // cannot be mere chance.
        p.commands.play_next_command();
        p.commands.play_next_command();
        p.window->playback_stop->stop_playback();
        QVERIFY(p.servo.command_queue.empty());
        p.commands.auto_play();
        QVERIFY(p.commands.auto_play_timer->isActive());
        p.commands.play_next_command();
        QCOMPARE(queue_of(p.servo), (QStringList{"1,10,50", "2,11,50", "3,12,50", "4,13,50"}));
        QCOMPARE(p.window->ui->message_label->text(), QStringLiteral("Воспроизведена команда 1"));
    }

    // The arm put back after a reboot stays put back: the stop keeps those lines, and a played
    // line that happens to match a target does not stand in for them.
    void restore_lines_stay() {
        Playing p;
        p.window->ui->angle_sliders.at(0)->setValue(10);
        p.window->ui->angle_sliders.at(1)->setValue(70);
        // Only the lines go; the targets 10 and 70 remain for restore_arm() to send again. Servos
        // 3 and 4 were never moved by a slider and get no restore line.
        p.servo.command_queue.clear();
        p.step_play(0); // 1,10,50 2,11,50 ...
        p.servo.restore_arm();
        QCOMPARE(queue_of(p.servo),
                 (QStringList{"1,10,50", "2,11,50", "3,12,50", "4,13,50", "1,10,50", "2,70,50"}));
        p.window->playback_stop->stop_playback();
        QCOMPARE(queue_of(p.servo), (QStringList{"1,10,50", "2,70,50"}));
    }

    // Beyond the queue, playback has at most one line on its way, so a stop can still catch the
    // rest; slider lines keep the driver fed as before.
    void playback_goes_out_a_line_at_a_time() {
        Playing p;
        // 300 baud: a line carries its 8 bytes for 0.27 s.
        QVERIFY(on_port(*p.window->serial_handler,
                        [](QSerialPort& port) { QVERIFY(port.setBaudRate(300)); }));
        p.step_play(0);
        p.servo.process_command_queue();
        TRY_COMPARE(p.servo.command_queue.size(), std::size_t(3));
        QCOMPARE(p.pty.read(8), QByteArray("1,10,50\n"));
        // While it carries, the next line of playback waits in the queue, where a stop finds it.
        p.servo.process_command_queue();
        // The write is finished for the driver, yet the queue still holds three: the next line of
        // playback waits for the line to carry the bytes, not just for in_flight to clear.
        TRY_VERIFY(!p.servo.in_flight);
        QCOMPARE(p.servo.command_queue.size(), std::size_t(3));
        // Polled, because the second line is let go only once the first has had its time on the
        // line.
        TRY_VERIFY((p.servo.process_command_queue(), p.servo.command_queue.size() == 2));
        QCOMPARE(p.pty.read(8), QByteArray("2,11,50\n"));
        TRY_VERIFY(!p.servo.in_flight);
        p.window->playback_stop->stop_playback();
        QCOMPARE(p.servo.command_queue.size(), std::size_t(0));

        // Slider lines do not wait for the line to carry what went before.
        p.window->ui->angle_sliders.at(0)->setValue(100);
        p.window->ui->angle_sliders.at(1)->setValue(100);
        p.servo.process_command_queue();
        TRY_COMPARE(p.servo.command_queue.size(), std::size_t(1));
        // A single call is enough here, where playback above needed repeated ones.
        p.servo.process_command_queue();
        TRY_VERIFY(p.servo.command_queue.empty());
        QCOMPARE(p.pty.read(18), QByteArray("1,100,50\n2,100,50\n"));
    }
};

// The tests create widgets, so they need the application object this main provides before any of
// them runs.
QTEST_MAIN(PlaybackStopTest)
#include "test_playback_stop.moc"
