// Slider change to bytes on the wire: a controller window connected to a pseudo-terminal; for
// each change of an angle slider, the time until its whole servo line can be read on the
// terminal's other side.
//
//   stream_probe [CHANGES] [without-picture]   prints the median, p99 and worst latency in
//                                               milliseconds; optionally with "Схема руки" hidden

#include "figures.h"

#include "servo_manager/arm_view.h"
#include "servo_manager/platform.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"
#include "support/pty_pair.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "stream_probe: %s\n", what);
    std::exit(1);
}

// Serves the event loop for `us` microseconds, so that the next change lands at a random
// point of the drain timer's period, as a user's drag does.
void idle_for(std::int64_t us) {
    const std::int64_t until = figures::monotonic_ns() + us * 1000;
    while (figures::monotonic_ns() < until)
        QCoreApplication::processEvents();
}
} // namespace

int main(int argc, char* argv[]) {
    const int changes = argc > 1 ? std::atoi(argv[1]) : 2000;
    QApplication app(argc, argv);
    // The port and board a window remembers go to a scratch store, never the user's.
    QTemporaryDir settings_store;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_store.path());
    platform::set_program_dir(QStringLiteral(KESTRIUM_PROGRAM_DIR));

    PtyPair terminal; // the board's end of the line
    SerialHandler::set_port_source([&terminal] { return QStringList{terminal.slave_name()}; });
    ServoControllerApp window;
    if (argc > 2 && QByteArray(argv[2]) == "without-picture")
        window.ui->arm_view->hide();
    window.show();
    window.serial_handler->connect_port();
    // The figures start from a held connection, however long its open takes here.
    while (window.serial_handler->state().opening())
        QCoreApplication::processEvents();
    if (!window.ui->connection_label->text().startsWith(QStringLiteral("Подключено к")))
        fail("the window did not connect to the pseudo-terminal");
    // The link holds its writes while a board would boot after the open.
    while (window.serial_handler->state().settling())
        QCoreApplication::processEvents();
    terminal.read_available();

    // The board's end is read on a thread of its own, so that the time a line arrives is not
    // held up by whatever the window's thread paints meanwhile.
    std::mutex lock;
    QByteArray received;
    int expected_size = 0;
    std::int64_t arrived_ns = 0;
    std::atomic<bool> finished{false};
    std::thread reader([&] {
        pollfd readable{terminal.master_fd(), POLLIN, 0};
        while (!finished.load()) {
            if (poll(&readable, 1, 20) <= 0)
                continue;
            const QByteArray bytes = terminal.read_available();
            const std::int64_t now = figures::monotonic_ns();
            std::lock_guard<std::mutex> held(lock);
            received += bytes;
            if (arrived_ns == 0 && expected_size > 0 && received.size() >= expected_size) {
                arrived_ns = now;
                // Wakes the window's thread from its wait for events.
                QMetaObject::invokeMethod(
                    qApp, [] {}, Qt::QueuedConnection);
            }
        }
    });
    std::vector<double> latencies;
    latencies.reserve(std::size_t(changes));
    QTimer give_up;
    give_up.setSingleShot(true);

    for (int k = 0; k < changes; ++k) {
        // A line takes about 9.4 ms at 9600 baud and the link writes no faster than the line
        // carries; after that, a random point of the drain timer's period, as a drag's.
        idle_for(10000 + QRandomGenerator::global()->bounded(1000));
        const int servo = k % 4;
        // Steps of 37 modulo 181 never repeat a channel's last value, so every call is a change.
        const int angle = (k * 37) % 181;
        const QByteArray expected =
            ServoHandler::format_command(servo + 1, angle, window.ui->speed_sliders[servo]->value())
                .toUtf8();
        {
            std::lock_guard<std::mutex> held(lock);
            received.clear();
            expected_size = int(expected.size());
            arrived_ns = 0;
        }
        give_up.start(1000);
        const std::int64_t changed_ns = figures::monotonic_ns();
        window.ui->angle_sliders[servo]->setValue(angle);
        std::int64_t arrived = 0;
        while (arrived == 0 && give_up.isActive()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            std::lock_guard<std::mutex> held(lock);
            arrived = arrived_ns;
        }
        if (arrived == 0)
            fail("a servo line did not arrive within a second");
        give_up.stop();
        std::lock_guard<std::mutex> held(lock);
        if (received != expected)
            fail(qPrintable(QStringLiteral("expected %1, read %2")
                                .arg(QString::fromUtf8(expected.toPercentEncoding()),
                                     QString::fromUtf8(received.toPercentEncoding()))));
        latencies.push_back(double(arrived - changed_ns) / 1e6);
        expected_size = 0;
    }
    finished = true;
    reader.join();
    figures::report("changes", double(latencies.size()));
    figures::report("latency_median_ms", figures::median(latencies));
    figures::report("latency_p99_ms", figures::quantile(latencies, 0.99));
    figures::report("latency_max_ms", figures::quantile(latencies, 1.0));
    return 0;
}
