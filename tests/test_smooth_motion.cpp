// "Плавное движение" on a pty: the lines of a motion as the clock of the motion goes, the line
// shared by servos moving at once, a new target on the way, a stop, switching it off, the restore
// after a reboot and auto-play's pause at each pose. The motions' clock is the test's own, so the
// lines expected at each moment are exact.

#include "servo_manager/command_manager.h"
#include "servo_manager/playback_stop.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"
#include "support/box_answerer.h"
#include "support/controller_fixture.h"
#include "support/pty_pair.h"
#include "support/wait_budget.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

#include <limits>

namespace {
// A window connected to a pty with smooth motion on, the arm at rest at the attach angle.
struct Moving {
    PtyPair pty;
    std::unique_ptr<ServoControllerApp> window = make_window({pty.slave_name()});
    ServoHandler& servo = *window->servo_handler;
    qint64 now = 0;

    explicit Moving(const ServoValues& targets = all_servos(ServoHandler::attach_angle),
                    int speed = 50) {
        servo.motion.clock = [this] {
            return now;
        };
        servo.smooth_motion = true;
        servo.target_angles = targets;
        servo.target_speeds = all_servos(speed);
    }
    bool connect() {
        SerialHandler& link = *window->serial_handler;
        link.connect_port();
        // Open, and past the restore that follows the boot hold.
        return open_answered(link) && link.state().is_open() &&
               QTest::qWaitFor([&link] { return !link.state().restore_due(); }, wait_budget::ms());
    }
    // Nothing more goes out until the clock moves on: the line is free, no motion has a line
    // due, and with nothing moving the timer is still.
    bool settled() const {
        if (!servo.command_queue.empty() || servo.in_flight || servo.motion.due())
            return false;
        return servo.motion.moving() || !servo.timer->isActive();
    }
    // The lines sent once the clock stands at `ms`.
    QByteArray lines_at(qint64 ms) {
        now = ms;
        servo.process_command_queue();
        if (!QTest::qWaitFor([this] { return settled(); }, wait_budget::ms()))
            return "<still sending>";
        return pty.read_for(20);
    }
};

QByteArray joined(const QStringList& lines) {
    QByteArray out;
    for (const QString& line : lines)
        out += line.toUtf8() + '\n';
    return out;
}
} // namespace

class SmoothMotionTest : public QObject {
    Q_OBJECT

private slots:
    // One servo from 90°: at each moment of the motion's clock, the lines that go out then.
    void paced_by_the_clock_data() {
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("speed");
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QList<QStringList>>("lines");
        QTest::newRow("up at 10 °/s, a late tick takes a bigger step")
            << 100 << 10 << QList<qint64>{0, 99, 100, 350, 5000, 9000}
            << QList<QStringList>{{}, {}, {"1,91,10"}, {"1,93,10"}, {"1,100,10"}, {}};
        QTest::newRow("down at 100 °/s, never past the target")
            << 0 << 100 << QList<qint64>{0, 10, 455, 100000}
            << QList<QStringList>{{}, {"1,89,100"}, {"1,45,100"}, {"1,0,100"}};
        QTest::newRow("speed 1: a degree a second")
            << 92 << 1 << QList<qint64>{999, 1000, 1999, 2000}
            << QList<QStringList>{{}, {"1,91,1"}, {}, {"1,92,1"}};
        QTest::newRow("no distance: one line, as without the option")
            << 90 << 30 << QList<qint64>{0, 5000} << QList<QStringList>{{"1,90,30"}, {}};
    }
    void paced_by_the_clock() {
        QFETCH(int, target);
        QFETCH(int, speed);
        QFETCH(QList<qint64>, times);
        QFETCH(QList<QStringList>, lines);
        Moving m;
        QVERIFY(m.connect());
        QCOMPARE(m.lines_at(0), QByteArray());
        m.servo.update_servo(0, target, speed);
        for (int i = 0; i < times.size(); ++i)
            QCOMPARE(m.lines_at(times.at(i)), joined(lines.at(i)));
        QVERIFY(!m.servo.motion.moving());
        QVERIFY(!m.servo.timer->isActive());
    }

    // Four servos at once take the line in turn, each with its step as the clock has it.
    void servos_share_the_line() {
        Moving m;
        QVERIFY(m.connect());
        for (int channel = 0; channel < servo_count; ++channel)
            m.servo.update_servo(channel, 180, 100);
        QCOMPARE(m.lines_at(450), joined({"1,135,100", "2,135,100", "3,135,100", "4,135,100"}));
        QCOMPARE(m.lines_at(900), joined({"1,180,100", "2,180,100", "3,180,100", "4,180,100"}));
        QCOMPARE(m.lines_at(2000), QByteArray());
    }

