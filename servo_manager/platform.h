#pragma once
// Everything that differs between Windows and the other systems, as plain functions of the
// system's name, so that both branches can be exercised on any machine.

#include <QByteArray>
#include <QIODevice>
#include <QList>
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
// base joined with a relative resource path. With the empty base (Windows) the relative path
// itself where the working directory has it, else the file beside the program where that exists
// (a start from a shortcut or from another folder), else the relative path.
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
// entries are dropped, so the working directory never stands in for one. Windows lets an entry
// stand in double quotes ("C:\Tools\arduino cli"), where a ';' does not split: the quotes go.
QStringList search_path_dirs(const QString& path_value, const QString& os = os_name());
// A path as the system itself writes it, to show the user and to hand a tool: backslashes on
// Windows.
QString native_path(const QString& path, const QString& os = os_name());

// Hands the memory a long list freed back to the system, where the allocator would keep it
// (glibc's does, in pieces it does not trim by itself); elsewhere nothing.
void release_free_memory();

// One row of a snapshot of the system's processes.
struct ProcessEntry {
    qint64 id;
    qint64 parent;
    qint64 created; // creation time, any clock that orders the processes' starts
};
// The processes that root started and those they started in turn, parents before children. A
// process that is older than the parent it names is not its child: that parent's number was
// reused after its own end.
QList<ProcessEntry> process_descendants(qint64 root, qint64 root_created,
                                        const QList<ProcessEntry>& processes);

// A child process that can be ended together with everything it has started: when asked to
// before start, it leads a process group of its own on Linux and macOS, and is put in a Job
// object on Windows (started suspended, so that nothing it starts escapes the job). Where the
// system refuses the job (the program itself runs in a job that forbids nesting), the tree is
// ended through a snapshot of the processes and their parents instead.
class TreeProcess : public QProcess {
    Q_OBJECT

public:
    explicit TreeProcess(bool whole_tree, bool no_window);
    ~TreeProcess() override;
    TreeProcess(const TreeProcess&) = delete;
    TreeProcess& operator=(const TreeProcess&) = delete;

    // QProcess::start, which on Windows first asks to break away from a job the program runs in,
    // and starts again without that where the job refuses it.
    void start(const QString& program, const QStringList& arguments,
               QIODevice::OpenMode mode = QIODevice::ReadWrite);
    // Called once the process has started; lets a suspended child run inside its job.
    void run_in_tree();
    // Kills the child and, if whole_tree, all it has started; then waits for the child.
    void kill_tree();
    // As kill_tree, without waiting: tree_gone tells when it is over.
    void end_tree();
    // Whether the child has ended and, if whole_tree, nothing it started is left alive (a
    // zombie holds no port, so it counts as gone).
    bool tree_gone() const;

    // Whether the child runs in a job of its own (Windows); false elsewhere and before start.
    bool in_job() const;

    // For tests: as if the system refused to put any child in a job.
    static void set_jobs_refused(bool refused);

protected:
    void setupChildProcess() override;

private:
    bool whole_tree;
    qint64 leader = 0; // the child's id, kept for its group once the child is gone
#ifdef Q_OS_WIN
    void* job = nullptr;
    Q_PID information = nullptr;
    bool breakaway = false;
    bool assigned = false;
    void kill_by_snapshot();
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
// Runs the I/O completion routines already queued to this thread (Windows: a closed port's
// cancelled reads and writes free their buffers in them); nothing elsewhere.
void run_io_completions();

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
