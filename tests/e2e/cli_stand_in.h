#pragma once
// CliStandIn: the test tree's arduino-cli first on PATH while it lives; it compiles with avr-g++
// and uploads with avrdude, lists one Uno on the board's port, and logs every run it makes.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

struct CliRun {
    qint64 start_ns; // CLOCK_REALTIME, as `date +%s%N` gives it
    qint64 end_ns;
    int status;
    qint64 pid;
    QStringList arguments;
};

class CliStandIn {
public:
    // `port` is the one the board listing names.
    explicit CliStandIn(const QString& port);
    ~CliStandIn();
    CliStandIn(const CliStandIn&) = delete;
    CliStandIn& operator=(const CliStandIn&) = delete;

    // avrdude's sync attempts on upload (its own default is ten, about 56 s with no answer).
    void set_sync_attempts(int attempts);
    // Runs of `command` ("board", "core", ...) wait until they are killed; empty: none does.
    void set_hang(const QString& command);

    // Runs that ended, in order (a run killed before its end is not here).
    QList<CliRun> runs() const;
    // Every process the runs started, the tool's own and each avrdude, in order.
    QList<qint64> started_pids() const;
    // The Intel hex the compile built for the sketch file at `sketch_path`; empty if none.
    QString hex_path(const QString& sketch_path) const;

    // Whether pid is a live process (a zombie is not: it holds nothing).
    static bool is_running(qint64 pid);
    // The processes that hold `device` open.
    static QList<qint64> holders_of(const QString& device);
    // The bytes of an Intel hex file by address; nothing if it does not parse.
    static std::optional<QMap<int, char>> read_intel_hex(const QString& path);

private:
    QTemporaryDir temp;
    QMap<QByteArray, std::optional<QByteArray>> saved;

    void set_env(const QByteArray& name, const QByteArray& value);
};
