// The Windows side of the serial test: run by serial_harness.py under Wine, with COM7 mapped to
// a pseudo-terminal whose other end the harness reads. This side checks what the program sees
// (the port listed, the connection made); the harness checks the bytes on the wire.

#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"
#include "support/controller_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSlider>
#include <QtTest>

class WindowsSerialClient : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        use_source_resources();
        // The real listing, not a test's.
        SerialHandler::set_port_source(nullptr);
    }

    void mapped_port_is_listed() {
        QStringList names;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
            names << info.portName();
        QVERIFY2(names.contains("COM7"), qPrintable(names.join(' ')));
        QVERIFY(SerialHandler::get_ports().contains("COM7"));
    }

    // The harness expects, in this order: 1,120,50 2,90,30 4,10,50 3,170,50 1,120,100.
    void slider_changes_reach_com7() {
        ServoControllerApp window;
        UIComponents& ui = *window.ui;
        ui.port_combobox->setCurrentText("COM7");
        QCOMPARE(ui.port_combobox->currentText(), QStringLiteral("COM7"));
        window.serial_handler->connect_port();
        QCOMPARE(ui.connection_label->text(), QStringLiteral("Подключено к COM7"));

        ServoHandler& servos = *window.servo_handler;
        ui.angle_sliders.at(0)->setValue(120);
        QTRY_VERIFY(servos.command_queue.empty());
        ui.speed_sliders.at(1)->setValue(30);
        QTRY_VERIFY(servos.command_queue.empty());
        // Three changes before the next tick leave the queue in the order they were made.
        ui.angle_sliders.at(3)->setValue(10);
        ui.angle_sliders.at(2)->setValue(170);
        ui.speed_sliders.at(0)->setValue(100);
        QCOMPARE(servos.command_queue.size(), std::size_t(3));
        QTRY_VERIFY(servos.command_queue.empty());
        QVERIFY(window.serial_handler->ser->waitForBytesWritten(1000) ||
                window.serial_handler->ser->bytesToWrite() == 0);
        QCOMPARE(ui.connection_label->text(), QStringLiteral("Подключено к COM7"));
    }
};

QTEST_MAIN(WindowsSerialClient)
#include "windows_serial_client.moc"
