#pragma once
// Builds controller windows for tests: resources from the source tree, a chosen port listing,
// or a program directory of the test's own.

#include "servo_manager/servo_controller_app.h"

#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>

class QSerialPort;
class SerialHandler;

// Resources (pictures, boards.json) are taken from the source tree, as if installed there. On
// Windows the program resolves them against the working directory, so that becomes it too.
void use_source_resources();

// The settings store of this process: a scratch folder of its own, never the user's, or the one
// named by KESTRIUM_TEST_SETTINGS (so that a child process shares its parent's). Set up when
// the application object is made; `settings_store_file` is where the program keeps its choices.
QString settings_store_dir();
QString settings_store_file();
// Empties that store. Every window below is built from an empty one, so that no test's choice
// reaches another's window.
void forget_settings();

// While it lives, every open waits ms on the link's thread before the system's own, as a
// Bluetooth port's or an empty COM port's does.
struct SlowOpen {
    explicit SlowOpen(int ms);
    ~SlowOpen();
    SlowOpen(const SlowOpen&) = delete;
    SlowOpen& operator=(const SlowOpen&) = delete;
};

// Serves the event loop until the link has answered the open asked of it last (the press's
// outcome is in the label then); false if it has not within the suite's budget.
bool open_answered(const SerialHandler& link);

// Runs fn with the held port on the link's thread, after what was asked of the link before, and
// serves the event loop until it has run; false if it has not within the suite's budget (no
// port held).
bool on_port(SerialHandler& link, const std::function<void(QSerialPort&)>& fn);

// Counts the errors (NoError aside) the held port reports from now on, on the link's thread.
std::shared_ptr<std::atomic<int>> count_port_errors(SerialHandler& link);

// A controller window whose port selector lists exactly `ports`.
std::unique_ptr<ServoControllerApp> make_window(const QStringList& ports = {});
// The same, built from whatever the settings store holds now.
std::unique_ptr<ServoControllerApp> make_window_remembering(const QStringList& ports = {});

// While it lives, the program's own directory (on Windows the working directory) is an empty
// folder of its own, where a test puts the boards.json or pictures it wants; afterwards the
// source tree's resources (and the working directory it found) are back.
class ProgramDir {
public:
    ProgramDir();
    ~ProgramDir();
    ProgramDir(const ProgramDir&) = delete;
    ProgramDir& operator=(const ProgramDir&) = delete;

    QString path() const { return dir.path(); }
    QString file_path(const QString& name) const { return dir.filePath(name); }
    // Writes boards.json into the folder.
    void write_boards(const QByteArray& catalogue) const;
    // A controller window built from this folder, its port selector listing exactly `ports`.
    std::unique_ptr<ServoControllerApp> window(const QStringList& ports = {}) const;

private:
    QTemporaryDir dir;
    QString previous_working_dir;
};
