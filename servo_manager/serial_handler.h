#pragma once
// SerialHandler: the window's one serial link to the board; lists, opens and closes the port and
// reports each outcome in the window's connection label.

#include <QObject>
#include <QSerialPort>
#include <QStringList>

#include <functional>
#include <memory>

class ServoControllerApp;

class SerialHandler : public QObject {
public:
    explicit SerialHandler(ServoControllerApp* parent);
    ~SerialHandler() override;

    // Device names of the serial ports present, in the platform's order.
    static QStringList get_ports();
    // Replaces the system's port listing (pseudo-terminals are never listed); empty restores it.
    static void set_port_source(std::function<QStringList()> source);

    void refresh_ports();
    void connect_port();
    void disconnect_port();
    void reconnect_port(const QString& port);

    ServoControllerApp* parent;
    // Absent until the first successful open; afterwards open or closed.
    std::unique_ptr<QSerialPort> ser;

private:
    // A new connection on success, nullptr if the port cannot be opened.
    std::unique_ptr<QSerialPort> open_port(const QString& port);
    // Opens port and holds it in place of the old connection, or reports failure_text.
    void open_and_hold(const QString& port, const QString& failure_text);
    void set_status(const QString& text);
};
