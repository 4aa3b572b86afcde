// "Плавное движение" against the sketch on a simulated board held to wall time.
//
//   bench_smooth motion           how far motion durations are from Δ / speed on the board's
//                                 clock, one servo and four at once; the line's use while four
//                                 move; the longest gap between steps of one servo
//   bench_smooth ramp             the column from 0 towards 180 with its speed slider raised by
//                                 1 every 20 ms from 10 °/s to 100, as a held arrow key does:
//                                 the degrees it was told against the speeds' ideal, and its
//                                 longest standstill
//   bench_smooth idle on|off S    CPU of the connected window over S seconds once a motion is
//                                 over, the option on or off ("idle_cpu_ms value")

#include "arm_rig.h"
#include "figures.h"

#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
// A byte on the line is ten bits, a start bit, eight data bits and a stop bit, so 9600 baud gives
// about 1.04 ms a byte, or 960 bytes a second.
const double byte_ms = 10.0 * 1000.0 / 9600.0;
const double frame_ms = 20.0;

// Prints to stderr, which keeps stdout for the figures, and returns 1 so that a caller can hand
// the failure straight on as the exit code.
int fail(const char* what) {
    std::fprintf(stderr, "bench_smooth: %s\n", what);
    return 1;
}

// All three conditions are needed: a line already taken from the queue may still be in flight, and
// the queue can be empty between two steps of a motion that has not ended.
bool still(const ArmRig& rig) {
    const ServoHandler& servo = *rig.window->servo_handler;
    return servo.command_queue.empty() && !servo.in_flight && !servo.motion.moving();
}

// Signed errors of motion durations, positive when a motion took too long. `expected` must not be
// zero, so each move in the tables below has to change its servo's angle: 1850 ms taken against
// 1800 ms expected adds +50 ms and about +2.78 %.
struct Errors {
    std::vector<double> ms;
    std::vector<double> percent;
    void add(double took, double expected) {
        ms.push_back(took - expected);
        percent.push_back(100.0 * (took - expected) / expected);
    }
    // Needs at least one `add` before it: the mean divides by the number of samples, and the
    // largest element of an empty vector cannot be dereferenced.
    void print(const char* what) const {
        auto mean_abs = [](const std::vector<double>& v) {
            double sum = 0;
            for (double x : v)
                sum += std::abs(x);
            return sum / double(v.size());
        };
        // Compares by size but returns the value with its sign, so -12 and 5 give -12. The worst
        // ms and the worst percent are picked separately and may come from different motions.
        auto worst = [](const std::vector<double>& v) {
            return *std::max_element(v.begin(), v.end(),
                                     [](double a, double b) { return std::abs(a) < std::abs(b); });
        };
        std::printf(
            "  %s: %zu motions, mean |error| %.1f ms (%.2f %%), worst %+.1f ms (%+.2f %%)\n", what,
            ms.size(), mean_abs(ms), mean_abs(percent), worst(ms), worst(percent));
    }
};

void print_motion(int servo, int start, int target, int speed, double took, double expected) {
    std::printf("  servo %d %3d -> %3d at %3d °/s: Δ/speed %6.0f ms, took %6.0f ms (%+5.0f ms, "
                "%+6.2f %%)\n",
                servo, start, target, speed, expected, took, took - expected,
                100.0 * (took - expected) / expected);
}

// Sets the speed sliders, waits for their lines, then moves the four angle sliders at once.
bool move_all(ArmRig& rig, const Pose& to, const Pose& speeds, int& mark, int& lines) {
    for (int channel = 0; channel < 4; channel++)
        rig.speed_slider(channel)->setValue(speeds[channel]);
    // Without this wait the speed lines would still be going out when the marks are taken, and
    // would be counted as part of the move.
    if (!ArmRig::wait_until([&] { return still(rig); }))
        return false;
    // `mark` and `lines` are positions in the rig's growing logs of pulse changes and received
    // lines. What stands from them onwards belongs to this move, and callers read the logs from
    // there.
    mark = rig.arm.changes.size();
    lines = rig.arm.received.size();
    rig.set_pose(to);
    // The arm has to stand at the pose and the program has to have nothing left to send. The
    // slowest motion in the tables takes 3.6 s by Δ / speed (180 degrees at 50 °/s), so 20 s is
    // reached only when something is stuck.
    if (!ArmRig::wait_until([&] { return rig.board_at(to) && still(rig); }, wait_budget::ms(20000)))
        return false;
    ArmRig::serve_for(100);
    return true;
}

