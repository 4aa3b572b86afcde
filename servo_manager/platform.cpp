/*
 * Gathers the operating-system-specific work of the program: paths and text, child processes,
 * serial ports and console output. Functions taking the system's name choose their branch at run
 * time, while those that call the system itself choose it by preprocessor. A TreeProcess is used
 * in order: the constructor prepares the job and the creation flags, start launches the child,
 * run_in_tree records its id and releases it if suspended, then end_tree kills and tree_gone is
 * polled, or kill_tree does both and waits. Two function-local statics, the program directory and
 * the job refusal, are state shared by the whole process.
 */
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

#ifdef __GLIBC__
#include <malloc.h>
#endif

#ifdef Q_OS_WIN
#include <QWinEventNotifier>

#include <windows.h>

#include <tlhelp32.h>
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
// Handed out by reference, so that the one string serves both reading and setting; empty means no
// override.
QString& program_dir_override() {
    static QString dir;
    return dir;
}

bool& jobs_refused() {
    static bool refused = false;
    return refused;
}

#ifdef Q_OS_WIN
// Joins the two 32-bit halves into one count of 100 ns ticks: high 1 and low 5 give 4294967301.
// The value is -1 where the times cannot be read, which kill_by_snapshot keeps out of its list.
qint64 creation_time(HANDLE process) {
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &ended, &kernel, &user))
        return -1;
    return (static_cast<qint64>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Whether the job this program runs in is known to forbid its children to leave it; then
// asking would only make every start fail once.
bool job_forbids_breakaway() {
    // A query that fails answers false as well: the breakaway is then tried, and start falls back
    // if it is refused.
    BOOL in_job = FALSE;
    if (!IsProcessInJob(GetCurrentProcess(), nullptr, &in_job) || !in_job)
        return false;
    JOBOBJECT_BASIC_LIMIT_INFORMATION limits{};
    if (!QueryInformationJobObject(nullptr, JobObjectBasicLimitInformation, &limits, sizeof limits,
                                   nullptr))
        return false;
    return (limits.LimitFlags & JOB_OBJECT_LIMIT_BREAKAWAY_OK) == 0;
}
#endif
} // namespace

QString os_name() {
#ifdef Q_OS_WIN
    return QStringLiteral("Windows");
#else
    return QSysInfo::kernelType();
#endif
}

// The comparison is exact and case-sensitive: "windows" counts as another system.
bool is_windows(const QString& os) {
    return os == QLatin1String("Windows");
}

QString program_dir() {
    if (!program_dir_override().isEmpty())
        return program_dir_override();
    return QCoreApplication::applicationDirPath();
}

// An empty dir takes the override away, and program_dir goes back to the executable's folder.
void set_program_dir(const QString& dir) {
    program_dir_override() = dir;
}

QString resource_base_dir(const QString& os) {
    return is_windows(os) ? QString() : program_dir();
}

QString resource_path(const QString& relative, const QString& os) {
    const QString base = resource_base_dir(os);
    // With a base the path is joined without a look at the disk; the existence checks below serve
    // the empty base alone.
    if (!base.isEmpty())
        return QDir(base).filePath(relative);
    // A shortcut or a terminal may start the program in any folder; the files it ships with
    // are beside it.
    if (QFileInfo::exists(relative))
        return relative;
    const QString beside = QDir(program_dir()).filePath(relative);
    return QFileInfo::exists(beside) ? beside : relative;
}

QByteArray text_file_bytes(const QByteArray& lf_text, const QString& os) {
    if (!is_windows(os))
        return lf_text;
    QByteArray out;
    // One extra byte for each LF: "a\nb\n" grows from 4 bytes to 6. The input must hold bare LFs,
    // as a CR already there would be doubled.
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

// On Windows a PATH of "C:\a;b";;D:\c gives C:\a;b and D:\c: the quoted ';' stays in its entry and
// the empty entry goes. A quote left open takes the rest of the value into one entry.
QStringList search_path_dirs(const QString& path_value, const QString& os) {
    if (!is_windows(os))
        return path_value.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QStringList dirs;
    QString entry;
    bool quoted = false;
    for (const QChar c : path_value) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char(';') && !quoted) {
            if (!entry.isEmpty())
                dirs << entry;
            entry.clear();
        } else {
            entry += c;
        }
    }
    // The last entry has no ';' behind it to store it.
    if (!entry.isEmpty())
        dirs << entry;
    return dirs;
}

QString native_path(const QString& path, const QString& os) {
    if (!is_windows(os))
        return path;
    QString native = path;
    native.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return native;
}

