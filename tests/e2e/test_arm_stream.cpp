// The servo stream against a board that behaves as a real one: its line carries about 106
// commands a second, and every open of the port restarts it into its bootloader for about
// 1.4 s. Nothing queued may be lost, cut or reordered on the way, and a board that goes away
// still gives one box per failed command.

#include "arm_rig.h"
#include "overload.h"

#include "servo_manager/command_manager.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"
#include "support/controller_fixture.h"

#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <array>

namespace {
QByteArray line(int servo, int angle, int speed) {
    return ServoHandler::format_command(servo, angle, speed).toUtf8().chopped(1);
}

// The first place where the board's lines and the queued ones part, for the failure message.
QString first_difference(const QList<QByteArray>& got, const QList<QByteArray>& want) {
    const int n = std::min(got.size(), want.size());
    for (int i = 0; i < n; i++) {
        if (got[i] != want[i]) {
            return QStringLiteral("line %1: board took \"%2\", queued \"%3\"")
                .arg(i)
                .arg(QString::fromLatin1(got[i]), QString::fromLatin1(want[i]));
        }
    }
    return QStringLiteral("the board took %1 lines, %2 were queued")
        .arg(got.size())
        .arg(want.size());
}

// Waits until the sketch runs after the open, has set up its serial port, and the program
// writes again.
bool board_booted(ArmRig& rig) {
    if (!ArmRig::wait_until([&] { return rig.arm.sketch_starts >= 1; }))
        return false;
    ArmRig::serve_for(300);
    return ArmRig::wait_until([&] { return !rig.window->serial_handler->state().settling(); });
}

// Waits until the board has taken `count` lines since its sketch last started.
bool board_took(const SimulatedArm& arm, int count, int timeout_ms) {
    return ArmRig::wait_until([&] { return arm.received.size() >= count; }, timeout_ms);
}
} // namespace

class ArmStreamTest : public QObject {
    Q_OBJECT

private slots:
    // Auto-play of 200 poses at 5 ms while two sliders are dragged at 200 changes a second each
    // for 10 s: about 48 KB in 10 s against a line that carries 9.6 KB, far more than the port
    // buffers (a pty about 20 KB, a USB serial driver much less).
    void overload_arrives_whole_in_order() {
        ArmRig rig;
        QVERIFY2(rig.connect(), qPrintable(rig.error));
        QVERIFY(board_booted(rig));
        ServoHandler& servo = *rig.window->servo_handler;
        CommandManager& commands = *rig.window->command_manager;
        QList<QByteArray> queued;

        Overload overload(rig);
        overload.set_up();
        for (int channel : Overload::dragged)
            queued << line(channel + 1, 90, 100);
        std::array<int, 4> last{90, 90, 90, 90};
        int played = 0;
        connect(commands.auto_play_timer, &QTimer::timeout, this, [&] {
            // Runs after the playback's own handler: record what it queued, in its order.
            for (; played < commands.play_index; played++) {
                const CommandRecord& pose = commands.command_list[played];
                for (int channel = 0; channel < 4; channel++) {
                    queued << line(channel + 1, pose.angles[channel], 100);
                    last[channel] = pose.angles[channel];
                }
            }
        });
        overload.play();

        const std::size_t peak = rig.drive(Overload::drag_ms, [&](qint64 now) {
            overload.drag_to(now, [&](int channel) {
                const int angle = rig.angle_slider(channel)->value();
                queued << line(channel + 1, angle, 100);
                last[channel] = angle;
            });
        });
        qInfo("queued %d lines, %d changes of each dragged slider; longest queue %zu",
              int(queued.size()), overload.changes, peak);
        // The playback may end after the drag where the machine runs behind; what counts is
        // that all of it arrives, whole and in order.
        QVERIFY(ArmRig::wait_until([&] { return !commands.auto_play_timer->isActive(); }));
        QCOMPARE(played, Overload::poses);
        QVERIFY2(board_took(rig.arm, queued.size(), wait_budget::ms(90000)),
                 qPrintable(first_difference(rig.arm.received, queued)));
        ArmRig::serve_for(200);
        QVERIFY2(rig.arm.received == queued,
                 qPrintable(first_difference(rig.arm.received, queued)));
        QVERIFY(servo.command_queue.empty());
        QCOMPARE(rig.boxes.texts(), QStringList());
        VERIFY_SOON(rig.board_at({last[0], last[1], last[2], last[3]}));
    }

    // The board restarts when the port opens; a change made at once must not go to its
    // bootloader.
    void change_at_connect_reaches_the_booted_board() {
        ArmRig rig;
        QVERIFY2(rig.connect(), qPrintable(rig.error));
        rig.angle_slider(2)->setValue(135);
        QVERIFY(ArmRig::wait_until([&] { return rig.arm.sketch_starts >= 1; }));
        VERIFY_SOON(rig.arm.at_angle(3, 135));
        QCOMPARE(rig.arm.received, QList<QByteArray>{line(3, 135, 50)});
        QCOMPARE(rig.boxes.texts(), QStringList());
    }

