/*
 * Runs the simulator as a child process and mirrors what it reports. Each line of its standard
 * output passes through read_lines, which updates the port, the plug state, the counters and the
 * lists. The methods that wait send a request if one is needed, then serve the event loop until
 * read_lines has changed the field they watch or the time is up. The angle queries send nothing:
 * they search the changes recorded so far, so a caller must keep serving the loop for newer ones
 * to appear.
 */
#include "simulated_arm.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <signal.h>

#include <cmath>
#include <cstdlib>

namespace {
// Half a degree either side would miss rounding in the servo layer; one degree is 10.3 us.
const int one_degree_us = 11;
} // namespace

SimulatedArm::SimulatedArm() {
    // The simulator's own complaints belong in the test log.
    harness.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The signal fires inside processEvents and waitForReadyRead, which is how the waiting loops
    // below see their fields change.
    connect(&harness, &QProcess::readyReadStandardOutput, this, &SimulatedArm::read_lines);
}

SimulatedArm::~SimulatedArm() {
    if (harness.state() == QProcess::NotRunning)
        return;
    // The bridge ends when its stdin closes.
    harness.closeWriteChannel();
    // A bridge that does not leave in time is killed, and the second wait collects it.
    if (!harness.waitForFinished(wait_budget::ms(5000))) {
        harness.kill();
        harness.waitForFinished(wait_budget::ms(5000));
    }
}

bool SimulatedArm::start(int timeout_ms) {
    return start({QStringLiteral(KESTRIUM_FIRMWARE_ELF), QStringLiteral("--bridge"),
                  QStringLiteral("--bootloader"), QStringLiteral(KESTRIUM_OPTIBOOT_HEX)},
                 timeout_ms);
}

bool SimulatedArm::start(const QStringList& arguments, int timeout_ms) {
    // Started before the process, because read_lines stamps lines with this clock from the first
    // one on.
    clock.start();
    harness.start(QStringLiteral(KESTRIUM_SIM_HARNESS), arguments);
    if (!harness.waitForStarted(timeout_ms)) {
        error = QStringLiteral("the simulator did not start: ") + harness.errorString();
        return false;
    }
    // The deadline starts only after the process has, so the whole call may take up to about twice
    // `timeout_ms`.
    const QDeadlineTimer deadline(timeout_ms);
    while (port.isEmpty() && !deadline.hasExpired()) {
        if (harness.state() == QProcess::NotRunning) {
            error = QStringLiteral("the simulator ended before it published its port");
            return false;
        }
        // Serves the test program's other events as well as the pipe, in short turns so that an
        // early end of the simulator is noticed soon.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        harness.waitForReadyRead(10);
    }
    if (port.isEmpty()) {
        error = QStringLiteral("the simulator published no port in time");
        return false;
    }
    return true;
}

bool SimulatedArm::start_pluggable(const QString& link, int timeout_ms) {
    return start({QStringLiteral(KESTRIUM_FIRMWARE_ELF), QStringLiteral("--bridge"),
                  QStringLiteral("--bootloader"), QStringLiteral(KESTRIUM_OPTIBOOT_HEX),
                  QStringLiteral("--port-link"), link},
                 timeout_ms);
}

bool SimulatedArm::unplug(int timeout_ms) {
    harness.write("unplug\n");
    const QDeadlineTimer deadline(timeout_ms);
    // `plugged` falls when the "UNPLUGGED" line is read. If it is false already, the call succeeds
    // without waiting.
    while (plugged && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        harness.waitForReadyRead(10);
    }
    if (plugged)
        error = QStringLiteral("the simulator did not pull the cable");
    return !plugged;
}

bool SimulatedArm::plug(int timeout_ms) {
    harness.write("plug\n");
    const QDeadlineTimer deadline(timeout_ms);
    // The new "PTY" line sets `plugged` and also replaces `port`, so a port name copied earlier
    // may be out of date after this.
    while (!plugged && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        harness.waitForReadyRead(10);
    }
    if (!plugged)
        error = QStringLiteral("the simulator did not put the cable back");
    return plugged;
}

// Unlike unplug(), this brings no "UNPLUGGED" line, so `port` and `plugged` keep their last
// values, and the simulator process is gone for good.
void SimulatedArm::pull_cable() {
    harness.kill();
    harness.waitForFinished(wait_budget::ms(5000));
}

