/*
 * Points descriptor 1 at a temporary file and reads that file back on demand. The constructor
 * keeps a duplicate of the old descriptor, which the destructor puts back. Stdio's buffer is
 * flushed before each switch and each read, or text still in it would end up on the wrong side or
 * be missed.
 */
#include "support/stdout_capture.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#ifdef Q_OS_WIN
#include <QDir>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace {
// One slot for the whole process, so one capture at a time: a second would save to_stderr here
// over the handler to restore.
QtMessageHandler previous_handler = nullptr;

// The test framework logs Qt warnings to standard output; keep them out of what is captured.
void to_stderr(QtMsgType, const QMessageLogContext&, const QString& message) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
}
} // namespace

StdoutCapture::StdoutCapture() {
    previous_handler = qInstallMessageHandler(to_stderr);
    std::fflush(stdout);
#ifdef Q_OS_WIN
    // Removed by the system when the last descriptor on it closes.
    static int serial = 0;
    const QString path =
        QDir::temp().filePath(QStringLiteral("kestrium-stdout-%1-%2").arg(_getpid()).arg(++serial));
    file = _wopen(reinterpret_cast<const wchar_t*>(path.utf16()),
                  _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
    if (file < 0)
        throw std::runtime_error("cannot make a temporary file");
    saved = _dup(1);
    _dup2(file, 1);
#else
    char path[] = "/tmp/kestrium-stdout-XXXXXX";
    file = mkstemp(path);
    if (file < 0)
        throw std::runtime_error("mkstemp failed");
    // The name goes at once; the file itself lasts until its last descriptor closes.
    unlink(path);
    saved = dup(STDOUT_FILENO);
    dup2(file, STDOUT_FILENO);
#endif
}

StdoutCapture::~StdoutCapture() {
    std::fflush(stdout);
#ifdef Q_OS_WIN
    _dup2(saved, 1);
    _close(saved);
    _close(file);
#else
    dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(file);
#endif
    qInstallMessageHandler(previous_handler);
}

QByteArray StdoutCapture::text() {
    std::fflush(stdout);
    QByteArray out;
    char buffer[4096];
#ifdef Q_OS_WIN
    // Descriptor 1 shares this file position, so it is put back after reading for later output to
    // follow on.
    const long end = _lseek(file, 0, SEEK_CUR);
    _lseek(file, 0, SEEK_SET);
    int n;
    while ((n = _read(file, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    _lseek(file, end, SEEK_SET);
#else
    off_t offset = 0;
    ssize_t n;
    // pread leaves the position shared with descriptor 1 alone, so nothing has to be restored.
    while ((n = pread(file, buffer, sizeof buffer, offset)) > 0) {
        out.append(buffer, static_cast<int>(n));
        offset += n;
    }
#endif
    return out;
}
