#pragma once
// The board's end of a benchmark's serial line: a raw pseudo-terminal pair, master non-blocking.

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>

// Opens the pair or ends the probe; returns the slave's name, which the program opens as its port.
inline QString open_raw_pty(int& master, int& slave) {
    char path[256] = {};
    if (openpty(&master, &slave, path, nullptr, nullptr) != 0) {
        std::perror("openpty");
        std::exit(1);
    }
    termios mode{};
    for (int fd : {master, slave}) {
        tcgetattr(fd, &mode);
        cfmakeraw(&mode);
        tcsetattr(fd, TCSANOW, &mode);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return QString::fromLocal8Bit(path);
}