// Breadth first, with the result list as its own queue. With root 10 created at 100 and rows (id,
// parent, created) 20,10,150, then 30,20,160, then 40,20,120, it finds 20 and 30; 40 is older than
// its named parent and stays out.
QList<ProcessEntry> process_descendants(qint64 root, qint64 root_created,
                                        const QList<ProcessEntry>& processes) {
    QList<ProcessEntry> found;
    // A process is known by number and creation time together, since numbers are reused. The root
    // is matched by number alone, so it can never be listed as its own descendant.
    const auto known = [&found, root](const ProcessEntry& process) {
        if (process.id == root)
            return true;
        for (const ProcessEntry& other : found)
            if (other.id == process.id && other.created == process.created)
                return true;
        return false;
    };
    const ProcessEntry top{root, 0, root_created};
    // Index -1 stands for the root, which is not in the list; the size is read anew each time
    // because the loop body appends.
    for (int i = -1; i < found.size(); ++i) {
        // A copy, as appending to the list may move its elements while the inner loop still reads
        // the parent.
        const ProcessEntry parent = i < 0 ? top : found[i];
        for (const ProcessEntry& process : processes) {
            if (process.parent == parent.id && process.created >= parent.created && !known(process))
                found << process;
        }
    }
    return found;
}

TreeProcess::TreeProcess(bool whole_tree, bool no_window) : whole_tree(whole_tree) {
#ifdef Q_OS_WIN
    // Ties the number written out in the header to the one in the Windows headers.
    static_assert(no_window_flag == CREATE_NO_WINDOW, "CREATE_NO_WINDOW");
    if (whole_tree) {
        job = CreateJobObjectW(nullptr, nullptr);
        if (job) {
            // Closing the job ends whatever is left in it, should kill_tree never be reached.
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        // Out of a job the program runs in, the child goes into ours also where jobs do not
        // nest (Windows 7).
        breakaway = job && !job_forbids_breakaway();
    }
    // A child with a job starts suspended and does nothing until run_in_tree resumes it, so every
    // successful start must be followed by that call.
    const DWORD flags = creation_flags(no_window) | (job ? CREATE_SUSPENDED : 0);
    // Runs at each start: flags is fixed here by value, but breakaway is read through this at that
    // moment, which lets start clear it and try again.
    setCreateProcessArgumentsModifier([this, flags](CreateProcessArguments* args) {
        args->flags |= flags | (breakaway ? CREATE_BREAKAWAY_FROM_JOB : 0);
        information = args->processInformation;
    });
#else
    Q_UNUSED(no_window)
#endif
}

// NOLINTNEXTLINE(modernize-use-equals-default): it closes the job on Windows
TreeProcess::~TreeProcess() {
#ifdef Q_OS_WIN
    // Runs before QProcess's own destructor; with the kill-on-close limit, closing this last
    // handle ends what the job still holds.
    if (job)
        CloseHandle(job);
#endif
}

// setpgid(0, 0) makes the child's own id the group's id, which is why end_tree and tree_gone can
// address the group by the negated leader.
void TreeProcess::setupChildProcess() {
#ifndef Q_OS_WIN
    // In the child, between fork and exec: it leads a group that its own children join.
    if (whole_tree)
        setpgid(0, 0);
#endif
}

void TreeProcess::start(const QString& program, const QStringList& arguments,
                        QIODevice::OpenMode mode) {
    QProcess::start(program, arguments, mode);
#ifdef Q_OS_WIN
    // A job that does not let its children leave refuses the start itself.
    if (breakaway && state() == QProcess::NotRunning && error() == QProcess::FailedToStart) {
        // Cleared before the second start, as the modifier reads it again there.
        breakaway = false;
        QProcess::start(program, arguments, mode);
    }
#endif
}

void TreeProcess::run_in_tree() {
    // Taken while the child runs, because processId gives 0 once it has ended, and its group may
    // outlive it.
    leader = processId();
#ifdef Q_OS_WIN
    // Without a job the child was not started suspended, so there is nothing to resume.
    if (!job || !information)
        return;
    // Where the job is refused, kill_tree finds the tree through its parents instead.
    assigned = !jobs_refused() && AssignProcessToJobObject(job, information->hProcess);
    // Resumed whether or not the job took it; otherwise a refused child would stay suspended for
    // good.
    ResumeThread(information->hThread);
#endif
}

bool TreeProcess::in_job() const {
#ifdef Q_OS_WIN
    return assigned;
#else
    return false;
#endif
}

void TreeProcess::set_jobs_refused(bool refused) {
    jobs_refused() = refused;
}

#ifdef Q_OS_WIN
// Works in rounds of snapshot, then kill, because a process may start another after the snapshot
// was taken. It stops at the first round that ends nothing, or after ten.
void TreeProcess::kill_by_snapshot() {
    if (!information)
        return;
    const qint64 root = processId();
    const qint64 root_created = creation_time(information->hProcess);
    // Everything seen stays known, so that the children of a process ended in one round are
    // still found in the next, when it has left the snapshot.
    QList<ProcessEntry> seen;
    bool ended_root = false;
    for (int round = 0; round < 10; ++round) {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE)
            break;
        PROCESSENTRY32W entry{};
        // Process32FirstW fails unless the size is set beforehand.
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot, &entry); more;
             more = Process32NextW(snapshot, &entry)) {
            // Opened only to read the creation time; a process that cannot be opened is left out
            // of the list.
            HANDLE process =
                OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
            if (!process)
                continue;
            const ProcessEntry row{entry.th32ProcessID, entry.th32ParentProcessID,
                                   creation_time(process)};
            CloseHandle(process);
            bool known = false;
            for (const ProcessEntry& other : seen)
                known = known || (other.id == row.id && other.created == row.created);
            if (!known && row.created >= 0)
                seen << row;
        }
        CloseHandle(snapshot);
        // The child first, so that it starts nothing more.
        if (!ended_root) {
            // Goes through the handle QProcess holds, so the number cannot have passed to another
            // process.
            TerminateProcess(information->hProcess, 1);
            ended_root = true;
        }
        bool ended_any = false;
        for (const ProcessEntry& child : process_descendants(root, root_created, seen)) {
            // Each right serves a call below: terminate for the kill, synchronize for the waits,
            // query for the creation time. A zero wait that times out means the process still
            // runs.
            HANDLE process =
                OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
                            FALSE, static_cast<DWORD>(child.id));
            if (!process)
                continue;
            // The number may have passed to another process since the snapshot.
            if (creation_time(process) == child.created &&
                WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
                TerminateProcess(process, 1);
                // Termination is asynchronous; up to a second is given for it to finish before the
                // next snapshot.
                WaitForSingleObject(process, 1000);
                ended_any = true;
            }
            CloseHandle(process);
        }
        if (!ended_any)
            break;
    }
}
#endif

