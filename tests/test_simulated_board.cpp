// "Без платы": the simulated board alone (its reading of a line, the line's pace, a servo's
// speed), then in the window in place of a port: what the user sees, auto-play and smooth motion
// timed by the board's own clock, a stop, and switching to and from a pty without losing a line.

#include "servo_manager/command_manager.h"
#include "servo_manager/playback_stop.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/simulated_board.h"
#include "servo_manager/ui_components.h"
#include "support/box_answerer.h"
#include "support/controller_fixture.h"
#include "support/pty_pair.h"
#include "support/wait_budget.h"

#include "servo_manager/arm_view.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <optional>

namespace {
// A board whose clock the test steps, in microseconds.
struct Bench {
    SimulatedBoard board;
    qint64 now_us = 0;
    QList<std::pair<quint64, qint64>> answers; // attempt, when
    QList<QByteArray> received;
    Bench() {
        board.clock = [this] {
            return now_us;
        };
        QObject::connect(&board, &SimulatedBoard::line_received, &board,
                         [this](const QByteArray& line) { received << line; });
        QObject::connect(&board, &BoardLink::wrote, &board,
                         [this](quint64 attempt, BoardLink::WriteOutcome outcome, const QString&) {
                             QCOMPARE(outcome, BoardLink::WriteOutcome::written);
                             answers.append({attempt, now_us});
                         });
    }
    void at(qint64 us) {
        now_us = us;
        board.advance();
    }
};

// A window with "Без платы" checked, the board and the motions on the test's clock; at rest.
struct Practice {
    std::unique_ptr<ServoControllerApp> window;
    SerialHandler* link = nullptr;
    ServoHandler* servo = nullptr;
    SimulatedBoard* board = nullptr;
    qint64 now_us = 0;
    QList<QByteArray> received;

    explicit Practice(bool smooth = false, const QStringList& ports = {})
        : window(make_window(ports)), link(window->serial_handler.get()),
          servo(window->servo_handler.get()) {
        servo->smooth_motion = smooth;
        servo->motion.clock = [this] {
            return now_us / 1000;
        };
    }
    bool check() {
        window->ui->without_board_action->setChecked(true);
        board = link->simulated_board();
        if (!board)
            return false;
        board->clock = [this] {
            return now_us;
        };
        QObject::connect(board, &SimulatedBoard::line_received, board,
                         [this](const QByteArray& line) { received << line; });
        return settle();
    }
    // Lets the window and the board answer each other at the clock's moment, until neither has
    // more to do then.
    bool settle() {
        for (int round = 0; round < 1000; ++round) {
            const auto before = std::make_tuple(received.size(), servo->command_queue.size(),
                                                servo->in_flight, board->holds_answer());
            QCoreApplication::processEvents();
            servo->process_command_queue();
            QCoreApplication::processEvents();
            board->advance();
            // A motion's line is due but waits while one is in flight.
            if (std::make_tuple(received.size(), servo->command_queue.size(), servo->in_flight,
                                board->holds_answer()) == before &&
                (servo->in_flight || !servo->motion.due()))
                return true;
        }
        return false;
    }
    // Runs the clock on to ms, a millisecond at a time, settling at each; stops early, at the
    // first moment `until` holds, and says whether it did.
    bool run_to(qint64 ms, const std::function<bool()>& until = {}) {
        while (now_us < ms * 1000) {
            now_us += 1000;
            if (!settle())
                return false;
            if (until && until())
                return true;
        }
        return !until;
    }
    double angle(int channel) { return board->angles().at(std::size_t(channel)); }
    bool board_at(const ServoValues& pose) {
        const std::array<double, servo_count> angles = board->angles();
        for (std::size_t num = 0; num < pose.size(); ++num)
            if (std::abs(angles.at(num) - pose.at(num)) > 1e-9)
                return false;
        return true;
    }
    QString label() const { return window->ui->connection_label->text(); }
};

QByteArray line(int servo, int angle, int speed = 50) {
    return ServoHandler::format_command(servo, angle, speed).toUtf8();
}
} // namespace

class SimulatedBoardTest : public QObject {
    Q_OBJECT

private slots:
    void init() { forget_settings(); }

