#pragma once
// SerialLink: the worker that owns a controller window's serial port, on a thread of its own,
// from the system's open to the release. The window posts it requests (open, write a line,
// close) and it answers each with a signal; nothing waits on it, so an open that the system
// holds for seconds (a Bluetooth serial port, a COM port with nothing behind it) leaves the
// window answering. The port's I/O stays on the thread that opened it, as Qt on Windows needs.

#include "servo_manager/board_link.h"

#include <QIODevice>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QSerialPort;

class SerialLink : public BoardLink {
    Q_OBJECT

public:
    // What the program has handed to the port and the line has not carried yet is kept this
    // short (about 33 ms of line at 9600 baud), so that a backlog waits in whole lines in the
    // program's queue, where it survives a close, and not in the driver.
    static constexpr qint64 driver_queue_bound = 32;

    // Made on the window's thread, then moved to the link's own thread before anything is posted
    // to it; it lives and dies there.
    SerialLink();
    // On the link's thread: closes what it still holds.
    ~SerialLink() override;
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // The requests, each run on the link's thread in the order posted. Each names the open
    // (attempt) it is for, and each answer names it too: one for a connection the link no longer
    // holds is answered as not taken and does nothing.
    // Opens `port`, with nothing written for settle_ms after it, in place of the held connection,
    // which keeps its port while the open runs and stays if it fails. Answers opened or
    // open_failed; an open given up (want_only) before or while the system ran it is closed at
    // once with nothing written, and answered released.
    void open(const QString& port, int settle_ms, quint64 attempt);
    // Writes one whole servo command line to the connection `attempt` opened; after_carried:
    // only once the line has carried every byte handed over before. Answers wrote; busy when
    // that connection is not held (any more).
    void write_line(quint64 attempt, const QByteArray& line, bool after_carried) override;
    // Closes the connection `attempt` opened (0: whatever is held). finish_line: lets a line Qt
    // still buffers go out first, as closing drops it and would leave half a line on the wire; a
    // device that has gone gets no such wait. Answers released when it was held.
    void close(quint64 attempt, bool finish_line);
    // Runs fn with the held port, if any: a seam for the tests.
    void run_on_port(const std::function<void(QSerialPort&)>& fn);

    // Thread-safe, from the window's thread. Every open but `attempt` is given up (0: all of
    // them); an open that has not begun yet never begins.
    void want_only(quint64 attempt) { wanted = attempt; }
    // Whether the link's thread is inside the system's open now.
    bool in_system_open() const { return opening; }

    // Holds the system's open this long first, on the link's thread: a seam for an open that
    // blocks. 0 (the default) holds nothing.
    static void set_open_delay(int ms);
    // Links alive, detached ones whose open has not returned included.
    static int live_count();

signals:
    void opened(quint64 attempt, const QString& port, QIODevice::OpenMode mode);
    void open_failed(quint64 attempt, const QString& port, const QString& error_text);
    // The link holds nothing of what `attempt` opened any more: closed, replaced by another
    // open, or a given-up open's port let go once the system returned it.
    void released(quint64 attempt, const QString& port);

private:
    struct Wire;
    // Closes and lets go of the held connection.
    void drop_held(bool finish_line);

    std::unique_ptr<Wire> held;
    quint64 held_attempt = 0;
    std::atomic<quint64> wanted{0};
    std::atomic<bool> opening{false};
};

Q_DECLARE_METATYPE(QIODevice::OpenMode)