// Adds one error per move to `errors` and raises the two gaps in place, so the caller has to start
// them at 0. Servo 1 must still stand at `attach_angle` on entry, because the first expected
// duration is counted from there.
int one_servo(ArmRig& rig, Errors& errors, double& longest_line_gap, double& longest_pulse_gap) {
    struct Move {
        int target;
        int speed;
    };
    const Move moves[] = {{180, 50}, {0, 100}, {30, 10}, {120, 60}, {100, 20}, {90, 100}};
    std::printf("one servo, one move after another:\n");
    int start = ServoHandler::attach_angle;
    for (const Move& move : moves) {
        // The other three sliders keep their places, so only servo 1 has a way to go and the lines
        // logged during the move are its own.
        Pose to = rig.slider_pose();
        Pose speeds{50, 50, 50, 50};
        to[0] = move.target;
        speeds[0] = move.speed;
        int mark = 0;
        int lines = 0;
        if (!move_all(rig, to, speeds, mark, lines))
            return fail("a one-servo move never ended");
        const QList<PulseChange> way = rig.arm.way_of(1, mark);
        if (way.isEmpty() || SimulatedArm::angle_of(way.last().width) != move.target)
            return fail("a one-servo move did not reach its target");
        // For example, 0 to 30 degrees at 10 °/s is expected to take 30 * 1000 / 10 = 3000 ms.
        const double expected = std::abs(move.target - start) * 1000.0 / move.speed;
        const double took = SimulatedArm::motion_ms(way, start, move.speed);
        errors.add(took, expected);
        print_motion(1, start, move.target, move.speed, took, expected);
        // Only the moves at 100 °/s count for the gaps, as a degree then lasts 10 ms. At 10 °/s
        // each degree takes 100 ms by itself, which would hide what the line and the servo frame
        // add.
        if (move.speed == 100) {
            for (int i = 1; i < way.size(); i++)
                longest_pulse_gap =
                    std::max(longest_pulse_gap, double(way[i].board_ms - way[i - 1].board_ms));
            // Begins one past the first line, so that the pause before the move is not taken for a
            // gap. Arrival times are in ns on the rig's clock, while the pulse gaps above use the
            // board's own clock.
            for (int i = lines + 1; i < rig.arm.received.size(); i++)
                longest_line_gap = std::max(
                    longest_line_gap, (rig.arm.received_ns[i] - rig.arm.received_ns[i - 1]) / 1e6);
        }
        start = move.target;
    }
    return 0;
}

struct LineUse {
    double lines_per_s = 0;
    double bytes_per_s = 0;
    double mean_bytes = 0;
};

// The lines the board took from `from` on while all four servos still moved: up to the first
// line that carries a servo's target.
LineUse line_use(const ArmRig& rig, int from, const Pose& to) {
    // In the first run below servos 3 and 4 have 120 degrees to go at 100 °/s, so the count should
    // end after about 1.2 s, although servos 1 and 2 move for 1.8 s.
    const QList<QByteArray>& received = rig.arm.received;
    // If no line carries a target, the last received line closes the span.
    int end = received.size() - 1;
    for (int at = from; at < received.size(); at++) {
        const QList<QByteArray> fields = received[at].split(',');
        // A missing or unreadable field becomes 0, and the range check then keeps `servo - 1` from
        // indexing outside the pose.
        const int servo = fields.value(0).toInt();
        if (servo >= 1 && servo <= 4 && fields.value(1).toInt() == to[servo - 1]) {
            end = at;
            break;
        }
    }
    LineUse use;
    // With fewer than two lines there is no span to divide by, and the figures stay 0.
    if (end <= from)
        return use;
    int bytes = 0;
    for (int at = from; at < end; at++)
        bytes += received[at].size() + 1; // with its LF
    // The span from one line's arrival to the next's covers one line: `end - from` of them.
    const double span_s = (rig.arm.received_ns[end] - rig.arm.received_ns[from]) / 1e9;
    use.lines_per_s = (end - from) / span_s;
    use.bytes_per_s = bytes / span_s;
    use.mean_bytes = double(bytes) / (end - from);
    return use;
}

