// A race the ThreadSanitizer build must still report with Qt's hand-offs declared: the link's
// thread counts on a plain integer, and the window's thread counts on it after a flag that
// orders nothing says the link is done.
#include "servo_manager/serial_handler.h"
#include "support/controller_fixture.h"
#include "support/pty_pair.h"

#include <QApplication>
#include <QSerialPort>

#include <atomic>
#include <cstdio>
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
    link.run_on_port([](QSerialPort&) {
        planted_race();
        counted.store(true, std::memory_order_relaxed);
    });
    // Not a turn of the event loop: that would take up what the link handed over.
    while (!counted.load(std::memory_order_relaxed))
        std::this_thread::yield();
    planted_race();
    return on_port(link, [](QSerialPort&) {}) ? 0 : 2;
}
