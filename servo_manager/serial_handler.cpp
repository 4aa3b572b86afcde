#include "servo_manager/serial_handler.h"

#include "servo_manager/platform.h"
#include "servo_manager/port_watcher.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/settings_manager.h"
#include "servo_manager/ui_components.h"

#include <QComboBox>
#include <QLabel>

#include <algorithm>

namespace {
int& settle_ms() {
    static int ms = SerialHandler::boot_settle_ms;
    return ms;
}
} // namespace

SerialHandler::SerialHandler(ServoControllerApp* parent)
    : parent(parent), watcher(new PortWatcher(this)), reopen_timer(new QTimer(this)) {
    connect(watcher, &PortWatcher::ports_changed, this, &SerialHandler::follow_ports);
    reopen_timer->setSingleShot(true);
    connect(reopen_timer, &QTimer::timeout, this, &SerialHandler::watch_held);
}

SerialHandler::~SerialHandler() {
    finish_line_in_flight();
}

void SerialHandler::set_settle_ms(int ms) {
    settle_ms() = ms;
}

QStringList SerialHandler::get_ports() {
    QStringList ports;
    for (const PortDescription& port : PortWatcher::list_ports())
        ports << port.name;
    return ports;
}

void SerialHandler::set_port_source(std::function<QStringList()> source) {
    if (!source) {
        PortWatcher::set_source(nullptr);
        return;
    }
    PortWatcher::set_source([source = std::move(source)] {
        QList<PortDescription> ports;
        for (const QString& name : source())
            ports << PortDescription{name, {}, {}, {}, -1, -1};
        return ports;
    });
}

void SerialHandler::refresh_ports() {
    // The watcher sees the same listing, so the tooltips tell of the ports listed now.
    watcher->poll();
    UIComponents& ui = *parent->ui;
    ui.available_ports = listed_ports();
    ui.port_combobox->clear();
    ui.fill_port_combobox();
    set_status(QStringLiteral("Список портов обновлен"));
}

void SerialHandler::follow_ports() {
    watch_held();
    UIComponents* ui = parent->ui.get();
    if (!ui)
        return;
    QComboBox& selector = *ui->port_combobox;
    const QString current = selector.currentText();
    if (UIComponents::is_port_chosen(current))
        chosen_port = current;
    ui->available_ports = listed_ports();
    selector.clear();
    ui->fill_port_combobox();
    if (!chosen_port.isEmpty() && !ui->available_ports.isEmpty())
        selector.setCurrentIndex(selector.findText(chosen_port, Qt::MatchExactly));
}

void SerialHandler::watch_held() {
    if (ser && ser->isOpen()) {
        const bool listed = watcher->is_listed(held_port);
        if (held_listed && !listed) {
            // Nothing more reaches the device; what is queued stays queued, whole.
            ser->close();
            lost_port = held_port;
            set_status(QStringLiteral("Соединение потеряно: %1").arg(held_port));
        }
        held_listed = listed;
        return;
    }
    if (!lost_port.isEmpty() && watcher->is_listed(lost_port))
        reopen_lost();
}

void SerialHandler::reopen_lost() {
    // The same open as the user's, with its boot hold and the arm put back after it. (A copy:
    // a successful open clears lost_port.)
    const QString port = lost_port;
    open_and_hold(port, QString());
    if (!lost_port.isEmpty())
        reopen_timer->start(1000);
}

bool SerialHandler::notice_loss() {
    watcher->poll();
    return !ser->isOpen();
}

QStringList SerialHandler::listed_ports() const {
    return watcher->names();
}

QString SerialHandler::port_tooltip(const QString& port) const {
    for (const PortDescription& listed : watcher->ports()) {
        if (listed.name == port)
            return PortWatcher::tooltip(listed);
    }
    return {};
}

void SerialHandler::connect_port() {
    const QString port = parent->ui->port_combobox->currentText();
    if (!UIComponents::is_port_chosen(port)) {
        set_status(QStringLiteral("Порт не выбран"));
        return;
    }
    SettingsManager::remember_choice(port, parent->ui->board_combobox->currentText());
    open_and_hold(port, QStringLiteral("Порт не доступен"));
}

void SerialHandler::disconnect_port() {
    // The port is the caller's now (an upload): it is not opened again behind its back.
    lost_port.clear();
    reopen_timer->stop();
    if (ser && ser->isOpen()) {
        finish_line_in_flight();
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
        if (!failure_text.isEmpty())
            set_status(failure_text);
        return;
    }
    held_port = port;
    held_listed = watcher->is_listed(port);
    lost_port.clear();
    reopen_timer->stop();
    finish_line_in_flight();
    ser = std::move(connection);
    settled = QDeadlineTimer(settle_ms());
    restore_pending = true;
    write_stuck = false;
    line_clock.start();
    line_free_ns = 0;
    set_status(QStringLiteral("Подключено к %1").arg(port));
}

