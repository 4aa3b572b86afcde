#pragma once
// SimulatedBoard: the board the arm's picture stands in for under "Без платы". Takes the servo
// stream's lines at the pace a 9600-baud line carries them, reads each as the sketch reads it,
// and turns its four servos towards their angles at a hobby servo's own speed; on the window's
// thread, and timed by a clock a test may step.

#include "servo_manager/board_link.h"
#include "servo_manager/servo_channels.h"

#include <array>
#include <deque>
#include <functional>
#include <optional>

class QTimer;

class SimulatedBoard : public BoardLink {
    Q_OBJECT

public:
    // Microseconds on a monotonic clock; a test may step its own.
    using Clock = std::function<qint64()>;

    // One frame of start, 8 data and stop bit per byte at 9600 baud.
    static constexpr qint64 byte_us = qint64{10} * 1000000 / 9600;
    // A hobby servo under no load: 60° in about 0.15 s.
    static constexpr double degrees_per_second = 60 / 0.15;
    // Where the sketch attaches every servo.
    static constexpr double attach_angle = 90;
    // How often the picture follows a servo on its way.
    static constexpr int frame_ms = 20;

    explicit SimulatedBoard(QObject* parent = nullptr);

    // Answers `written` once the line before has been carried, as the line starts on the wire;
    // the servo turns once its last byte has come. A line never fails here.
    void write_line(quint64 attempt, const QByteArray& line, bool after_carried) override;

    // Brings the board to the clock's moment: the lines that have come by then are read, and
    // a line that waited for the wire is answered.
    void advance();
    // The board is put away: the lines on the wire come whole, as a closed port lets the line
    // in flight go out; one still waiting for the wire was never taken, and stays unanswered.
    void finish();
    // Where each servo stands now, in degrees, channel order.
    std::array<double, servo_count> angles();
    // Whether a servo is on its way or a line is still on the wire.
    bool busy();
    // Whether a line waits for its answer until the one before has been carried.
    bool holds_answer() const { return waiting.has_value(); }

    // What the sketch's Servo::write makes of the line, as a servo (1..4) and an angle in
    // degrees; none where the sketch leaves every servo as it is.
    struct Reading {
        int servo = 0;
        double angle = 0;
    };
    static std::optional<Reading> read_line(const QByteArray& line);

    Clock clock;

signals:
    // A line has come whole, without its LF.
    void line_received(const QByteArray& line);
    // A servo has moved since the last time: at most once a frame while one turns, and once as
    // it stops.
    void angles_changed();
    // Every servo stands at its last angle and nothing is on the wire.
    void stood_still();

private:
    struct Servo {
        double from = attach_angle;
        double to = attach_angle;
        qint64 since_us = 0;
        double at(qint64 now_us) const;
        qint64 arrives_us() const;
    };
    struct OnWire {
        QByteArray line;
        qint64 arrives_us = 0;
    };
    struct Waiting {
        quint64 attempt = 0;
        QByteArray line;
    };
    // Puts the line on the wire from start_us and answers it.
    void carry(quint64 attempt, const QByteArray& line, qint64 start_us);
    void schedule(qint64 now_us);
    // Reads the line that has come at arrives_us.
    void take(const OnWire& came);
    // The pose in whole degrees, as the picture shows it.
    ServoValues shown(qint64 now_us) const;

    std::array<Servo, servo_count> servos;
    std::deque<OnWire> wire;
    // When the wire has carried every byte handed to it.
    qint64 wire_free_us = 0;
    std::optional<Waiting> waiting;
    ServoValues last_shown = all_servos(int(attach_angle));
    bool was_busy = false;
    QTimer* timer;
};
