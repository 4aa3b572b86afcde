// "Плавное движение" against the sketch on a simulated board, read off the servo pulses and
// timed on the board's clock (the bridge's stamps), not on ours: a move takes Δ / speed, four
// servos at once each take theirs, auto-play holds each pose for the delay, Esc leaves the servo
// where it stands, and after a reboot the arm comes back from 90° at the sliders' speeds.

#include "arm_rig.h"
#include "uno_rig.h"

#include "servo_manager/command_manager.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"
#include "support/controller_fixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QSlider>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Durations are judged where the simulation keeps to the wall clock. In a sanitizer build the
// program and the simulator both run several times slower, and the board's stamps stretch and
// bunch with them; the way of each move is still checked there.
bool durations_judged() {
    return wait_budget::scale() == 1;
}

// The largest step a way may take: four degrees, as the program may fall a few 20 ms frames
// behind a motion at 50 °/s; in a sanitizer build, whose ticks come later, that many times more.
int largest_step() {
    return 4 * wait_budget::scale();
}

// Several 20 ms servo frames, for a stray line to show.
const int settle_ms = 200;
const int frame_ms = 20;

// Index of the first change of servo 1..4 to exactly `angle` at or after `from`; -1 if none.
// SimulatedArm::find takes a degree either side, which a motion passes a step early.
int arrival(const SimulatedArm& arm, int servo, int angle, int from) {
    for (int at = from; at < arm.changes.size(); at++) {
        if (arm.changes[at].servo == servo &&
            SimulatedArm::angle_of(arm.changes[at].width) == angle)
            return at;
    }
    return -1;
}

QString way_text(const QList<PulseChange>& way) {
    QStringList out;
    for (const PulseChange& change : way)
        out << QStringLiteral("%1@%2").arg(change.width).arg(change.board_ms);
    return out.join(' ');
}

// What is wrong with a way from `start` to `target`: a step back, a step of more than
// `max_step` degrees (0: any), or an end off the target; empty when nothing is.
QString way_fault(const QList<PulseChange>& way, int start, int target, int max_step) {
    if (way.isEmpty())
        return QStringLiteral("no change at all");
    const int direction = target > start ? 1 : -1;
    int previous = start;
    for (const PulseChange& change : way) {
        const int angle = SimulatedArm::angle_of(change.width);
        if ((angle - previous) * direction <= 0)
            return QStringLiteral("stepped back at %1: ").arg(angle) + way_text(way);
        if (max_step > 0 && std::abs(angle - previous) > max_step)
            return QStringLiteral("a step of %1° to %2: ")
                       .arg(std::abs(angle - previous))
                       .arg(angle) +
                   way_text(way);
        previous = angle;
    }
    if (SimulatedArm::angle_of(way.last().width) != target)
        return QStringLiteral("ended off %1°: ").arg(target) + way_text(way);
    return {};
}

// The board's clock at `ns` on ours. The bridge stamps a change before we read it, so the least
// (read - stamp) over the changes is the clocks' offset, give or take the quickest read.
qint64 board_ms_at(const SimulatedArm& arm, qint64 ns) {
    qint64 offset = std::numeric_limits<qint64>::max();
    for (const PulseChange& change : arm.changes)
        offset = std::min(offset, change.seen_ns / 1000000 - change.board_ms);
    return ns / 1000000 - offset;
}

// Connected, the option on as the user turns it on, and past the boot hold, so that a motion
// starts at the change that asks for it.
bool smooth_rig(ArmRig& rig) {
    if (!rig.connect())
        return false;
    rig.window->ui->smooth_motion_action->setChecked(true);
    if (!rig.window->servo_handler->smooth_motion) {
        rig.error = QStringLiteral("the menu action did not turn the option on");
        return false;
    }
    SerialHandler& link = *rig.window->serial_handler;
    if (!ArmRig::wait_until(
            [&] { return !link.state().settling() && !link.state().restore_due(); })) {
        rig.error = QStringLiteral("the boot hold never ended");
        return false;
    }
    return true;
}

// Nothing is left to go out: the queue is empty and no motion runs.
bool still(const ArmRig& rig) {
    const ServoHandler& servo = *rig.window->servo_handler;
    return servo.command_queue.empty() && !servo.in_flight && !servo.motion.moving();
}
} // namespace

