// Start-up frames: process start to the launcher's first paint, and a press of "Запустить" to
// the controller window's first paint.
//
//   startup_probe runs N [WARM]  starts itself N times and prints the medians
//   startup_probe child          one start: launcher frame, first press, WARM more presses
//   startup_probe first-frame    quits right after the launcher's first frame (for hyperfine)

#include "figures.h"
#include "frame_watch.h"

#include "launcher/kestrium.h"
#include "launcher/singleton.h"
#include "servo_manager/platform.h"
#include "servo_manager/servo_controller_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
const char* const spawn_variable = "KESTRIUM_PROBE_SPAWN_NS";

// Started before main() runs, as close to the start of the process as code of ours gets.
struct SinceStart {
    SinceStart() { clock.start(); }
    QElapsedTimer clock;
} since_start;

double ms_since(std::int64_t start_ns) {
    return double(figures::monotonic_ns() - start_ns) / 1e6;
}

QPushButton* launch_button(QWidget* launcher) {
    for (QPushButton* button : launcher->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Запустить"))
            return button;
    return nullptr;
}

// Drives one process: the launcher's first frame, then `warm` + 1 presses of its button.
class StartupRun : public QObject {
public:
    StartupRun(MainApp* launcher, int warm, bool first_frame_only)
        : launcher(launcher), presses_left(warm + 1), first_frame_only(first_frame_only),
          launcher_watch([launcher](QWidget* w) { return w == launcher; }),
          controller_watch([](QWidget* w) { return dynamic_cast<ServoControllerApp*>(w); }) {
        launcher_watch.arm([this] { launcher_painted(); });
    }

private:
    void launcher_painted() {
        const double from_main = double(since_start.clock.nsecsElapsed()) / 1e6;
        if (const char* spawn = std::getenv(spawn_variable))
            figures::report("launcher_frame_from_spawn_ms", ms_since(std::atoll(spawn)));
        figures::report("launcher_frame_from_main_ms", from_main);
        if (first_frame_only) {
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            return;
        }
        // Let the launcher finish its frame and go idle, so that the press is all we measure.
        QTimer::singleShot(50, this, [this] { press(); });
    }

    void press() {
        QPushButton* button = launch_button(launcher);
        if (!button) {
            std::fputs("no \"Запустить\" button on the launcher\n", stderr);
            std::exit(1);
        }
        controller_watch.arm([this] { controller_painted(); });
        pressed_ns = figures::monotonic_ns();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    void controller_painted() {
        figures::report(first_press ? "press_frame_cold_ms" : "press_frame_warm_ms",
                        ms_since(pressed_ns));
        first_press = false;
        QTimer::singleShot(0, this, [this] {
            if (--presses_left == 0) {
                qApp->quit();
                return;
            }
            // A fresh window next time: close this one and let it be released.
            WindowState::instance().get_window_instance()->close();
            QTimer::singleShot(50, this, [this] { press(); });
        });
    }

    MainApp* launcher;
    int presses_left;
    bool first_frame_only;
    bool first_press = true;
    std::int64_t pressed_ns = 0;
    FrameWatch launcher_watch;
    FrameWatch controller_watch;
};

int run_child(int argc, char* argv[], int warm, bool first_frame_only) {
    // As main.cpp does, with the resources where the built program keeps them.
    QApplication app(argc, argv);
    platform::set_program_dir(QStringLiteral(KESTRIUM_PROGRAM_DIR));
    MainApp window;
    StartupRun run(&window, warm, first_frame_only);
    window.show();
    return app.exec();
}

int run_driver(int argc, char* argv[], int runs, int warm) {
    QCoreApplication app(argc, argv);
    QMap<QString, std::vector<double>> samples;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(spawn_variable, QString::number(figures::monotonic_ns()));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("child"), QString::number(warm)});
        if (!child.waitForFinished(60000) || child.exitCode() != 0) {
            std::fprintf(stderr, "start %d failed: %s\n", i + 1, qPrintable(child.errorString()));
            return 1;
        }
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            bool number = false;
            const double value = fields.size() == 2 ? fields[1].toDouble(&number) : 0;
            if (number)
                samples[QString::fromUtf8(fields[0])].push_back(value);
        }
    }
    for (auto it = samples.cbegin(); it != samples.cend(); ++it) {
        figures::report(qPrintable(it.key() + QStringLiteral("_median")), figures::median(*it));
        figures::report(qPrintable(it.key() + QStringLiteral("_samples")), double(it->size()));
    }
    return 0;
}
} // namespace

int main(int argc, char* argv[]) {
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray("child");
    if (mode == "runs")
        return run_driver(argc, argv, argc > 2 ? std::atoi(argv[2]) : 15,
                          argc > 3 ? std::atoi(argv[3]) : 10);
    if (mode == "first-frame")
        return run_child(argc, argv, 0, true);
    if (mode == "child")
        return run_child(argc, argv, argc > 2 ? std::atoi(argv[2]) : 10, false);
    std::fprintf(stderr, "usage: %s runs N [WARM] | child [WARM] | first-frame\n", argv[0]);
    return 2;
}
