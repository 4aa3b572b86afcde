#include "support/controller_fixture.h"

#include "servo_manager/platform.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/serial_link.h"
#include "support/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QSerialPort>
#include <QSettings>
#include <QTemporaryDir>

namespace {
void use_resources_from(const QString& dir) {
    platform::set_program_dir(dir);
#ifdef Q_OS_WIN
    QDir::setCurrent(dir);
#endif
}
} // namespace

QString settings_store_dir() {
    static const QString dir = [] {
        const QString handed_down = qEnvironmentVariable("KESTRIUM_TEST_SETTINGS");
        if (!handed_down.isEmpty())
            return handed_down;
        static QTemporaryDir scratch;
        return scratch.path();
    }();
    return dir;
}

QString settings_store_file() {
    return settings_store_dir() + QStringLiteral("/Kestrium/kestrium.ini");
}

void forget_settings() {
    QDir(settings_store_dir() + QStringLiteral("/Kestrium")).removeRecursively();
}

namespace {
void use_scratch_settings() {
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_store_dir());
}

// Where the suite runs a second time with every port kept on its link's thread, as on Windows.
void choose_port_thread() {
    SerialLink::keep_ports_on_link_thread(qEnvironmentVariableIsSet(port_on_link_thread_variable));
}
} // namespace
// Before any test builds a window.
Q_COREAPP_STARTUP_FUNCTION(use_scratch_settings)
Q_COREAPP_STARTUP_FUNCTION(choose_port_thread)

SlowOpen::SlowOpen(int ms) {
    SerialLink::set_open_delay(ms);
    SerialHandler::set_open_wait_ms(SerialHandler::open_wait_ms);
}

SlowOpen::~SlowOpen() {
    SerialLink::set_open_delay(0);
    SerialHandler::set_open_wait_ms(open_wait_whole_ms);
}

std::shared_ptr<std::atomic<int>> count_port_errors(const SerialLink& link) {
    // Shared, so the count outlives the test's scope as long as the port may report.
    auto errors = std::make_shared<std::atomic<int>>(0);
    link.run_on_port([errors](QSerialPort& port) {
        QObject::connect(&port, &QSerialPort::errorOccurred, &port,
                         [errors](QSerialPort::SerialPortError error) {
                             if (error != QSerialPort::NoError)
                                 ++*errors;
                         });
    });
    return errors;
}

void use_source_resources() {
    use_resources_from(QStringLiteral(KESTRIUM_SOURCE_DIR));
}

std::unique_ptr<ServoControllerApp> make_window(const QStringList& ports) {
    forget_settings();
    return make_window_remembering(ports);
}

std::unique_ptr<ServoControllerApp> make_window_remembering(const QStringList& ports) {
    // The window reads its resources while it is built; the test's working directory stays.
    const QString working_dir = QDir::currentPath();
    use_source_resources();
    SerialHandler::set_port_source([ports] { return ports; });
    // No board boots behind a test's pty; the end-to-end rig restores the real wait.
    SerialHandler::set_settle_ms(0);
    SerialHandler::set_open_wait_ms(open_wait_whole_ms);
    auto window = std::make_unique<ServoControllerApp>();
    QDir::setCurrent(working_dir);
    return window;
}

ProgramDir::ProgramDir() : previous_working_dir(QDir::currentPath()) {
    use_resources_from(dir.path());
}

ProgramDir::~ProgramDir() {
    use_source_resources();
    // Windows keeps a working directory from being removed.
    QDir::setCurrent(previous_working_dir);
}

void ProgramDir::write_boards(const QByteArray& catalogue) const {
    write_file(dir.filePath(QStringLiteral("boards.json")), catalogue);
}

std::unique_ptr<ServoControllerApp> ProgramDir::window(const QStringList& ports) const {
    forget_settings();
    SerialHandler::set_port_source([ports] { return ports; });
    SerialHandler::set_settle_ms(0);
    SerialHandler::set_open_wait_ms(open_wait_whole_ms);
    return std::make_unique<ServoControllerApp>();
}