class ArmSmoothTest : public QObject {
    Q_OBJECT

private slots:
    void one_servo_moves_at_its_speed_data() {
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("speed");
        // 90 -> 180 at 50 °/s: 2400 us after 1.8 s.
        QTest::newRow("column up to 180 at 50 °/s") << 0 << 180 << 50;
        QTest::newRow("right shoulder down to 10 at 40 °/s") << 2 << 10 << 40;
    }
    void one_servo_moves_at_its_speed() {
        QFETCH(int, channel);
        QFETCH(int, target);
        QFETCH(int, speed);
        const int servo = channel + 1;
        const int start = ServoHandler::attach_angle;
        ArmRig rig;
        QVERIFY2(smooth_rig(rig), qPrintable(rig.error));
        rig.speed_slider(channel)->setValue(speed);
        VERIFY_SOON(still(rig));
        const int mark = rig.arm.changes.size();
        const int lines = rig.arm.received.size();

        rig.angle_slider(channel)->setValue(target);
        VERIFY_SOON(rig.arm.at_angle(servo, target) && still(rig));
        ArmRig::serve_for(settle_ms);

        const QList<PulseChange> way = rig.arm.way_of(servo, mark);
        const QString fault = way_fault(way, start, target, largest_step());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        // At a degree a frame or slower, nearly every degree shows.
        QVERIFY2(way.size() >= std::abs(target - start) / 2, qPrintable(way_text(way)));
        const double expected_ms = std::abs(target - start) * 1000.0 / speed;
        const double took_ms = SimulatedArm::motion_ms(way, start, speed);
        qInfo("%d -> %d at %d °/s: %.0f ms on the board's clock (%.0f ms expected), %d changes",
              start, target, speed, took_ms, expected_ms, int(way.size()));
        if (durations_judged())
            QVERIFY2(std::abs(took_ms - expected_ms) <= 0.05 * expected_ms,
                     qPrintable(QStringLiteral("took %1 ms: ").arg(took_ms) + way_text(way)));
        for (int other = 1; other <= 4; other++) {
            if (other != servo)
                QCOMPARE(rig.arm.way_of(other, mark).size(), 0);
        }
        // Whole degrees in the usual format, the slider's speed in each, the target last.
        const QList<QByteArray> sent = rig.arm.received.mid(lines);
        QVERIFY(!sent.isEmpty());
        const QRegularExpression format(QStringLiteral("^%1,\\d{1,3},%2$").arg(servo).arg(speed));
        for (const QByteArray& line : sent)
            QVERIFY2(format.match(QString::fromLatin1(line)).hasMatch(), line.constData());
        QCOMPARE(sent.last(),
                 QStringLiteral("%1,%2,%3").arg(servo).arg(target).arg(speed).toLatin1());
        QCOMPARE(rig.boxes.texts(), QStringList());
    }

