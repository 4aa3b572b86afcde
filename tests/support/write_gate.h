#pragma once
// Stands between the program and one device's writes: fails them with EIO while the device
// still opens, as a board whose USB link has gone bad does, or holds them inside the system's
// call, as a driver that does not take the bytes does.

#include <QString>

// The program's writes go through this executable's own write, which hands every call on to the
// C library's but stops those to the armed device. One at a time.
class WriteGate {
public:
    enum class Mode { fail, hold };
    // While it lives, every write to the character device at `path` (followed) fails with EIO,
    // or waits inside the call until release().
    WriteGate(const QString& path, Mode mode);
    // Releases, and waits for the held writes to return.
    ~WriteGate();
    WriteGate(const WriteGate&) = delete;
    WriteGate& operator=(const WriteGate&) = delete;

    // Every write goes on to the system's from now on, the held ones included.
    void release();
    // Whether a write to the device is held inside the call right now.
    bool blocked() const;
};
