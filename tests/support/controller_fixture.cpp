#include "support/controller_fixture.h"

#include "servo_manager/platform.h"
#include "servo_manager/serial_handler.h"

void use_source_resources() {
    platform::set_program_dir(QStringLiteral(KESTRIUM_SOURCE_DIR));
}

std::unique_ptr<ServoControllerApp> make_window(const QStringList& ports) {
    use_source_resources();
    SerialHandler::set_port_source([ports] { return ports; });
    // No board boots behind a test's pty; the end-to-end rig restores the real wait.
    SerialHandler::set_settle_ms(0);
    return std::make_unique<ServoControllerApp>();
}