int four_servos(ArmRig& rig, Errors& errors) {
    struct Run {
        Pose to;
        Pose speeds;
    };
    // The runs chain: each one starts where the one before it ended, so reordering or editing one
    // changes the expected durations of the next. No servo may keep its angle from one pose to the
    // next, or its expected duration would be 0.
    const Run runs[] = {{{180, 0, 120, 60}, {100, 100, 100, 100}},
                        {{90, 90, 90, 90}, {100, 100, 100, 100}},
                        {{150, 170, 0, 0}, {20, 40, 60, 100}},
                        {{60, 80, 90, 180}, {50, 50, 50, 50}}};
    // From here, put there at once before the option goes on.
    const Pose first{0, 180, 0, 180};
    rig.window->ui->smooth_motion_action->setChecked(false);
    rig.set_pose(first);
    if (!ArmRig::wait_until([&] { return rig.board_at(first) && still(rig); }))
        return fail("the arm never reached the first pose");
    rig.window->ui->smooth_motion_action->setChecked(true);

    std::printf("four servos at once:\n");
    Pose from = first;
    // This vector and the three below get one entry per run, in step, so the printing loops can
    // use one index for all of them.
    std::vector<LineUse> uses;
    // Per run: the longest gaps of any servo, and the slowest servo's step by the law.
    std::vector<double> line_gaps;
    std::vector<double> pulse_gaps;
    std::vector<double> law_steps;
    for (const Run& run : runs) {
        int mark = 0;
        int lines = 0;
        if (!move_all(rig, run.to, run.speeds, mark, lines))
            return fail("a four-servo move never ended");
        double run_line_gap = 0;
        double run_pulse_gap = 0;
        // The slowest servo sets the longest step the law itself asks for: 20 °/s in the third run
        // means 50 ms a degree, so a gap of that size there is no delay.
        const int slowest = *std::min_element(run.speeds.begin(), run.speeds.end());
        for (int servo = 1; servo <= 4; servo++) {
            const QList<PulseChange> way = rig.arm.way_of(servo, mark);
            if (way.isEmpty() || SimulatedArm::angle_of(way.last().width) != run.to[servo - 1])
                return fail("a four-servo move did not reach its target");
            const int speed = run.speeds[servo - 1];
            const double expected = std::abs(run.to[servo - 1] - from[servo - 1]) * 1000.0 / speed;
            const double took = SimulatedArm::motion_ms(way, from[servo - 1], speed);
            errors.add(took, expected);
            print_motion(servo, from[servo - 1], run.to[servo - 1], speed, took, expected);
            double pulse_gap = 0;
            for (int i = 1; i < way.size(); i++)
                pulse_gap = std::max(pulse_gap, double(way[i].board_ms - way[i - 1].board_ms));
            run_pulse_gap = std::max(run_pulse_gap, pulse_gap);
            // Between this servo's lines, up to its last.
            const QByteArray prefix = QByteArray::number(servo) + ',';
            // -1 means that no line of this servo has been seen yet; its first line only sets the
            // starting point.
            qint64 previous = -1;
            double line_gap = 0;
            for (int at = lines; at < rig.arm.received.size(); at++) {
                if (!rig.arm.received[at].startsWith(prefix))
                    continue;
                if (previous >= 0)
                    line_gap = std::max(line_gap, (rig.arm.received_ns[at] - previous) / 1e6);
                previous = rig.arm.received_ns[at];
            }
            run_line_gap = std::max(run_line_gap, line_gap);
        }
        line_gaps.push_back(run_line_gap);
        pulse_gaps.push_back(run_pulse_gap);
        law_steps.push_back(1000.0 / slowest);
        uses.push_back(line_use(rig, lines, run.to));
        from = run.to;
    }

    std::printf("the line while all four move (%.0f bytes/s at 9600 baud):\n", 1000.0 / byte_ms);
    // The share of the line is bytes per second times ms per byte over 1000: 480 bytes/s would be
    // 50 %. Lines of 10 bytes would fit about 96 times a second.
    for (std::size_t i = 0; i < uses.size(); i++) {
        const LineUse& use = uses[i];
        std::printf("  run %zu: %6.1f lines/s of %.1f bytes, %6.1f bytes/s = %5.1f %% of the line "
                    "(it carries %.1f such lines/s)\n",
                    i + 1, use.lines_per_s, use.mean_bytes, use.bytes_per_s,
                    100.0 * use.bytes_per_s * byte_ms / 1000.0,
                    1000.0 / (use.mean_bytes * byte_ms));
    }
    std::printf("longest gap between steps of one servo, four moving:\n");
    for (std::size_t i = 0; i < line_gaps.size(); i++) {
        std::printf("  run %zu: %5.1f ms between its lines on the wire, %3.0f ms between its pulse "
                    "changes on the board's clock (the slowest servo's degree takes %.0f ms)\n",
                    i + 1, line_gaps[i], pulse_gaps[i], law_steps[i]);
    }
    std::printf("  bound: a servo's turn comes every 4 lines of 8-11 bytes = %.1f-%.1f ms, or its "
                "next degree by the clock if later, plus a turn; its pulse changes on the next "
                "%.0f ms frame\n",
                4 * 8 * byte_ms, 4 * 11 * byte_ms, frame_ms);
    return 0;
}

