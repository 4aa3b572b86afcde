#pragma once
// ToolRun: one run of an outside command-line tool, started by its absolute path without a
// shell and followed through QProcess's signals; passes on what it prints as it prints it, and
// reports how it ended once everything it started is gone.

#include "servo_manager/platform.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTimer;

class ToolRun {
public:
    // What becomes of a channel besides being passed on as it arrives: also written to our own
    // output, thrown away, or kept in the result.
    enum class Channel { shared, dropped, captured };

    struct Result {
        enum Outcome { finished, timed_out, cancelled, unexpected } outcome = unexpected;
        // Exit status 0; a tool killed by a signal has failed just as one that exits non-zero.
        bool succeeded = false;
        QByteArray output;
        QByteArray errors;
        // Both channels as they arrived, whatever became of them.
        QByteArray transcript;
        QString failure; // for unexpected: the failure's own description
    };

    // Called on the thread that started the run, never from inside start().
    struct Handlers {
        // Each piece of output as it arrives; error says it came on standard error.
        std::function<void(const QByteArray& bytes, bool error)> printed;
        // Once, after the tool and everything it started have ended.
        std::function<void(const Result& result)> ended;
    };

    // A run under way. Dropping it ends the tool with everything it started.
    class Running;

    QStringList arguments;
    Channel output = Channel::captured;
    Channel errors = Channel::captured;
    int timeout_ms = -1; // -1: no limit
    bool no_window = false;

    // Starts program (an absolute path) with this run's arguments. A run that times out is
    // ended with everything it started.
    std::unique_ptr<Running> start(const QString& program, Handlers handlers) const;

    // tool's absolute path, found on the search path path_value only (never in the working
    // directory); empty if absent.
    static QString find(const QString& tool, const QString& path_value,
                        const QString& os = platform::os_name());
    // UTF-8 with each invalid sequence, as far as it is a valid beginning, replaced by one
    // U+FFFD; NUL bytes are kept.
    static QString decode_utf8(const QByteArray& bytes);
};

// A run under way. Dropping it ends the tool with everything it started.
class ToolRun::Running {
public:
    Running(const ToolRun& run, const QString& program, Handlers handlers);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    // Ends the tool with everything it started; `ended` follows, as cancelled, once all of
    // it is gone. Does nothing once the run is ending already.
    void cancel();

private:
    void read(bool error);
    void tool_ended();
    void failed_to_start();
    // Waits, without blocking, until nothing of the tree is left, then reports.
    void end_tree(Result::Outcome outcome);
    void watch_tree();
    void report();

    ToolRun run;
    Handlers handlers;
    platform::TreeProcess* process; // deleted later: it may be in its own signal
    QTimer* limit;
    QTimer* tree_watch;
    Result result;
    bool ending = false;
    bool reported = false;
    // Inside start(), which on Windows may try twice (see TreeProcess::start): only the outcome
    // of the last try counts.
    bool starting = false;
    // Lets a report already on its way find out that the run has been dropped.
    std::shared_ptr<int> alive;
};
