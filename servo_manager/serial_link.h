#pragma once
// SerialLink: one serial connection, with a thread of its own on which its port is opened. The
// system's open can block for seconds (a Bluetooth serial link, a COM port with nothing behind
// it), so it never runs on the window's thread. Where Qt binds the port's I/O to the thread that
// opened it (Windows: its completion routines run there), the port stays on the link's thread,
// and the window's writes and questions are answered from there, at once. Elsewhere the open
// port is handed to the window's thread, so that a write costs no hop between threads.

#include <QDeadlineTimer>
#include <QIODevice>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSerialPort;
class QThread;

class SerialLink : public QObject {
    Q_OBJECT

public:
    // How a line handed to write_line went.
    enum class WriteOutcome {
        written, // handed to the port whole; it goes out in order
        busy,    // not taken: the board is still booting or the line is still carrying earlier
                 // bytes; try the same line again later
        failed,  // the port refused it (device gone, I/O error); the text says why
        lost,    // the device has gone away: the link has closed, and the line waits for its
                 // return
    };

    // What the program has handed to the port and the line has not carried yet is kept this
    // short (about 33 ms of line at 9600 baud), so that a backlog waits in whole lines in the
    // program's queue, where it survives a close, and not in the driver.
    static constexpr qint64 driver_queue_bound = 32;

    // A connection to port, not yet open.
    explicit SerialLink(const QString& port);
    // An open connection lets its line in flight go out and closes first. One whose open is
    // still under way is given up without waiting: its thread closes the port as soon as the
    // system returns it, writes nothing to it, and ends.
    ~SerialLink() override;
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // Starts the open on the link's thread, with nothing written for settle_ms after it, and
    // waits up to wait_ms for it to end: true if it has. Otherwise open_ended comes when it does.
    bool open(int settle_ms, int wait_ms);
    // Holds the system's open this long first, on the link's thread: a seam for an open that
    // blocks. 0 (the default) holds nothing.
    static void set_open_delay(int ms);
    // Links whose thread has not ended yet, given-up ones included.
    static int live_count();
    // Whether an open of port that was given up while it waited may still hold the port: its
    // thread has not ended yet. Asked on the window's thread.
    static bool is_letting_go(const QString& port);
    // Keeps every port on its link's thread once open, as on Windows, on any system: for the
    // tests of that path. False restores the system's own way.
    static void keep_ports_on_link_thread(bool keep);

    const QString& port_name() const { return name; }
    bool opening() const { return state == State::opening; }
    bool is_open() const { return state == State::open; }
    // The mode the port was opened in.
    QIODevice::OpenMode open_mode() const { return mode; }
    // Expires once the board has booted after the open.
    QDeadlineTimer settled() const { return settled_at; }
    // The port's last error, as the system told it.
    QString error_text() const;

    // Writes one whole servo command line, or says why not. lost: a write failed as a device
    // that has gone away fails; whether it has is for the caller's listing to say.
    WriteOutcome write_line(const QByteArray& line, QString& error_text);
    // Whether the line still carries bytes handed over before, or the port still holds them.
    bool carrying() const;
    // finish_line: lets a line Qt still buffers go out first, as closing drops it and would leave
    // half a line on the wire; a device that has gone gets no such wait.
    void close(bool finish_line);
    // Runs fn with the port on the link's thread and waits for it.
    void run_on_port(const std::function<void(QSerialPort&)>& fn) const;

signals:
    // The open has ended, either way; emitted only when open() did not see it end.
    void open_ended();

private:
    enum class State { closed, opening, open };
    struct Wire;
    struct OpenReport;
    // Takes the open's outcome, once.
    void take_open_report();
    // Runs fn where the port lives, and waits for it.
    void on_port_thread(const std::function<void()>& fn) const;

    QString name;
    State state = State::closed;
    QIODevice::OpenMode mode;
    QDeadlineTimer settled_at;
    QThread* thread;
    // Lives where the port lives and is touched only there, through `context`.
    Wire* wire;
    QObject* context;
    // Receives the open on the link's thread, and stays there.
    QObject* opener;
    std::shared_ptr<OpenReport> report;
};
