#include "servo_manager/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSerialPort>
#include <QSysInfo>

#include <cerrno>
#include <cstdio>

#ifdef Q_OS_WIN
#include <QWinEventNotifier>

#include <windows.h>
#else
#include <csignal>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace platform {

namespace {
QString& program_dir_override() {
    static QString dir;
    return dir;
}
} // namespace

QString os_name() {
#ifdef Q_OS_WIN
    return QStringLiteral("Windows");
#else
    return QSysInfo::kernelType();
#endif
}

bool is_windows(const QString& os) {
    return os == QLatin1String("Windows");
}

QString program_dir() {
    if (!program_dir_override().isEmpty())
        return program_dir_override();
    return QCoreApplication::applicationDirPath();
}

void set_program_dir(const QString& dir) {
    program_dir_override() = dir;
}

QString resource_base_dir(const QString& os) {
    return is_windows(os) ? QString() : program_dir();
}

QString resource_path(const QString& relative, const QString& os) {
    const QString base = resource_base_dir(os);
    if (base.isEmpty())
        return relative;
    return QDir(base).filePath(relative);
}

QByteArray text_file_bytes(const QByteArray& lf_text, const QString& os) {
    if (!is_windows(os))
        return lf_text;
    QByteArray out;
    out.reserve(lf_text.size() + lf_text.count('\n'));
    for (const char c : lf_text) {
        if (c == '\n')
            out.append('\r');
        out.append(c);
    }
    return out;
}

bool uses_no_window_flag(const QString& os) {
    return is_windows(os);
}

unsigned creation_flags(bool no_window, const QString& os) {
    return no_window && uses_no_window_flag(os) ? no_window_flag : 0;
}

QString tool_file_name(const QString& tool, const QString& os) {
    return is_windows(os) ? tool + QStringLiteral(".exe") : tool;
}

QStringList search_path_dirs(const QString& path_value, const QString& os) {
    return path_value.split(is_windows(os) ? QLatin1Char(';') : QLatin1Char(':'),
                            Qt::SkipEmptyParts);
}

QString native_path(const QString& path, const QString& os) {
    if (!is_windows(os))
        return path;
    QString native = path;
    native.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return native;
}

TreeProcess::TreeProcess(bool whole_tree, bool no_window) : whole_tree(whole_tree) {
#ifdef Q_OS_WIN
    static_assert(no_window_flag == CREATE_NO_WINDOW, "CREATE_NO_WINDOW");
    if (whole_tree) {
        job = CreateJobObjectW(nullptr, nullptr);
        if (job) {
            // Closing the job ends whatever is left in it, should kill_tree never be reached.
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
    }
    const DWORD flags = creation_flags(no_window) | (job ? CREATE_SUSPENDED : 0);
    setCreateProcessArgumentsModifier([this, flags](CreateProcessArguments* args) {
        args->flags |= flags;
        information = args->processInformation;
    });
#else
    Q_UNUSED(no_window)
#endif
}

// NOLINTNEXTLINE(modernize-use-equals-default): it closes the job on Windows
TreeProcess::~TreeProcess() {
#ifdef Q_OS_WIN
    if (job)
        CloseHandle(job);
#endif
}

void TreeProcess::setupChildProcess() {
#ifndef Q_OS_WIN
    // In the child, between fork and exec: it leads a group that its own children join.
    if (whole_tree)
        setpgid(0, 0);
#endif
}

void TreeProcess::run_in_tree() {
#ifdef Q_OS_WIN
    if (!job || !information)
        return;
    // Without the job the tree could not be ended; the child runs all the same.
    AssignProcessToJobObject(job, information->hProcess);
    ResumeThread(information->hThread);
#endif
}

void TreeProcess::kill_tree() {
    if (whole_tree && state() != QProcess::NotRunning) {
#ifdef Q_OS_WIN
        if (job)
            TerminateJobObject(job, 1);
#else
        const auto group = static_cast<pid_t>(processId());
        if (group > 0)
            ::kill(-group, SIGKILL);
#endif
    }
    kill();
    waitForFinished(-1);
}

QString port_device_name(const QString& system_location, const QString& port_name,
                         const QString& os) {
    return is_windows(os) ? port_name : system_location;
}

bool is_missing(const QString& path) {
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(path);
    if (GetFileAttributesW(reinterpret_cast<const wchar_t*>(native.utf16())) !=
        INVALID_FILE_ATTRIBUTES)
        return false;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND)
        return true;
    if (error != ERROR_PATH_NOT_FOUND)
        return false;
    // Windows says "path not found" also where a plain file stands in place of a folder on the
    // way: the nearest part of the path that exists tells the two apart.
    for (QString up = QFileInfo(path).path();; up = QFileInfo(up).path()) {
        const DWORD attributes = GetFileAttributesW(
            reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(up).utf16()));
        if (attributes != INVALID_FILE_ATTRIBUTES)
            return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (QFileInfo(up).path() == up)
            return true;
    }
#else
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) != 0 && errno == ENOENT;
#endif
}

QIODevice::OpenMode serial_open_mode(const QString& os) {
    return is_windows(os) ? QIODevice::ReadWrite : QIODevice::WriteOnly;
}

qint64 serial_output_queue(QSerialPort& port) {
#ifdef Q_OS_WIN
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(port.handle(), &errors, &status))
        return 0;
    return static_cast<qint64>(status.cbOutQue);
#else
    const int fd = port.handle();
    if (fd < 0)
        return 0;
    pollfd writable{fd, POLLOUT, 0};
    if (poll(&writable, 1, 0) == 1 && (writable.revents & (POLLERR | POLLHUP | POLLNVAL)))
        return 0;
    if (!(writable.revents & POLLOUT))
        return serial_output_full;
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) != 0)
        return 0;
    return queued;
#endif
}

bool serial_error_is_transient() {
#ifdef Q_OS_WIN
    return false;
#else
    return errno == EAGAIN || errno == EWOULDBLOCK;
#endif
}

#ifdef Q_OS_WIN
PortChangeNotifier::PortChangeNotifier(QObject* parent, const QString& device_dir)
    : QObject(parent) {
    Q_UNUSED(device_dir)
    // The whole device map, as SERIALCOMM itself is made only with the first serial port.
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP", 0, KEY_NOTIFY, &opened) !=
        ERROR_SUCCESS)
        return; // the button still lists the ports
    key = opened;
    event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event)
        return;
    notifier = new QWinEventNotifier(event, this);
    connect(notifier, &QWinEventNotifier::activated, this, [this] {
        arm();
        emit maybe_changed();
    });
    arm();
}

PortChangeNotifier::~PortChangeNotifier() {
    delete notifier;
    if (key)
        RegCloseKey(static_cast<HKEY>(key));
    if (event)
        CloseHandle(event);
}

void PortChangeNotifier::arm() {
    RegNotifyChangeKeyValue(static_cast<HKEY>(key), TRUE,
                            REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, event, TRUE);
}
#else
PortChangeNotifier::PortChangeNotifier(QObject* parent, const QString& device_dir)
    : QObject(parent), watcher(new QFileSystemWatcher(this)) {
    watcher->addPath(device_dir.isEmpty() ? QStringLiteral("/dev") : device_dir);
    connect(watcher, &QFileSystemWatcher::directoryChanged, this,
            &PortChangeNotifier::maybe_changed);
}

PortChangeNotifier::~PortChangeNotifier() = default;
#endif

void print_line(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace platform
