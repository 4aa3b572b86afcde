// A race the ThreadSanitizer build must still report with Qt's hand-offs declared: the link's
// thread counts on a plain integer, and the window's thread counts on it after a flag that
// orders nothing says the link is done. Run as `planted_race slot`, the link's thread counts in
// a slot that a signal of the port runs there, as the link's error handler is run.
#include "servo_manager/serial_handler.h"
#include "support/controller_fixture.h"
#include "support/pty_pair.h"

#include <QApplication>
#include <QSerialPort>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {
int planted_count = 0;

// Not inlined, so that the report names it.
__attribute__((noinline)) void planted_race() {
    ++planted_count;
}
} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    PtyPair board;
    auto window = make_window({board.slave_name()});
    SerialHandler& link = *window->serial_handler;
    link.connect_port();
    if (!open_answered(link) || !link.state().is_open()) {
        std::fprintf(stderr, "the pseudo-terminal did not open\n");
        return 2;
    }
    static std::atomic<bool> counted{false};
    const bool in_a_slot = argc > 1 && std::strcmp(argv[1], "slot") == 0;
    link.run_on_port([in_a_slot](QSerialPort& port) {
        if (!in_a_slot) {
            planted_race();
            counted.store(true, std::memory_order_relaxed);
            return;
        }
        QObject::connect(&port, &QSerialPort::errorOccurred, &port, [] {
            planted_race();
            counted.store(true, std::memory_order_relaxed);
        });
        // Every clearError reports, NoError included.
        port.clearError();
    });
    // Not a turn of the event loop: that would take up what the link handed over.
    while (!counted.load(std::memory_order_relaxed))
        std::this_thread::yield();
    planted_race();
    return on_port(link, [](QSerialPort&) {}) ? 0 : 2;
}
