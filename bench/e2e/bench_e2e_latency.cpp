// Measures, against the sketch on a simulated board held to wall time: how long a slider change
// takes to show as the servo's new pulse, and how far the board lags behind a fast drag. Each
// figure is printed beside its physical bound: 9600 baud is 1.04 ms a byte, and the servo takes
// a new width only at the start of its next 20 ms frame.

#include "arm_rig.h"

#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_handler.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QSlider>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
const double byte_ms = 10.0 * 1000.0 / 9600.0;
const double frame_ms = 20.0;
const double tick_ms = 1.0; // the drain timer
const double step_ms = 1.0; // the bridge reads the port between 1 ms steps of the simulation
const int changes = 100;
const int drag_runs = 5;

double ms(qint64 ns) {
    return ns / 1e6;
}

int line_bytes(int angle) {
    return ServoHandler::format_command(1, angle, 50).toUtf8().size();
}

// Nearest rank.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::max(1.0, p * values.size() + 0.999999));
    return values[std::min(rank, values.size()) - 1];
}

int fail(const char* what) {
    std::fprintf(stderr, "bench_e2e: %s\n", what);
    return 1;
}

// Waits until the board's servo 1 stands at `angle`; the arrival time of that change, or -1.
qint64 wait_for_angle(ArmRig& rig, int angle, int from) {
    int at = -1;
    if (!ArmRig::wait_until([&] { return (at = rig.arm.find(1, angle, from)) >= 0; }))
        return -1;
    return rig.arm.changes[at].seen_ns;
}

int slider_to_pulse(ArmRig& rig) {
    QSlider* slider = rig.angle_slider(0);
    // Far apart, so each change is one clear step; a random pause so that changes fall at
    // every phase of the servo frame.
    const int values[2] = {20, 160};
    QRandomGenerator random(5);
    std::vector<double> latencies;
    for (int i = 0; i < changes; i++) {
        const int angle = values[i % 2];
        const qint64 pause_until = rig.arm.clock.nsecsElapsed() + random.bounded(0, 40) * 1000000;
        ArmRig::wait_until([&] { return rig.arm.clock.nsecsElapsed() >= pause_until; });
        const int from = rig.arm.changes.size();
        const qint64 start = rig.arm.clock.nsecsElapsed();
        slider->setValue(angle);
        const qint64 seen = wait_for_angle(rig, angle, from);
        if (seen < 0)
            return fail("a slider change never reached the board");
        latencies.push_back(ms(seen - start));
    }
    // The new width is taken at the start of the servo's next frame and seen when that pulse
    // ends, so the pulse itself counts: 0.7 ms at 20 degrees, 2.2 ms at 160.
    const double low = line_bytes(values[0]) * byte_ms + SimulatedArm::width_of(values[0]) / 1000.0;
    const double high = line_bytes(values[1]) * byte_ms + tick_ms + step_ms + frame_ms +
                        SimulatedArm::width_of(values[1]) / 1000.0;
    std::printf("slider change -> new servo pulse (%d changes, %d/%d degrees, servo 1):\n", changes,
                values[0], values[1]);
    std::printf("  median %6.1f ms   p99 %6.1f ms   min %6.1f ms   max %6.1f ms\n",
                percentile(latencies, 0.5), percentile(latencies, 0.99), percentile(latencies, 0.0),
                percentile(latencies, 1.0));
    std::printf(
        "  physical bound: %d-%d bytes at 1.04 ms + up to %.0f ms drain tick + up to %.0f ms "
        "simulation step + up to %.0f ms frame + the pulse = %.1f-%.1f ms, %.1f ms on average\n",
        line_bytes(values[0]), line_bytes(values[1]), tick_ms, step_ms, frame_ms, low, high,
        (low + high) / 2);
    return 0;
}

// One drag of servo 1 from 0 to 180, one change per value, `pace_ms` apart (0: all at once).
// Returns the lag from the last change to the board's last pulse change, and the drag's length.
bool drag(ArmRig& rig, int pace_ms, double* lag_ms, double* drag_ms) {
    QSlider* slider = rig.angle_slider(0);
    slider->setValue(0);
    if (!ArmRig::wait_until([&] { return rig.arm.at_angle(1, 0); }))
        return false;
    // A few frames, so no earlier line is still on its way.
    ArmRig::serve_for(100);

    const int from = rig.arm.changes.size();
    const qint64 first = rig.arm.clock.nsecsElapsed();
    for (int value = 1; value <= 180; value++) {
        if (pace_ms > 0) {
            const qint64 due = first + qint64(value - 1) * pace_ms * 1000000;
            ArmRig::wait_until([&] { return rig.arm.clock.nsecsElapsed() >= due; });
        }
        slider->setValue(value);
    }
    const qint64 last = rig.arm.clock.nsecsElapsed();
    const qint64 seen = wait_for_angle(rig, 180, from);
    if (seen < 0)
        return false;
    *lag_ms = ms(seen - last);
    *drag_ms = ms(last - first);
    return true;
}

int drag_lag(ArmRig& rig) {
    int total_bytes = 0;
    for (int value = 1; value <= 180; value++)
        total_bytes += line_bytes(value);
    const double line_ms = total_bytes * byte_ms;
    const double last_line_ms = line_bytes(180) * byte_ms;
    const double tail_ms = frame_ms + SimulatedArm::width_of(180) / 1000.0;

    struct Kind {
        const char* name;
        int pace_ms;
    };
    for (const Kind kind : {Kind{"at once", 0}, Kind{"at 125 Hz (8 ms a value)", 8}}) {
        std::vector<double> lags;
        std::vector<double> drags;
        for (int run = 0; run < drag_runs; run++) {
            double lag = 0;
            double length = 0;
            if (!drag(rig, kind.pace_ms, &lag, &length))
                return fail("a drag never reached its end on the board");
            lags.push_back(lag);
            drags.push_back(length);
        }
        const double length = percentile(drags, 0.5);
        // The line must still carry what the drag queued faster than 9600 baud takes it.
        const double floor_ms = std::max(line_ms - length, last_line_ms);
        std::printf("drag of 180 values %s, last change -> last pulse change (%d runs):\n",
                    kind.name, drag_runs);
        std::printf("  median %7.1f ms   min %7.1f ms   max %7.1f ms   (drag itself %.1f ms)\n",
                    percentile(lags, 0.5), percentile(lags, 0.0), percentile(lags, 1.0), length);
        std::printf("  physical bound: %d bytes = %.1f ms on the line, less the drag's %.1f ms, "
                    "+ up to %.1f ms frame and pulse = %.1f-%.1f ms\n",
                    total_bytes, line_ms, length, tail_ms, floor_ms, floor_ms + tail_ms);
    }
    return 0;
}
} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Figures show as they come, in order with the simulator's own messages.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ArmRig rig;
    if (!rig.connect())
        return fail(qPrintable(rig.error));
    // The open restarts the board; the program writes nothing until it has booted.
    if (!ArmRig::wait_until([&] { return !rig.window->serial_handler->state().settling(); }))
        return fail("the link never finished waiting for the board");
    if (const int failed = slider_to_pulse(rig))
        return failed;
    if (const int failed = drag_lag(rig))
        return failed;
    if (!rig.boxes.boxes.isEmpty())
        return fail(qPrintable(QStringLiteral("unexpected box: ") + rig.boxes.texts().join(' ')));
    return 0;
}