    // What Servo::write makes of the line the sketch reads: 544 and above is a pulse in
    // microseconds, anything else degrees held to 0..180; the sketch's int keeps 16 bits.
    void reads_lines_as_the_sketch_does_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("servo");
        QTest::addColumn<double>("angle");
        QTest::newRow("degrees") << QByteArray("1,120,50") << 1 << 120.0;
        QTest::newRow("no speed") << QByteArray("4,30") << 4 << 30.0;
        QTest::newRow("above 180") << QByteArray("2,543,50") << 2 << 180.0;
        QTest::newRow("below 0") << QByteArray("3,-20,50") << 3 << 0.0;
        QTest::newRow("pulse at 0") << QByteArray("1,544,50") << 1 << 0.0;
        QTest::newRow("pulse of 1500") << QByteArray("2,1500,50") << 2 << 956.0 * 180 / 1856;
        QTest::newRow("pulse at 180") << QByteArray("3,2400,50") << 3 << 180.0;
        QTest::newRow("pulse too long") << QByteArray("4,3000,50") << 4 << 180.0;
        QTest::newRow("16 bits of 65636") << QByteArray("1,65636,50") << 1 << 100.0;
        QTest::newRow("servo past 16 bits") << QByteArray("65538,60,50") << 2 << 60.0;
        QTest::newRow("blanks and a sign") << QByteArray(" +2, 70") << 2 << 70.0;
        QTest::newRow("servo 0") << QByteArray("0,90,50") << 0 << 0.0;
        QTest::newRow("servo 5") << QByteArray("5,90,50") << 0 << 0.0;
        QTest::newRow("comma first") << QByteArray(",90,50") << 0 << 0.0;
        QTest::newRow("no comma") << QByteArray("190") << 0 << 0.0;
        QTest::newRow("empty") << QByteArray() << 0 << 0.0;
    }
    void reads_lines_as_the_sketch_does() {
        QFETCH(QByteArray, text);
        QFETCH(int, servo);
        QFETCH(double, angle);
        const std::optional<SimulatedBoard::Reading> reading = SimulatedBoard::read_line(text);
        QCOMPARE(reading.has_value(), servo != 0);
        if (!reading)
            return;
        QCOMPARE(reading->servo, servo);
        QCOMPARE(reading->angle, angle);
    }

    // Each byte takes ten bits of 9600 baud. A line is answered as it starts on the wire, the
    // next only once the first has been carried; the servo turns once the LF has come.
    void carries_lines_at_the_lines_pace() {
        Bench bench;
        const QByteArray first = line(4, 180, 100); // 10 bytes
        const QByteArray second = line(1, 90, 50);
        bench.board.write_line(7, first, false);
        bench.board.write_line(7, second, true);
        QCOMPARE(bench.answers.size(), 1);
        QVERIFY(bench.board.holds_answer());
        const qint64 carried = first.size() * SimulatedBoard::byte_us;
        QCOMPARE(carried, qint64(10410));
        bench.at(carried - 1);
        QCOMPARE(bench.answers.size(), 1);
        QCOMPARE(bench.received, QList<QByteArray>());
        QCOMPARE(bench.board.angles().at(3), 90.0);
        bench.at(carried);
        QCOMPARE(bench.answers.size(), 2);
        QCOMPARE(bench.answers.last(), std::make_pair(quint64(7), carried));
        QCOMPARE(bench.received, QList<QByteArray>({first.chopped(1)}));
        // The second came behind it, with no gap on the wire.
        bench.at(carried + second.size() * SimulatedBoard::byte_us);
        QCOMPARE(bench.received.size(), 2);
    }

    // A hobby servo's speed with no load, 60° in 0.15 s, either way; it says once that it has
    // stopped.
    void turns_at_a_servos_speed_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("after_ms");
        QTest::addColumn<double>("angle");
        QTest::addColumn<int>("still_ms");
        QTest::newRow("up, half way") << line(1, 150) << 75 << 120.0 << 150;
        QTest::newRow("down, a third") << line(2, 0) << 75 << 60.0 << 225;
        QTest::newRow("a pulse of 544 is 0") << line(3, 544) << 225 << 0.0 << 225;
        QTest::newRow("where it stands") << line(4, 90) << 0 << 90.0 << 0;
    }
    void turns_at_a_servos_speed() {
        QFETCH(QByteArray, text);
        QFETCH(int, after_ms);
        QFETCH(double, angle);
        QFETCH(int, still_ms);
        Bench bench;
        QSignalSpy still(&bench.board, &SimulatedBoard::stood_still);
        const int channel = text.at(0) - '1';
        bench.board.write_line(1, text, false);
        const qint64 came = text.size() * SimulatedBoard::byte_us;
        bench.at(came - 1);
        QCOMPARE(bench.board.angles().at(std::size_t(channel)), 90.0);
        bench.at(came + after_ms * 1000);
        QVERIFY(std::abs(bench.board.angles().at(std::size_t(channel)) - angle) < 1e-6);
        QCOMPARE(still.count(), after_ms < still_ms ? 0 : 1);
        bench.at(came + still_ms * 1000);
        QCOMPARE(still.count(), 1);
        QVERIFY(!bench.board.busy());
        // At rest nothing ticks, and the picture is not told again.
        QSignalSpy moved(&bench.board, &SimulatedBoard::angles_changed);
        QVERIFY(!bench.board.findChild<QTimer*>()->isActive());
        bench.at(came + still_ms * 1000 + 500000);
        QCOMPARE(still.count(), 1);
        QCOMPARE(moved.count(), 0);
    }

    // Checked: the label says so, the buttons that need a board are off and say why, the legend
    // names the picture's board, and nothing the user does brings a box. Unchecked: the label
    // and the buttons are as before, and a change is refused as with no connection.
    void stands_in_for_the_board() {
        Practice practice;
        UIComponents& ui = *practice.window->ui;
        BoxAnswerer boxes;
        QVERIFY(practice.check());
        QCOMPARE(practice.label(), QStringLiteral("Без платы: движения на схеме"));
        QVERIFY(!ui.connect_button->isEnabled());
        QCOMPARE(ui.connect_button->toolTip(),
                 QStringLiteral("Недоступно без платы: снимите «Без платы» в меню "
                                "«Воспроизведение», чтобы подключиться к плате."));
        QVERIFY(!ui.upload_button->isEnabled());
        QCOMPARE(ui.upload_button->toolTip(),
                 QStringLiteral("Недоступно без платы: снимите «Без платы» в меню "
                                "«Воспроизведение», чтобы загрузить прошивку."));
        QVERIFY(ui.arm_view->board_simulated());
        QVERIFY(ui.arm_view->description().contains(QStringLiteral("плата (на схеме): ")));

        ui.angle_sliders.at(0)->setValue(120);
        QVERIFY(practice.run_to(500));
        QCOMPARE(practice.received.last(), QByteArray("1,120,50"));
        QCOMPARE(practice.angle(0), 120.0);
        QCOMPARE(ui.arm_view->board().at(0), 120);
        // Step play, auto-play round the loop, smooth motion and a stop.
        practice.window->command_manager->add_command();
        ui.angle_sliders.at(1)->setValue(40);
        practice.window->command_manager->add_command();
        ui.command_listbox->setCurrentRow(0);
        practice.window->command_manager->step_play();
        ui.command_actions.loop->setChecked(true);
        ui.smooth_motion_action->setChecked(true);
        ui.delay_entry->setText(QStringLiteral("1"));
        practice.window->command_manager->auto_play();
        QVERIFY(practice.run_to(3000));
        practice.window->playback_stop->stop_playback();
        ui.smooth_motion_action->setChecked(false);
        ui.command_actions.loop->setChecked(false);
        QVERIFY(practice.run_to(4000));
        QCOMPARE(boxes.texts(), QStringList());

        ui.without_board_action->setChecked(false);
        QCOMPARE(practice.label(), QStringLiteral("Нет соединения"));
        QVERIFY(!practice.link->simulated_board());
        for (QPushButton* button : {ui.connect_button, ui.upload_button}) {
            QVERIFY(button->isEnabled());
            QCOMPARE(button->toolTip(), QString());
        }
        QVERIFY(!ui.arm_view->board_simulated());
        QVERIFY(!ui.arm_view->board_connected());
        ui.angle_sliders.at(2)->setValue(70);
        QCOMPARE(boxes.texts(), QStringList({"Соединение с портом не установлено."}));
        QVERIFY(practice.servo->command_queue.empty());
    }

    // The window starts as the user left it.
    void remembered_for_the_next_window() {
        {
            auto first = make_window_remembering();
            first->ui->without_board_action->setChecked(true);
        }
        {
            auto second = make_window_remembering();
            QVERIFY(second->ui->without_board_action->isChecked());
            QVERIFY(second->serial_handler->state().simulated);
            QCOMPARE(second->ui->connection_label->text(),
                     QStringLiteral("Без платы: движения на схеме"));
            QVERIFY(!second->ui->connect_button->isEnabled());
            second->ui->without_board_action->setChecked(false);
        }
        auto third = make_window_remembering();
        QVERIFY(!third->ui->without_board_action->isChecked());
        QVERIFY(!third->serial_handler->state().simulated);
        QVERIFY(third->ui->connect_button->isEnabled());
    }

    // Auto-play's delay is the pause at each pose: the timer waits while the simulated servos
    // turn, and runs its whole delay from the moment they stand there, before the next record's
    // first line reaches the board.
    void auto_play_holds_each_pose_after_the_servos_arrive() {
        Practice practice;
        QVERIFY(practice.check());
        CommandManager& commands = *practice.window->command_manager;
        const QList<ServoValues> poses = {{150, 90, 90, 90}, {150, 30, 90, 90}, {20, 30, 170, 0}};
        for (const ServoValues& pose : poses)
            commands.command_list.push_back(CommandRecord{pose, all_servos(50)});
        commands.update_command_listbox();
        const int delay = 100;
        practice.window->ui->delay_entry->setText(QString::number(delay));
        BoxAnswerer boxes;
        commands.auto_play();
        for (int k = 0; k < poses.size(); ++k) {
            // The record is played after the delay (the first one after a delay from the click).
            TRY_VERIFY(commands.play_index == k + 1 && practice.settle());
            QVERIFY(commands.waiting_for_pose);
            const int lines_before = practice.received.size();
            const qint64 start_ms = practice.now_us / 1000;
            QVERIFY(practice.run_to(start_ms + 1000, [&] {
                // Until the pose stands, the delay has not begun.
                if (!practice.board_at(poses.at(k))) {
                    if (!commands.waiting_for_pose || commands.auto_play_timer->isActive())
                        QTest::qFail("the delay began before the servos stood", __FILE__, __LINE__);
                    return false;
                }
                return true;
            }));
            QVERIFY(!QTest::currentTestFailed());
            QVERIFY(!commands.waiting_for_pose);
            QVERIFY(commands.auto_play_timer->isActive());
            QCOMPARE(commands.auto_play_timer->interval(), delay);
            // Only this record's lines have reached the board by then.
            QVERIFY(practice.received.size() - lines_before <= servo_count);
            QCOMPARE(commands.play_index, k + 1);
        }
        TRY_VERIFY(!commands.auto_play_timer->isActive());
        QCOMPARE(boxes.texts(), QStringList());
    }

    // Smooth motion on the simulated board: 90 → 180 at 50 °/s takes 1.8 s of the board's clock,
    // within one step of the motion, and passes the middle at the middle.
    void smooth_motion_arrives_on_time() {
        Practice practice(true);
        QVERIFY(practice.check());
        const qint64 start_ms = practice.now_us / 1000;
        practice.window->ui->angle_sliders.at(0)->setValue(180);
        QVERIFY(practice.run_to(start_ms + 900));
        QVERIFY2(std::abs(practice.angle(0) - 135) <= 2,
                 qPrintable(QString::number(practice.angle(0))));
        QVERIFY(practice.run_to(start_ms + 3000, [&] { return practice.angle(0) == 180; }));
        const qint64 took_ms = practice.now_us / 1000 - start_ms;
        const qint64 step_ms = 1000 / 50;
        QVERIFY2(took_ms >= 1800 && took_ms <= 1800 + step_ms,
                 qPrintable(QString::number(took_ms)));
    }

    // Esc on the way: the simulated servo stops where it stands and stays there.
    void escape_stops_the_servos_where_they_stand() {
        Practice practice(true);
        QVERIFY(practice.check());
        const qint64 start_ms = practice.now_us / 1000;
        practice.window->ui->angle_sliders.at(0)->setValue(180);
        QVERIFY(practice.run_to(start_ms + 900));
        QAction* stop = nullptr;
        for (QAction* action : practice.window->findChildren<QAction*>())
            if (action->shortcut() == QKeySequence(Qt::Key_Escape))
                stop = action;
        QVERIFY(stop);
        stop->trigger();
        QCOMPARE(practice.window->ui->message_label->text(),
                 QStringLiteral("Движение остановлено"));
        QVERIFY(practice.run_to(start_ms + 950));
        const double stood = practice.angle(0);
        QVERIFY2(std::abs(stood - 135) <= 2, qPrintable(QString::number(stood)));
        QVERIFY(practice.run_to(start_ms + 3000));
        QCOMPARE(practice.angle(0), stood);
        QCOMPARE(practice.window->ui->arm_view->board().at(0), int(std::lround(stood)));
    }

    // Back and forth between a pty and "Без платы" with a backlog each time: every slider line
    // reaches one board or the other, once and in order; nothing reaches the pty while the box
    // is checked, nor after it is unchecked until the user connects.
    void switching_with_a_pty_loses_no_line() {
        PtyPair pty;
        auto window = make_window({pty.slave_name()});
        SerialHandler& link = *window->serial_handler;
        ServoHandler& servo = *window->servo_handler;
        QSlider* slider = window->ui->angle_sliders.at(0);
        BoxAnswerer boxes;
        QList<QByteArray> sent;
        const auto drag = [&](int from, int to) {
            for (int angle = from; angle != to; angle += from < to ? 1 : -1) {
                slider->setValue(angle);
                sent << line(1, angle).chopped(1);
            }
        };
        QByteArray pty_bytes;
        const auto on_pty = [&] {
            QList<QByteArray> lines = pty_bytes.split('\n');
            lines.removeAll(QByteArray());
            return lines;
        };
        QList<QByteArray> on_board;
        const auto check = [&] {
            window->ui->without_board_action->setChecked(true);
            QObject::connect(link.simulated_board(), &SimulatedBoard::line_received,
                             [&on_board](const QByteArray& got) { on_board << got; });
        };
        const auto drained = [&] {
            return servo.command_queue.empty() && !servo.in_flight && !link.state().restore_due();
        };

        link.connect_port();
        QVERIFY(open_answered(link));
        TRY_VERIFY(link.state().writable());
        // About 2.5 s of line: the switch comes while most of it waits.
        drag(91, 181);
        drag(179, -1);
        TRY_VERIFY((pty_bytes += pty.read_available()).count('\n') >= 5);
        check();
        TRY_VERIFY(drained());
        pty_bytes += pty.read_for(100);
        QVERIFY2(!on_board.isEmpty(), "the whole backlog went to the pty before the switch");
        QCOMPARE(on_pty() + on_board, sent);

        // A backlog on the board when it is unchecked waits for the next connection.
        drag(1, 120);
        TRY_VERIFY(on_board.size() >= 5);
        window->ui->without_board_action->setChecked(false);
        QCOMPARE(pty.read_for(200), QByteArray());
        const QList<QByteArray> before = on_pty();
        QVERIFY2(before.size() + on_board.size() < sent.size(), "no backlog left");
        link.connect_port();
        QVERIFY(open_answered(link));
        TRY_VERIFY(drained());
        pty_bytes.clear();
        pty_bytes += pty.read_for(200);
        QCOMPARE(before + on_board + on_pty(), sent);
        QCOMPARE(boxes.texts(), QStringList());
    }

    // A board lost and awaited is forgotten once the box is checked: it is not opened again
    // when it comes back, neither then nor after the box is unchecked.
    void a_lost_port_is_forgotten() {
        QTemporaryDir dir;
        const QString name = dir.filePath("ttyACM0");
        PtyPair first;
        QVERIFY(QFile::link(first.slave_name(), name));
        QStringList ports{name};
        auto window = make_window({name});
        SerialHandler::set_port_source([&ports] { return ports; });
        SerialHandler& link = *window->serial_handler;
        link.connect_port();
        QVERIFY(open_answered(link));
        QVERIFY(QFile::remove(name));
        ports.clear();
        TRY_COMPARE(link.state().awaited_port(), name);

        window->ui->without_board_action->setChecked(true);
        QCOMPARE(link.state().awaited_port(), QString());
        PtyPair second;
        QVERIFY(QFile::link(second.slave_name(), name));
        ports = QStringList{name};
        link.watcher->poll();
        QTest::qWait(100);
        QVERIFY(link.state().simulated);
        window->ui->without_board_action->setChecked(false);
        link.watcher->poll();
        QTest::qWait(100);
        QCOMPARE(link.state().phase, SerialHandler::State::Phase::none);
        QVERIFY(!link.state().opening());
        QCOMPARE(window->ui->connection_label->text(), QStringLiteral("Нет соединения"));
        SerialHandler::set_port_source(nullptr);
    }
};

QTEST_MAIN(SimulatedBoardTest)
#include "test_simulated_board.moc"
