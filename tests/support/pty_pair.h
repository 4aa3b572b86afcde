#pragma once
// A pseudo-terminal pair: the program opens the slave by name as its serial port, the test reads
// what it wrote from the master side.

#include <QByteArray>
#include <QString>

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    QString slave_name() const { return name; }
    // Reads until `bytes` bytes have arrived or timeout_ms has passed, serving the event loop.
    QByteArray read(int bytes, int timeout_ms = 2000);
    // Everything that arrives within quiet_ms of event-loop time.
    QByteArray read_for(int quiet_ms);
    // Hangs the line up, as a pulled cable does: later writes on the slave fail.
    void close_master();

private:
    QByteArray read_available();

    int master = -1;
    int slave = -1;
    QString name;
};
