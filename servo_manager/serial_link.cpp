#include "servo_manager/serial_link.h"

#include "servo_manager/platform.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QThread>

#include <algorithm>

namespace {
std::atomic<int> open_delay_ms{0};
std::atomic<int> live_links{0};
} // namespace

// One open port and what the link knows of its line.
struct SerialLink::Wire {
    explicit Wire(const QString& port_name);
    void on_error(QSerialPort::SerialPortError error);
    WriteOutcome write_line(const QByteArray& line, QString& error_text);
    bool carrying();
    void close(bool finish_line);

    // As the window named it; QSerialPort keeps a short form.
    QString name;
    QSerialPort port;
    // Expires once the board has booted after the open.
    QDeadlineTimer settled;
    // When the line will have carried every byte handed over so far, on line_clock. Not every
    // driver tells its queue (a pty always reads 0), so the link also counts the line's own
    // pace: one frame of start, 8 data and stop bit per byte at the baud rate.
    QElapsedTimer line_clock;
    qint64 line_free_ns = 0;
    // The last error reported was only a full driver buffer.
    bool transient_error = false;
    // The port can write no more: after a failed write Qt on Windows keeps counting the chunk it
    // handed to the system in bytesToWrite(), and no clear() lets it go; only a new port object
    // forgets it. Each further line fails with the error that stopped it.
    bool write_stuck = false;
    QString stuck_error_text;
    // The error handler is clearing the output: a clear() that fails reports again, and is not
    // to clear again.
    bool clearing = false;
};

