#pragma once
// A pseudo-terminal pair, raw on both sides, the master non-blocking: the program opens the
// slave by name as its serial port, a test or benchmark reads what it wrote from the master.

#include "support/wait_budget.h"

#include <QByteArray>
#include <QString>

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    QString slave_name() const { return name; }
    // The board's end, for a notifier of its own; -1 once hung up.
    int master_fd() const { return master; }
    // What has arrived so far, without waiting.
    QByteArray read_available();
    // Reads until `bytes` bytes have arrived or timeout_ms has passed, serving the event loop.
    QByteArray read(int bytes, int timeout_ms = wait_budget::ms());
    // Everything that arrives within quiet_ms of event-loop time.
    QByteArray read_for(int quiet_ms);
    // Hangs the line up, as a pulled cable does: later writes on the slave fail.
    void close_master();

private:
    int master = -1;
    int slave = -1;
    QString name;
};
