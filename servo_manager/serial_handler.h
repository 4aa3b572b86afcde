#pragma once
// SerialHandler: the window's one serial link to the board; lists, opens and closes the port and
// reports each outcome in the window's connection label. The port itself lives with the link's
// worker (SerialLink) on a thread of its own: the handler posts it requests and follows its
// replies, so an open the system holds for seconds leaves the window answering.

#include "servo_manager/serial_link.h"

#include <QDeadlineTimer>
#include <QIODevice>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class PortWatcher;
class QThread;
class ServoControllerApp;

class SerialHandler : public QObject {
    Q_OBJECT

public:
    // How a line handed to the link went.
    using WriteOutcome = SerialLink::WriteOutcome;

    // Opening the port resets an Uno, Nano or Mega (DTR) into its bootloader, which eats what
    // arrives. With nothing arriving, optiboot on the Uno starts the sketch 1.4 s after the open
    // and the old Nano bootloader 1.3 s; the rest is margin for slower clocks and drivers and
    // for bootloaders we have not timed. Nothing is written for this long after an open.
    static constexpr int boot_settle_ms = 2000;
    static constexpr qint64 driver_queue_bound = SerialLink::driver_queue_bound;

    // The held connection as the link last told of it.
    struct Connection {
        QString port;
        bool open = false;
        QIODevice::OpenMode mode;
        // Expires once the board has booted after the open.
        QDeadlineTimer settled;

        bool is_open() const { return open; }
        const QString& port_name() const { return port; }
        QIODevice::OpenMode open_mode() const { return mode; }
    };

    explicit SerialHandler(ServoControllerApp* parent);
    // Lets the link close its port and end; a link still stuck in the system's open is left to
    // end by itself, and touches nothing of the window when it does.
    ~SerialHandler() override;
    SerialHandler(const SerialHandler&) = delete;
    SerialHandler& operator=(const SerialHandler&) = delete;

    // Device names of the serial ports present, in the platform's order.
    static QStringList get_ports();
    // Replaces the system's port listing (pseudo-terminals are never listed); empty restores it.
    static void set_port_source(std::function<QStringList()> source);
    // The wait after an open (boot_settle_ms unless changed); tests that do not stand on a
    // board's boot shorten it.
    static void set_settle_ms(int ms);

    void refresh_ports();
    // Fills the port selector anew from the watcher's listing, without a word in the label:
    // the user's chosen port stays chosen while it is present, and no other board's port is
    // taken in its place while it is away.
    void follow_ports();
    // What the entry's tooltip says of the device of that name.
    QString port_tooltip(const QString& port) const;
    // get_ports as the watcher took it last: the listing costs tens of milliseconds, and the
    // watcher lists when the window is built and at every refresh anyway.
    QStringList listed_ports() const;
    // The port whose device went away while held, to be opened again on its return; empty when
    // none is awaited.
    const QString& awaited_port() const { return lost_port; }
    void connect_port();
    void disconnect_port();
    void reconnect_port(const QString& port);

    // The port being opened, until the link answers; empty otherwise.
    const QString& opening_port() const { return opening_name; }
    bool is_open() const { return ser && ser->open; }
    // Whether the board opened last may still be booting, so nothing is written yet.
    bool settling() const { return is_open() && !ser->settled.hasExpired(); }
    // True once after each successful open, when its boot hold is over: the board has just
    // rebooted and holds every servo at its attach position, so the arm is to be put back.
    bool take_restore();
    // Whether a restore is still to come after the hold.
    bool restore_due() const { return restore_pending; }
    // How long the hold of the open connection still lasts, in ms; 0 once it is over.
    qint64 hold_left_ms() const { return settling() ? ser->settled.remainingTime() : 0; }
    // Whether a line handed over now goes out: the connection is open and past its hold.
    bool writable() const { return is_open() && !restore_pending; }
    // Hands one line to the link; its outcome comes back to the servo handler. after_carried:
    // only once the line has carried everything handed over before.
    void post_line(const QByteArray& line, bool after_carried);
    // Whether the link may still hold `port`, or an open of it that it was asked for.
    bool claims(const QString& port) const { return claimed.contains(port); }
    // Runs fn with the held port on the link's thread, after what was posted before: a seam for
    // the tests.
    void run_on_port(std::function<void(QSerialPort&)> fn);

    ServoControllerApp* parent;
    PortWatcher* watcher;
    // Absent until the first successful open; afterwards open or closed.
    std::unique_ptr<Connection> ser;

signals:
    // The link holds nothing of `port` any more.
    void port_released(const QString& port);
    // The open asked for last has been answered, either way; its outcome is in the label.
    void open_ended();
    // A connection has opened, or the one held has closed or been lost: see is_open.
    void open_changed();

private:
    // Posts a request to the link, to run on its thread after those posted before.
    void ask(std::function<void(SerialLink&)> request);
    // Asks the link to open port in place of the held connection, or reports failure_text (none
    // for the quiet reopen of a lost port). A press on the port already being opened is let be;
    // an open of another port is given up for this one.
    void open_and_hold(const QString& port, const QString& failure_text);
    void on_opened(quint64 attempt, const QString& port, QIODevice::OpenMode mode);
    void on_open_failed(quint64 attempt, const QString& port, const QString& error_text);
    void on_released(const QString& port);
    void on_wrote(WriteOutcome outcome, const QString& error_text);
    // Nothing more goes to the held connection: it is closed, its port awaited, the playback
    // stopped and the loss shown. What is queued stays queued, whole.
    void lose_held();
    void give_up_open();
    void set_status(const QString& text);
    // Closes the held connection whose device has left the listing, or opens the awaited port
    // once it is listed again.
    void watch_held();
    // Whether the held connection has just been found lost, after a fresh look at the listing.
    bool notice_loss();
    void reopen_lost();

    QThread* thread;
    SerialLink* link;
    // Ports the link was asked to open and has not let go of yet, one entry per open.
    QStringList claimed;
    // Each open is numbered, so that the link can tell a given-up one.
    quint64 attempts = 0;
    quint64 opening_attempt = 0;
    QString opening_name;
    QString opening_failure_text;
    // The port of the held connection, and whether it was listed when last looked at: only a
    // port that was listed can be seen to go (a pty never is).
    QString held_port;
    bool held_listed = false;
    QString lost_port;
    // Tries the awaited port again while it is listed and cannot be opened yet (its node not
    // yet open to us, another program still holding it, a line that still fails).
    QTimer* reopen_timer;
    // The port the user chose last, kept while it is away, so that it is chosen again on its
    // return.
    QString chosen_port;
    // An open whose board has not been restored yet.
    bool restore_pending = false;
};
