// Idle cost: CPU time over a span of seconds, either of the program with its controller window
// open and nothing happening, or of a bare shown widget beside it, which is the floor.
//
//   idle_probe controller SECONDS   launcher and controller window open, as after one press
//   idle_probe connected SECONDS    the same, the window connected to a pseudo-terminal
//   idle_probe lost SECONDS         connected, then the port gone from the listing
//   idle_probe upload SECONDS       connected, closed for an upload within the boot hold, and
//                                   the upload's reopen failed
//   idle_probe without-board SECONDS  "Без платы" checked, the picture standing in for the board
//   idle_probe without-board-play     the same, a 10-pose sequence played once by auto-play:
//                                   CPU and wall time from the press to its last pose's delay
//   idle_probe widget SECONDS       a QApplication with one shown, empty QWidget
//   ... controller|connected SECONDS without-picture   the window with "Схема руки" hidden

#include "figures.h"
#include "frame_watch.h"

#include "launcher/kestrium.h"
#include "launcher/singleton.h"
#include "servo_manager/arm_view.h"
#include "servo_manager/command_manager.h"
#include "servo_manager/platform.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/ui_components.h"
#include "support/pty_pair.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
// Measures the CPU used while the event loop runs for `seconds`, then quits.
void measure_then_quit(int seconds) {
    const double cpu_before = figures::cpu_ms();
    const std::int64_t wall_before = figures::monotonic_ns();
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, qApp, [cpu_before, wall_before] {
        figures::report("idle_cpu_ms", figures::cpu_ms() - cpu_before);
        figures::report("idle_wall_ms", double(figures::monotonic_ns() - wall_before) / 1e6);
        figures::report("max_rss_mb", figures::max_rss_mb());
        qApp->quit();
    });
}
} // namespace

int main(int argc, char* argv[]) {
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;

    if (mode == "widget") {
        QApplication app(argc, argv);
        QWidget bare;
        bare.show();
        QTimer::singleShot(500, qApp, [seconds] { measure_then_quit(seconds); });
        return app.exec();
    }
    if (mode == "without-board" || mode == "without-board-play") {
        QApplication app(argc, argv);
        platform::set_program_dir(QStringLiteral(KESTRIUM_PROGRAM_DIR));
        QTemporaryDir settings_store;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_store.path());
        SerialHandler::set_port_source([] { return QStringList(); });
        MainApp launcher;
        launcher.show();
        FrameWatch watch(
            [](QWidget* w) { return dynamic_cast<ServoControllerApp*>(w) != nullptr; });
        watch.arm([seconds, mode] {
            ServoControllerApp* window = WindowState::instance().get_window_instance();
            window->ui->without_board_action->setChecked(true);
            if (mode == "without-board") {
                QTimer::singleShot(500, qApp, [seconds] { measure_then_quit(seconds); });
                return;
            }
            // Ten poses that move every servo, 500 ms apart, as a lesson's sequence does.
            CommandManager& commands = *window->command_manager;
            for (int pose = 0; pose < 10; ++pose) {
                const int swing = pose % 2 == 0 ? 40 : 140;
                commands.command_list.push_back(CommandRecord{
                    {swing, 180 - swing, swing, 90 + (pose % 3) * 30}, all_servos(50)});
            }
            commands.update_command_listbox();
            window->ui->delay_entry->setText(QStringLiteral("500"));
            QTimer::singleShot(500, qApp, [&commands] {
                const double cpu_before = figures::cpu_ms();
                const std::int64_t wall_before = figures::monotonic_ns();
                commands.auto_play();
                auto* done = new QTimer(qApp);
                QObject::connect(
                    done, &QTimer::timeout, qApp, [&commands, cpu_before, wall_before] {
                        if (commands.auto_play_timer->isActive() || commands.waiting_for_pose)
                            return;
                        figures::report("play_cpu_ms", figures::cpu_ms() - cpu_before);
                        figures::report("play_wall_ms",
                                        double(figures::monotonic_ns() - wall_before) / 1e6);
                        qApp->quit();
                    });
                done->start(50);
            });
        });
        MainApp::launch_controller_manager();
        return app.exec();
    }
    if (mode == "controller" || mode == "connected" || mode == "lost" || mode == "upload") {
        QApplication app(argc, argv);
        platform::set_program_dir(QStringLiteral(KESTRIUM_PROGRAM_DIR));
        // The port a press remembers goes to a scratch store, never the user's.
        QTemporaryDir settings_store;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_store.path());
        PtyPair board;
        static bool listed = true;
        SerialHandler::set_port_source(
            [&board] { return listed ? QStringList{board.slave_name()} : QStringList(); });
        MainApp launcher;
        launcher.show();
        // The span starts once the controller window has painted and a moment has passed.
        FrameWatch watch(
            [](QWidget* w) { return dynamic_cast<ServoControllerApp*>(w) != nullptr; });
        const bool connect = mode != "controller";
        const bool without_picture = argc > 3 && QByteArray(argv[3]) == "without-picture";
        watch.arm([seconds, connect, without_picture, mode] {
            ServoControllerApp* window = WindowState::instance().get_window_instance();
            if (without_picture)
                window->ui->arm_view->hide();
            if (!connect) {
                QTimer::singleShot(500, qApp, [seconds] { measure_then_quit(seconds); });
                return;
            }
            SerialHandler* link = window->serial_handler.get();
            // The real boot hold, so that the upload closes the port within it.
            SerialHandler::set_settle_ms(SerialHandler::boot_settle_ms);
            link->connect_port();
            QObject::connect(link, &SerialHandler::state_changed, qApp, [link, mode, seconds] {
                static bool done = false;
                if (done || !link->state().is_open())
                    return;
                done = true;
                if (mode == "lost")
                    listed = false;
                if (mode == "upload") {
                    link->disconnect_port();
                    link->reconnect_port(QStringLiteral("/dev/kestrium-no-such-port"));
                }
                // Past the boot hold, and what it would have set going.
                QTimer::singleShot(SerialHandler::boot_settle_ms + 1000, qApp,
                                   [seconds] { measure_then_quit(seconds); });
            });
        });
        MainApp::launch_controller_manager();
        return app.exec();
    }
    std::fprintf(stderr,
                 "usage: %s controller|connected|lost|upload|without-board|without-board-play|"
                 "widget SECONDS [without-picture]\n",
                 argv[0]);
    return 2;
}
