// Opens the controller window through the launcher, asks for it again while it is open, closes
// it and lets it go, several times over, then closes the launcher so that the event loop ends.
// Exits non-zero when a closed window outlives its turn or the registry keeps it.

#include "launcher/kestrium.h"
#include "launcher/singleton.h"
#include "servo_manager/platform.h"
#include "servo_manager/servo_controller_app.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace {
constexpr int cycles = 5;

int open_and_close(int count) {
    for (int i = 0; i < count; ++i) {
        MainApp::launch_controller_manager();
        QPointer<ServoControllerApp> window = WindowState::instance().get_window_instance();
        if (!window)
            return 2;
        QCoreApplication::processEvents();
        MainApp::launch_controller_manager(); // raises the open one
        if (WindowState::instance().get_window_instance() != window)
            return 3;
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (window || WindowState::instance().get_window_instance())
            return 4;
    }
    return 0;
}
} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    platform::set_program_dir(QStringLiteral(KESTRIUM_SOURCE_DIR));
    MainApp launcher;
    launcher.show();
    int failure = 0;
    QTimer::singleShot(0, &launcher, [&] {
        failure = open_and_close(cycles);
        launcher.close();
    });
    const int status = QApplication::exec();
    if (failure)
        std::fprintf(stderr, "controller cycle check %d failed\n", failure);
    return failure ? failure : status;
}
