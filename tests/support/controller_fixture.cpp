#include "support/controller_fixture.h"

#include "servo_manager/platform.h"
#include "servo_manager/serial_handler.h"
#include "support/files.h"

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

ProgramDir::ProgramDir() {
    platform::set_program_dir(dir.path());
}

ProgramDir::~ProgramDir() {
    use_source_resources();
}

void ProgramDir::write_boards(const QByteArray& catalogue) const {
    write_file(dir.filePath(QStringLiteral("boards.json")), catalogue);
}

std::unique_ptr<ServoControllerApp> ProgramDir::window(const QStringList& ports) const {
    SerialHandler::set_port_source([ports] { return ports; });
    return std::make_unique<ServoControllerApp>();
}