int motion() {
    ArmRig rig;
    if (!rig.connect())
        return fail(qPrintable(rig.error));
    SerialHandler& link = *rig.window->serial_handler;
    rig.window->ui->smooth_motion_action->setChecked(true);
    // Besides the boot hold, a restore that is still due has to be over, so that the first move
    // does not start with either of them ahead of it.
    if (!ArmRig::wait_until(
            [&] { return !link.state().settling() && !link.state().restore_due(); }))
        return fail("the boot hold never ended");

    Errors one;
    double line_gap = 0;
    double pulse_gap = 0;
    // Has to come before `four_servos`, which moves servo 1 away from `attach_angle`, the place
    // where the first single move is taken to start.
    if (const int failed = one_servo(rig, one, line_gap, pulse_gap))
        return failed;
    Errors four;
    if (const int failed = four_servos(rig, four))
        return failed;
    std::printf("error of motion durations against Δ / speed, on the board's clock:\n");
    one.print("one servo");
    four.print("four at once");
    std::printf(
        "  (a pulse shows on the next %.0f ms frame and the first and last lines wait up to "
        "a line, or their turn among four)\n",
        frame_ms);
    std::printf("longest gap between steps of one servo moving alone at 100 °/s:\n");
    std::printf(
        "  between its lines on the wire: %.1f ms; between its pulse changes on the board's "
        "clock: %.0f ms\n",
        line_gap, pulse_gap);
    std::printf("  bound: a line of 10 bytes = %.1f ms, a pulse change a %.0f ms frame\n",
                10 * byte_ms, frame_ms);
    if (!rig.boxes.boxes.isEmpty())
        return fail(qPrintable(QStringLiteral("unexpected box: ") + rig.boxes.texts().join(' ')));
    return 0;
}