void TreeProcess::kill_tree() {
    end_tree();
    // No time limit; it returns at once if the child is no longer running.
    waitForFinished(-1);
}

void TreeProcess::end_tree() {
    if (whole_tree) {
#ifdef Q_OS_WIN
        if (assigned)
            TerminateJobObject(job, 1);
        else
            kill_by_snapshot();
#else
        // Before run_in_tree has set leader, the live id is used. The check for a positive number
        // matters: kill with 0 would signal this program's own group.
        const auto group = static_cast<pid_t>(leader > 0 ? leader : processId());
        if (group > 0)
            ::kill(-group, SIGKILL);
#endif
    }
    // Ends a child started without whole_tree, and one the tree kill has left running as far as
    // QProcess knows.
    if (state() != QProcess::NotRunning)
        kill();
}

bool TreeProcess::tree_gone() const {
    if (state() != QProcess::NotRunning)
        return false;
    if (!whole_tree)
        return true;
#ifdef Q_OS_WIN
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!job || !QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                           sizeof accounting, nullptr))
        return true;
    return accounting.ActiveProcesses == 0;
#else
    if (leader <= 0)
        return true;
    // Signal 0 sends nothing and only asks whether the group has a member. ESRCH means none;
    // another error, such as EPERM, means there is one.
    if (::kill(-static_cast<pid_t>(leader), 0) != 0 && errno == ESRCH)
        return true;
#ifdef Q_OS_LINUX
    // Killed members are zombies until someone reaps them, which a bare container's first
    // process may never do: only a member that still runs counts.
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : pids) {
        // Entries that are not processes have no readable stat file and are passed over, as is a
        // process that ended since the listing.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) S ppid pgrp ...": the fields after the name's closing parenthesis.
        const QByteArray text = stat.readAll();
        // Cut at the last ')', since a name may itself hold spaces and parentheses: "42 (a) b) S 1
        // 40" gives S, 1, 40, so index 0 is the state and index 2 the group.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLongLong() == leader && fields[0] != "Z")
            return false;
    }
    return true;
