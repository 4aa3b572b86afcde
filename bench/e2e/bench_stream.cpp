// Measures the servo stream against the simulated board that boots on every open and reads a
// true 9600 baud line: how far the board lags behind a sustained drag, how long "Подключиться"
// takes to the first commanded pulse, and how long the command queue grows under the overload
// of the end-to-end test. Each figure is printed beside its bound.

#include "arm_rig.h"
#include "overload.h"
#include "support/controller_fixture.h"

#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_handler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSlider>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// Runs three measurements in turn, each on its own ArmRig, and stops with exit code 1 at the first
// that fails. Every measurement moves the window's sliders, waits until the result shows on the
// simulated board or in the command queue, then prints the figure next to a bound worked out from
// bytes on the wire. The bounds are only printed: a figure outside its bound does not fail the
// run, while a timeout does. Board timestamps and click times come from the same rig clock, so
// they can be subtracted directly.
const double byte_ms = 10.0 * 1000.0 / 9600.0;
const double frame_ms = 20.0;
const int connect_runs = 3;

double ms(qint64 ns) {
    return ns / 1e6;
}

int fail(const char* what) {
    std::fprintf(stderr, "bench_stream: %s\n", what);
    return 1;
}

// Takes its own copy to sort. The list must not be empty; an even count gives the upper of the two
// middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int line_bytes(int servo, int angle, int speed) {
    return ServoHandler::format_command(servo, angle, speed).toUtf8().size();
}

// The sketch start is awaited first, and a timeout there skips the second wait, which lasts until
// the handler stops settling.
bool boot_done(ArmRig& rig) {
    return ArmRig::wait_until([&] { return rig.arm.sketch_starts >= 1; }) &&
           ArmRig::wait_until([&] { return !rig.window->serial_handler->state().settling(); });
}

int connect_to_first_pulse() {
    std::vector<double> totals;
    std::vector<double> boots;
    for (int run = 0; run < connect_runs; run++) {
        // A fresh rig for each run keeps sketch_starts and the recorded changes from carrying
        // over.
        ArmRig rig;
        if (!rig.arm.start())
            return fail(qPrintable(rig.arm.error));
        rig.window = make_window({rig.arm.port});
        SerialHandler::set_settle_ms(SerialHandler::boot_settle_ms);
        const qint64 click = rig.arm.clock.nsecsElapsed();
        rig.window->serial_handler->connect_port();
        // Set straight after connecting, without waiting for the boot, so the total includes any
        // time the command is held back. Slider indexes start at 0 and servo numbers at 1, so
        // slider 2 is servo 3.
        rig.angle_slider(2)->setValue(135);
        if (!ArmRig::wait_until([&] { return rig.arm.at_angle(3, 135); }, 20000))
            return fail("the change made at connect never reached the board");
        const int at = rig.arm.find(3, 135);
        totals.push_back(ms(rig.arm.changes[at].seen_ns - click));
        boots.push_back(ms(rig.arm.sketch_started_ns - click));
    }
    const double wire = line_bytes(3, 135, 50) * byte_ms;
    const double boot = median(boots);
    const double wait = std::max(boot, double(SerialHandler::boot_settle_ms));
    std::printf("\"Подключиться\" -> first commanded pulse (a change made at once, %d runs):\n",
                connect_runs);
    std::printf("  median %7.1f ms   (sketch started %.1f ms after the click)\n", median(totals),
                boot);
    std::printf("  bound: the later of boot (%.0f ms) and the program's wait (%d ms) + %.1f ms "
                "on the wire + up to %.0f ms frame = %.1f-%.1f ms\n",
                boot, SerialHandler::boot_settle_ms, wire, frame_ms, wait + wire,
                wait + wire + frame_ms + 2.5);
    return 0;
}