int ramp() {
    ArmRig rig;
    if (!rig.connect())
        return fail(qPrintable(rig.error));
    SerialHandler& link = *rig.window->serial_handler;
    rig.window->ui->smooth_motion_action->setChecked(true);
    if (!ArmRig::wait_until([&] { return !link.state().settling() && !link.state().restore_due(); }))
        return fail("the boot hold never ended");
    ServoHandler& servo = *rig.window->servo_handler;
    QSlider* angle = rig.angle_slider(0);
    QSlider* speed = rig.speed_slider(0);
    // Full speed only shortens the way to the starting point; the ramp's own starting speed is set
    // once the column stands at 0.
    speed->setValue(100);
    angle->setValue(0);
    if (!ArmRig::wait_until([&] { return servo.motion.pose.at(0) == 0 && still(rig); },
                            wait_budget::ms(20000)))
        return fail("the column never reached 0");
    speed->setValue(10);
    if (!ArmRig::wait_until([&] { return still(rig); }))
        return fail("the speed's line never went");

    QElapsedTimer clock;
    // The longest time the column stood on one angle while the speed rose.
    double last_step_ms = 0;
    double longest_stand_ms = 0;
    int told = servo.motion.pose.at(0);
    // The signal may also come for other servos, so the slot compares servo 1's angle with the
    // last one it saw. The first stand is counted from the start of the clock.
    QObject::connect(&servo, &ServoHandler::board_pose_changed, [&] {
        if (servo.motion.pose.at(0) == told)
            return;
        told = servo.motion.pose.at(0);
        const double at = double(clock.nsecsElapsed()) / 1e6;
        longest_stand_ms = std::max(longest_stand_ms, at - last_step_ms);
        last_step_ms = at;
    });
    double ideal = 0;
    double changed_ms = 0;
    // Started before the slider moves, because `setValue` may already cause the first step, and
    // the slot above reads this clock.
    clock.start();
    angle->setValue(180);
    QTimer raise;
    raise.setTimerType(Qt::PreciseTimer);
    QEventLoop loop;
    // Each tick first adds the degrees due at the speed held since the last tick, then raises it:
    // 10 °/s over 20 ms gives 0.2. Measured time is used, so a late tick does not distort the sum.
    // With exact ticks the 91 speeds from 10 to 100 add up to 100.1 degrees in 1820 ms, well short
    // of 180, so the end of the way does not cut the motion off.
    QObject::connect(&raise, &QTimer::timeout, [&] {
        const double at = double(clock.nsecsElapsed()) / 1e6;
        ideal += speed->value() * (at - changed_ms) / 1000.0;
        changed_ms = at;
        // Checked after the sum, so the last stretch at 100 °/s is included.
        if (speed->value() == 100) {
            loop.quit();
            return;
        }
        speed->setValue(speed->value() + 1);
    });
    raise.start(20);
    loop.exec();
    const int moved = servo.motion.pose.at(0);
    std::printf("the column from 0 towards 180, its speed raised by 1 every 20 ms from 10 to 100 "
                "°/s, over %.0f ms:\n",
                changed_ms);
    std::printf("  told %d°, the speeds ask for %.1f°: ratio %.3f (goal >= 0.95)\n", moved, ideal,
                moved / ideal);
    std::printf("  longest standstill %.0f ms (one step at 10 °/s is 100 ms)\n", longest_stand_ms);
    if (!rig.boxes.boxes.isEmpty())
        return fail(qPrintable(QStringLiteral("unexpected box: ") + rig.boxes.texts().join(' ')));
    return 0;
}

// The window connected and shown, one move made (a motion with the option on), then nothing.
int idle(bool on, int seconds) {
    ArmRig rig;
    if (!rig.connect())
        return fail(qPrintable(rig.error));
    rig.window->show();
    rig.window->ui->smooth_motion_action->setChecked(on);
    SerialHandler& link = *rig.window->serial_handler;
    if (!ArmRig::wait_until(
            [&] { return !link.state().settling() && !link.state().restore_due(); }))
        return fail("the boot hold never ended");
    rig.angle_slider(0)->setValue(150);
    if (!ArmRig::wait_until([&] { return rig.arm.at_angle(1, 150) && still(rig); }))
        return fail("the move never ended");
    // Lets what is left of the move die down, so that it does not fall into the CPU reading.
    ArmRig::serve_for(500);

    const double before = figures::cpu_ms();
    QElapsedTimer wall;
    wall.start();
    // `exec` sleeps while there are no events, so the wait itself costs next to nothing and the
    // reading shows what this process does when left alone.
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    std::printf("idle_cpu_ms %.3f\n", figures::cpu_ms() - before);
    std::printf("idle_wall_ms %lld\n", wall.elapsed());
    std::printf("drain_timer_active %d\n", rig.window->servo_handler->timer->isActive() ? 1 : 0);
    return 0;
}
} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Stdout is fully buffered when it goes to a pipe; line buffering lets each figure out as soon
    // as its line is complete.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "motion")
        return motion();
    if (mode == "ramp")
        return ramp();
    // Any word other than "on" counts as off, and a SECONDS that is not a number becomes 0, which
    // ends the measurement at once.
    if (mode == "idle" && argc > 3)
        return idle(QByteArray(argv[2]) == "on", std::atoi(argv[3]));
    std::fprintf(stderr, "usage: %s motion | ramp | idle on|off SECONDS\n", argv[0]);
    // 2 marks a wrong call, apart from the 1 of a measurement that failed.
    return 2;
}
