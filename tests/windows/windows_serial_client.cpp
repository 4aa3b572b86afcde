// The Windows side of the serial test: run by serial_harness.py under Wine, with COM7 mapped to
// a pseudo-terminal whose other end the harness reads. This side checks what the program sees
// (the port listed, the connection made); the harness checks the bytes on the wire.

#include "servo_manager/serial_handler.h"
#include "servo_manager/serial_link.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"
#include "support/box_answerer.h"
#include "support/controller_fixture.h"
#include "support/heartbeat.h"
#include "support/wait_budget.h"

#include <QComboBox>
#include <QLabel>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSlider>
#include <QtTest>

#include <windows.h>

namespace {
// This process's CPU time, user and kernel, in milliseconds.
double cpu_ms() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto ms = [](const FILETIME& t) {
        return double((quint64(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4;
    };
    return ms(kernel) + ms(user);
}

// The share of one core this process uses while the event loop runs for ms.
double cpu_share_for(int ms) {
    const double before = cpu_ms();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(ms);
    return (cpu_ms() - before) / double(clock.elapsed());
}

// Whether the port has handed everything to the system, waiting the suite's budget for a second.
bool all_written(SerialHandler& link) {
    bool written = false;
    return on_port(link,
                   [&written](QSerialPort& port) {
                       written = port.waitForBytesWritten(wait_budget::ms(1000)) ||
                                 port.bytesToWrite() == 0;
                   }) &&
           written;
}

void connect_com7(ServoControllerApp& window) {
    window.ui->port_combobox->setCurrentText("COM7");
    window.serial_handler->connect_port();
    QVERIFY(open_answered(*window.serial_handler));
}
} // namespace

class WindowsSerialClient : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        use_source_resources();
        // The real listing, not a test's.
        SerialHandler::set_port_source(nullptr);
    }

    // Wine fills its device map as its first process of a new server starts, a moment after
    // it, on a busy machine later than this runs: the port must come, as a plugged board does.
    void mapped_port_is_listed() {
        const auto names = [] {
            QStringList listed;
            for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
                listed << info.portName();
            return listed;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(names().contains("COM7"), qPrintable(names().join(' ')),
                                  wait_budget::ms());
        QVERIFY(SerialHandler::get_ports().contains("COM7"));
    }

    // The harness expects, in this order: 1,120,50 2,90,30 4,10,50 3,170,50 1,120,100.
    void slider_changes_reach_com7() {
        ServoControllerApp window;
        UIComponents& ui = *window.ui;
        ui.port_combobox->setCurrentText("COM7");
        QCOMPARE(ui.port_combobox->currentText(), QStringLiteral("COM7"));
        window.serial_handler->connect_port();
        QVERIFY(open_answered(*window.serial_handler));
        QCOMPARE(ui.connection_label->text(), QStringLiteral("Подключено к COM7"));

        ServoHandler& servos = *window.servo_handler;
        ui.angle_sliders.at(0)->setValue(120);
        TRY_VERIFY(servos.command_queue.empty());
        ui.speed_sliders.at(1)->setValue(30);
        TRY_VERIFY(servos.command_queue.empty());
        // Three changes before the next tick leave the queue in the order they were made.
        ui.angle_sliders.at(3)->setValue(10);
        ui.angle_sliders.at(2)->setValue(170);
        ui.speed_sliders.at(0)->setValue(100);
        QCOMPARE(servos.command_queue.size(), std::size_t(3));
        TRY_VERIFY(servos.command_queue.empty());
        QVERIFY(all_written(*window.serial_handler));
        QCOMPARE(ui.connection_label->text(), QStringLiteral("Подключено к COM7"));
    }

    // The open of COM7 is held 1.5 s on the link's thread, as a Bluetooth port's is: the window
    // answers meanwhile, and the line after it (2,70,50) goes out from that thread.
    void a_slow_open_of_com7() {
        SerialHandler::set_settle_ms(0);
        ServoControllerApp window;
        UIComponents& ui = *window.ui;
        {
            SlowOpen slow(1500);
            Heartbeat heartbeat;
            ui.port_combobox->setCurrentText("COM7");
            window.serial_handler->connect_port();
            QCOMPARE(ui.connection_label->text(), QStringLiteral("Подключение к COM7…"));
            TRY_COMPARE(ui.connection_label->text(), QStringLiteral("Подключено к COM7"));
            heartbeat.timer.stop();
            qInfo("longest wait of the heartbeat during the open: %lld ms", heartbeat.longest_ms);
        }
        ui.angle_sliders.at(1)->setValue(70);
        TRY_VERIFY(window.servo_handler->command_queue.empty());
        QVERIFY(all_written(*window.serial_handler));
        SerialHandler::set_settle_ms(SerialHandler::boot_settle_ms);
    }

    // The harness hangs the line up after 42 bytes, and puts a new line in its place 3 s later.
    // Qt on Windows keeps the failed chunk counted as bytes to write, and its clear() fails on
    // the dead handle and reports again: the link must neither wait for ever nor clear without
    // end. The first command that fails shows its box; COM7 stays listed but counts as lost
    // from there, nothing keeps firing, and the link opens COM7 again once it can.
    void a_hung_up_line_is_lost_and_found() {
        ServoControllerApp window;
        UIComponents& ui = *window.ui;
        connect_com7(window);
        QCOMPARE(ui.connection_label->text(), QStringLiteral("Подключено к COM7"));
        BoxAnswerer boxes;
        ServoHandler& servos = *window.servo_handler;
        QSlider* slider = ui.angle_sliders.at(0);
        // One line at a time, 100, 101, ..., until one fails.
        for (int angle = 100; boxes.boxes.isEmpty() && angle < 130; angle++) {
            slider->setValue(angle);
            TRY_VERIFY(servos.command_queue.empty() || !window.serial_handler->state().is_open());
            QTest::qWait(50);
        }
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.front().title, QStringLiteral("Ошибка"));
        QVERIFY2(boxes.boxes.front().text.startsWith(
                     QStringLiteral("Произошла ошибка при отправке данных: ")),
                 qPrintable(boxes.boxes.front().text));
        TRY_COMPARE(ui.connection_label->text(), QStringLiteral("Соединение потеряно: COM7"));
        QVERIFY(ui.available_ports.contains("COM7"));
        const double share = cpu_share_for(1000);
        qInfo("CPU after the hang-up: %.1f %% of a core", share * 100);
        QVERIFY2(share < 0.5, qPrintable(QString::number(share)));
        QTRY_COMPARE_WITH_TIMEOUT(ui.connection_label->text(), QStringLiteral("Подключено к COM7"),
                                  wait_budget::ms(30000));
        QCOMPARE(boxes.boxes.size(), 1);
    }

