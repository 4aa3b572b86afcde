#pragma once
// SerialHandler: the window's one serial link to the board; lists, opens and closes the port and
// reports each outcome in the window's connection label. The port itself lives with the link's
// worker (SerialLink) on a thread of its own: the handler posts it requests and follows its
// replies, so an open the system holds for seconds leaves the window answering.

#include "servo_manager/port_watcher.h"
#include "servo_manager/serial_link.h"
#include "servo_manager/simulated_board.h"

#include <QDeadlineTimer>
#include <QIODevice>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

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
    // How long a port listed again without its device's details (or with details the lost one
    // had not) is given for them to come; then it counts as another device.
    static constexpr int details_wait_ms = 5000;

    // The link as the window knows it: one value, changed by the handler alone, each change
    // told by state_changed.
    struct State {
        enum class Phase {
            none,     // no port opened since the window was built
            holding,  // open; the board may still boot, and the arm is put back after the hold
            open,     // open and past its hold: lines go out
            lost,     // its device left the listing or its line failed: looked for again
            released, // closed by disconnect_port, or given up while lost
        };
        Phase phase = Phase::none;
        // holding, open: the open that made the connection; every request and reply names it.
        quint64 attempt = 0;
        // The connection's port (holding, open), the one looked for (lost) or let go (released).
        QString port;
        QIODevice::OpenMode mode;
        // holding: the end of the boot hold.
        QDeadlineTimer until;
        // The device behind `port` as last listed, and whether it was listed: only a port that
        // was listed can be seen to go (a pty never is).
        PortDescription device;
        bool listed = false;
        // The loss has shown its box: a reopen that fails the same way shows none, until a line
        // goes out, the user opens a port, or the port leaves the listing and comes back.
        bool boxed = false;
        // lost: another device has the port's name now; only the user's press opens it.
        bool replaced = false;
        // An open asked for and not answered yet, beside the connection above; 0: none. Its
        // failure text is empty for the quiet reopen of a lost port.
        quint64 opening_attempt = 0;
        QString opening_port;
        // Untranslated, so that the line says it in the language of the moment it fails.
        QString opening_failure_text;
        // Ports the link may still hold or be opening, by the open they are for.
        QMap<quint64, QString> claimed;
        // "Без платы": the connection (holding, open) is the simulated board's, with no port.
        bool simulated = false;

        bool is_open() const { return phase == Phase::holding || phase == Phase::open; }
        // The board opened last may still be booting, so nothing is written yet.
        bool settling() const { return phase == Phase::holding && !until.hasExpired(); }
        // The arm is still to be put back after the hold.
        bool restore_due() const { return phase == Phase::holding; }
        // How long the hold still lasts, in ms; 0 once it is over.
        qint64 hold_left_ms() const { return settling() ? until.remainingTime() : 0; }
        // A line handed over now goes out: open and past the hold.
        bool writable() const { return phase == Phase::open; }
        bool opening() const { return opening_attempt != 0; }
        // The port whose device went away while held, to be opened again on its return.
        QString awaited_port() const { return phase == Phase::lost ? port : QString(); }
        // Whether the link may still hold `port`, or an open of it.
        bool claims(const QString& name) const { return claimed.values().contains(name); }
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
    // The wait for a device's details (details_wait_ms unless changed); tests of what follows
    // it shorten it.
    static void set_details_wait_ms(int ms);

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
    void connect_port();
    void disconnect_port();
    void reconnect_port(const QString& port);
    // "Без платы" as the user sets it, remembered for the next start. On: any connection is
    // closed, a lost port forgotten, and the simulated board takes the lines, freshly booted.
    // Off: the simulation ends with no connection at all.
    void use_simulated_board(bool on);
    // The board standing in under "Без платы"; none without it.
    SimulatedBoard* simulated_board() const { return simulated.get(); }

    const State& state() const { return current; }
    // True once after each successful open, when its boot hold is over: the board has just
    // rebooted and holds every servo at its attach position, so the arm is to be put back.
    bool take_restore();
    // Hands one line to the connection `attempt` opened; its outcome comes back to the servo
    // handler. after_carried: only once the line has carried everything handed over before.
    void post_line(quint64 attempt, const QByteArray& line, bool after_carried);
    // Whether the line handed last to the connection `attempt` has not been answered yet: a
    // switch to the simulated board comes while the port's answer for it is on its way.
    bool awaits_answer(quint64 attempt) const { return attempt != 0 && unanswered == attempt; }
    // Runs fn with the held port on the link's thread, after what was posted before: a seam for
    // the tests.
    void run_on_port(std::function<void(QSerialPort&)> fn);

    ServoControllerApp* parent;
    PortWatcher* watcher;

signals:
    // Something of state() has changed: a connection opened, ended its hold, closed or was
    // lost, an open was answered, or the link let go of a port.
    void state_changed();
    // The simulated board's servos have moved, or all of them have come to a stand.
    void simulated_moved();
    void simulated_stood_still();

private:
    // Posts a request to the link, to run on its thread after those posted before.
    void ask(std::function<void(SerialLink&)> request);
    // Asks the link to open port in place of the held connection, or reports failure_text (none
    // for the quiet reopen of a lost port). A press on the port already being opened is let be;
    // an open of another port is given up for this one.
    void open_and_hold(const QString& port, const QString& failure_text);
    void on_opened(quint64 attempt, const QString& port, QIODevice::OpenMode mode);
    void on_open_failed(quint64 attempt, const QString& port, const QString& error_text);
    void on_released(quint64 attempt, const QString& port);
    void on_wrote(quint64 attempt, WriteOutcome outcome, const QString& error_text);
    // Nothing more goes to the held connection: it is closed, its port awaited, the playback
    // stopped and the loss shown. What is queued stays queued, whole. line_failed: a line of it
    // failed, which shows its box.
    void lose_held(bool line_failed);
    void give_up_open();
    // The open asked for last has been answered: nothing is being opened.
    void end_opening();
    // wording forms the connection line's text; formed again on a switch of language.
    void set_status(std::function<QString()> wording);
    // Closes the held connection whose device has left the listing, or opens the awaited port
    // once its device is listed again.
    void watch_held();
    // Whether the held connection has just been found lost, after a fresh look at the listing.
    bool notice_loss();
    void reopen_lost();
    // The awaited port is listed with another device behind it.
    void lost_to_another();

    // How long closing the window waits for the link to end.
    static constexpr int close_wait_ms = 2000;
    QThread* thread;
    SerialLink* link;
    std::unique_ptr<SimulatedBoard> simulated;
    // The connection the last line went to, until it answers; 0: none.
    quint64 unanswered = 0;
    State current;
    // Each open is numbered, so that the link and the window can tell a given-up one.
    quint64 attempts = 0;
    // Tries the awaited port again while it is listed and cannot be opened yet (its node not
    // yet open to us, another program still holding it, a line that still fails).
    QTimer* reopen_timer;
    // Once a second while it cannot be opened; a port that opens but takes no line at most
    // every 3 s, as every open resets the board.
    static constexpr int retry_open_ms = 1000;
    static constexpr int retry_write_ms = 3000;
    QTimer* details_timer;
    std::optional<QDeadlineTimer> details_due;
    // The port the user chose last, kept while it is away, so that it is chosen again on its
    // return.
    QString chosen_port;
};
