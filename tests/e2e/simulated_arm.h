#pragma once
// SimulatedArm: the servo sketch running on a simulated board behind a pseudo-terminal; starts
// the simulator's bridge, gives the port name to open, and collects every servo pulse change.

#include "support/wait_budget.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

struct PulseChange {
    int servo;       // wire number 1..4
    int width;       // microseconds
    qint64 board_ms; // the bridge's wall clock, from its start
    qint64 seen_ns;  // our clock (SimulatedArm::clock) when the line arrived
};

class SimulatedArm : public QObject {
public:
    SimulatedArm();
    ~SimulatedArm() override;

    // Boots the board and waits for the port; false with `error` set when that fails.
    bool start(int timeout_ms = wait_budget::ms(20000));
    // The same with the bridge's own arguments (what the flash holds, the bootloader...).
    bool start(const QStringList& arguments, int timeout_ms = wait_budget::ms(20000));
    // The whole flash as the simulation holds it now; empty with `error` set if the bridge does
    // not give it (it must have been started with --flash-out).
    QByteArray flash(int timeout_ms = wait_budget::ms());

    // Pulls the cable: ends the bridge at once, so its port goes away with the board.
    void pull_cable();

    // Boots the board behind a port named `link` (a link to its pty), which unplug() removes and
    // plug() makes again for a new pty, as a board's name comes back with its cable.
    bool start_pluggable(const QString& link, int timeout_ms = wait_budget::ms(20000));
    // The cable pulled out (the name goes, the line hangs up, the board loses power) or put back
    // (power-on, a new pty under the same name); false with `error` set if the bridge does not
    // say it has done so.
    bool unplug(int timeout_ms = wait_budget::ms(5000));
    bool plug(int timeout_ms = wait_budget::ms(5000));

    // Pulse width the servo layer gives an angle: 544..2400 us over 0..180 degrees.
    static int width_of(int angle);
    // The whole-degree angle the servo layer gave a pulse width: width_of turned round.
    static int angle_of(int width);
    // Servo 1..4's pulse changes from index `from` on.
    QList<PulseChange> way_of(int servo, int from = 0) const;
    // How long a motion from `start` at `speed` °/s took on the board's clock: its first change
    // to its last, plus the time the motion needs to reach the first change's angle (the first
    // line goes only once a whole degree is due).
    static double motion_ms(const QList<PulseChange>& way, int start, int speed);

    // The last width the board showed for servo 1..4 (boot included), -1 before any.
    int width(int servo) const;
    // Whether servo 1..4 now stands within one degree of `angle`.
    bool at_angle(int servo, int angle) const;
    // Widths servo 1..4 took after the board had booted, in order.
    QList<int> widths(int servo) const;
    // Servo 1..4 stood within one degree of each angle in turn, in this order (others may come
    // in between), in the changes from index `from` on.
    bool passed_through(int servo, const QList<int>& angles, int from = 0) const;
    // Index in `changes` of the first change of servo 1..4 to within one degree of `angle`,
    // at or after `from`; -1 if none.
    int find(int servo, int angle, int from = 0) const;

    QString port;
    QString error;
    bool plugged = false;
    // Bytes the program had written and the board had not read when the cable was last pulled,
    // and how far the simulation was behind the wall clock then.
    int unread_at_unplug = 0;
    int behind_at_unplug_ms = 0;
    // Resets by an open of the port, and starts of the sketch after them, since the port was
    // published.
    int resets = 0;
    int sketch_starts = 0;
    qint64 sketch_started_ns = -1; // `clock` at the last start of the sketch
    qint64 reset_ns = -1;          // `clock` at the last reset by an open
    // Lines the board's UART took since the sketch last started, without their LF ("-" for an
    // empty line, \xHH for bytes outside printable ASCII).
    QList<QByteArray> received;
    QList<qint64> received_ns; // `clock` when each of them arrived
    // Changes after boot, every servo, in the order the board reported them.
    QList<PulseChange> changes;
    QElapsedTimer clock;

private:
    void read_lines();

    QProcess harness;
    int boot_widths[4] = {-1, -1, -1, -1};
    QString flash_file; // the bridge's last "FLASH <file>"
};
