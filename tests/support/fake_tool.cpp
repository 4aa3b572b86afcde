/*
 * Puts a fake arduino-cli first on PATH and steers it through files in one temporary folder.
 * answer() writes a folder per subcommand, which the tool reads when it runs, so answers can
 * change between runs. The tool reports back through runs.log, read by runs(), and child.pid, read
 * by child_running(). PATH is changed for the whole process, so programs started while the object
 * lives find the fake.
 */
#include "support/fake_tool.h"

#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <stdexcept>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
#ifndef Q_OS_WIN
// Inside single quotes the shell treats only the quote itself as special, so each one closes the
// string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. The temporary path can
// then hold spaces or quotes.
QString shell_quoted(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// One log line per run, arguments separated by tabs; then the chosen answer for $1.
const char* const script = R"sh(#!/bin/sh
dir=@DIR@
line=
first=1
for arg in "$@"; do
    if [ "$first" = 1 ]; then line=$arg; first=0; else line="$line	$arg"; fi
done
printf '%s\n' "$line" >> "$dir/runs.log"
answer="$dir/answers/$1"
if [ -f "$answer/child" ]; then
    sleep 60 3>>"$answer/held" &
    echo $! > "$answer/child.pid"
fi
if [ -f "$answer/delay" ]; then sleep "$(cat "$answer/delay")"; fi
if [ -f "$answer/output" ]; then cat "$answer/output"; fi
if [ -f "$answer/errors" ]; then cat "$answer/errors" >&2; fi
if [ -f "$answer/break" ]; then mv "$dir/broken" "$dir/arduino-cli"; fi
status=0
if [ -f "$answer/status" ]; then status=$(cat "$answer/status"); fi
exit "$status"
)sh";
#endif
} // namespace

#ifdef Q_OS_WIN
// Windows starts only real executables: a copy of the stand-in built beside the tests, and a
// "broken" arduino-cli.exe that is no program at all.
FakeTool::FakeTool() {
    if (!temp.isValid())
        throw std::runtime_error("no temporary directory");
    if (!QFile::copy(QStringLiteral(KESTRIUM_FAKE_ARDUINO_CLI), temp.filePath("arduino-cli.exe")))
        throw std::runtime_error("cannot copy " KESTRIUM_FAKE_ARDUINO_CLI);
    write_file(temp.filePath("broken"), "not a program\r\n");
    write_file(temp.filePath("runs.log"), {});
    QDir(temp.path()).mkdir("answers");

    saved_path = qgetenv("PATH");
    // In front, so that it wins over an installed arduino-cli.
    qputenv("PATH", QDir::toNativeSeparators(temp.path()).toLocal8Bit() + ';' + saved_path);
}

FakeTool::~FakeTool() {
    qputenv("PATH", saved_path);
    // Wine lets go of a program's file a moment after the program has ended.
    for (int i = 0; i < 20 && !QDir(temp.path()).removeRecursively(); ++i)
        QThread::msleep(50);
}

// QFile::copy does not overwrite, hence the removal first. The broken file stays, so this can be
// repeated.
void FakeTool::break_now() {
    QFile::remove(temp.filePath("arduino-cli.exe"));
    QFile::copy(temp.filePath("broken"), temp.filePath("arduino-cli.exe"));
}

bool FakeTool::child_running(const QString& subcommand) const {
    const QByteArray pid =
        read_file(temp.filePath("answers/" + subcommand + "/child.pid")).trimmed();
    bool number = false;
    const DWORD id = pid.toULong(&number);
    if (!number)
        return false;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (!process)
        return false;
    // A process handle is signalled once the process has ended, so a wait of zero that times out
    // means it is still running.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}
#else
FakeTool::FakeTool() {
    if (!temp.isValid())
        throw std::runtime_error("no temporary directory");
    QByteArray text(script);
    text.replace("@DIR@", shell_quoted(temp.path()).toUtf8());
    write_file(temp.filePath("arduino-cli"), text, true);
    // The file exists and is found on PATH, but its interpreter does not exist, so starting it
    // fails.
    write_file(temp.filePath("broken"), "#!/kestrium/no/such/interpreter\n", true);
    write_file(temp.filePath("runs.log"), {});
    QDir(temp.path()).mkdir("answers");

    saved_path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(temp.path()) + ':' + saved_path);
}

FakeTool::~FakeTool() {
    // The folder itself goes afterwards, with the member temp.
    qputenv("PATH", saved_path);
}

#endif

// The old folder is removed first; otherwise a delay, break or child file from an earlier answer
// would still act on the next run.
void FakeTool::answer(const QString& subcommand, const ToolAnswer& answer) {
    const QString folder = temp.filePath("answers/" + subcommand);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    write_file(folder + "/status", QByteArray::number(answer.status));
    write_file(folder + "/output", answer.output);
    write_file(folder + "/errors", answer.errors);
    // sleep takes seconds, so 1500 ms is written as 1.500.
    if (answer.delay_ms > 0)
        write_file(folder + "/delay", QByteArray::number(answer.delay_ms / 1000.0, 'f', 3));
    // For this and the child file only existence counts, so they are empty.
    if (answer.break_after)
        write_file(folder + "/break", {});
    if (answer.starts_child)
        write_file(folder + "/child", {});
}

#ifndef Q_OS_WIN
// The rename uses up the broken file, and the script's own break answer moves the same file, so a
// tool can be broken only once.
void FakeTool::break_now() {
    QFile::remove(temp.filePath("arduino-cli"));
    QFile::rename(temp.filePath("broken"), temp.filePath("arduino-cli"));
}

bool FakeTool::child_running(const QString& subcommand) const {
    QFile pid_file(temp.filePath("answers/" + subcommand + "/child.pid"));
    if (!pid_file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pid = pid_file.readAll().trimmed();
    // A killed child that nobody has reaped yet is a zombie: it holds nothing any more.
    QFile stat("/proc/" + QString::fromLatin1(pid) + "/stat");
    if (pid.isEmpty() || !stat.open(QIODevice::ReadOnly))
        return false;
    // In "1234 (sleep) S 1" the state follows the name in brackets. The name may contain brackets
    // itself, so the last one is sought; it is at index 11 here, and the state two further on, at
    // 13.
    const QByteArray fields = stat.readAll();
    const int after_name = fields.lastIndexOf(')');
    return after_name >= 0 && fields.mid(after_name + 2, 1) != "Z";
}
#endif

QList<QStringList> FakeTool::runs() const {
    QFile log(temp.filePath("runs.log"));
    QList<QStringList> out;
    if (!log.open(QIODevice::ReadOnly))
        return out;
    const QString text = QString::fromUtf8(log.readAll());
    // A run logged as "compile", a tab and "x" becomes a list of two arguments. A run without
    // arguments leaves an empty line, which is skipped and not reported.
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
        out << line.split('\t');
    return out;
}