#else
    // Elsewhere the group's existence alone decides, so an unreaped member still counts.
    return false;
#endif
#endif
}

QString port_device_name(const QString& system_location, const QString& port_name,
                         const QString& os) {
    return is_windows(os) ? port_name : system_location;
}

bool is_missing(const QString& path) {
#ifdef Q_OS_WIN
    // Kept in a variable because utf16() points into the string's own data.
    const QString native = QDir::toNativeSeparators(path);
    if (GetFileAttributesW(reinterpret_cast<const wchar_t*>(native.utf16())) !=
        INVALID_FILE_ATTRIBUTES)
        return false;
    // Read at once, before another system call can replace it.
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND)
        return true;
    // Other errors, such as access denied, do not prove the path absent.
    if (error != ERROR_PATH_NOT_FOUND)
        return false;
    // Windows says "path not found" also where a plain file stands in place of a folder on the
    // way: the nearest part of the path that exists tells the two apart.
    for (QString up = QFileInfo(path).path();; up = QFileInfo(up).path()) {
        // For C:/a/b/c.txt the climb tries C:/a/b, then C:/a. If C:/a is a folder, b is missing
        // and the answer is true; if it is a plain file, false.
        const DWORD attributes = GetFileAttributesW(
            reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(up).utf16()));
        if (attributes != INVALID_FILE_ATTRIBUTES)
            return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // The top of the path is its own parent: nothing on the way exists, not even the drive.
        if (QFileInfo(up).path() == up)
            return true;
    }
#else
    struct stat info {};
    // ENOENT alone counts: a plain file on the way gives ENOTDIR and an unsearchable folder
    // EACCES, both false. stat follows links, so a link to nothing is missing.
    return ::stat(QFile::encodeName(path).constData(), &info) != 0 && errno == ENOENT;
#endif
}

QIODevice::OpenMode serial_open_mode(const QString& os) {
    return is_windows(os) ? QIODevice::ReadWrite : QIODevice::WriteOnly;
}

void run_io_completions() {
#ifdef Q_OS_WIN
    // A zero-length alertable sleep runs what is queued and returns; it is repeated until a call
    // finds no routine to run.
    while (SleepEx(0, TRUE) == WAIT_IO_COMPLETION) {
    }
#endif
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
    // A timeout of 0 makes poll only look, never wait. The error bits come before the POLLOUT
    // test, so a vanished device reads as empty and not as full.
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
    // Holds only right after the failure, as a later system call may overwrite errno.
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
    // Auto-reset and unsignalled at first: each signal is used up by one wait, so no reset is
    // needed before arming again.
    event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event)
        return;
    notifier = new QWinEventNotifier(event, this);
    connect(notifier, &QWinEventNotifier::activated, this, [this] {
        // Armed before the signal goes out, so that a change made while the slots run is reported
        // too.
        arm();
        emit maybe_changed();
    });
    arm();
}

PortChangeNotifier::~PortChangeNotifier() {
    // The notifier goes before the event it waits on is closed; left to QObject's child cleanup,
    // it would outlive the handle. Key and event may be null after an early return in the
    // constructor.
    delete notifier;
    if (key)
        RegCloseKey(static_cast<HKEY>(key));
    if (event)
        CloseHandle(event);
}

void PortChangeNotifier::arm() {
    // Covers the whole subtree, for keys added or removed and values changed. The last TRUE makes
    // the call return at once and signal the event later.
    RegNotifyChangeKeyValue(static_cast<HKEY>(key), TRUE,
                            REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, event, TRUE);
}
#else
PortChangeNotifier::PortChangeNotifier(QObject* parent, const QString& device_dir)
    : QObject(parent), watcher(new QFileSystemWatcher(this)) {
    // Adding or removing an entry of the folder is what sets the watcher off; the path it reports
    // is dropped, as maybe_changed carries none.
    watcher->addPath(device_dir.isEmpty() ? QStringLiteral("/dev") : device_dir);
    connect(watcher, &QFileSystemWatcher::directoryChanged, this,
            &PortChangeNotifier::maybe_changed);
}

PortChangeNotifier::~PortChangeNotifier() = default;
#endif

void print_line(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    // Written by length, so a null character inside the line does not cut it short.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    // Output to a pipe or a file is buffered in blocks; without the flush a reader would get the
    // line late.
    std::fflush(stdout);
}

void release_free_memory() {
#ifdef __GLIBC__
    // The 0 asks for no spare room to be kept at the top of the heap.
    malloc_trim(0);
#endif
}

} // namespace platform
