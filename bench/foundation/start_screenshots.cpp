// Photographs the two windows of a first start for the user guide: the launcher, and the
// controller window as after a press of "Запустить" with one pose recorded and saved (the
// message line says so), each with the frame and title bar that the
// window system drew around it. It needs nothing of Linux, so that the Windows build takes the
// Windows pictures under Wine (scripts/screenshot-windows.sh).
//
// The program's own pictures and boards.json are found as the program finds them: the helper
// is built beside it.
//
//   start_screenshots LAUNCHER.png CONTROLLER.png

#include "launcher/kestrium.h"
#include "launcher/singleton.h"
#include "servo_manager/command_manager.h"
#include "servo_manager/servo_controller_app.h"
#include "window_camera.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LAUNCHER.png CONTROLLER.png\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    // Taken before the scratch working directory is made current.
    const QString launcher_path = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString controller_path = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    const window_camera::Scratch scratch;
    if (!scratch.ready())
        return 1;

    MainApp launcher;
    bool ok = true;
    QTimer::singleShot(0, &app, [&] {
        launcher.show();
        ok = window_camera::save(&launcher, launcher_path);
        MainApp::launch_controller_manager();
        ServoControllerApp* controller = WindowState::instance().get_window_instance();
        // One pose recorded and saved, so that the message line beside the list has its say.
        controller->command_manager->add_command();
        controller->command_manager->save_command();
        ok = window_camera::save(controller, controller_path) && ok;
        app.quit();
    });
    window_camera::give_up_in_a_minute(ok);
    app.exec();
    return ok ? 0 : 1;
}
