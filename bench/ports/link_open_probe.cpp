// The open of a port, from the press of "Подключиться" to the label's outcome, on a
// pseudo-terminal: the link's thread starts, opens the port and answers.
//
//   link_open_probe fast RUNS      press to "Подключено к", median and largest; and the
//                                  median of the bare open on the window's thread
//   link_open_probe slow HOLD_MS   an open held HOLD_MS on the link's thread: the longest the
//                                  event loop kept a 1 ms timer waiting, and press to outcome

#include "figures.h"

#include "servo_manager/platform.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/serial_link.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/ui_components.h"
#include "support/pty_pair.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSerialPort>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {
bool connected(const ServoControllerApp& window) {
    return window.ui->connection_label->text().startsWith(QStringLiteral("Подключено к "));
}

std::unique_ptr<ServoControllerApp> connect_window(const PtyPair& terminal) {
    SerialHandler::set_port_source([&terminal] { return QStringList{terminal.slave_name()}; });
    SerialHandler::set_settle_ms(0);
    return std::make_unique<ServoControllerApp>();
}

void fast(int runs) {
    PtyPair terminal;
    std::vector<double> ms;
    for (int i = 0; i < runs; i++) {
        auto window = connect_window(terminal);
        QElapsedTimer press;
        press.start();
        window->serial_handler->connect_port();
        while (!connected(*window))
            QCoreApplication::processEvents();
        ms.push_back(double(press.nsecsElapsed()) / 1e6);
    }
    figures::report("fast_median_ms", figures::median(ms));
    figures::report("fast_max_ms", *std::max_element(ms.begin(), ms.end()));
    // The same port opened and closed on the window's own thread, as a press once did.
    std::vector<double> direct;
    for (int i = 0; i < runs; i++) {
        QElapsedTimer press;
        press.start();
        QSerialPort port(terminal.slave_name());
        port.setBaudRate(QSerialPort::Baud9600);
        if (!port.open(QIODevice::WriteOnly))
            std::exit(1);
        direct.push_back(double(press.nsecsElapsed()) / 1e6);
    }
    figures::report("direct_median_ms", figures::median(direct));
}

void slow(int hold_ms) {
    PtyPair terminal;
    auto window = connect_window(terminal);
    SerialLink::set_open_delay(hold_ms);
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QElapsedTimer since_beat;
    double longest_ms = 0;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longest_ms = std::max(longest_ms, double(since_beat.nsecsElapsed()) / 1e6);
        since_beat.restart();
    });
    beat.start(1);
    since_beat.start();
    QElapsedTimer press;
    press.start();
    window->serial_handler->connect_port();
    while (!connected(*window))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    figures::report("slow_outcome_ms", double(press.nsecsElapsed()) / 1e6);
    figures::report("slow_longest_wait_ms", longest_ms);
}
} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The user's choices stay untouched.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    platform::set_program_dir(QStringLiteral(KESTRIUM_PROGRAM_DIR));
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const int value = argc > 2 ? std::atoi(argv[2]) : 20;
    if (mode == "fast") {
        fast(value);
        return 0;
    }
    if (mode == "slow") {
        slow(value);
        return 0;
    }
    std::fprintf(stderr, "usage: %s fast RUNS | slow HOLD_MS\n", argv[0]);
    return 2;
}
