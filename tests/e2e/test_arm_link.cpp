// The program's slider changes against the sketch on a simulated board: each reaches its own
// servo, a drag arrives whole and in order, and commands queued across a close and reopen of the
// port reach the board before newer ones.

#include "arm_rig.h"
#include "support/controller_fixture.h"

#include "servo_manager/firmware_uploader.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QtTest>

namespace {
// Long enough for a stray line to show as a pulse: several 20 ms servo frames.
const int settle_ms = 200;

QString widths_text(const QList<int>& widths) {
    QStringList out;
    for (int width : widths)
        out << QString::number(width);
    return out.join(' ');
}
} // namespace

class ArmLinkTest : public QObject {
    Q_OBJECT

private slots:
    void program_sketch_is_the_simulated_one() {
        // The simulated board runs firmware/servo_firmware.ino; the program must upload the same.
        QFile sketch(QStringLiteral(KESTRIUM_SOURCE_DIR "/firmware/servo_firmware.ino"));
        QVERIFY(sketch.open(QIODevice::ReadOnly));
        auto window = make_window();
        QCOMPARE(window->firmware_uploader->arduino_code, QString::fromUtf8(sketch.readAll()));
    }

    void slider_moves_its_servo_only_data() {
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("angle");
        QTest::newRow("column to 30") << 0 << 30;
        QTest::newRow("left shoulder to 0") << 1 << 0;
        QTest::newRow("right shoulder to 135") << 2 << 135;
        QTest::newRow("grip to 180") << 3 << 180;
    }
    void slider_moves_its_servo_only() {
        QFETCH(int, channel);
        QFETCH(int, angle);
        ArmRig rig;
        QVERIFY2(rig.connect(), qPrintable(rig.error));
        rig.angle_slider(channel)->setValue(angle);
        VERIFY_SOON(rig.arm.at_angle(channel + 1, angle));
        ArmRig::serve_for(settle_ms);
        QVERIFY2(rig.arm.at_angle(channel + 1, angle),
                 qPrintable(widths_text(rig.arm.widths(channel + 1))));
        for (int other = 1; other <= 4; other++) {
            if (other != channel + 1)
                QCOMPARE(rig.arm.widths(other), QList<int>());
        }
        QCOMPARE(rig.boxes.texts(), QStringList());
    }

    void speed_slider_keeps_the_angle() {
        // The board ignores the speed field, so a speed change must carry the angle slider's
        // value; a line with the values swapped would move the servo.
        ArmRig rig;
        QVERIFY2(rig.connect(), qPrintable(rig.error));
        rig.angle_slider(1)->setValue(30);
        rig.speed_slider(1)->setValue(1);
        rig.speed_slider(1)->setValue(100);
        // The last change follows the speed changes on the wire, so once it shows they are done.
        rig.angle_slider(1)->setValue(60);
        VERIFY_SOON(rig.arm.at_angle(2, 60));
        const QList<int> widths = rig.arm.widths(2);
        QVERIFY2(widths.size() == 2 && rig.arm.passed_through(2, {30, 60}),
                 qPrintable(widths_text(widths)));
        QCOMPARE(rig.boxes.texts(), QStringList());
    }

    void drag_arrives_whole_data() {
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("column 0 up to 180") << 0 << 0 << 180;
        QTest::newRow("grip 180 down to 0") << 3 << 180 << 0;
    }
    void drag_arrives_whole() {
        QFETCH(int, channel);
        QFETCH(int, from);
        QFETCH(int, to);
        const int servo = channel + 1;
        ArmRig rig;
        QVERIFY2(rig.connect(), qPrintable(rig.error));
        QSlider* slider = rig.angle_slider(channel);
        slider->setValue(from);
        VERIFY_SOON(rig.arm.at_angle(servo, from));
        const int before = rig.arm.widths(servo).size();

        // As fast as a drag can go: one change per value, all queued before the first is sent.
        const int step = to > from ? 1 : -1;
        for (int value = from + step; value != to + step; value += step)
            slider->setValue(value);
        QCOMPARE(rig.window->servo_handler->command_queue.size(), std::size_t(180));

        VERIFY_SOON(rig.arm.at_angle(servo, to));
        ArmRig::serve_for(settle_ms);
        const QList<int> drag = rig.arm.widths(servo).mid(before);
        qInfo("servo %d showed %d of the 180 values on its way", servo, int(drag.size()));
        // The board samples the angle once a 20 ms frame, so it skips values; a lost line end
        // or a garbled line would show as a step back or a jump off the way.
        for (int i = 1; i < drag.size(); i++) {
            QVERIFY2((drag[i] - drag[i - 1]) * step > 0, qPrintable(widths_text(drag)));
        }
        QVERIFY2(rig.arm.at_angle(servo, to), qPrintable(widths_text(drag)));
        for (int other = 1; other <= 4; other++) {
            if (other != servo)
                QCOMPARE(rig.arm.widths(other), QList<int>());
        }
        QCOMPARE(rig.boxes.texts(), QStringList());
    }