    // A new target on the way turns the motion from where the board was told the servo stands.
    void a_new_target_turns_the_motion() {
        Moving m;
        QVERIFY(m.connect());
        m.servo.update_servo(0, 100, 10);
        QCOMPARE(m.lines_at(300), joined({"1,93,10"}));
        m.servo.update_servo(0, 80, 10);
        QCOMPARE(m.lines_at(399), QByteArray());
        QCOMPARE(m.lines_at(400), joined({"1,92,10"}));
        QCOMPARE(m.lines_at(10000), joined({"1,80,10"}));
    }

    // A turn back while the clock runs ahead of the lines sent (the line was busy, or servos
    // share it) starts from the angle last sent: the servo never passes its new target and goes
    // on at once, as it has stood on that angle for longer than a degree takes.
    void a_turn_back_starts_from_the_angle_sent_data() {
        QTest::addColumn<int>("servos");
        QTest::addColumn<int>("speed");
        QTest::addColumn<qint64>("sent_ms");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<qint64>("turn_ms");
        QTest::addColumn<int>("back_to");
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QList<QStringList>>("lines");
        QTest::newRow("one servo, back onto the angle sent")
            << 1 << 10 << qint64(500) << QStringList{"1,95,10"} << qint64(700) << 95
            << QList<qint64>{700, 10000} << QList<QStringList>{{"1,95,10"}, {}};
        QTest::newRow("one servo, back below the angle sent")
            << 1 << 10 << qint64(500) << QStringList{"1,95,10"} << qint64(700) << 92
            << QList<qint64>{700, 799, 800, 10000}
            << QList<QStringList>{{"1,94,10"}, {}, {"1,93,10"}, {"1,92,10"}};
        QTest::newRow("four servos, the column turned back")
            << 4 << 100 << qint64(300)
            << QStringList{"1,120,100", "2,120,100", "3,120,100", "4,120,100"} << qint64(350) << 110
            << QList<qint64>{350, 360, 10000}
            << QList<QStringList>{{"1,119,100", "2,125,100", "3,125,100", "4,125,100"},
                                  {"1,118,100", "2,126,100", "3,126,100", "4,126,100"},
                                  {"1,110,100", "2,180,100", "3,180,100", "4,180,100"}};
    }
    void a_turn_back_starts_from_the_angle_sent() {
        QFETCH(int, servos);
        QFETCH(int, speed);
        QFETCH(qint64, sent_ms);
        QFETCH(QStringList, sent);
        QFETCH(qint64, turn_ms);
        QFETCH(int, back_to);
        QFETCH(QList<qint64>, times);
        QFETCH(QList<QStringList>, lines);
        Moving m;
        QVERIFY(m.connect());
        for (int channel = 0; channel < servos; ++channel)
            m.servo.update_servo(channel, servos == 1 ? 100 : 180, speed);
        QCOMPARE(m.lines_at(sent_ms), joined(sent));
        // The clock runs on, and the slider turns back before the next line goes.
        m.now = turn_ms;
        m.servo.update_servo(0, back_to, speed);
        for (int i = 0; i < times.size(); ++i)
            QCOMPARE(m.lines_at(times.at(i)), joined(lines.at(i)));
    }

    // Values that are no angle (the sketch reads 544 and more as a pulse width) or no speed of
    // the sliders go out as one line, as without the option, and end the servo's motion: a
    // ramp through them would slam the servo from one end to the other.
    void values_outside_the_angles_go_as_one_line_data() {
        QTest::addColumn<bool>("moving");
        QTest::addColumn<int>("angle");
        QTest::addColumn<int>("speed");
        QTest::addColumn<QString>("line");
        QTest::newRow("1000 from rest") << false << 1000 << 10 << "1,1000,10";
        QTest::newRow("1000 mid-motion") << true << 1000 << 10 << "1,1000,10";
        QTest::newRow("the largest whole number from rest")
            << false << std::numeric_limits<int>::max() << 10 << "1,2147483647,10";
        QTest::newRow("the largest whole number mid-motion")
            << true << std::numeric_limits<int>::max() << 10 << "1,2147483647,10";
        QTest::newRow("the smallest whole number mid-motion")
            << true << std::numeric_limits<int>::min() << 10 << "1,-2147483648,10";
        QTest::newRow("-1 mid-motion") << true << -1 << 10 << "1,-1,10";
        QTest::newRow("181 from rest") << false << 181 << 10 << "1,181,10";
        QTest::newRow("speed 0") << false << 120 << 0 << "1,120,0";
        QTest::newRow("speed 101 mid-motion") << true << 120 << 101 << "1,120,101";
        QTest::newRow("the largest speed mid-motion")
            << true << 120 << std::numeric_limits<int>::max() << "1,120,2147483647";
    }
    void values_outside_the_angles_go_as_one_line() {
        QFETCH(bool, moving);
        QFETCH(int, angle);
        QFETCH(int, speed);
        QFETCH(QString, line);
        Moving m;
        QVERIFY(m.connect());
        if (moving) {
            m.servo.update_servo(0, 100, 10);
            QCOMPARE(m.lines_at(300), joined({"1,93,10"}));
        }
        QVERIFY(m.servo.send_servo_angle(1, angle, speed, LineOrigin::playback));
        QCOMPARE(m.lines_at(300), joined({line}));
        QVERIFY(!m.servo.motion.moving());
        QCOMPARE(m.lines_at(100000), QByteArray());
        // From there no ramp either: where the servo stands is no angle of the sliders.
        if (angle < 0 || angle > 180) {
            QVERIFY(m.servo.send_servo_angle(1, 90, 10, LineOrigin::playback));
            QCOMPARE(m.lines_at(100000), joined({"1,90,10"}));
            QCOMPARE(m.lines_at(200000), QByteArray());
        }
    }