void SimulatedArm::read_lines() {
    // Takes whole lines only; a part of a line stays buffered until the rest arrives.
    while (harness.canReadLine()) {
        const QByteArray line = harness.readLine().trimmed();
        const QList<QByteArray> fields = line.split(' ');
        if (fields.value(0) == "PTY" && fields.size() == 2) {
            port = QString::fromLocal8Bit(fields[1]);
            plugged = true;
        } else if (fields.value(0) == "UNPLUGGED") {
            plugged = false;
            // value() gives an empty array for a missing field, which counts as 0 here.
            unread_at_unplug = fields.value(2).toInt();
            behind_at_unplug_ms = fields.value(3).toInt();
        } else if (fields.value(0) == "FLASH" && fields.size() == 2) {
            flash_file = QString::fromLocal8Bit(fields[1]);
        } else if (fields.value(0) == "RESET" && !port.isEmpty()) {
            // Resets before the port is published belong to the boot and are not counted.
            resets++;
            reset_ns = clock.nsecsElapsed();
            // The received lines start afresh, but `changes` is kept, so indexes into it taken
            // before a reset stay valid.
            received.clear();
            received_ns.clear();
        } else if (fields.value(0) == "SKETCH" && !port.isEmpty()) {
            sketch_starts++;
            sketch_started_ns = clock.nsecsElapsed();
            received.clear();
            received_ns.clear();
        } else if (fields.value(0) == "RX" && fields.size() == 3) {
            // Both lists grow and are cleared together, so one index serves a line and its arrival
            // time.
            received.append(fields[1]);
            received_ns.append(clock.nsecsElapsed());
        } else if (fields.value(0) == "PULSE" && fields.size() == 4) {
            const PulseChange change{fields[1].toInt(), fields[2].toInt(), fields[3].toLongLong(),
                                     clock.nsecsElapsed()};
            // Keeps the index into boot_widths within its four entries.
            if (change.servo < 1 || change.servo > 4)
                continue;
            // The bridge publishes its port only once every servo has pulsed.
            if (port.isEmpty())
                boot_widths[change.servo - 1] = change.width;
            else
                changes.append(change);
        }
    }
}

QByteArray SimulatedArm::flash(int timeout_ms) {
    // Cleared first, so that the file name from an earlier call is not taken for the answer to
    // this one.
    flash_file.clear();
    // The bridge writes the flash out on SIGUSR1 and names the file when it is whole.
    if (harness.state() != QProcess::Running || ::kill(pid_t(harness.processId()), SIGUSR1) != 0) {
        error = QStringLiteral("the simulator is not running");
        return {};
    }
    const QDeadlineTimer deadline(timeout_ms);
    while (flash_file.isEmpty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        harness.waitForReadyRead(10);
    }
    QFile file(flash_file);
    if (flash_file.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("the simulator wrote no flash file");
        return {};
    }
    return file.readAll();
}

// Integer division drops the fraction: 30 degrees gives 544 + 309 = 853 us, and 90 gives 1472.
int SimulatedArm::width_of(int angle) {
    return 544 + angle * (2400 - 544) / 180;
}

// Rounds to the nearest degree to make up for the fraction width_of drops: 853 us works out at
// 29.97 and gives 30 again.
int SimulatedArm::angle_of(int width) {
    return int(std::lround((width - 544) * 180.0 / (2400 - 544)));
}

// `from` counts changes of all servos together, so changes.size() taken before a motion marks
// where that motion starts.
QList<PulseChange> SimulatedArm::way_of(int servo, int from) const {
    QList<PulseChange> out;
    for (int at = from; at < changes.size(); at++) {
        if (changes[at].servo == servo)
            out << changes[at];
    }
    return out;
}

// `way` must not be empty and `speed` must not be 0. From 90 degrees at speed 50, with the first
// change to 91 at 1000 ms and the last at 1980 ms, the result is 980 + 20 = 1000 ms.
double SimulatedArm::motion_ms(const QList<PulseChange>& way, int start, int speed) {
    const int first_step = std::abs(angle_of(way.first().width) - start);
    return double(way.last().board_ms - way.first().board_ms) + first_step * 1000.0 / speed;
}

// Searches from the newest change back and falls back on the boot width for a servo that has not
// moved since. `servo` must be 1 to 4, as it indexes the array.
int SimulatedArm::width(int servo) const {
    for (int i = changes.size() - 1; i >= 0; i--) {
        if (changes[i].servo == servo)
            return changes[i].width;
    }
    return boot_widths[servo - 1];
}

bool SimulatedArm::at_angle(int servo, int angle) const {
    // For 90 degrees this accepts 1461 to 1483 us.
    return std::abs(width(servo) - width_of(angle)) <= one_degree_us;
}

// Boot widths are left out, so a servo that has not moved gives an empty list even though width()
// has a value for it.
QList<int> SimulatedArm::widths(int servo) const {
    QList<int> out;
    for (const PulseChange& change : changes) {
        if (change.servo == servo)
            out << change.width;
    }
    return out;
}

// The index is into the list all servos share, so results for two servos can be compared to tell
// which moved first.
int SimulatedArm::find(int servo, int angle, int from) const {
    for (int i = from; i < changes.size(); i++) {
        if (changes[i].servo == servo &&
            std::abs(changes[i].width - width_of(angle)) <= one_degree_us)
            return i;
    }
    return -1;
}

bool SimulatedArm::passed_through(int servo, const QList<int>& angles, int from) const {
    for (int angle : angles) {
        const int at = find(servo, angle, from);
        if (at < 0)
            return false;
        // The next search starts after the match, so one change cannot stand for two angles, even
        // when the same angle is listed twice.
        from = at + 1;
    }
    return true;
}