    // Where PurgeComm fails too (here an invalid handle), clear() reports a new error while the
    // failed chunk is still counted: the handler must clear once, not again for its own report.
    void a_dead_handle_is_cleared_once() {
        SerialHandler::set_settle_ms(0);
        ServoControllerApp window;
        connect_com7(window);
        QVERIFY(window.serial_handler->state().is_open());
        BoxAnswerer boxes;
        const auto errors = count_port_errors(*window.serial_handler);
        QVERIFY(
            on_port(*window.serial_handler, [](QSerialPort& port) { CloseHandle(port.handle()); }));
        ServoHandler& servos = *window.servo_handler;
        window.ui->angle_sliders.at(2)->setValue(33);
        TRY_VERIFY(servos.command_queue.empty());
        window.ui->angle_sliders.at(2)->setValue(34);
        TRY_VERIFY(servos.command_queue.empty());
        QCOMPARE(boxes.boxes.size(), 2);
        QVERIFY2(*errors <= 4, qPrintable(QString::number(*errors)));
        SerialHandler::set_settle_ms(SerialHandler::boot_settle_ms);
    }

    // The harness pulls COM7 out after the first line and puts it back 4 s later: the list
    // follows, the link closes at once and says so, nothing fires meanwhile, and the port is
    // opened again by itself, with the boot wait and the arm put back after it.
    void com7_lost_and_found() {
        ServoControllerApp window;
        UIComponents& ui = *window.ui;
        connect_com7(window);
        QCOMPARE(ui.connection_label->text(), QStringLiteral("Подключено к COM7"));
        BoxAnswerer boxes;
        ServoHandler& servos = *window.servo_handler;
        ui.angle_sliders.at(0)->setValue(100);
        TRY_VERIFY(servos.command_queue.empty());

        QTRY_COMPARE_WITH_TIMEOUT(ui.connection_label->text(),
                                  QStringLiteral("Соединение потеряно: COM7"),
                                  wait_budget::ms(15000));
        QVERIFY(!window.serial_handler->state().is_open());
        QVERIFY(!ui.available_ports.contains("COM7"));
        QCOMPARE(ui.port_combobox->findText("COM7"), -1);
        const double share = cpu_share_for(2000);
        qInfo("CPU while COM7 is away: %.1f %% of a core", share * 100);
        QVERIFY2(share < 0.5, qPrintable(QString::number(share)));

        QTRY_COMPARE_WITH_TIMEOUT(ui.connection_label->text(), QStringLiteral("Подключено к COM7"),
                                  wait_budget::ms(30000));
        QVERIFY(ui.available_ports.contains("COM7"));
        QCOMPARE(ui.port_combobox->currentText(), QStringLiteral("COM7"));
        // Queued during the boot wait, before the arm is put back after it.
        ui.angle_sliders.at(1)->setValue(80);
        TRY_VERIFY(servos.command_queue.empty() && !window.serial_handler->state().settling());
        QTest::qWait(100);
        QVERIFY(servos.command_queue.empty());
        QVERIFY(all_written(*window.serial_handler));
        QCOMPARE(boxes.texts(), QStringList());
    }
};

QTEST_MAIN(WindowsSerialClient)
#include "windows_serial_client.moc"
