#include "support/controller_fixture.h"

#include "servo_manager/platform.h"
#include "servo_manager/serial_handler.h"

#include <QDir>

void use_resources_from(const QString& dir) {
    platform::set_program_dir(dir);
#ifdef Q_OS_WIN
    QDir::setCurrent(dir);
#endif
}

void use_source_resources() {
    use_resources_from(QStringLiteral(KESTRIUM_SOURCE_DIR));
}

std::unique_ptr<ServoControllerApp> make_window(const QStringList& ports) {
    // The window reads its resources while it is built; the test's working directory stays.
    const QString working_dir = QDir::currentPath();
    use_source_resources();
    SerialHandler::set_port_source([ports] { return ports; });
    auto window = std::make_unique<ServoControllerApp>();
    QDir::setCurrent(working_dir);
    return window;
}
