#include "servo_manager/serial_link.h"

#include "servo_manager/platform.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSemaphore>
#include <QSerialPort>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {
std::atomic<int> open_delay_ms{0};
std::atomic<int> live_links{0};
std::atomic<bool> ports_kept_on_link_thread{false};

// The ports of given-up opens whose thread has not ended; touched on the window's thread only.
QStringList& letting_go() {
    // cppcheck-suppress unassignedVariable ; filled and emptied through the reference
    static QStringList ports;
    return ports;
}

// Lives on the window's thread for the whole run and is never deleted, so that a link's thread
// can always post an open's outcome to it, even while the application object goes at exit.
QObject* courier() {
    static QObject* const object = new QObject;
    return object;
}
} // namespace

// The port and what the link knows of its line; touched only on the link's thread.
struct SerialLink::Wire {
    explicit Wire(const QString& port_name);
    void on_error(QSerialPort::SerialPortError error);
    WriteOutcome write_line(const QByteArray& line, QString& error_text);
    bool carrying();
    void close(bool finish_line);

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

// The open's outcome, handed from the link's thread to the window's.
struct SerialLink::OpenReport {
    QSemaphore done;
    // Set on the window's thread before the open, read on the link's.
    QThread* window_thread = nullptr;
    bool hand_over = false;
    bool opened = false;
    QIODevice::OpenMode mode;
    QDeadlineTimer settled;
};

SerialLink::Wire::Wire(const QString& port_name) : port(port_name) {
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
    if (!port.isOpen()) {
        error_text = port.errorString();
        return WriteOutcome::failed;
    }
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
    return port.isOpen() && (port.bytesToWrite() > 0 || line_free_ns > line_clock.nsecsElapsed() ||
                             platform::serial_output_queue(port) > 0);
}

void SerialLink::Wire::close(bool finish_line) {
    if (!port.isOpen())
        return;
    // A dead device gives up at once; a slow line carries a line in about 10 ms.
    if (finish_line && port.bytesToWrite() > 0)
        port.waitForBytesWritten(1000);
    port.close();
    // The close cancels what Qt still had under way; its completions free their buffers here.
    platform::run_io_completions();
}

SerialLink::SerialLink(const QString& port)
    : name(port), thread(new QThread), wire(new Wire(port)), context(new QObject),
      opener(new QObject), report(std::make_shared<OpenReport>()) {
    thread->setObjectName(QStringLiteral("serial link"));
    wire->port.moveToThread(thread);
    context->moveToThread(thread);
    opener->moveToThread(thread);
    ++live_links;
    QObject::connect(thread, &QObject::destroyed, [] { --live_links; });
    thread->start();
}

SerialLink::~SerialLink() {
    Wire* const w = wire;
    QObject* const c = context;
    QObject* const o = opener;
    QThread* const t = thread;
    if (state == State::opening) {
        // Deleted on the window's thread once it has ended, whenever that is.
        connect(t, &QThread::finished, t, &QObject::deleteLater);
        letting_go().append(name);
        connect(t, &QObject::destroyed, [port = name] { letting_go().removeOne(port); });
        // Behind the open in the thread's queue, so it runs once the system has returned the
        // port; the context takes it along where the port goes.
        QMetaObject::invokeMethod(
            c,
            [w, c, o, t] {
                w->close(true);
                delete w;
                c->deleteLater();
                o->deleteLater();
                t->quit();
            },
            Qt::QueuedConnection);
        return;
    }
    on_port_thread([w] {
        w->close(true);
        delete w;
    });
    t->quit();
    t->wait();
    delete c;
    delete o;
    delete t;
}

void SerialLink::keep_ports_on_link_thread(bool keep) {
    ports_kept_on_link_thread = keep;
}

void SerialLink::on_port_thread(const std::function<void()>& fn) const {
    if (context->thread() == QThread::currentThread())
        fn();
    else
        QMetaObject::invokeMethod(context, fn, Qt::BlockingQueuedConnection);
}

void SerialLink::set_open_delay(int ms) {
    open_delay_ms = ms;
}

int SerialLink::live_count() {
    return live_links;
}

bool SerialLink::is_letting_go(const QString& port) {
    return letting_go().contains(port);
}

bool SerialLink::open(int settle_ms, int wait_ms) {
    state = State::opening;
    Wire* const w = wire;
    QObject* const c = context;
    std::shared_ptr<OpenReport> r = report;
    r->window_thread = QThread::currentThread();
    r->hand_over = !ports_kept_on_link_thread && !platform::serial_io_stays_with_opener();
    QPointer<SerialLink> self(this);
    QObject* const reply_to = courier();
    // Delivered to the opener, which stays on the link's thread: the port and the context may
    // leave it at the end, and no object moves while it receives.
    QMetaObject::invokeMethod(
        opener,
        [w, c, r, settle_ms, self, reply_to]() mutable {
            if (const int delay = open_delay_ms.load())
                QThread::msleep(static_cast<unsigned long>(delay));
            // Nothing is ever read from the board. Opened for writing only where the system
            // allows, the port has no read notifier to fire without end after an unplug.
            r->mode = platform::serial_open_mode();
            r->opened = w->port.open(r->mode);
            if (r->opened) {
                w->settled = QDeadlineTimer(settle_ms);
                w->line_clock.start();
            }
            r->settled = w->settled;
            if (r->hand_over) {
                w->port.moveToThread(r->window_thread);
                c->moveToThread(r->window_thread);
            }
            r->done.release();
            QMetaObject::invokeMethod(
                reply_to,
                [self = std::move(self)] {
                    if (!self || !self->opening())
                        return;
                    self->report->done.acquire();
                    self->take_open_report();
                    emit self->open_ended();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    if (!report->done.tryAcquire(1, wait_ms))
        return false;
    take_open_report();
    return true;
}

void SerialLink::take_open_report() {
    state = report->opened ? State::open : State::closed;
    mode = report->mode;
    settled_at = report->settled;
}

QString SerialLink::error_text() const {
    QString text;
    if (state != State::opening)
        run_on_port([&text](QSerialPort& port) { text = port.errorString(); });
    return text;
}

SerialLink::WriteOutcome SerialLink::write_line(const QByteArray& line, QString& error_text) {
    if (state == State::opening)
        return WriteOutcome::busy;
    WriteOutcome outcome = WriteOutcome::failed;
    Wire* const w = wire;
    on_port_thread([&] { outcome = w->write_line(line, error_text); });
    return outcome;
}

bool SerialLink::carrying() const {
    if (state != State::open)
        return false;
    bool carrying = false;
    Wire* const w = wire;
    on_port_thread([&] { carrying = w->carrying(); });
    return carrying;
}

void SerialLink::close(bool finish_line) {
    if (state != State::open)
        return;
    Wire* const w = wire;
    on_port_thread([w, finish_line] { w->close(finish_line); });
    state = State::closed;
}

void SerialLink::run_on_port(const std::function<void(QSerialPort&)>& fn) const {
    Wire* const w = wire;
    on_port_thread([&fn, w] { fn(w->port); });
}
