// Measures "Отмена" during avrdude's write on a simulated Uno: from the click to the moment no
// process the tool started is alive and nothing holds the port, and from the click to the
// "Загрузка прервана" box; the event loop's longest wait over the whole press besides.

#include "loop_watch.h"
#include "uno_rig.h"

#include "servo_manager/upload_progress_window.h"
#include "support/progress_watch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
const int rounds = 5;

int fail(const char* what) {
    std::fprintf(stderr, "bench_upload_cancel: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    UnoRig rig;
    if (!rig.start(UnoRig::blank_uno(rig.work.filePath("flash.bin"))))
        return fail(qPrintable(rig.error));
    const QString port = rig.arm.port;

    std::vector<double> gone_ms, box_ms, wait_ms;
    QElapsedTimer since_click;
    bool clicked = false;
    qint64 gone_ns = -1;
    qint64 box_ns = -1;
    // Looked at every millisecond after the click, until the tree is gone and the port free.
    QTimer look;
    look.setTimerType(Qt::PreciseTimer);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!clicked || gone_ns >= 0)
            return;
        const qint64 at = since_click.nsecsElapsed();
        for (qint64 pid : rig.cli->started_pids()) {
            if (CliStandIn::is_running(pid))
                return;
        }
        if (CliStandIn::holders_of(port).isEmpty())
            gone_ns = at;
    });
    LoopWatch loop;
    rig.boxes.while_open = [&](const BoxRecord&) {
        box_ns = since_click.nsecsElapsed();
        loop.stop();
    };

    for (int round = 0; round < rounds; round++) {
        rig.boxes.boxes.clear();
        clicked = false;
        gone_ns = box_ns = -1;
        const ProgressWatch watch(
            [](UploadProgressWindow* window) {
                return window->output_view->toPlainText().contains(
                    QStringLiteral("avrdude: writing "));
            },
            [&](UploadProgressWindow* window) {
                since_click.start();
                clicked = true;
                window->cancel_button->click();
            });
        loop.start();
        look.start(1);
        rig.press_upload();
        look.stop();
        loop.stop();
        if (!watch.done || rig.boxes.boxes.size() != 1 ||
            !rig.boxes.boxes[0].text.startsWith(QStringLiteral("Загрузка прервана")))
            return fail("the upload was not cancelled during avrdude's write");
        if (gone_ns < 0)
            gone_ns = box_ns; // gone before the look came round again
        gone_ms.push_back(gone_ns / 1e6);
        box_ms.push_back(box_ns / 1e6);
        wait_ms.push_back(loop.longest_ms());
    }
    std::printf("\"Отмена\" during avrdude's write on the simulated Uno (%d rounds):\n", rounds);
    print_row("click to tree gone, port free", gone_ms);
    print_row("click to the box", box_ms);
    print_row("longest event-loop wait", wait_ms);
    std::printf("  (tree and port are looked at every 1 ms; a look scans /proc)\n");
    return 0;
}
