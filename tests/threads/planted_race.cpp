// A race the ThreadSanitizer build must still report with Qt's hand-offs declared: the window's
// thread and the link's thread both count on one plain integer, with nothing between them.
#include "servo_manager/serial_handler.h"
#include "support/controller_fixture.h"
#include "support/pty_pair.h"

#include <QApplication>
#include <QSerialPort>

#include <cstdio>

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
    if (!open_answered(link) || !link.is_open()) {
        std::fprintf(stderr, "the pseudo-terminal did not open\n");
        return 2;
    }
    for (int i = 0; i < 20; ++i) {
        link.run_on_port([](QSerialPort&) { planted_race(); });
        planted_race();
    }
    return on_port(link, [](QSerialPort&) {}) ? 0 : 2;
}