    void queued_commands_go_first_after_reconnect() {
        ArmRig rig;
        QVERIFY2(rig.connect(), qPrintable(rig.error));
        ServoHandler& servo = *rig.window->servo_handler;
        SerialHandler& link = *rig.window->serial_handler;
        QLabel* label = rig.window->ui->connection_label;

        // Held back by the stopped drain, as commands are when an upload closes the port. Three
        // lines, so each servo holds its older angle for more than one 20 ms frame.
        servo.timer->blockSignals(true);
        rig.angle_slider(0)->setValue(30);
        rig.angle_slider(1)->setValue(20);
        rig.angle_slider(2)->setValue(40);
        link.disconnect_port();
        QCOMPARE(label->text(), QStringLiteral("Порт отключен"));
        QCOMPARE(servo.command_queue.size(), std::size_t(3));

        // Refused while closed, but the slider says 45: the rebooted board is put there, after
        // the backlog.
        rig.angle_slider(3)->setValue(45);
        QCOMPARE(rig.boxes.texts(),
                 QStringList{QStringLiteral("Порт закрыт для передачи сигнала.")});

        link.reconnect_port(rig.arm.port);
        QVERIFY(open_answered(link));
        QCOMPARE(label->text(), QStringLiteral("Подключено к ") + rig.arm.port);
        rig.angle_slider(0)->setValue(150);
        rig.angle_slider(1)->setValue(160);
        servo.timer->blockSignals(false);
        servo.wake();

        VERIFY_SOON(rig.board_at({150, 160, 40, 45}));
        ArmRig::serve_for(settle_ms);
        QVERIFY(rig.board_at({150, 160, 40, 45}));
        QVERIFY2(rig.arm.passed_through(1, {30, 150}), qPrintable(widths_text(rig.arm.widths(1))));
        QVERIFY2(rig.arm.passed_through(2, {20, 160}), qPrintable(widths_text(rig.arm.widths(2))));
        // Across servos the board shows a frame's pulses in servo order, so an older command for
        // servo 1 must show before a newer one for servo 2.
        const int older = rig.arm.find(1, 30);
        QVERIFY(older >= 0);
        QVERIFY(older < rig.arm.find(2, 160));
        QCOMPARE(rig.arm.received, (QList<QByteArray>{"1,30,50", "2,20,50", "3,40,50", "1,150,50",
                                                      "2,160,50", "4,45,50"}));
        QCOMPARE(servo.command_queue.size(), std::size_t(0));
        QCOMPARE(rig.boxes.texts().size(), 1);
    }

    // Connecting to another board while one is held: the new board reboots on the open, and once
    // its boot hold is over stands where the sliders do, without a slider being touched.
    void replaced_connection_puts_the_new_board_where_the_sliders_stand() {
        ArmRig rig;
        QVERIFY2(rig.connect(), qPrintable(rig.error));
        SerialHandler& link = *rig.window->serial_handler;
        rig.window->ui->speed_sliders.at(1)->setValue(10);
        rig.angle_slider(1)->setValue(40);
        rig.angle_slider(2)->setValue(130);
        VERIFY_SOON(rig.board_at({90, 40, 130, 90}));

        SimulatedArm other;
        QVERIFY2(other.start(), qPrintable(other.error));
        const QStringList ports{rig.arm.port, other.port};
        SerialHandler::set_port_source([ports] { return ports; });
        link.refresh_ports();
        rig.window->ui->port_combobox->setCurrentText(other.port);
        link.connect_port();
        QVERIFY(open_answered(link));
        QCOMPARE(rig.window->ui->connection_label->text(),
                 QStringLiteral("Подключено к ") + other.port);
        VERIFY_SOON(other.resets == 1);
        const qint64 reset_ns = other.reset_ns;

        VERIFY_SOON(other.received.size() == 2 && other.at_angle(2, 40) && other.at_angle(3, 130));
        ArmRig::serve_for(settle_ms);
        QCOMPARE(other.received, (QList<QByteArray>{"2,40,10", "3,130,50"}));
        QVERIFY(other.at_angle(1, 90) && other.at_angle(4, 90));
        qInfo("new board put back %.0f ms after its reboot (2000 ms hold, then two lines)",
              (other.changes.last().seen_ns - reset_ns) / 1e6);
        QCOMPARE(rig.boxes.texts(), QStringList());
    }
};

QTEST_MAIN(ArmLinkTest)
#include "test_arm_link.moc"
