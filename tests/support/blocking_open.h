#pragma once
// Holds the system's open of one device inside the call, as a Bluetooth port's or an empty COM
// port's open is held, while Qt already holds the port's lock file.

#include <QString>

// The program's opens go through this executable's own open and open64, which hand every call
// on to the C library's but hold those of the armed path. One at a time.
class BlockingOpen {
public:
    // While it lives, every open of exactly `path` waits inside the call until release().
    explicit BlockingOpen(const QString& path);
    // Releases, and waits for the released opens to return.
    ~BlockingOpen();
    BlockingOpen(const BlockingOpen&) = delete;
    BlockingOpen& operator=(const BlockingOpen&) = delete;

    // The held opens, and any later one, go on to the system's open and return what it returns.
    void release();
    // Whether an open of the path is held inside the call right now.
    bool blocked() const;
};