    // All four at 100 °/s at once share the line in turn; each still takes its own |Δ| / 100 s
    // and nothing waits in a backlog.
    void four_servos_at_once_each_take_their_time() {
        const Pose from{0, 180, 0, 180};
        const Pose to{180, 0, 120, 60};
        const int speed = 100;
        ArmRig rig;
        QVERIFY2(rig.connect(), qPrintable(rig.error));
        // Put there at once, the option still off.
        rig.set_pose(from);
        for (int channel = 0; channel < 4; channel++)
            rig.speed_slider(channel)->setValue(speed);
        VERIFY_SOON(rig.board_at(from) && still(rig));
        rig.window->ui->smooth_motion_action->setChecked(true);
        const int mark = rig.arm.changes.size();

        rig.set_pose(to);
        const std::size_t peak = rig.drive(2 * 1800, [](qint64) {});
        VERIFY_SOON(rig.board_at(to) && still(rig));
        ArmRig::serve_for(settle_ms);
        // The line in flight stays first in the queue until the link answers for it.
        QVERIFY2(peak <= 1, qPrintable(QStringLiteral("%1 lines queued").arg(peak)));

        for (int servo = 1; servo <= 4; servo++) {
            const int start = from[servo - 1];
            const int target = to[servo - 1];
            const QList<PulseChange> way = rig.arm.way_of(servo, mark);
            const QString fault = way_fault(way, start, target, 0);
            QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("servo %1: ").arg(servo) + fault));
            const double expected_ms = std::abs(target - start) * 1000.0 / speed;
            const double took_ms = SimulatedArm::motion_ms(way, start, speed);
            qInfo("servo %d, %d -> %d: %.0f ms on the board's clock (%.0f ms expected)", servo,
                  start, target, took_ms, expected_ms);
            if (durations_judged())
                QVERIFY2(
                    std::abs(took_ms - expected_ms) <= 0.10 * expected_ms,
                    qPrintable(QStringLiteral("servo %1 took %2 ms: ").arg(servo).arg(took_ms) +
                               way_text(way)));
        }
        QCOMPARE(rig.boxes.texts(), QStringList());
    }

    // The delay is the pause at each pose: from the record's last servo standing on its target
    // to the next record's first change.
    void auto_play_holds_each_pose_for_the_delay() {
        const QList<Pose> poses{{130, 50, 150, 40}, {60, 110, 100, 100}, {100, 70, 40, 150}};
        const int speed = 100;
        const int delay_ms = 500;
        ArmRig rig;
        QVERIFY2(smooth_rig(rig), qPrintable(rig.error));
        CommandManager& commands = *rig.window->command_manager;
        commands.command_list.clear();
        for (const Pose& pose : poses)
            commands.command_list.push_back(CommandRecord{pose, all_servos(speed)});
        commands.update_command_listbox();
        rig.window->ui->delay_entry->setText(QString::number(delay_ms));
        const int mark = rig.arm.changes.size();

        commands.auto_play();
        VERIFY_SOON(rig.board_at(poses.last()) && still(rig) &&
                    !commands.auto_play_timer->isActive() && !commands.waiting_for_pose);
        ArmRig::serve_for(settle_ms);
        QVERIFY(rig.board_at(poses.last()));

        // Where each pose was reached: the index of its last servo's arrival.
        QList<int> reached;
        int from = mark;
        for (const Pose& pose : poses) {
            int last = -1;
            for (int servo = 1; servo <= 4; servo++) {
                const int at = arrival(rig.arm, servo, pose[servo - 1], from);
                QVERIFY2(at >= 0, qPrintable(QStringLiteral("servo %1 never reached %2")
                                                 .arg(servo)
                                                 .arg(pose[servo - 1])));
                last = std::max(last, at);
            }
            reached << last;
            from = last + 1;
        }
        for (int i = 0; i + 1 < poses.size(); i++) {
            const int next = reached[i] + 1;
            QVERIFY(next < rig.arm.changes.size());
            const qint64 held_ms =
                rig.arm.changes[next].board_ms - rig.arm.changes[reached[i]].board_ms;
            qInfo("pose %d held %lld ms on the board's clock (delay %d ms)", i + 1, held_ms,
                  delay_ms);
            // Short by at most a frame at each end; late by a first step (10 ms) and what a
            // loaded machine adds to the timers, well under half the delay.
            if (durations_judged())
                QVERIFY2(held_ms >= delay_ms - 2 * frame_ms && held_ms <= delay_ms * 3 / 2,
                         qPrintable(QStringLiteral("pose %1 held %2 ms").arg(i + 1).arg(held_ms)));
        }
        QCOMPARE(rig.window->ui->message_label->text(), QStringLiteral("Воспроизведена команда 3"));
        QCOMPARE(rig.boxes.texts(), QStringList());
    }

    // Esc mid-motion: at most the line already on its way still moves the servo, and it stays
    // there, short of its target.
    void esc_leaves_the_servo_where_it_stands_data() {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QString>("label");
        QTest::newRow("a slider's motion") << false << QStringLiteral("Движение остановлено");
        QTest::newRow("a played record's motion")
            << true << QStringLiteral("Воспроизведение остановлено");
    }
    void esc_leaves_the_servo_where_it_stands() {
        QFETCH(bool, playing);
        QFETCH(QString, label);
        // Slow enough that a step (100 ms) is far longer than a line and a frame.
        const int speed = 10;
        ArmRig rig;
        QVERIFY2(smooth_rig(rig), qPrintable(rig.error));
        rig.window->show();
        QVERIFY(QTest::qWaitForWindowActive(rig.window.get(), wait_budget::ms()));
        ServoHandler& servo = *rig.window->servo_handler;
        CommandManager& commands = *rig.window->command_manager;
        const int mark = rig.arm.changes.size();
        if (playing) {
            commands.command_list = {CommandRecord{{{180, 90, 90, 90}}, all_servos(speed)},
                                     CommandRecord{{{0, 90, 90, 90}}, all_servos(speed)}};
            commands.update_command_listbox();
            rig.window->ui->delay_entry->setText(QStringLiteral("100"));
            commands.auto_play();
        } else {
            rig.speed_slider(0)->setValue(speed);
            rig.angle_slider(0)->setValue(180);
        }
        // The stop comes as the line for 95° leaves the program, before the board shows it: the
        // one change the stop may still let through.
        VERIFY_SOON(servo.motion.pose.at(0) >= 95);

        const qint64 stop_ns = rig.arm.clock.nsecsElapsed();
        QTest::keyClick(rig.window.get(), Qt::Key_Escape);
        QCOMPARE(rig.window->ui->message_label->text(), label);
        QVERIFY(!commands.auto_play_timer->isActive() && !commands.waiting_for_pose);
        VERIFY_SOON(still(rig));
        ArmRig::serve_for(settle_ms);
        const int changes = rig.arm.changes.size();
        const int received = rig.arm.received.size();

        const qint64 stop_board_ms = board_ms_at(rig.arm, stop_ns);
        QList<PulseChange> after;
        for (const PulseChange& change : rig.arm.way_of(1, mark)) {
            if (change.board_ms > stop_board_ms)
                after << change;
        }
        qInfo("%d change(s) after the stop on the board's clock; stands at %d", int(after.size()),
              servo.motion.pose.at(0));
        QVERIFY2(after.size() <= 1, qPrintable(way_text(after)));
        // Where its last line put it, far short of the target; the other servos never moved.
        const int stands = servo.motion.pose.at(0);
        QVERIFY2(stands >= 95 && stands < 120, qPrintable(QString::number(stands)));
        QVERIFY(rig.arm.at_angle(1, stands));
        QVERIFY(rig.board_at({stands, 90, 90, 90}));

        // Long past the rest of the motion's steps and the next record's start.
        ArmRig::serve_for(1000);
        QCOMPARE(rig.arm.changes.size(), changes);
        QCOMPARE(rig.arm.received.size(), received);
        QCOMPARE(rig.boxes.texts(), QStringList());
    }

    // An upload reboots the board, which holds every servo at 90°; with the option on the
    // restore then moves each servo from there at its slider's speed.
    void reboot_brings_the_arm_back_at_the_sliders_speeds() {
        struct Row {
            int channel;
            int target;
            int speed;
        };
        const QList<Row> rows{{0, 150, 30}, {3, 160, 70}};
        UnoRig rig;
        QVERIFY2(rig.start(UnoRig::programmed_uno()), qPrintable(rig.error));
        rig.window->ui->smooth_motion_action->setChecked(true);
        SerialHandler& link = *rig.window->serial_handler;
        link.connect_port();
        QVERIFY(open_answered(link));
        for (const Row& row : rows) {
            rig.window->ui->speed_sliders.at(row.channel)->setValue(row.speed);
            rig.angle_slider(row.channel)->setValue(row.target);
        }
        const Pose pose{150, 90, 90, 160};
        VERIFY_SOON(rig.board_at(pose) && rig.window->servo_handler->command_queue.empty() &&
                    !rig.window->servo_handler->motion.moving());

        int resets_at_box = -1;
        rig.boxes.while_open = [&](const BoxRecord&) {
            resets_at_box = rig.arm.resets;
            // The bridge sees a reopen only after it has seen the port free.
            ArmRig::serve_for(50);
        };
        const qint64 pressed_ns = rig.arm.clock.nsecsElapsed();
        rig.press_upload();
        QCOMPARE(rig.boxes.texts(), QStringList{QStringLiteral("Прошивка успешно загружена!")});
        VERIFY_SOON(rig.arm.resets == resets_at_box + 1);
        const qint64 reset_ns = rig.arm.reset_ns;
        VERIFY_SOON(rig.board_at(pose) && !rig.window->servo_handler->motion.moving());
        ArmRig::serve_for(settle_ms);

        int from = 0;
        while (from < rig.arm.changes.size() && rig.arm.changes[from].seen_ns < pressed_ns)
            from++;
        for (const Row& row : rows) {
            const int servo = row.channel + 1;
            const int start = ServoHandler::attach_angle;
            // The rebooted sketch held it at 90° first.
            const int at_rest = arrival(rig.arm, servo, start, from);
            QVERIFY2(at_rest >= 0, qPrintable(way_text(rig.arm.way_of(servo, from))));
            const QList<PulseChange> way = rig.arm.way_of(servo, at_rest + 1);
            QVERIFY2(!way.isEmpty() && way.first().seen_ns > reset_ns, qPrintable(way_text(way)));
            const QString fault = way_fault(way, start, row.target, largest_step());
            QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("servo %1: ").arg(servo) + fault));
            QVERIFY2(way.size() >= 10, qPrintable(way_text(way)));
            const double expected_ms = std::abs(row.target - start) * 1000.0 / row.speed;
            const double took_ms = SimulatedArm::motion_ms(way, start, row.speed);
            qInfo("servo %d back from 90 to %d at %d °/s: %.0f ms on the board's clock (%.0f ms "
                  "expected)",
                  servo, row.target, row.speed, took_ms, expected_ms);
            if (durations_judged())
                QVERIFY2(
                    std::abs(took_ms - expected_ms) <= 0.10 * expected_ms,
                    qPrintable(QStringLiteral("servo %1 took %2 ms: ").arg(servo).arg(took_ms) +
                               way_text(way)));
        }
        QVERIFY(rig.arm.at_angle(2, 90) && rig.arm.at_angle(3, 90));
        QCOMPARE(rig.boxes.boxes.size(), 1);
    }
};

QTEST_MAIN(ArmSmoothTest)
#include "test_arm_smooth.moc"
