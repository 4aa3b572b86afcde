#pragma once
// Everything that differs between Windows and the other systems, as plain functions of the
// system's name, so that both branches can be exercised on any machine.

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class QFileSystemWatcher;
class QSerialPort;
class QWinEventNotifier;

namespace platform {

// "Windows" on Windows, another name elsewhere.
QString os_name();
bool is_windows(const QString& os = os_name());

// The directory of the running program's executable (settable, so tests can point it elsewhere).
QString program_dir();
void set_program_dir(const QString& dir);

// Pictures and boards.json are resolved against this: the working directory on Windows (the
// empty path), the program's own directory elsewhere.
QString resource_base_dir(const QString& os = os_name());
// base joined with a relative resource path; with the empty base the relative path itself.
QString resource_path(const QString& relative, const QString& os = os_name());

// Text as written to a file in text mode: LF becomes CR LF on Windows.
QByteArray text_file_bytes(const QByteArray& lf_text, const QString& os = os_name());

// Child processes of the tool get no console window on Windows.
bool uses_no_window_flag(const QString& os = os_name());
// Windows' CREATE_NO_WINDOW, named here so that every system can reason about it.
constexpr unsigned no_window_flag = 0x08000000;
// The process-creation flags of a tool run: CREATE_NO_WINDOW where the run asks for it and the
// system has it, nothing otherwise.
unsigned creation_flags(bool no_window, const QString& os = os_name());

// The file an outside tool is found as: "arduino-cli.exe" on Windows, where a .bat or .cmd of the
// same name would run through cmd.exe and have its arguments parsed again; the bare name
// elsewhere.
QString tool_file_name(const QString& tool, const QString& os = os_name());
// The directories of a PATH value in order, split at ';' on Windows and ':' elsewhere; empty
// entries are dropped, so the working directory never stands in for one.
QStringList search_path_dirs(const QString& path_value, const QString& os = os_name());
// A path as the system itself writes it, to show the user and to hand a tool: backslashes on
// Windows.
QString native_path(const QString& path, const QString& os = os_name());

// A child process that can be ended together with everything it has started: when asked to
// before start, it leads a process group of its own on Linux and macOS, and is put in a Job
// object on Windows (started suspended, so that nothing it starts escapes the job).
class TreeProcess : public QProcess {
    Q_OBJECT

public:
    explicit TreeProcess(bool whole_tree, bool no_window);
    ~TreeProcess() override;
    TreeProcess(const TreeProcess&) = delete;
    TreeProcess& operator=(const TreeProcess&) = delete;

    // Called once the process has started; lets a suspended child run inside its job.
    void run_in_tree();
    // Kills the child and, if whole_tree, all it has started; then waits for the child.
    void kill_tree();

protected:
    void setupChildProcess() override;

private:
    bool whole_tree;
#ifdef Q_OS_WIN
    void* job = nullptr;
    Q_PID information = nullptr;
#endif
};

// The name of a serial port as users and arduino-cli know it: COM3 on Windows, the device path
// (/dev/ttyACM0) elsewhere.
QString port_device_name(const QString& system_location, const QString& port_name,
                         const QString& os = os_name());

// Whether nothing is at path because it does not exist: false where it exists, and false where
// it cannot be reached (a folder on the way that cannot be searched, or a plain file).
bool is_missing(const QString& path);

// How the serial port is opened. Nothing is read, so write-only where it works: then there is no
// read notifier to fire without end after an unplug. Windows' serial ioctls need read access (Wine
// refuses a write-only open), so read-write there.
QIODevice::OpenMode serial_open_mode(const QString& os = os_name());

// Bytes the system's serial driver still holds to send on an open port: TIOCOUTQ on Linux and
// macOS, ClearCommError's cbOutQue on Windows. A driver that cannot take a byte at all now (a
// full pty reads 0 on TIOCOUTQ) counts as full; a port whose device is gone counts as empty, so
// that the next write finds the failure.
qint64 serial_output_queue(QSerialPort& port);
constexpr qint64 serial_output_full = 1 << 30;

// Whether the serial error just reported is only the driver's buffer being full (EAGAIN), which
// passes; Qt reports it as it reports a vanished device.
bool serial_error_is_transient();

// Tells when the system's serial ports may have changed, and does not wake while nothing
// happens: the device folder (/dev, where the kernel makes and removes the nodes) elsewhere; the
// serial device map of the registry (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, which the drivers
// keep) on Windows. Listing the ports costs a lot more than waiting for this.
class PortChangeNotifier : public QObject {
    Q_OBJECT

public:
    // device_dir replaces /dev, for tests; Windows has no such folder.
    explicit PortChangeNotifier(QObject* parent = nullptr, const QString& device_dir = {});
    ~PortChangeNotifier() override;
    PortChangeNotifier(const PortChangeNotifier&) = delete;
    PortChangeNotifier& operator=(const PortChangeNotifier&) = delete;

signals:
    void maybe_changed();

private:
#ifdef Q_OS_WIN
    // Asks the registry for the next change; it tells once per request.
    void arm();
    void* key = nullptr;
    void* event = nullptr;
    QWinEventNotifier* notifier = nullptr;
#else
    QFileSystemWatcher* watcher = nullptr;
#endif
};

// One line on standard output, UTF-8, written out at once.
void print_line(const QString& line);

} // namespace platform
