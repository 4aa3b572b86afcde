#pragma once
// ToolRun: one run of an outside command-line tool, started by its absolute path without a
// shell, waited for with or without a limit; reports how it ended and what it printed.

#include "servo_manager/platform.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class ToolRun {
public:
    // Where a child's output goes: shared with ours, thrown away, or kept for us to read.
    enum class Channel { shared, dropped, captured };

    struct Result {
        enum Outcome { finished, timed_out, unexpected } outcome = unexpected;
        // Exit status 0; a tool killed by a signal has failed just as one that exits non-zero.
        bool succeeded = false;
        QByteArray output;
        QByteArray errors;
        QString failure; // for unexpected: the failure's own description
    };

    QStringList arguments;
    Channel output = Channel::captured;
    Channel errors = Channel::captured;
    int timeout_ms = -1; // -1: no limit
    bool no_window = false;

    // Runs program (an absolute path) with this run's arguments and waits for it. A run that
    // times out is ended with everything it started.
    Result run(const QString& program) const;

    // tool's absolute path, found on the search path path_value only (never in the working
    // directory); empty if absent.
    static QString find(const QString& tool, const QString& path_value,
                        const QString& os = platform::os_name());
    // UTF-8 with each invalid sequence, as far as it is a valid beginning, replaced by one
    // U+FFFD; NUL bytes are kept.
    static QString decode_utf8(const QByteArray& bytes);
};
