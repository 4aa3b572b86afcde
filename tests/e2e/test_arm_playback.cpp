// Recorded poses played back against the sketch on a simulated board: step play puts the board
// in the chosen pose and leaves the sliders alone; auto-play shows the poses in order, about one
// delay apart.

#include "arm_rig.h"

#include "servo_manager/command_manager.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QtTest>

#include <algorithm>

Q_DECLARE_METATYPE(Pose)

namespace {
// Several 20 ms servo frames, for a stray line to show.
const int settle_ms = 200;

QString pose_text(const Pose& pose) {
    return QStringLiteral("%1 %2 %3 %4").arg(pose[0]).arg(pose[1]).arg(pose[2]).arg(pose[3]);
}

// Moves the sliders to `pose` and waits for the board to show it.
bool show_pose(ArmRig& rig, const Pose& pose) {
    rig.set_pose(pose);
    return ArmRig::wait_until([&] { return rig.board_at(pose); });
}

// Moves the sliders to each pose in turn and records it once the board shows it.
bool record_poses(ArmRig& rig, const QList<Pose>& poses) {
    for (const Pose& pose : poses) {
        if (!show_pose(rig, pose))
            return false;
        rig.window->command_manager->add_command();
    }
    return true;
}
} // namespace

class ArmPlaybackTest : public QObject {
    Q_OBJECT

private slots:
    void step_play_shows_the_selected_pose_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<Pose>("expected");
        QTest::newRow("first of two") << 0 << Pose{10, 50, 130, 170};
        QTest::newRow("second of two") << 1 << Pose{160, 120, 60, 20};
    }
    void step_play_shows_the_selected_pose() {
        QFETCH(int, row);
        QFETCH(Pose, expected);
        // Every servo's angle differs across the three poses, so each move shows on the board.
        const Pose sliders{90, 0, 180, 45};
        ArmRig rig;
        QVERIFY2(rig.connect(), qPrintable(rig.error));
        QVERIFY(record_poses(rig, {{10, 50, 130, 170}, {160, 120, 60, 20}}));
        QVERIFY(show_pose(rig, sliders));
        const int mark = rig.arm.changes.size();

        rig.window->ui->command_listbox->setCurrentRow(row);
        rig.window->command_manager->step_play();
        VERIFY_SOON(rig.board_at(expected));
        ArmRig::serve_for(settle_ms);
        QVERIFY(rig.board_at(expected));
        // Channel 1 is sent first and a frame pulses the servos in order, so the board shows the
        // four moves in servo order.
        int previous = mark - 1;
        for (int servo = 1; servo <= 4; servo++) {
            const int at = rig.arm.find(servo, expected[servo - 1], mark);
            QVERIFY2(at > previous, qPrintable(QStringLiteral("servo %1").arg(servo)));
            previous = at;
        }
        QCOMPARE(pose_text(rig.slider_pose()), pose_text(sliders));
        QCOMPARE(pose_text(rig.window->servo_handler->target_angles), pose_text(sliders));
        QCOMPARE(rig.window->ui->message_label->text(),
                 QStringLiteral("Воспроизведена команда %1").arg(row + 1));
        QCOMPARE(rig.boxes.texts(), QStringList());
    }

    void auto_play_shows_the_poses_in_order() {
        const QList<Pose> poses{{20, 40, 60, 80}, {100, 120, 140, 160}, {170, 150, 130, 110}};
        const Pose sliders{0, 180, 0, 180};
        ArmRig rig;
        QVERIFY2(rig.connect(), qPrintable(rig.error));
        QVERIFY(record_poses(rig, poses));
        QVERIFY(show_pose(rig, sliders));
        const int mark = rig.arm.changes.size();
        CommandManager& commands = *rig.window->command_manager;

        rig.window->ui->delay_entry->setText(QStringLiteral("500"));
        const qint64 click_ns = rig.arm.clock.nsecsElapsed();
        commands.auto_play();
        QVERIFY(commands.auto_play_timer->isActive());
        VERIFY_SOON(!commands.auto_play_timer->isActive());
        VERIFY_SOON(rig.board_at(poses.last()));
        ArmRig::serve_for(settle_ms);
        QVERIFY(rig.board_at(poses.last()));

        for (int servo = 1; servo <= 4; servo++) {
            QList<int> angles;
            for (const Pose& pose : poses)
                angles << pose[servo - 1];
            QVERIFY2(rig.arm.passed_through(servo, angles, mark),
                     qPrintable(QStringLiteral("servo %1").arg(servo)));
        }

        // A pose has arrived when its last servo shows it.
        QList<qint64> arrivals_ns;
        QList<qint64> arrivals_board_ms;
        QList<int> from{mark, mark, mark, mark};
        for (const Pose& pose : poses) {
            qint64 seen = 0;
            qint64 board = 0;
            for (int servo = 1; servo <= 4; servo++) {
                const int at = rig.arm.find(servo, pose[servo - 1], from[servo - 1]);
                QVERIFY(at >= 0);
                from[servo - 1] = at + 1;
                seen = std::max(seen, rig.arm.changes[at].seen_ns);
                board = std::max(board, rig.arm.changes[at].board_ms);
            }
            arrivals_ns << seen;
            arrivals_board_ms << board;
        }
        qInfo("pose 1 shown %.1f ms after the click (delay 500 ms, then 4 lines and a frame)",
              (arrivals_ns[0] - click_ns) / 1e6);
        for (int i = 1; i < poses.size(); i++) {
            qInfo("pose %d shown %.1f ms after pose %d (board clock: %lld ms)", i + 1,
                  (arrivals_ns[i] - arrivals_ns[i - 1]) / 1e6, i,
                  arrivals_board_ms[i] - arrivals_board_ms[i - 1]);
        }
        QCOMPARE(rig.window->ui->message_label->text(), QStringLiteral("Воспроизведена команда 3"));
        QCOMPARE(pose_text(rig.slider_pose()), pose_text(sliders));
        QCOMPARE(rig.boxes.texts(), QStringList());
    }
};

QTEST_MAIN(ArmPlaybackTest)
#include "test_arm_playback.moc"
