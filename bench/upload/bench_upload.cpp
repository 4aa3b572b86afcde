// Measures the upload on a simulated Uno through the real window: from the press of
// "Загрузить прошивку" to the "Успех" box, split into the five runs of arduino-cli (the stand-in
// that compiles with avr-g++ and flashes with avrdude) and what lies between them, with the
// longest the event loop kept a 1 ms timer waiting meanwhile; and from the box to the first pulse
// a slider change then commands.

#include "loop_watch.h"
#include "uno_rig.h"

#include "servo_manager/serial_handler.h"
#include "servo_manager/ui_components.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
const int rounds = 5;
const char* const stages[] = {"board list", "core install", "lib install", "compile", "upload"};

// The stand-in stamps its runs with `date +%s%N`.
qint64 realtime_ns() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double ms(qint64 ns) {
    return ns / 1e6;
}

int fail(const char* what) {
    std::fprintf(stderr, "bench_upload: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    UnoRig rig;
    if (!rig.start(UnoRig::blank_uno(rig.work.filePath("flash.bin"))))
        return fail(qPrintable(rig.error));

    std::vector<double> stage_ms[5];
    std::vector<double> between_ms, total_ms, reconnect_ms, slider_ms, box_to_pulse_ms, wait_ms;
    qint64 box_shown = 0;
    qint64 box_shown_mono = 0;
    // From the press to the box.
    LoopWatch loop;
    rig.boxes.while_open = [&](const BoxRecord&) {
        box_shown = realtime_ns();
        box_shown_mono = rig.arm.clock.nsecsElapsed();
        loop.stop();
    };
    for (int round = 0; round < rounds; round++) {
        rig.boxes.boxes.clear();
        loop.start();
        const qint64 pressed = realtime_ns();
        rig.press_upload();
        loop.stop();
        wait_ms.push_back(loop.longest_ms());
        const qint64 returned_mono = rig.arm.clock.nsecsElapsed();
        if (rig.boxes.texts() != QStringList{QStringLiteral("Прошивка успешно загружена!")})
            return fail(qPrintable(QStringLiteral("the upload did not succeed: ") +
                                   rig.boxes.texts().join(QLatin1Char('|'))));
        const QList<CliRun> runs = rig.cli->runs().mid(round * 5);
        if (runs.size() != 5)
            return fail("the tool did not log five runs");
        qint64 in_runs = 0;
        for (int i = 0; i < 5; i++) {
            stage_ms[i].push_back(ms(runs[i].end_ns - runs[i].start_ns));
            in_runs += runs[i].end_ns - runs[i].start_ns;
        }
        total_ms.push_back(ms(box_shown - pressed));
        between_ms.push_back(ms(box_shown - pressed - in_runs));

        // The box is answered as it opens; then the reconnect, then the user's first move.
        QSlider* slider = rig.window->ui->angle_sliders.at(0);
        const int angle = round % 2 ? 150 : 30;
        const int from = rig.arm.changes.size();
        const qint64 moved = rig.arm.clock.nsecsElapsed();
        slider->setValue(angle);
        int at = -1;
        const bool seen = [&] {
            QElapsedTimer wait;
            wait.start();
            while ((at = rig.arm.find(1, angle, from)) < 0) {
                if (wait.elapsed() > 20000)
                    return false;
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            return true;
        }();
        if (!seen)
            return fail("the slider change never reached the new sketch");
        const qint64 pulse = rig.arm.changes[at].seen_ns;
        reconnect_ms.push_back(ms(returned_mono - box_shown_mono));
        slider_ms.push_back(ms(pulse - moved));
        box_to_pulse_ms.push_back(ms(pulse - box_shown_mono));
    }

    const QString hex = rig.cli->hex_path(rig.sketch_path());
    const auto image = CliStandIn::read_intel_hex(hex);
    std::printf("upload on the simulated Uno (%d rounds, sketch of %d bytes, avrdude at 115200 "
                "baud into optiboot):\n",
                rounds, image ? int(image->size()) : -1);
    std::printf(" press of \"Загрузить прошивку\" to the \"Успех\" box:\n");
    for (int i = 0; i < 5; i++)
        print_row(stages[i], stage_ms[i]);
    print_row("between runs (program, starts)", between_ms);
    print_row("total", total_ms);
    print_row("longest event-loop wait", wait_ms);
    // avrdude writes the image and reads it back at 115200 baud, 10 bits a byte.
    const int image_bytes = image ? int(image->size()) : 0;
    std::printf("  (bound for the upload: the image written and read back, %.0f ms on the wire, "
                "besides the protocol's replies and the reset)\n",
                2.0 * image_bytes * 10 * 1000 / 115200);
    std::printf(" box to the first commanded pulse:\n");
    print_row("box to reconnected", reconnect_ms);
    print_row("slider change to pulse", slider_ms);
    print_row("total", box_to_pulse_ms);
    // The drain holds after the reconnect's open while the board boots; then one line at 9600
    // baud and at most one 20 ms servo frame.
    std::printf("  (bound: the %d ms hold after an open + %.1f ms of line + 20 ms frame + the "
                "pulse)\n",
                SerialHandler::boot_settle_ms, 9 * 10 * 1000.0 / 9600);
    return 0;
}
