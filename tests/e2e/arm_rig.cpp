/*
 * Runs a controller window against a simulated arm and reads both sides back. Either way of
 * connecting starts the arm, builds the window and ends in connect_window, which succeeds only if
 * the window's label names the arm's port. The window is null before that, so the sliders, poses
 * and drive need a connect first. Waits go through wait_until, which serves the event loop in the
 * calling thread.
 */
#include "arm_rig.h"

#include "support/controller_fixture.h"

#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QSlider>

#include <algorithm>

// The port source is set on the class, not on this window's handler, so it is cleared here rather
// than left for the next rig.
ArmRig::~ArmRig() {
    window.reset();
    SerialHandler::set_port_source(nullptr);
}

bool ArmRig::connect() {
    if (!arm.start()) {
        error = arm.error;
        return false;
    }
    window = make_window({arm.port});
    return connect_window();
}

bool ArmRig::connect_pluggable(const QString& link) {
    if (!arm.start_pluggable(link)) {
        error = arm.error;
        return false;
    }
    window = make_window();
    SerialHandler::set_port_source(
        [link] { return QFileInfo::exists(link) ? QStringList{link} : QStringList{}; });
    window->serial_handler->refresh_ports();
    return connect_window();
}

bool ArmRig::connect_window() {
    // This board boots when the port opens: the program's own wait applies.
    SerialHandler::set_settle_ms(SerialHandler::boot_settle_ms);
    window->serial_handler->connect_port();
    // The result is not checked: the label below decides, so a timeout and a refused port both end
    // in error.
    wait_until([this] { return !window->serial_handler->state().opening(); });
    const QString label = window->ui->connection_label->text();
    if (label != QStringLiteral("Подключено к ") + arm.port) {
        error = QStringLiteral("the window did not connect: ") + label;
        return false;
    }
    return true;
}

QSlider* ArmRig::angle_slider(int channel) const {
    return window->ui->angle_sliders.at(channel);
}

QSlider* ArmRig::speed_slider(int channel) const {
    return window->ui->speed_sliders.at(channel);
}

void ArmRig::set_pose(const Pose& angles) {
    for (int channel = 0; channel < 4; channel++)
        angle_slider(channel)->setValue(angles[channel]);
}

bool ArmRig::board_at(const Pose& angles) const {
    for (int channel = 0; channel < 4; channel++) {
        // Sliders count from 0 and the arm's servos from 1.
        if (!arm.at_angle(channel + 1, angles[channel]))
            return false;
    }
    return true;
}

Pose ArmRig::slider_pose() const {
    Pose out{};
    for (int channel = 0; channel < 4; channel++)
        out[channel] = angle_slider(channel)->value();
    return out;
}

bool ArmRig::wait_until(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        // The 1 ms drain timer wakes the loop at least once a millisecond.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void ArmRig::serve_for(int ms) {
    QElapsedTimer clock;
    clock.start();
    // The limit lies a second past the goal, so the condition normally ends the wait.
    wait_until([&] { return clock.elapsed() >= ms; }, ms + 1000);
}

std::size_t ArmRig::drive(int ms, const std::function<void(qint64)>& tick) {
    std::size_t peak = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    wait_until(
        [&] {
            const qint64 now = clock.elapsed();
            // At most one tick per millisecond value, the first included since last starts at -1;
            // a pass from 3 to 7 calls only tick(7).
            if (now != last) {
                tick(now);
                last = now;
            }
            // Sampled after the tick, so commands it has just queued count.
            peak = std::max(peak, window->servo_handler->command_queue.size());
            return now >= ms;
        },
        ms + 5000);
    return peak;
}