SerialLink::Wire::Wire(const QString& port_name) : name(port_name), port(port_name) {
    port.setBaudRate(QSerialPort::Baud9600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    // Qt would put the port's old settings back at close, at once, while the driver still sends
    // its last bytes: they would go out at another rate, as garbage. The driver finishes them at
    // 9600 as the port closes. (Deprecated because Qt 6 no longer restores at all.)
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    port.setSettingsRestoredOnClose(false);
    QT_WARNING_POP
    QObject::connect(&port, &QSerialPort::errorOccurred, &port,
                     [this](QSerialPort::SerialPortError error) { on_error(error); });
}

void SerialLink::Wire::on_error(QSerialPort::SerialPortError error) {
    // A write error (a vanished device) leaves the unsent bytes in Qt's buffer, and the write
    // notifier would retry them without end; the failed command is dropped instead. A full
    // driver buffer (EAGAIN) is no failure: the bytes wait in Qt's buffer for room, and clearing
    // would also flush what the driver already holds.
    if (error == QSerialPort::NoError)
        return;
    if (platform::serial_error_is_transient()) {
        transient_error = true;
        return;
    }
    if ((error != QSerialPort::WriteError && error != QSerialPort::ResourceError) ||
        port.bytesToWrite() == 0 || clearing)
        return;
    // clear() itself may fail on a dead device (PurgeComm on Windows) and report again: that
    // report clears nothing more.
    const QString text = port.errorString();
    clearing = true;
    port.clear(QSerialPort::Output);
    clearing = false;
    if (port.bytesToWrite() > 0) {
        write_stuck = true;
        stuck_error_text = text;
    }
}

SerialLink::WriteOutcome SerialLink::Wire::write_line(const QByteArray& line, QString& error_text) {
    if (write_stuck) {
        error_text = stuck_error_text;
        return WriteOutcome::lost;
    }
    if (!settled.hasExpired())
        return WriteOutcome::busy;
    // Only when the line has room for the whole command, so that nothing waits half written
    // and a full buffer never looks like a failed write.
    const qint64 byte_ns = qint64{10} * 1000000000 / std::max(1, port.baudRate());
    const qint64 now_ns = line_clock.nsecsElapsed();
    if (port.bytesToWrite() > 0 || line_free_ns - now_ns > driver_queue_bound * byte_ns ||
        platform::serial_output_queue(port) >= driver_queue_bound)
        return WriteOutcome::busy;
    line_free_ns = std::max(line_free_ns, now_ns) + line.size() * byte_ns;

    // write() only buffers; flush() hands the bytes to the system now, so a dead device is found
    // by this command and not by a later, unrelated pass of the event loop.
    port.clearError();
    transient_error = false;
    if (port.write(line) != line.size()) {
        error_text = port.errorString();
        return WriteOutcome::failed;
    }
    port.flush();
    // cppcheck-suppress knownConditionTrueFalse ; the error handler sets it during flush()
    if (port.error() == QSerialPort::NoError || transient_error) {
        // What the driver did not take yet, Qt writes as soon as the line has room.
        transient_error = false;
        port.clearError();
        return WriteOutcome::written;
    }
    error_text = port.errorString();
    return WriteOutcome::lost;
}

bool SerialLink::Wire::carrying() {
    return port.bytesToWrite() > 0 || line_free_ns > line_clock.nsecsElapsed() ||
           platform::serial_output_queue(port) > 0;
}

void SerialLink::Wire::close(bool finish_line) {
    // A dead device gives up at once; a slow line carries a line in about 10 ms.
    if (finish_line && !write_stuck && port.bytesToWrite() > 0)
        port.waitForBytesWritten(1000);
    port.close();
    // The close cancels what Qt still had under way; its completions free their buffers here.
    platform::run_io_completions();
}

SerialLink::SerialLink() {
    ++live_links;
}

SerialLink::~SerialLink() {
    if (held)
        held->close(true);
    --live_links;
}

void SerialLink::set_open_delay(int ms) {
    open_delay_ms = ms;
}

int SerialLink::live_count() {
    return live_links;
}

void SerialLink::open(const QString& port, int settle_ms, quint64 attempt) {
    // The flag is raised before the look at `wanted`, and the window gives up before it looks
    // at the flag: either the window sees an open under way, or the open sees it given up.
    opening = true;
    if (wanted != attempt) {
        opening = false;
        emit released(attempt, port);
        return;
    }
    if (const int delay = open_delay_ms.load())
        QThread::msleep(static_cast<unsigned long>(delay));
    auto wire = std::make_unique<Wire>(port);
    // Nothing is ever read from the board. Opened for writing only where the system allows, the
    // port has no read notifier to fire without end after an unplug.
    const QIODevice::OpenMode mode = platform::serial_open_mode();
    const bool ok = wire->port.open(mode);
    opening = false;
    if (wanted != attempt) {
        if (ok)
            wire->close(false);
        emit released(attempt, port);
        return;
    }
    if (!ok) {
        emit open_failed(attempt, port, wire->port.errorString());
        return;
    }
    wire->settled = QDeadlineTimer(settle_ms);
    wire->line_clock.start();
    // The old connection lets its line in flight go out, and closes.
    drop_held(true);
    held = std::move(wire);
    held_attempt = attempt;
    emit opened(attempt, port, mode);
}

void SerialLink::write_line(quint64 attempt, const QByteArray& line, bool after_carried) {
    // Meant for a connection since replaced or closed: the line waits for the current one.
    if (!held || held_attempt != attempt) {
        emit wrote(attempt, WriteOutcome::busy, QString());
        return;
    }
    if (after_carried && held->carrying()) {
        emit wrote(attempt, WriteOutcome::busy, QString());
        return;
    }
    QString error_text;
    const WriteOutcome outcome = held->write_line(line, error_text);
    emit wrote(attempt, outcome, error_text);
}

void SerialLink::close(quint64 attempt, bool finish_line) {
    if (attempt == 0 || held_attempt == attempt)
        drop_held(finish_line);
}

void SerialLink::drop_held(bool finish_line) {
    if (!held)
        return;
    const QString port = held->name;
    const quint64 attempt = held_attempt;
    held->close(finish_line);
    held.reset();
    held_attempt = 0;
    emit released(attempt, port);
}

void SerialLink::run_on_port(const std::function<void(QSerialPort&)>& fn) {
    if (held)
        fn(held->port);
}
