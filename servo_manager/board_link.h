#pragma once
// BoardLink: what the servo stream hands its lines to, one at a time, and hears back from: the
// serial port's worker (SerialLink) or the arm's picture standing in for a board
// (SimulatedBoard). Both answer each line by `wrote`, naming the connection it was for.

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

class BoardLink : public QObject {
    Q_OBJECT

public:
    // How a line handed to write_line went.
    enum class WriteOutcome {
        written, // handed to the port whole; it goes out in order
        busy,    // not taken: the board is still booting or the line is still carrying earlier
                 // bytes; try the same line again later
        failed,  // the port refused it (I/O error); the text says why
        lost,    // failed as a device that has gone away fails; whether it has is for the
                 // window's listing to say
    };

    using QObject::QObject;

    // Takes one whole servo command line for the connection `attempt` opened; after_carried:
    // only once the line has carried every byte handed over before. Answers wrote, on the
    // link's own thread.
    virtual void write_line(quint64 attempt, const QByteArray& line, bool after_carried) = 0;

signals:
    void wrote(quint64 attempt, BoardLink::WriteOutcome outcome, const QString& error_text);
};

Q_DECLARE_METATYPE(BoardLink::WriteOutcome)
