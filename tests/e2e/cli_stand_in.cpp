/*
 * Puts a substitute command-line tool in front of the real one by changing this process's
 * environment, which processes started later inherit. Settings go out through environment
 * variables, and results come back through log files and build output in a temporary directory,
 * read afresh on each query. The destructor puts the environment back, so one object's settings do
 * not reach the next test. The static helpers stand apart from that state: they inspect processes
 * through /proc and parse Intel hex files.
 */
#include "cli_stand_in.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

#include <sys/stat.h>

CliStandIn::CliStandIn(const QString& port) {
    if (!temp.isValid())
        throw std::runtime_error("no temporary directory");
    // The old PATH stays behind the new directory, so other programs are still found.
    set_env("PATH", QFile::encodeName(QStringLiteral(KESTRIUM_CLI_DIR)) + ':' + qgetenv("PATH"));
    set_env("KESTRIUM_CLI_PORT", QFile::encodeName(port));
    set_env("KESTRIUM_CLI_BUILD_ROOT", QFile::encodeName(temp.filePath("sketches")));
    set_env("KESTRIUM_CLI_LOG", QFile::encodeName(temp.filePath("runs.log")));
}

CliStandIn::~CliStandIn() {
    // A variable that was unset before is removed again rather than left empty, since a child
    // process can tell the two apart.
    for (auto it = saved.constBegin(); it != saved.constEnd(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
}

// Keeps the value from before the first change only. A second call for the same name, as when
// set_hang is called twice, must not save the object's own setting as the one to restore.
void CliStandIn::set_env(const QByteArray& name, const QByteArray& value) {
    if (!saved.contains(name)) {
        // qgetenv gives an empty array for both an unset and an empty variable, so the unset case
        // is kept apart as nullopt.
        saved.insert(name, qEnvironmentVariableIsSet(name.constData())
                               ? std::optional<QByteArray>(qgetenv(name.constData()))
                               : std::nullopt);
    }
    qputenv(name.constData(), value);
}

void CliStandIn::set_sync_attempts(int attempts) {
    set_env("KESTRIUM_CLI_SYNC_ATTEMPTS", QByteArray::number(attempts));
}

void CliStandIn::set_hang(const QString& command) {
    set_env("KESTRIUM_CLI_HANG", command.toUtf8());
}

// Gives an empty list while there is no log to open.
QList<CliRun> CliStandIn::runs() const {
    QList<CliRun> out;
    QFile log(temp.filePath("runs.log"));
    if (!log.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The piece after the last line feed is empty and splits into one field, so it is dropped
        // here along with any line too short to hold an argument.
        if (fields.size() < 5)
            continue;
        // For example, "10 20 0 42 board list" becomes start 10, end 20, status 0, pid 42 and the
        // arguments "board" and "list".
        CliRun run{fields[0].toLongLong(),
                   fields[1].toLongLong(),
                   fields[2].toInt(),
                   fields[3].toLongLong(),
                   {}};
        for (int i = 4; i < fields.size(); i++)
            run.arguments << QString::fromLocal8Bit(fields[i]);
        out << run;
    }
    return out;
}

// Reads a separate log from runs(), taking the first field of each line as the pid.
QList<qint64> CliStandIn::started_pids() const {
    QList<qint64> out;
    QFile log(temp.filePath("runs.log.pids"));
    if (!log.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (!line.isEmpty())
            out << line.split(' ').value(0).toLongLong();
    }
    return out;
}

QString CliStandIn::hex_path(const QString& sketch_path) const {
    // The tool keys its build folder by the sketch folder, as the real one does.
    const QFileInfo sketch(sketch_path);
    // The key is the MD5 of the folder's absolute path in upper-case hex, so /a/b/b.ino is looked
    // up as sketches/<MD5 of "/a/b">/b.ino.hex. The same sketch copied to another folder has
    // another key.
    const QByteArray key =
        QCryptographicHash::hash(QFile::encodeName(sketch.absolutePath()), QCryptographicHash::Md5)
            .toHex()
            .toUpper();
    const QString hex = temp.filePath(
        QStringLiteral("sketches/%1/%2.hex").arg(QString::fromLatin1(key), sketch.fileName()));
    return QFileInfo::exists(hex) ? hex : QString();
}

bool CliStandIn::is_running(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) S ...": the state follows the name's closing parenthesis.
    const QByteArray text = stat.readAll();
    // The name may itself hold a parenthesis, so the last one counts: in "42 (a) b) Z 1" the state
    // two characters after it is Z.
    const int close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) != "Z";
}

QList<qint64> CliStandIn::holders_of(const QString& device) {
    QList<qint64> out;
    // The same device, not the same name: another pty instance (a container, a second test run
    // in its own mount namespace) has its own /dev/pts/N.
    struct stat target {};
    // stat follows links, so a device given by a link name is compared by what the link leads to.
    if (::stat(QFile::encodeName(device).constData(), &target) != 0)
        return out;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& pid : pids) {
        bool number = false;
        const qint64 id = pid.toLongLong(&number);
        if (!number)
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        // QDir::System also lists links whose target text is no real path, as those of pipes and
        // sockets are. A process whose descriptors may not be read adds nothing to the result.
        for (const QFileInfo& fd : fds.entryInfoList(QDir::AllEntries | QDir::System)) {
            struct stat held {};
            if (::stat(QFile::encodeName(fd.filePath()).constData(), &held) == 0 &&
                held.st_dev == target.st_dev && held.st_ino == target.st_ino) {
                out << id;
                // One match is enough: a process with several descriptors on the device is listed
                // once.
                break;
            }
        }
    }
    return out;
}

// One bad record rejects the whole file, while an empty file gives an empty map, not nullopt.
// Record types without a branch below are checked and then passed over.
std::optional<QMap<int, char>> CliStandIn::read_intel_hex(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QMap<int, char> bytes;
    int base = 0;
    for (QByteArray line : file.readAll().split('\n')) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (!line.startsWith(':'))
            return std::nullopt;
        const QByteArray record = QByteArray::fromHex(line.mid(1));
        // The five fixed bytes are the count, two of address, the type and the checksum.
        // ":0100000041BE" has count 1 and six bytes in all, so it fits.
        if (record.size() < 5 || record.size() != 5 + static_cast<unsigned char>(record[0]))
            return std::nullopt;
        // The sum wraps at eight bits and must end at zero: 01 + 41 + BE is 0x100, which leaves 0.
        unsigned char sum = 0;
        for (char c : record)
            sum += static_cast<unsigned char>(c);
        if (sum != 0)
            return std::nullopt;
        const int count = static_cast<unsigned char>(record[0]);
        // The casts keep bytes from 0x80 up from turning negative where char is signed.
        const int offset =
            (static_cast<unsigned char>(record[1]) << 8) | static_cast<unsigned char>(record[2]);
        const int type = static_cast<unsigned char>(record[3]);
        if (type == 0) {
            for (int i = 0; i < count; i++)
                bytes.insert(base + offset + i, record[4 + i]);
        } else if (type == 1) {
            break;
        } else if (type == 2 && count == 2) {
            // A segment base counts in units of 16 bytes: 0x1000 gives 65536. It holds for the
            // data records that follow until another base record replaces it.
            base = ((static_cast<unsigned char>(record[4]) << 8) |
                    static_cast<unsigned char>(record[5])) *
                   16;
        } else if (type == 4 && count == 2) {
            // Here the two bytes are the upper half of a 32-bit address: 0x0001 gives 65536.
            base = ((static_cast<unsigned char>(record[4]) << 8) |
                    static_cast<unsigned char>(record[5]))
                   << 16;
        }
    }
    return bytes;
}
