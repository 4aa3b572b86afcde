// A board whose cable is pulled in the middle of a backlog and put back: the link closes at
// once and says so, keeps what is queued, spins on nothing while the board is away, opens the
// port by itself when its name comes back, waits for the boot, sends the backlog in order and
// puts the arm where the sliders stand.

#include "arm_rig.h"

#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"

#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

namespace {
QByteArray line(int servo, int angle, int speed) {
    return ServoHandler::format_command(servo, angle, speed).toUtf8().chopped(1);
}

QString label(const ArmRig& rig) {
    return rig.window->ui->connection_label->text();
}

// This process's CPU time, user and system, in milliseconds.
double cpu_ms() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 +
           double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
}
} // namespace

class ArmReplugTest : public QObject {
    Q_OBJECT

private slots:
    void a_board_pulled_out_and_back_gets_its_backlog() {
        QTemporaryDir dir;
        const QString port = dir.filePath(QStringLiteral("ttyACM0"));
        ArmRig rig;
        QVERIFY2(rig.connect_pluggable(port), qPrintable(rig.error));
        QVERIFY(ArmRig::wait_until([&] { return rig.arm.sketch_starts >= 1; }));
        VERIFY_SOON(!rig.window->serial_handler->state().settling());
        ServoHandler& servo = *rig.window->servo_handler;

        // About 3 s of line.
        QList<QByteArray> queued;
        for (int i = 0; i < 300; i++) {
            const int angle = 100 + i % 81;
            rig.angle_slider(i % 4)->setValue(angle);
            queued << line(1 + i % 4, angle, 50);
        }
        ArmRig::serve_for(800);
        QVERIFY(rig.arm.unplug());
        VERIFY_SOON(label(rig) == QStringLiteral("Соединение потеряно: ") + port);
        QVERIFY(!rig.window->serial_handler->state().is_open());
        const QList<QByteArray> before = rig.arm.received;
        QVERIFY2(before == queued.mid(0, before.size()), qPrintable(before.join(' ')));
        // The queue keeps every line not yet handed to the port, whole and in order; what the
        // driver held when the line hung up is gone with it. The link hands a line over while at
        // most driver_queue_bound bytes are still on their way, so up to those bytes and the line
        // that followed them are not taken whole by the board: 41 bytes, five lines of 9 bytes,
        // the first of them half on the wire. A pty tells no queue, and a simulation that falls
        // behind the wall clock reads that much less of it: 0.96 bytes a millisecond at 9600.
        QList<QByteArray> kept;
        for (const QueuedLine& waiting : servo.command_queue)
            kept << waiting.text.chopped(1);
        const int line_bytes = int(queued.first().size()) + 1;
        const qint64 on_the_way =
            SerialHandler::driver_queue_bound + rig.arm.behind_at_unplug_ms * 96 / 100;
        const int at_most = int(on_the_way + 2 * line_bytes - 1) / line_bytes;
        const int in_driver = int(queued.size() - before.size() - kept.size());
        QVERIFY2(in_driver >= 0 && in_driver <= at_most,
                 qPrintable(QStringLiteral("%1 of at most %2 (%3 bytes unread, %4 ms behind)")
                                .arg(in_driver)
                                .arg(at_most)
                                .arg(rig.arm.unread_at_unplug)
                                .arg(rig.arm.behind_at_unplug_ms)));
        QCOMPARE(kept, queued.mid(queued.size() - kept.size()));
        QVERIFY(kept.size() > 100);
        QCOMPARE(rig.boxes.texts(), QStringList());

        // Nothing keeps firing while the board is away.
        const double cpu_before = cpu_ms();
        QElapsedTimer away;
        away.start();
        ArmRig::serve_for(1000);
        const double share = (cpu_ms() - cpu_before) / double(away.elapsed());
        qInfo("CPU while the board is away: %.1f %% of a core", share * 100);
        QVERIFY2(share < 0.5, qPrintable(QString::number(share)));

        // A change meanwhile is refused as for a closed link; its target still counts.
        rig.angle_slider(3)->setValue(45);
        QCOMPARE(rig.boxes.texts(), QStringList({"Порт закрыт для передачи сигнала."}));

        const int changes_before = rig.arm.changes.size();
        QVERIFY(rig.arm.plug());
        const qint64 plugged_ns = rig.arm.clock.nsecsElapsed();
        VERIFY_SOON(label(rig) == QStringLiteral("Подключено к ") + port);
        // The open resets the board; the backlog waits for the sketch.
        QVERIFY(ArmRig::wait_until([&] { return rig.arm.resets >= 1; }));
        QVERIFY(ArmRig::wait_until([&] { return rig.arm.received.size() >= kept.size(); },
                                   wait_budget::ms(30000)));
        QCOMPARE(rig.arm.received.mid(0, kept.size()), kept);
        VERIFY_SOON(rig.board_at(rig.slider_pose()));
        QCOMPARE(rig.slider_pose()[3], 45);
        QVERIFY(servo.command_queue.empty());
        QCOMPARE(rig.boxes.texts(), QStringList({"Порт закрыт для передачи сигнала."}));

        const QList<QByteArray> first = kept.first().split(',');
        const int at = rig.arm.find(first[0].toInt(), first[1].toInt(), changes_before);
        QVERIFY(at >= 0);
        qInfo("device back to first commanded pulse: %.0f ms",
              double(rig.arm.changes[at].seen_ns - plugged_ns) / 1e6);
    }
};

QTEST_MAIN(ArmReplugTest)
#include "test_arm_replug.moc"
