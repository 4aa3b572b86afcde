#pragma once
// SerialHandler: the window's one serial link to the board; lists, opens and closes the port and
// reports each outcome in the window's connection label. Each connection's port lives on a thread
// of its own (SerialLink), so an open the system holds for seconds leaves the window answering.

#include "servo_manager/serial_link.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class PortWatcher;
class ServoControllerApp;

class SerialHandler : public QObject {
    Q_OBJECT

public:
    // How a line handed to write_line went.
    using WriteOutcome = SerialLink::WriteOutcome;

    // Opening the port resets an Uno, Nano or Mega (DTR) into its bootloader, which eats what
    // arrives. With nothing arriving, optiboot on the Uno starts the sketch 1.4 s after the open
    // and the old Nano bootloader 1.3 s; the rest is margin for slower clocks and drivers and
    // for bootloaders we have not timed. Nothing is written for this long after an open.
    static constexpr int boot_settle_ms = 2000;
    static constexpr qint64 driver_queue_bound = SerialLink::driver_queue_bound;
    // How long a press waits for the open to end before it goes on: most ports open in a few
    // milliseconds, and their outcome shows at once; a slower one says "Подключение к …" and
    // the window goes on while the link's thread waits.
    static constexpr int open_wait_ms = 15;

    explicit SerialHandler(ServoControllerApp* parent);

    // Device names of the serial ports present, in the platform's order.
    static QStringList get_ports();
    // Replaces the system's port listing (pseudo-terminals are never listed); empty restores it.
    static void set_port_source(std::function<QStringList()> source);
    // The wait after an open (boot_settle_ms unless changed); tests that do not stand on a
    // board's boot shorten it.
    static void set_settle_ms(int ms);
    // How long a press waits for the open (open_wait_ms unless changed); tests that stand on an
    // open's outcome and not on its time wait for it whole.
    static void set_open_wait_ms(int ms);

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

    // Whether the board opened last may still be booting, so nothing is written yet.
    bool settling() const { return ser && !ser->settled().hasExpired(); }
    // True once after each successful open, when its boot hold is over: the board has just
    // rebooted and holds every servo at its attach position, so the arm is to be put back.
    bool take_restore();
    // Whether the line still carries bytes handed over before, or the port still holds them.
    bool carrying() const;
    // Writes one whole servo command line to the held, open connection, or says why not.
    WriteOutcome write_line(const QByteArray& line, QString& error_text);

    ServoControllerApp* parent;
    PortWatcher* watcher;
    // Absent until the first successful open; afterwards open or closed.
    std::unique_ptr<SerialLink> ser;
    // The port being opened when its open has not ended within open_wait_ms; empty otherwise.
    QString opening_port() const;

private:
    // Opens port and holds it in place of the old connection, or reports failure_text (none for
    // the quiet reopen of a lost port). An open of the same port already under way is let be; one
    // of another port is given up for this one.
    void open_and_hold(const QString& port, const QString& failure_text);
    // Holds the connection whose open has just ended, if it opened.
    void hold(std::unique_ptr<SerialLink> link, const QString& failure_text);
    void end_open();
    void set_status(const QString& text);
    // Closes the held connection whose device has left the listing, or opens the awaited port
    // once it is listed again.
    void watch_held();
    // Whether the held connection has just been found lost, after a fresh look at the listing.
    bool notice_loss();
    void reopen_lost();

    // The port of the held connection, and whether it was listed when last looked at: only a
    // port that was listed can be seen to go (a pty never is).
    QString held_port;
    bool held_listed = false;
    QString lost_port;
    // Tries the awaited port again while it is listed and cannot be opened yet (its node not
    // yet open to us, another program still holding it).
    QTimer* reopen_timer;
    // The port the user chose last, kept while it is away, so that it is chosen again on its
    // return.
    QString chosen_port;
    // An open still under way after open_wait_ms, and what its failure says.
    std::unique_ptr<SerialLink> opening_link;
    QString opening_failure_text;
    // An open whose board has not been restored yet.
    bool restore_pending = false;
};
