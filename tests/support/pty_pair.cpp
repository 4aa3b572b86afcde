/*
 * Plays the far end of a serial line: the constructor opens the pair and makes both ends raw, and
 * the read methods collect what was written to the slave. The timed reads turn the event loop
 * between polls, so a program in the same thread gets to write.
 */
#include "support/pty_pair.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair() {
    char path[256] = {};
    if (openpty(&master, &slave, path, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    termios mode{};
    for (int fd : {master, slave}) {
        tcgetattr(fd, &mode);
        cfmakeraw(&mode);
        tcsetattr(fd, TCSANOW, &mode);
    }
    // Without O_NONBLOCK, read_available() would block in ::read once the line is drained.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    name = QString::fromLocal8Bit(path);
}

PtyPair::~PtyPair() {
    close_master();
    // Held open until here, so the master sees no hang-up when the program closes its own
    // descriptor.
    if (slave >= 0)
        ::close(slave);
}

void PtyPair::close_master() {
    if (master >= 0)
        ::close(master);
    master = -1;
}

QByteArray PtyPair::read_available() {
    QByteArray out;
    if (master < 0)
        return out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0)
            out.append(buffer, static_cast<int>(n));
        else
            break;
    }
    return out;
}

QByteArray PtyPair::read(int bytes, int timeout_ms) {
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // May return more than was asked for, as each pass takes all that has arrived; on a timeout it
    // returns what it has.
    while (out.size() < bytes && clock.elapsed() < timeout_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        out += read_available();
        if (out.size() < bytes)
            QThread::usleep(200);
    }
    return out;
}

QByteArray PtyPair::read_for(int quiet_ms) {
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < quiet_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        out += read_available();
        QThread::usleep(200);
    }
    return out;
}
