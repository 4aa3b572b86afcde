#pragma once
// A stand-in for arduino-cli, first on PATH while it lives: logs every run's arguments and
// answers each subcommand with the status, output, error bytes and delay a test chose.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct ToolAnswer {
    ToolAnswer(int status = 0, const QByteArray& output = {}, const QByteArray& errors = {},
               int delay_ms = 0, bool break_after = false, bool starts_child = false)
        : status(status), output(output), errors(errors), delay_ms(delay_ms),
          break_after(break_after), starts_child(starts_child) {}

    int status;
    QByteArray output;
    QByteArray errors;
    int delay_ms;
    // After this run the tool is still found on PATH but can no longer be started.
    bool break_after;
    // The run first starts a child of its own that holds a file open for a minute, as the
    // uploader that arduino-cli starts holds the port.
    bool starts_child;
};

class FakeTool {
public:
    FakeTool();
    ~FakeTool();
    FakeTool(const FakeTool&) = delete;
    FakeTool& operator=(const FakeTool&) = delete;

    // How runs whose first argument is subcommand ("board", "core", "lib", ...) answer.
    void answer(const QString& subcommand, const ToolAnswer& answer);
    // Leaves the tool on PATH, executable, but with an interpreter that does not exist.
    void break_now();
    // Whether the child started by the last run of subcommand is still running.
    bool child_running(const QString& subcommand) const;
    // The arguments of every run so far, in order.
    QList<QStringList> runs() const;
    QString dir() const { return temp.path(); }

private:
    QTemporaryDir temp;
    QByteArray saved_path;
};
