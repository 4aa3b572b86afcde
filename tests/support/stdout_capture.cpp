#include "support/stdout_capture.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace {
QtMessageHandler previous_handler = nullptr;

// The test framework logs Qt warnings to standard output; keep them out of what is captured.
void to_stderr(QtMsgType, const QMessageLogContext&, const QString& message) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
}
} // namespace

StdoutCapture::StdoutCapture() {
    previous_handler = qInstallMessageHandler(to_stderr);
    std::fflush(stdout);
    char path[] = "/tmp/kestrium-stdout-XXXXXX";
    file = mkstemp(path);
    if (file < 0)
        throw std::runtime_error("mkstemp failed");
    unlink(path);
    saved = dup(STDOUT_FILENO);
    dup2(file, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() {
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(file);
    qInstallMessageHandler(previous_handler);
}

QByteArray StdoutCapture::text() {
    std::fflush(stdout);
    QByteArray out;
    char buffer[4096];
    off_t offset = 0;
    ssize_t n;
    while ((n = pread(file, buffer, sizeof buffer, offset)) > 0) {
        out.append(buffer, static_cast<int>(n));
        offset += n;
    }
    return out;
}
