/*
 * Builds controller windows for tests on a chosen port list and resource folder, and waits for
 * work done on the link's thread. Program directory, port source, settle time and open delay are
 * set through static functions, so a value stays in force until something replaces it. Settings go
 * to one store per process: make_window empties it before building, make_window_remembering does
 * not.
 */
#include "support/controller_fixture.h"

#include "servo_manager/platform.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/serial_link.h"
#include "support/files.h"
#include "support/wait_budget.h"

#include <QCoreApplication>
#include <QDir>
#include <QSerialPort>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// On Windows this moves the working directory too, so callers that must keep it save it
// beforehand.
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
        // Static, so the folder lasts until exit; with a handed-down store this line is not
        // reached and no folder is made.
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

} // namespace
// Before any test builds a window.
Q_COREAPP_STARTUP_FUNCTION(use_scratch_settings)

SlowOpen::SlowOpen(int ms) {
    SerialLink::set_open_delay(ms);
}

SlowOpen::~SlowOpen() {
    SerialLink::set_open_delay(0);
}

bool open_answered(const SerialHandler& link) {
    // Tests only that no open is under way, not that it succeeded; true at once when none is.
    return QTest::qWaitFor([&link] { return !link.state().opening(); }, wait_budget::ms());
}

bool on_port(SerialHandler& link, const std::function<void(QSerialPort&)>& fn) {
    // The flag is shared and fn copied because the job may still run after the wait has timed out
    // and this frame is gone.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    link.run_on_port([fn, ran](QSerialPort& port) {
        fn(port);
        *ran = true;
    });
    return QTest::qWaitFor([&ran] { return ran->load(); }, wait_budget::ms());
}

std::shared_ptr<std::atomic<int>> count_port_errors(SerialHandler& link) {
    // Shared, so the count outlives the test's scope as long as the port may report.
    auto errors = std::make_shared<std::atomic<int>>(0);
    on_port(link, [errors](QSerialPort& port) {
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
    auto window = std::make_unique<ServoControllerApp>();
    QDir::setCurrent(working_dir);
    return window;
}

ProgramDir::ProgramDir() : previous_working_dir(QDir::currentPath()) {
    use_resources_from(dir.path());
}

ProgramDir::~ProgramDir() {
    // The order matters on Windows: use_source_resources changes the working directory, so the
    // saved one is set after it. The folder itself goes later, with the member dir.
    use_source_resources();
    // Windows keeps a working directory from being removed.
    QDir::setCurrent(previous_working_dir);
}

void ProgramDir::write_boards(const QByteArray& catalogue) const {
    write_file(dir.filePath(QStringLiteral("boards.json")), catalogue);
}

// Leaves the resource folder as the constructor set it, whereas make_window would switch it back
// to the source tree.
std::unique_ptr<ServoControllerApp> ProgramDir::window(const QStringList& ports) const {
    forget_settings();
    SerialHandler::set_port_source([ports] { return ports; });
    SerialHandler::set_settle_ms(0);
    return std::make_unique<ServoControllerApp>();
}
