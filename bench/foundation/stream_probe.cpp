// Slider change to bytes on the wire: a controller window connected to a pseudo-terminal; for
// each change of an angle slider, the time until its whole servo line can be read on the
// terminal's other side.
//
//   stream_probe [CHANGES]   prints the median, p99 and worst latency in milliseconds

#include "figures.h"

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
#include <QRandomGenerator>
#include <QSettings>
#include <QSlider>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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
    window.show();
    window.serial_handler->connect_port();
    // The figures start from a held connection, however long its open takes here.
    while (!window.serial_handler->opening_port().isEmpty())
        QCoreApplication::processEvents();
    if (!window.ui->connection_label->text().startsWith(QStringLiteral("Подключено к")))
        fail("the window did not connect to the pseudo-terminal");
    // The link holds its writes while a board would boot after the open.
    while (window.serial_handler->settling())
        QCoreApplication::processEvents();
    terminal.read_available();

    QByteArray received;
    QByteArray expected;
    std::int64_t changed_ns = 0;
    std::vector<double> latencies;
    latencies.reserve(std::size_t(changes));
    QEventLoop wait;
    QSocketNotifier readable(terminal.master_fd(), QSocketNotifier::Read);
    QObject::connect(&readable, &QSocketNotifier::activated, &wait, [&] {
        received += terminal.read_available();
        if (received.size() >= expected.size()) {
            latencies.push_back(double(figures::monotonic_ns() - changed_ns) / 1e6);
            wait.quit();
        }
    });
    QTimer give_up;
    give_up.setSingleShot(true);
    QObject::connect(&give_up, &QTimer::timeout, &wait, [&] { wait.exit(1); });

    for (int k = 0; k < changes; ++k) {
        // A line takes about 9.4 ms at 9600 baud and the link writes no faster than the line
        // carries; after that, a random point of the drain timer's period, as a drag's.
        idle_for(10000 + QRandomGenerator::global()->bounded(1000));
        const int servo = k % 4;
        // Steps of 37 modulo 181 never repeat a channel's last value, so every call is a change.
        const int angle = (k * 37) % 181;
        expected =
            ServoHandler::format_command(servo + 1, angle, window.ui->speed_sliders[servo]->value())
                .toUtf8();
        received.clear();
        give_up.start(1000);
        changed_ns = figures::monotonic_ns();
        window.ui->angle_sliders[servo]->setValue(angle);
        if (wait.exec() != 0)
            fail("a servo line did not arrive within a second");
        give_up.stop();
        if (received != expected)
            fail(qPrintable(QStringLiteral("expected %1, read %2")
                                .arg(QString::fromUtf8(expected.toPercentEncoding()),
                                     QString::fromUtf8(received.toPercentEncoding()))));
    }
    figures::report("changes", double(latencies.size()));
    figures::report("latency_median_ms", figures::median(latencies));
    figures::report("latency_p99_ms", figures::quantile(latencies, 0.99));
    figures::report("latency_max_ms", figures::quantile(latencies, 1.0));
    return 0;
}
