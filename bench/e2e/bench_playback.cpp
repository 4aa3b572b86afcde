// Measures, against the sketch on a simulated board held to wall time: how long after a stop of
// playback its last byte reaches the board, and how long after a reboot (every open of the
// port) the arm stands where the sliders do again. Each figure is printed beside its bound.

#include "arm_rig.h"

#include "servo_manager/command_manager.h"
#include "servo_manager/playback_stop.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"

#include <QApplication>
#include <QListWidget>
#include <QRandomGenerator>
#include <QSlider>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
const double byte_ms = 10.0 * 1000.0 / 9600.0;
const double frame_ms = 20.0;
const int stops = 40;
const int reboots = 5;

double ms(qint64 ns) {
    return ns / 1e6;
}

// Nearest rank.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::max(1.0, p * values.size() + 0.999999));
    return values[std::min(rank, values.size()) - 1];
}

int fail(const char* what) {
    std::fprintf(stderr, "bench_playback: %s\n", what);
    return 1;
}

// A pose is played (four lines queued at once, as every playback step does), and the stop comes
// at a random moment while its lines go out: 0 to 40 ms later, about the time they take.
int stop_to_last_byte(ArmRig& rig) {
    CommandManager& commands = *rig.window->command_manager;
    commands.command_list = {CommandRecord{{{10, 170, 10, 170}}, all_servos(50)},
                             CommandRecord{{{170, 10, 170, 10}}, all_servos(50)}};
    commands.update_command_listbox();
    QRandomGenerator random(7);
    std::vector<double> latencies;
    int most_lines = 0;
    for (int i = 0; i < stops; i++) {
        rig.window->ui->command_listbox->setCurrentRow(i % 2);
        commands.step_play();
        const qint64 due = rig.arm.clock.nsecsElapsed() + random.bounded(0, 40) * 1000000;
        ArmRig::wait_until([&] { return rig.arm.clock.nsecsElapsed() >= due; });
        const qint64 stop = rig.arm.clock.nsecsElapsed();
        rig.window->playback_stop->stop_playback();
        // Longer than any line takes, and several frames.
        ArmRig::serve_for(150);
        qint64 last = stop;
        int lines = 0;
        for (int at = 0; at < rig.arm.received_ns.size(); at++) {
            if (rig.arm.received_ns[at] > stop) {
                last = std::max(last, rig.arm.received_ns[at]);
                lines++;
            }
        }
        latencies.push_back(ms(last - stop));
        most_lines = std::max(most_lines, lines);
        if (!rig.window->servo_handler->command_queue.empty())
            return fail("the stop left playback lines queued");
    }
    std::printf("stop of playback -> its last byte on the board (%d stops while a pose went "
                "out):\n",
                stops);
    std::printf(
        "  median %6.1f ms   p95 %6.1f ms   max %6.1f ms   most lines reported after it %d\n",
        percentile(latencies, 0.5), percentile(latencies, 0.95), percentile(latencies, 1.0),
        most_lines);
    std::printf("  bound: the one line on its way, 8-9 bytes = %.1f-%.1f ms, + up to 1 ms "
                "simulation step (goal: one line, under 15 ms)\n",
                8 * byte_ms, 9 * byte_ms);
    std::printf("  (the bridge reports a line up to its 1 ms step late, so a line that landed "
                "just before the stop may count)\n");
    return 0;
}

// Sliders away from 90, then the port closed and opened again as an upload does: the board
// reboots and holds every servo at 90 until the program puts it back.
int reboot_to_restored(ArmRig& rig) {
    SerialHandler& link = *rig.window->serial_handler;
    std::vector<double> times;
    for (int i = 0; i < reboots; i++) {
        const Pose pose = i % 2 ? Pose{20, 160, 40, 140} : Pose{150, 30, 120, 60};
        rig.set_pose(pose);
        if (!ArmRig::wait_until([&] { return rig.board_at(pose); }))
            return fail("the sliders never reached the board");
        const int resets = rig.arm.resets;
        link.disconnect_port();
        // A gap the bridge sees as the port let go.
        ArmRig::serve_for(50);
        link.reconnect_port(rig.arm.port);
        if (!ArmRig::wait_until([&] { return rig.arm.resets > resets; }))
            return fail("the bridge saw no reboot");
        const qint64 reset = rig.arm.reset_ns;
        int from = rig.arm.changes.size();
        while (from > 0 && rig.arm.changes[from - 1].seen_ns >= reset)
            from--;
        qint64 restored = -1;
        if (!ArmRig::wait_until([&] {
                restored = -1;
                for (int servo = 1; servo <= 4; servo++) {
                    const int at = rig.arm.find(servo, pose[servo - 1], from);
                    if (at < 0)
                        return false;
                    restored = std::max(restored, rig.arm.changes[at].seen_ns);
                }
                return true;
            }))
            return fail("the arm was never put back after a reboot");
        times.push_back(ms(restored - reset));
    }
    std::printf("reboot of the board -> arm back where the sliders stand (%d reboots, 4 servos):\n",
                reboots);
    std::printf("  median %7.1f ms   min %7.1f ms   max %7.1f ms\n", percentile(times, 0.5),
                percentile(times, 0.0), percentile(times, 1.0));
    // Seen when the new pulse ends: up to a frame's wait and a 2.4 ms pulse after the line.
    std::printf("  bound: the %d ms boot hold + 4 lines of 8-9 bytes (%.0f-%.0f ms) + up to "
                "%.0f ms frame and pulse = %.0f-%.0f ms\n",
                SerialHandler::boot_settle_ms, 4 * 8 * byte_ms, 4 * 9 * byte_ms, frame_ms + 2.4,
                SerialHandler::boot_settle_ms + 4 * 8 * byte_ms,
                SerialHandler::boot_settle_ms + 4 * 9 * byte_ms + frame_ms + 2.4);
    return 0;
}
} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ArmRig rig;
    if (!rig.connect())
        return fail(qPrintable(rig.error));
    if (!ArmRig::wait_until([&] { return !rig.window->serial_handler->state().settling(); }))
        return fail("the link never finished waiting for the board");
    if (const int failed = stop_to_last_byte(rig))
        return failed;
    if (const int failed = reboot_to_restored(rig))
        return failed;
    if (!rig.boxes.boxes.isEmpty())
        return fail(qPrintable(QStringLiteral("unexpected box: ") + rig.boxes.texts().join(' ')));
    return 0;
}