    // A drag: changes further the same way at the same speed keep the motion's pace.
    void a_drag_keeps_the_pace() {
        Moving m;
        QVERIFY(m.connect());
        m.servo.update_servo(0, 100, 10);
        for (int i = 1; i <= 9; ++i) {
            QCOMPARE(m.lines_at(i * 10), QByteArray());
            m.servo.update_servo(0, 100 + i, 10);
        }
        QCOMPARE(m.lines_at(100), joined({"1,91,10"}));
        QCOMPARE(m.lines_at(1900), joined({"1,109,10"}));
    }

    // Esc mid-motion leaves the servo where its last line put it, and nothing more goes out.
    void a_stop_leaves_the_servo_where_it_is() {
        Moving m;
        QVERIFY(m.connect());
        m.servo.update_servo(0, 100, 10);
        QCOMPARE(m.lines_at(300), joined({"1,93,10"}));
        m.window->playback_stop->stop_playback();
        QCOMPARE(m.window->ui->message_label->text(), QStringLiteral("Движение остановлено"));
        QCOMPARE(m.lines_at(10000), QByteArray());
        QCOMPARE(m.servo.motion.pose.at(0), 93);
    }

    // Switched off on the way, each moving servo gets its target at once, one line each.
    void switching_off_sends_the_targets() {
        Moving m;
        QVERIFY(m.connect());
        m.servo.update_servo(0, 100, 10);
        m.servo.update_servo(2, 60, 20);
        QCOMPARE(m.lines_at(300), joined({"1,93,10", "3,84,20"}));
        m.servo.set_smooth_motion(false);
        QCOMPARE(m.lines_at(300), joined({"1,100,10", "3,60,20"}));
        QCOMPARE(m.lines_at(10000), QByteArray());
    }

    // After the reboot of an open the arm comes back from 90° at the sliders' speeds.
    void the_restore_moves_from_the_attach_angle() {
        ServoValues targets = all_servos(ServoHandler::attach_angle);
        targets.at(1) = 120;
        Moving m(targets, 20);
        QVERIFY(m.connect());
        QCOMPARE(m.lines_at(0), QByteArray());
        QCOMPARE(m.lines_at(500), joined({"2,100,20"}));
        QCOMPARE(m.lines_at(1500), joined({"2,120,20"}));
    }

    // With no connection a change gives the usual box and starts nothing.
    void no_connection_starts_nothing() {
        BoxAnswerer boxes;
        Moving m;
        m.servo.update_servo(0, 100, 10);
        QCOMPARE(boxes.texts(), QStringList({"Соединение с портом не установлено."}));
        QVERIFY(!m.servo.motion.moving());
        QVERIFY(!m.servo.timer->isActive());
    }

    // Auto-play's delay is the pause at each pose: it runs once the played record stands.
    void auto_play_pauses_at_each_pose() {
        Moving m;
        QVERIFY(m.connect());
        CommandManager& commands = *m.window->command_manager;
        commands.command_list = {CommandRecord{{{100, 90, 90, 90}}, {{10, 10, 10, 10}}},
                                 CommandRecord{{{90, 90, 90, 90}}, {{10, 10, 10, 10}}}};
        m.window->ui->delay_entry->setText(QStringLiteral("50"));
        commands.auto_play();
        TRY_VERIFY(commands.waiting_for_pose);
        QVERIFY(!commands.auto_play_timer->isActive());
        // The servos already on the pose get their one line each, as without the option.
        QCOMPARE(m.lines_at(500), joined({"2,90,10", "3,90,10", "4,90,10", "1,95,10"}));
        QVERIFY(commands.waiting_for_pose);
        QCOMPARE(m.lines_at(1000), joined({"1,100,10"}));
        QVERIFY(!commands.waiting_for_pose);
        QVERIFY(commands.auto_play_timer->isActive());
        // The next record starts from the pose the first one left.
        TRY_VERIFY(commands.waiting_for_pose);
        QCOMPARE(commands.play_index, 2);
        QCOMPARE(m.lines_at(1099), joined({"2,90,10", "3,90,10", "4,90,10"}));
        QCOMPARE(m.lines_at(1100), joined({"1,99,10"}));
        QCOMPARE(m.lines_at(2000), joined({"1,90,10"}));
    }
};

QTEST_MAIN(SmoothMotionTest)
#include "test_smooth_motion.moc"
