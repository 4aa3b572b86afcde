// Recorded poses played back against the sketch on a simulated board: step play puts the board
// in the chosen pose and leaves the sliders alone; auto-play shows the poses in order, about one
// delay apart, in the order an edit left them; a loop goes round until Esc stops it; each shipped
// example loads from "Примеры" and plays through.

#include "arm_rig.h"
#include "support/write_gate.h"

#include "servo_manager/command_examples.h"
#include "servo_manager/command_file.h"
#include "servo_manager/command_manager.h"
#include "servo_manager/playback_stop.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QByteArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSlider>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <optional>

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

void set_list(ArmRig& rig, const QList<Pose>& poses) {
    CommandManager& commands = *rig.window->command_manager;
    commands.command_list.clear();
    for (const Pose& pose : poses)
        commands.command_list.push_back(CommandRecord{pose, all_servos(50)});
    commands.update_command_listbox();
}

QAction* stop_action(ServoControllerApp& window) {
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("Остановить воспроизведение"))
            return action;
    }
    return nullptr;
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

    // The grip held to 30..150 and turned round: a loaded file's 0 and 180 reach the servo as the
    // pulses of 150 and 30.
    void a_limited_reversed_grip_plays_inside_its_range() {
        ArmRig rig;
        QVERIFY2(rig.connect(), qPrintable(rig.error));
        ServoCalibrations servos{};
        servos.at(3) = ServoCalibration{30, 150, 0, true};
        rig.window->ui->apply_calibration(servos);
        Wording error;
        const auto list =
            CommandFile::parse(R"([{"angles": [90, 90, 90, 0], "speeds": [50, 50, 50, 50]},)"
                               R"( {"angles": [90, 90, 90, 180], "speeds": [50, 50, 50, 50]}])",
                               &error);
        QVERIFY2(list, qPrintable(error ? error() : QString()));
        CommandManager& commands = *rig.window->command_manager;
        commands.command_list = *list;
        commands.update_command_listbox();
        for (const int row : {0, 1}) {
            const int told = row == 0 ? 150 : 30;
            rig.window->ui->command_listbox->setCurrentRow(row);
            commands.step_play();
            VERIFY_SOON(rig.arm.at_angle(4, told));
        }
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

    void stop_ends_auto_play_data() {
        QTest::addColumn<bool>("by_key");
        QTest::newRow("Esc") << true;
        QTest::newRow("menu action") << false;
    }
    void stop_ends_auto_play() {
        QFETCH(bool, by_key);
        const QList<Pose> poses{{20, 40, 60, 80},   {100, 120, 140, 160}, {170, 150, 130, 110},
                                {30, 170, 10, 150}, {140, 20, 100, 40},   {60, 100, 170, 0}};
        ArmRig rig;
        QVERIFY2(rig.connect(), qPrintable(rig.error));
        set_list(rig, poses);
        if (by_key) {
            rig.window->show();
            QVERIFY(QTest::qWaitForWindowActive(rig.window.get(), wait_budget::ms()));
        }
        // Past the boot hold, so that the poses leave one delay apart.
        VERIFY_SOON(!rig.window->serial_handler->state().settling());
        CommandManager& commands = *rig.window->command_manager;
        rig.window->ui->delay_entry->setText(QStringLiteral("700"));
        commands.auto_play();
        // Stopped once the second pose has left the program, on the program's clock: a board
        // simulated behind the wall clock would show it only after the third had begun.
        VERIFY_SOON(commands.play_index == 2 && rig.window->servo_handler->command_queue.empty());

        if (by_key)
            QTest::keyClick(rig.window.get(), Qt::Key_Escape);
        else
            stop_action(*rig.window)->trigger();
        QVERIFY(!commands.auto_play_timer->isActive());
        QCOMPARE(rig.window->ui->message_label->text(),
                 QStringLiteral("Воспроизведение остановлено"));
        // What had left still arrives, and nothing after it.
        VERIFY_SOON(rig.board_at(poses[1]));
        const int mark = rig.arm.changes.size();
        const int received = rig.arm.received.size();

        // Long past the ticks of the other four poses.
        ArmRig::serve_for(4 * 700 + settle_ms);
        QCOMPARE(rig.arm.received.size(), received);
        QCOMPARE(rig.arm.changes.size(), mark);
        QVERIFY(rig.board_at(poses[1]));

        // The sliders still drive the arm.
        rig.angle_slider(2)->setValue(35);
        VERIFY_SOON(rig.arm.at_angle(3, 35));
        QVERIFY(rig.board_at({100, 120, 35, 160}));
        QCOMPARE(rig.boxes.texts(), QStringList());
    }

    // Moved by "Переместить вниз" and by a drag, the list plays in the order it shows.
    void moved_list_plays_in_its_new_order() {
        const Pose a{20, 40, 60, 80}, b{100, 120, 140, 160}, c{170, 150, 130, 110},
            d{50, 10, 170, 30};
        ArmRig rig;
        QVERIFY2(rig.connect(), qPrintable(rig.error));
        set_list(rig, {a, b, c, d});
        VERIFY_SOON(!rig.window->serial_handler->state().settling());
        UIComponents& ui = *rig.window->ui;
        ui.command_listbox->setCurrentRow(0);
        ui.command_actions.move_down->trigger(); // b a c d
        // What a drop of the last item on the first does to the widget.
        ui.command_listbox->setCurrentRow(3);
        QVERIFY(ui.command_listbox->model()->moveRow({}, 3, {}, 0)); // d b a c
        const QList<Pose> order{d, b, a, c};
        QCOMPARE(rig.window->command_manager->command_list.size(), std::size_t(4));
        for (int i = 0; i < order.size(); i++)
            QCOMPARE(pose_text(rig.window->command_manager->command_list[std::size_t(i)].angles),
                     pose_text(order[i]));
        const int mark = rig.arm.changes.size();

        CommandManager& commands = *rig.window->command_manager;
        ui.delay_entry->setText(QStringLiteral("300"));
        commands.auto_play();
        VERIFY_SOON(!commands.auto_play_timer->isActive());
        VERIFY_SOON(rig.board_at(c));
        ArmRig::serve_for(settle_ms);
        QVERIFY(rig.board_at(c));
        for (int servo = 1; servo <= 4; servo++) {
            QList<int> angles;
            for (const Pose& pose : order)
                angles << pose[servo - 1];
            QVERIFY2(rig.arm.passed_through(servo, angles, mark),
                     qPrintable(QStringLiteral("servo %1").arg(servo)));
        }
        QCOMPARE(ui.message_label->text(), QStringLiteral("Воспроизведена команда 4"));
        QCOMPARE(rig.boxes.texts(), QStringList());
    }

    // "По кругу": the poses go round twice and on, until Esc; what had left still arrives, and
    // no later pose reaches the board.
    void loop_goes_round_until_esc() {
        const QList<Pose> poses{{20, 40, 60, 80}, {100, 120, 140, 160}, {170, 150, 130, 110}};
        ArmRig rig;
        QVERIFY2(rig.connect(), qPrintable(rig.error));
        set_list(rig, poses);
        rig.window->show();
        QVERIFY(QTest::qWaitForWindowActive(rig.window.get(), wait_budget::ms()));
        VERIFY_SOON(!rig.window->serial_handler->state().settling());
        const int mark = rig.arm.changes.size();
        UIComponents& ui = *rig.window->ui;
        ui.command_actions.loop->setChecked(true);
        CommandManager& commands = *rig.window->command_manager;
        ui.delay_entry->setText(QStringLiteral("500"));
        commands.auto_play();

        const auto two_rounds = [&] {
            for (int servo = 1; servo <= 4; servo++) {
                QList<int> angles;
                for (int round = 0; round < 2; round++)
                    for (const Pose& pose : poses)
                        angles << pose[servo - 1];
                if (!rig.arm.passed_through(servo, angles, mark))
                    return false;
            }
            return true;
        };
        VERIFY_SOON(two_rounds());
        QVERIFY(commands.auto_play_timer->isActive());
        // Into the third round: its second pose has left the program.
        VERIFY_SOON(commands.play_index == 2 && rig.window->servo_handler->command_queue.empty());

        QTest::keyClick(rig.window.get(), Qt::Key_Escape);
        QVERIFY(!commands.auto_play_timer->isActive());
        QCOMPARE(ui.message_label->text(), QStringLiteral("Воспроизведение остановлено"));
        VERIFY_SOON(rig.board_at(poses[1]));
        const int changes = rig.arm.changes.size();
        const int received = rig.arm.received.size();

        // Long past the ticks of the next round.
        ArmRig::serve_for(4 * 500 + settle_ms);
        QCOMPARE(rig.arm.received.size(), received);
        QCOMPARE(rig.arm.changes.size(), changes);
        QVERIFY(rig.board_at(poses[1]));
        QCOMPARE(rig.boxes.texts(), QStringList());
    }

    // A step play's lines still waiting are dropped; of those that already left the program
    // only the one on the line reaches the board.
    void stop_drops_a_step_play_data() {
        QTest::addColumn<bool>("first_line_out");
        QTest::newRow("before any line left") << false;
        QTest::newRow("with its first line on the line") << true;
    }
    void stop_drops_a_step_play() {
        QFETCH(bool, first_line_out);
        const Pose played{10, 170, 20, 160};
        ArmRig rig;
        QVERIFY2(rig.connect(), qPrintable(rig.error));
        set_list(rig, {played});
        VERIFY_SOON(!rig.window->serial_handler->state().settling());
        ServoHandler& servo = *rig.window->servo_handler;
        rig.window->ui->command_listbox->setCurrentRow(0);
        // The first line held inside the system's write: it has left the program, however fast
        // the board takes lines, and the stop comes while it is on its way.
        std::optional<WriteGate> gate;
        if (first_line_out)
            gate.emplace(rig.arm.port, WriteGate::Mode::hold);

        rig.window->command_manager->step_play();
        QCOMPARE(servo.command_queue.size(), std::size_t(4));
        if (first_line_out) {
            VERIFY_SOON(gate->blocked());
            // The next line would be handed over now, within the driver's bound, were playback
            // not kept to one line at a time.
            servo.process_command_queue();
        }
        rig.window->playback_stop->stop_playback();
        if (gate)
            gate->release();
        // The line with the link leaves the queue once the link has answered for it.
        VERIFY_SOON(servo.command_queue.empty());
        QCOMPARE(rig.window->ui->message_label->text(),
                 QStringLiteral("Воспроизведение остановлено"));

        ArmRig::serve_for(settle_ms);
        if (first_line_out) {
            QCOMPARE(rig.arm.received, QList<QByteArray>{"1,10,50"});
            QVERIFY(rig.board_at({10, 90, 90, 90}));
        } else {
            QCOMPARE(rig.arm.received, QList<QByteArray>());
            QCOMPARE(rig.arm.changes.size(), 0);
        }
        rig.angle_slider(3)->setValue(5);
        VERIFY_SOON(rig.arm.at_angle(4, 5));
        QCOMPARE(rig.boxes.texts(), QStringList());
    }

    void example_plays_through_data() {
        QTest::addColumn<int>("index");
        const std::vector<CommandExamples::Example>& examples = CommandExamples::all();
        for (std::size_t i = 0; i < examples.size(); ++i)
            QTest::newRow(examples[i].file.toUtf8().constData()) << int(i);
    }
    // Loaded from its menu entry with the program's own reader, every value is one the sliders
    // can set, and the board passes through every pose in order and stops at the last.
    void example_plays_through() {
        QFETCH(int, index);
        const CommandExamples::Example& example = CommandExamples::all()[std::size_t(index)];
        ArmRig rig;
        QVERIFY2(rig.connect(), qPrintable(rig.error));
        // No example stands at 0 anywhere, so each first pose shows as a move.
        const Pose start{0, 0, 0, 0};
        QVERIFY(show_pose(rig, start));
        VERIFY_SOON(!rig.window->serial_handler->state().settling());
        UIComponents& ui = *rig.window->ui;
        QAction* entry = nullptr;
        for (QAction* action : ui.examples_menu->actions())
            if (action->text() == CommandExamples::name(example))
                entry = action;
        QVERIFY(entry);
        entry->trigger();
        QCOMPARE(ui.message_label->text(),
                 "Команды загружены из " + QFileInfo(example.file).fileName());
        CommandManager& commands = *rig.window->command_manager;
        const std::vector<CommandRecord> list = commands.command_list;
        QVERIFY(list.size() >= 3);
        for (std::size_t i = 0; i < list.size(); ++i) {
            for (int servo = 0; servo < 4; ++servo) {
                const QString where =
                    QStringLiteral("command %1, servo %2").arg(i + 1).arg(servo + 1);
                const int angle = list[i].angles[std::size_t(servo)];
                const int speed = list[i].speeds[std::size_t(servo)];
                QVERIFY2(angle > 0 && angle >= rig.angle_slider(servo)->minimum() &&
                             angle <= rig.angle_slider(servo)->maximum(),
                         qPrintable(where));
                QVERIFY2(speed >= rig.speed_slider(servo)->minimum() &&
                             speed <= rig.speed_slider(servo)->maximum(),
                         qPrintable(where));
            }
        }
        const int mark = rig.arm.changes.size();

        ui.delay_entry->setText(QStringLiteral("150"));
        commands.auto_play();
        VERIFY_SOON(!commands.auto_play_timer->isActive());
        const Pose last = list.back().angles;
        VERIFY_SOON(rig.board_at(last));
        ArmRig::serve_for(settle_ms);
        QVERIFY(rig.board_at(last));
        for (int servo = 1; servo <= 4; servo++) {
            // A servo that keeps its angle from one pose to the next shows no move.
            QList<int> angles;
            for (const CommandRecord& record : list)
                if (angles.isEmpty() || angles.last() != record.angles[std::size_t(servo - 1)])
                    angles << record.angles[std::size_t(servo - 1)];
            QVERIFY2(rig.arm.passed_through(servo, angles, mark),
                     qPrintable(QStringLiteral("servo %1").arg(servo)));
        }
        QCOMPARE(ui.message_label->text(),
                 QStringLiteral("Воспроизведена команда %1").arg(list.size()));
        QCOMPARE(rig.boxes.texts(), QStringList());
    }
};

QTEST_MAIN(ArmPlaybackTest)
#include "test_arm_playback.moc"
