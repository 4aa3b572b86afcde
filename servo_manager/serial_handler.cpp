#include "servo_manager/serial_handler.h"

#include "servo_manager/platform.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/ui_components.h"

#include <QComboBox>
#include <QLabel>
#include <QSerialPortInfo>

namespace {
std::function<QStringList()>& port_source() {
    static std::function<QStringList()> source;
    return source;
}
} // namespace

SerialHandler::SerialHandler(ServoControllerApp* parent) : parent(parent) {}

SerialHandler::~SerialHandler() = default;

QStringList SerialHandler::get_ports() {
    if (port_source())
        return port_source()();
    QStringList ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports << platform::port_device_name(info.systemLocation(), info.portName());
    return ports;
}

void SerialHandler::set_port_source(std::function<QStringList()> source) {
    port_source() = std::move(source);
}

void SerialHandler::refresh_ports() {
    UIComponents& ui = *parent->ui;
    ui.available_ports = get_ports();
    ui.port_combobox->clear();
    ui.fill_port_combobox();
    set_status(QStringLiteral("Список портов обновлен"));
}

void SerialHandler::connect_port() {
    const QString port = parent->ui->port_combobox->currentText();
    if (!UIComponents::is_port_chosen(port)) {
        set_status(QStringLiteral("Порт не выбран"));
        return;
    }
    open_and_hold(port, QStringLiteral("Порт не доступен"));
}

void SerialHandler::disconnect_port() {
    if (ser && ser->isOpen()) {
        // close() drops what Qt still buffers; let a command already taken from the queue go.
        if (ser->bytesToWrite() > 0)
            ser->waitForBytesWritten(1000);
        ser->close();
        set_status(QStringLiteral("Порт отключен"));
    }
}

void SerialHandler::reconnect_port(const QString& port) {
    open_and_hold(port, QStringLiteral("Не удалось переподключиться к порту"));
}

void SerialHandler::open_and_hold(const QString& port, const QString& failure_text) {
    // The held connection keeps its port while the new one is tried, and stays on failure.
    std::unique_ptr<QSerialPort> connection = open_port(port);
    if (!connection) {
        set_status(failure_text);
        return;
    }
    ser = std::move(connection);
    set_status(QStringLiteral("Подключено к %1").arg(port));
}

std::unique_ptr<QSerialPort> SerialHandler::open_port(const QString& port) {
    auto connection = std::make_unique<QSerialPort>(port);
    connection->setBaudRate(QSerialPort::Baud9600);
    connection->setDataBits(QSerialPort::Data8);
    connection->setParity(QSerialPort::NoParity);
    connection->setStopBits(QSerialPort::OneStop);
    connection->setFlowControl(QSerialPort::NoFlowControl);
    // Nothing is ever read from the board. Opened for writing only, the port has no read
    // notifier, which would otherwise fire without end once the device is unplugged.
    if (!connection->open(QIODevice::WriteOnly))
        return nullptr;
    // A write error (a vanished device) leaves the unsent bytes in Qt's buffer, and the write
    // notifier would retry them without end; the failed command is dropped instead.
    QSerialPort* raw = connection.get();
    connect(raw, &QSerialPort::errorOccurred, this, [raw](QSerialPort::SerialPortError error) {
        // clear() itself may fail on a dead device and report again; by then nothing is left.
        if ((error == QSerialPort::WriteError || error == QSerialPort::ResourceError) &&
            raw->bytesToWrite() > 0)
            raw->clear(QSerialPort::Output);
    });
    return connection;
}

void SerialHandler::set_status(const QString& text) {
    parent->ui->connection_label->setText(text);
}