// Drags servo 1 back and forth over 100..180 at `rate` changes a second for `seconds`.
int sustained_drag(int rate, int seconds) {
    ArmRig rig;
    if (!rig.connect() || !boot_done(rig))
        return fail("the board did not come up");
    QSlider* slider = rig.angle_slider(0);
    int changes = 0;
    int bytes = 0;
    qint64 last_change = 0;
    // Whole milliseconds: 50 gives 20 and 200 gives 5. A rate above 1000 would give 0 and a
    // division by zero below.
    const int period_ms = 1000 / rate;
    const std::size_t peak = rig.drive(seconds * 1000, [&](qint64 now) {
        // Catches up after a late tick: at 20 ms a change, a call at 60 ms with one change made
        // makes two more.
        while (changes < now / period_ms) {
            const int step = changes % 160;
            // A triangle wave: steps 0 to 79 give 100 to 179, step 80 gives 180, and step 159
            // gives 101 before the cycle restarts.
            const int angle = 100 + (step < 80 ? step : 160 - step);
            // A QSlider emits no valueChanged when set to the value it already holds, so an equal
            // angle is moved on by one.
            slider->setValue(angle == slider->value() ? angle + 1 : angle);
            bytes += line_bytes(1, slider->value(), 50);
            last_change = rig.arm.clock.nsecsElapsed();
            changes++;
        }
    });
    const int last = slider->value();
    // An empty queue alone is not enough, as the last line may still be on the wire. The size
    // check must precede last(), and chopped(1) drops the final character, which the received
    // lines lack.
    if (!ArmRig::wait_until(
            [&] {
                return rig.window->servo_handler->command_queue.empty() &&
                       rig.arm.received.size() > 0 &&
                       rig.arm.received.last() ==
                           ServoHandler::format_command(1, last, 50).toUtf8().chopped(1);
            },
            120000))
        return fail("the drag never reached its end on the board");
    const qint64 taken = rig.arm.clock.nsecsElapsed();
    // The last line's pulse shows within a frame of its arrival.
    ArmRig::wait_until([&] { return rig.arm.at_angle(1, last); }, 1000);
    const double lag = ms(std::max(taken, rig.arm.changes.last().seen_ns) - last_change);
    const double line_ms = bytes * byte_ms;
    // With ten-byte lines, 200 changes a second for 10 s need about 20.8 s of line, leaving some
    // 10.8 s of lag; at 50 the line keeps up and the floor is one line's time.
    const double floor_ms = std::max(line_ms - seconds * 1000.0, line_bytes(1, last, 50) * byte_ms);
    std::printf("drag at %d changes a second for %d s (%d lines, %d bytes), last change -> "
                "last pulse:\n",
                rate, seconds, changes, bytes);
    std::printf("  lag %8.1f ms   longest queue %zu commands\n", lag, peak);
    std::printf("  bound: %.1f ms of line less the drag's %d s, + up to %.0f ms frame = "
                "%.1f-%.1f ms\n",
                line_ms, seconds, frame_ms, floor_ms, floor_ms + frame_ms + 2.5);
    return rig.boxes.boxes.isEmpty() ? 0 : fail("a box was shown");
}

// The end-to-end overload: auto-play of 200 poses at 5 ms while two sliders are dragged at 200
// changes a second each for 10 s, ten-byte lines throughout.
int overload_queue() {
    ArmRig rig;
    if (!rig.connect() || !boot_done(rig))
        return fail("the board did not come up");
    Overload overload(rig);
    overload.set_up();
    // Counts the lines the drag does not make; the callback below adds one for each drag change.
    int lines = int(Overload::dragged.size()) + 4 * Overload::poses;
    overload.play();
    const std::size_t peak = rig.drive(
        Overload::drag_ms, [&](qint64 now) { overload.drag_to(now, [&](int) { lines++; }); });
    QElapsedTimer drain;
    drain.start();
    if (!ArmRig::wait_until([&] { return rig.window->servo_handler->command_queue.empty(); },
                            120000))
        return fail("the queue never drained");
    const double line_ms = lines * 10 * byte_ms;
    std::printf("overload (auto-play 200 poses at 5 ms + two sliders at 200 changes a second "
                "for 10 s, %d lines of 10 bytes):\n",
                lines);
    std::printf("  longest command_queue %zu commands   drained %.1f s after the input ended\n",
                peak, drain.elapsed() / 1000.0);
    std::printf("  bound: %d lines less the %.0f the line carries in 10 s = %.0f commands, "
                "%.1f s of line\n",
                lines, 10000 / (10 * byte_ms), lines - 10000 / (10 * byte_ms),
                (line_ms - 10000) / 1000.0);
    return rig.boxes.boxes.isEmpty() ? 0 : fail("a box was shown");
}
} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (const int failed = connect_to_first_pulse())
        return failed;
    // Ten-byte lines pass at 96 a second, so 50 stays within the line's capacity and 200 exceeds
    // it.
    for (const int rate : {50, 200}) {
        if (const int failed = sustained_drag(rate, 10))
            return failed;
    }
    return overload_queue();
}