void SerialHandler::finish_line_in_flight() {
    // A dead device gives up at once; a slow line carries a line in about 10 ms.
    if (ser && ser->isOpen() && ser->bytesToWrite() > 0)
        ser->waitForBytesWritten(1000);
}

bool SerialHandler::take_restore() {
    if (!restore_pending || !ser || !ser->isOpen() || !settled.hasExpired())
        return false;
    restore_pending = false;
    return true;
}

bool SerialHandler::carrying() const {
    return ser && ser->isOpen() &&
           (ser->bytesToWrite() > 0 || line_free_ns > line_clock.nsecsElapsed() ||
            platform::serial_output_queue(*ser) > 0);
}

SerialHandler::WriteOutcome SerialHandler::write_line(const QByteArray& line, QString& error_text) {
    if (!ser || !ser->isOpen()) {
        error_text = ser ? ser->errorString() : QString();
        return WriteOutcome::failed;
    }
    if (write_stuck) {
        if (notice_loss())
            return WriteOutcome::lost;
        error_text = stuck_error_text;
        return WriteOutcome::failed;
    }
    if (!settled.hasExpired())
        return WriteOutcome::busy;
    // Only when the line has room for the whole command, so that nothing waits half written
    // and a full buffer never looks like a failed write.
    const qint64 byte_ns = qint64{10} * 1000000000 / std::max(1, ser->baudRate());
    const qint64 now_ns = line_clock.nsecsElapsed();
    if (ser->bytesToWrite() > 0 || line_free_ns - now_ns > driver_queue_bound * byte_ns ||
        platform::serial_output_queue(*ser) >= driver_queue_bound)
        return WriteOutcome::busy;
    line_free_ns = std::max(line_free_ns, now_ns) + line.size() * byte_ns;

    // write() only buffers; flush() hands the bytes to the system now, so a dead device is found
    // by this command and not by a later, unrelated pass of the event loop.
    ser->clearError();
    transient_error = false;
    if (ser->write(line) != line.size()) {
        error_text = ser->errorString();
        return WriteOutcome::failed;
    }
    ser->flush();
    // cppcheck-suppress knownConditionTrueFalse ; the error handler sets it during flush()
    if (ser->error() == QSerialPort::NoError || transient_error) {
        // What the driver did not take yet, Qt writes as soon as the line has room.
        transient_error = false;
        ser->clearError();
        return WriteOutcome::written;
    }
    error_text = ser->errorString();
    // A device that has gone is found here rather than at the next change of the listing.
    if (notice_loss())
        return WriteOutcome::lost;
    return WriteOutcome::failed;
}

std::unique_ptr<QSerialPort> SerialHandler::open_port(const QString& port) {
    auto connection = std::make_unique<QSerialPort>(port);
    connection->setBaudRate(QSerialPort::Baud9600);
    connection->setDataBits(QSerialPort::Data8);
    connection->setParity(QSerialPort::NoParity);
    connection->setStopBits(QSerialPort::OneStop);
    connection->setFlowControl(QSerialPort::NoFlowControl);
    // Qt would put the port's old settings back at close, at once, while the driver still sends
    // its last bytes: they would go out at another rate, as garbage. The driver finishes them at
    // 9600 as the port closes. (Deprecated because Qt 6 no longer restores at all.)
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    connection->setSettingsRestoredOnClose(false);
    QT_WARNING_POP
    // Nothing is ever read from the board. Opened for writing only, the port has no read
    // notifier, which would otherwise fire without end once the device is unplugged.
    if (!connection->open(platform::serial_open_mode()))
        return nullptr;
    // A write error (a vanished device) leaves the unsent bytes in Qt's buffer, and the write
    // notifier would retry them without end; the failed command is dropped instead. A full
    // driver buffer (EAGAIN) is no failure: the bytes wait in Qt's buffer for room, and
    // clearing would also flush what the driver already holds.
    QSerialPort* raw = connection.get();
    connect(raw, &QSerialPort::errorOccurred, this,
            [this, raw](QSerialPort::SerialPortError error) {
                if (error == QSerialPort::NoError)
                    return;
                if (platform::serial_error_is_transient()) {
                    transient_error = true;
                    return;
                }
                if ((error != QSerialPort::WriteError && error != QSerialPort::ResourceError) ||
                    raw->bytesToWrite() == 0 || clearing)
                    return;
                // clear() itself may fail on a dead device (PurgeComm on Windows) and report
                // again: that report clears nothing more.
                const QString text = raw->errorString();
                clearing = true;
                raw->clear(QSerialPort::Output);
                clearing = false;
                if (raw->bytesToWrite() > 0 && raw == ser.get()) {
                    write_stuck = true;
                    stuck_error_text = text;
                }
            });
    return connection;
}

void SerialHandler::set_status(const QString& text) {
    parent->ui->connection_label->setText(text);
}