    void backlog_when_the_port_closes_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("disconnect and reconnect, as an upload does") << "upload";
        QTest::newRow("connection replaced by another board's") << "replaced";
        QTest::newRow("window closed") << "closed";
    }
    // A backlog is on its way when the port closes. What the board took up to then is a run of
    // whole lines, the first of those queued; the rest, still queued, goes first to the next
    // board the link opens, once it has booted.
    void backlog_when_the_port_closes() {
        QFETCH(QString, how);
        ArmRig rig;
        QVERIFY2(rig.connect(), qPrintable(rig.error));
        QVERIFY(board_booted(rig));
        SimulatedArm other;
        if (how == "replaced")
            QVERIFY2(other.start(), qPrintable(other.error));
        SerialHandler& link = *rig.window->serial_handler;
        QList<QByteArray> queued;
        for (int i = 0; i < 200; i++) {
            const int angle = 100 + i % 81;
            rig.angle_slider(i % 2)->setValue(angle);
            queued << line(1 + i % 2, angle, 50);
        }
        ArmRig::serve_for(300);
        // Every line handed to the port before it closes reaches this board, however far the
        // simulation runs behind; the rest stays queued. The line with the link as it closes
        // goes out or stays, as the link answers for it.
        ServoHandler& servo = *rig.window->servo_handler;
        const int handed = int(queued.size()) - int(servo.command_queue.size());
        const int with_link = servo.in_flight ? 1 : 0;
        QVERIFY2(handed > 0 && handed < queued.size(), qPrintable(QString::number(handed)));
        if (how == "upload") {
            link.disconnect_port();
        } else if (how == "replaced") {
            link.reconnect_port(other.port);
            QVERIFY(open_answered(link));
        } else {
            rig.window.reset();
        }
        // The rig's waits wake with the drain timer; with the window gone, with this one.
        QTimer wake;
        wake.start(1);
        QVERIFY2(board_took(rig.arm, handed, wait_budget::ms()),
                 qPrintable(first_difference(rig.arm.received, queued.mid(0, handed))));
        ArmRig::serve_for(300);
        const QList<QByteArray> before = rig.arm.received;
        QVERIFY2(before.size() <= handed + with_link, qPrintable(QString::number(before.size())));
        QVERIFY2(before == queued.mid(0, before.size()),
                 qPrintable(first_difference(before, queued.mid(0, before.size()))));
        if (how == "closed")
            return;

        SimulatedArm& next = how == "upload" ? rig.arm : other;
        if (how == "upload") {
            link.reconnect_port(rig.arm.port);
            QVERIFY(open_answered(link));
        }
        rig.angle_slider(3)->setValue(45);
        queued << line(4, 45, 50);
        QVERIFY(
            ArmRig::wait_until([&] { return next.sketch_starts >= (how == "upload" ? 2 : 1); }));
        const QList<QByteArray> rest = queued.mid(before.size());
        QVERIFY2(board_took(next, rest.size(), wait_budget::ms(30000)),
                 qPrintable(first_difference(next.received, rest)));
        ArmRig::serve_for(200);
        QVERIFY2(next.received == rest, qPrintable(first_difference(next.received, rest)));
        VERIFY_SOON(next.at_angle(4, 45));
        QCOMPARE(rig.boxes.texts(), QStringList());
    }

    // The board goes away behind a backlog while its port stays listed: no box while it was only
    // slow, then one box for the first command that fails; the port counts as lost from there,
    // the rest of the backlog waits whole for its return, and nothing spins.
    void board_gone_behind_a_backlog() {
        ArmRig rig;
        QVERIFY2(rig.connect(), qPrintable(rig.error));
        QVERIFY(board_booted(rig));
        ServoHandler& servo = *rig.window->servo_handler;
        for (int i = 0; i < 300; i++) // about 3 s of line
            rig.angle_slider(i % 4)->setValue(100 + i % 81);
        ArmRig::serve_for(1000);
        QCOMPARE(rig.boxes.texts(), QStringList());
        QVERIFY(!servo.command_queue.empty());

        std::vector<std::size_t> queue_while_open;
        rig.boxes.while_open = [&](const BoxRecord&) {
            queue_while_open.push_back(servo.command_queue.size());
        };
        const QString port = rig.arm.port;
        rig.arm.pull_cable();
        VERIFY_SOON(!rig.window->serial_handler->state().is_open());
        ArmRig::serve_for(300);
        QCOMPARE(rig.boxes.boxes.size(), 1);
        const BoxRecord& box = rig.boxes.boxes.front();
        QCOMPARE(box.title, QStringLiteral("Ошибка"));
        QVERIFY2(box.text.startsWith(QStringLiteral("Произошла ошибка при отправке данных: ")) &&
                     box.text.size() > 38,
                 qPrintable(box.text));
        QCOMPARE(rig.window->ui->connection_label->text(), "Соединение потеряно: " + port);
        QVERIFY(!queue_while_open.empty());
        QCOMPARE(servo.command_queue.size(), queue_while_open.front());
        QVERIFY(!servo.timer->isActive());
    }
};

QTEST_MAIN(ArmStreamTest)
#include "test_arm_stream.moc"
