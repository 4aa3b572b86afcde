// Photographs the real windows for the README: the launcher and, as after a press of
// "Запустить", the controller window, each saved as a PNG of what it paints.
//
//   window_screenshots DIR   writes DIR/launcher.png and DIR/controller.png

#include "frame_watch.h"

#include "launcher/kestrium.h"
#include "launcher/singleton.h"
#include "servo_manager/platform.h"
#include "servo_manager/servo_controller_app.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>

namespace {
bool save(QWidget* window, const QString& path) {
    if (window->grab().save(path))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}
} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    platform::set_program_dir(QStringLiteral(KESTRIUM_PROGRAM_DIR));

    MainApp launcher;
    launcher.show();
    MainApp::launch_controller_manager();
    ServoControllerApp* controller = WindowState::instance().get_window_instance();

    // Wait until the controller has painted, then give the window system a moment to settle.
    int status = 1;
    FrameWatch watch([controller](QWidget* w) { return w == controller; });
    watch.arm([&] {
        QTimer::singleShot(500, &app, [&] {
            const bool saved = save(&launcher, out.filePath(QStringLiteral("launcher.png"))) &&
                               save(controller, out.filePath(QStringLiteral("controller.png")));
            status = saved ? 0 : 1;
            app.quit();
        });
    });
    QTimer::singleShot(20000, &app, [&] {
        std::fputs("the controller window never painted\n", stderr);
        app.quit();
    });
    app.exec();
    return status;
}
