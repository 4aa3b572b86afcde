// Opens the controller window through the launcher, asks for it again while it is open, connects
// it to a pseudo-terminal and sends a line, closes it and lets it go, several times over; last,
// closes one whose open is still under way. Then closes the launcher so that the event loop ends.
// Exits non-zero when a closed window outlives its turn, the registry keeps it, a line does not
// arrive or a link's thread does not end.

#include "launcher/kestrium.h"
#include "launcher/singleton.h"
#include "servo_manager/platform.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/serial_link.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "support/pty_pair.h"
#include "support/wait_budget.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>

#include <functional>

#include <cstdio>

namespace {
constexpr int cycles = 5;

// Serves the event loop until done() holds, for at most the suite's budget (valgrind's run
// stretches it).
bool serve_until(const std::function<bool()>& done) {
    QDeadlineTimer deadline(wait_budget::ms());
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

int open_and_close(int count, PtyPair& board) {
    for (int i = 0; i < count; ++i) {
        MainApp::launch_controller_manager();
        QPointer<ServoControllerApp> window = WindowState::instance().get_window_instance();
        if (!window)
            return 2;
        QCoreApplication::processEvents();
        MainApp::launch_controller_manager(); // raises the open one
        if (WindowState::instance().get_window_instance() != window)
            return 3;
        window->serial_handler->connect_port();
        if (!serve_until([&] { return window->serial_handler->state().is_open(); }))
            return 7;
        window->servo_handler->send_servo_angle(1, 10 + i, 20);
        QByteArray received;
        const QByteArray line = "1," + QByteArray::number(10 + i) + ",20\n";
        if (!serve_until(
                [&] { return (received += board.read_available()).size() >= line.size(); }) ||
            received != line)
            return 5;
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (window || WindowState::instance().get_window_instance())
            return 4;
    }
    // Closed while its open still waits on the system: the link's thread ends by itself.
    SerialLink::set_open_delay(300);
    MainApp::launch_controller_manager();
    QPointer<ServoControllerApp> window = WindowState::instance().get_window_instance();
    if (!window)
        return 2;
    window->serial_handler->connect_port();
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!serve_until([] { return SerialLink::live_count() == 0; }))
        return 6;
    return 0;
}
} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    platform::set_program_dir(QStringLiteral(KESTRIUM_SOURCE_DIR));
    MainApp launcher;
    launcher.show();
    PtyPair board;
    SerialHandler::set_port_source([&board] { return QStringList{board.slave_name()}; });
    SerialHandler::set_settle_ms(0);
    int failure = 0;
    QTimer::singleShot(0, &launcher, [&] {
        failure = open_and_close(cycles, board);
        launcher.close();
    });
    const int status = QApplication::exec();
    if (failure)
        std::fprintf(stderr, "controller cycle check %d failed\n", failure);
    return failure ? failure : status;
}
