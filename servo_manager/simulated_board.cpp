/*
 * Plays a servo board in simulated time. write_line puts a line on the wire or holds it until the
 * wire is free; advance then catches up with the clock, taking the lines that have arrived,
 * starting the held one and signalling what changed. A single-shot timer, set by schedule for the
 * next moment of interest, calls advance again. Servo positions are not stepped but worked out
 * from each move's start, target and time.
 */
#include "servo_manager/simulated_board.h"

#include "servo_manager/arm_geometry.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace {
// String::toInt: avr-libc's atol, which skips leading blanks, takes a sign and the digits after
// it, and stops at the first other byte; a number past a 32-bit long stops at its end.
std::int32_t to_long(const QByteArray& text) {
    int at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    qint64 value = 0;
    // One past the largest long, 2147483648, so that the negative end is reachable; a positive
    // number is cut to 2147483647 at the return. Capping at each digit keeps the 64-bit product
    // from overflowing however long the text is.
    constexpr qint64 top = qint64{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = std::min(value * 10 + (text[at] - '0'), top);
    if (negative)
        return std::int32_t(-value);
    return std::int32_t(std::min(value, top - 1));
}
} // namespace

// From 90 towards 180 at 400 degrees a second, 100 ms give 130. Arrival returns `to` itself, so
// busy and schedule can compare with ==. A moment before the start counts as no travel.
double SimulatedBoard::Servo::at(qint64 now_us) const {
    const double travelled =
        double(std::max<qint64>(0, now_us - since_us)) * degrees_per_second / 1e6;
    if (travelled >= std::abs(to - from))
        return to;
    return to > from ? from + travelled : from - travelled;
}

// Rounded up, so that at this moment at() has reached the target: 90 degrees take 225000 µs.
qint64 SimulatedBoard::Servo::arrives_us() const {
    return since_us + qint64(std::ceil(std::abs(to - from) / degrees_per_second * 1e6));
}

SimulatedBoard::SimulatedBoard(QObject* parent) : BoardLink(parent), timer(new QTimer(this)) {
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    // The lambda shares ownership of the elapsed timer, which has to outlive the constructor.
    clock = [started] {
        return started->nsecsElapsed() / 1000;
    };
    // Only while a line is on the wire or a servo turns, so that the board costs nothing idle.
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, &SimulatedBoard::advance);
}

std::optional<SimulatedBoard::Reading> SimulatedBoard::read_line(const QByteArray& line) {
    const int comma = line.indexOf(',');
    if (comma <= 0)
        return std::nullopt;
    // The sketch's int is 16 bits wide.
    const int servo = std::int16_t(std::uint16_t(to_long(line.left(comma)) & 0xffff));
    // After the cut to 16 bits, 65537 counts as servo 1, while 0 and 5 move nothing.
    if (servo < 1 || servo > servo_count)
        return std::nullopt;
    // to_long stops at the next comma, so "2,90,30" gives 90 and the speed is not used.
    return Reading{servo, ArmGeometry::sketch_angle(to_long(line.mid(comma + 1)))};
}

void SimulatedBoard::write_line(quint64 attempt, const QByteArray& line, bool after_carried) {
    // The line never takes more than one line ahead, so a line that waits for what was handed
    // over before is no different from any other.
    Q_UNUSED(after_carried)
    advance();
    const qint64 now = clock();
    if (wire_free_us > now || waiting) {
        // There is room for one held line, so the caller has to await `wrote` before handing over
        // another.
        waiting = Waiting{attempt, line};
        schedule(now);
        return;
    }
    carry(attempt, line, now);
    // Records that the board is now busy, which stood_still depends on, and sets the timer for the
    // line's arrival.
    advance();
}

void SimulatedBoard::carry(quint64 attempt, const QByteArray& line, qint64 start_us) {
    // Eight bytes of 1041 µs hold the wire for 8328 µs. This is set before `wrote` goes out, so a
    // line handed over from inside that signal finds the wire taken and waits.
    wire_free_us = start_us + line.size() * byte_us;
    wire.push_back(OnWire{line, wire_free_us});
    emit wrote(attempt, WriteOutcome::written, QString());
}

void SimulatedBoard::advance() {
    const qint64 now = clock();
    for (;;) {
        if (!wire.empty() && wire.front().arrives_us <= now) {
            const OnWire came = wire.front();
            wire.pop_front();
            take(came);
            continue;
        }
        // The line that waited goes on the wire the moment the one before has been carried.
        if (waiting && wire_free_us <= now) {
            const Waiting next = *waiting;
            // Emptied before carry, whose signal may bring the next line into `waiting` at once;
            // emptying it afterwards would lose that line.
            waiting.reset();
            // Starts when the wire came free, not now, so a late timer does not slow the stream.
            carry(next.attempt, next.line, wire_free_us);
            continue;
        }
        break;
    }
    const ServoValues pose = shown(now);
    if (pose != last_shown) {
        // Stored before the signal, since a receiver that calls angles() runs advance again and
        // would otherwise set it off for the same pose.
        last_shown = pose;
        emit angles_changed();
    }
    const bool now_busy = busy();
    if (was_busy && !now_busy)
        emit stood_still();
    was_busy = now_busy;
    schedule(now);
}

void SimulatedBoard::take(const OnWire& came) {
    QByteArray text = came.line;
    if (text.endsWith('\n'))
        text.chop(1);
    if (const std::optional<Reading> reading = read_line(text)) {
        Servo& servo = servos.at(std::size_t(reading->servo - 1));
        // A line that comes mid-turn starts from where the servo stands at its arrival, so this
        // must be worked out before `to` and `since_us` change.
        servo.from = servo.at(came.arrives_us);
        servo.to = reading->angle;
        servo.since_us = came.arrives_us;
    }
    // Sent for a line that moves no servo as well.
    emit line_received(text);
}

void SimulatedBoard::finish() {
    timer->stop();
    waiting.reset();
    // Lines are taken with their own arrival times, which may still lie ahead of the clock.
    while (!wire.empty()) {
        const OnWire came = wire.front();
        wire.pop_front();
        take(came);
    }
}

void SimulatedBoard::schedule(qint64 now_us) {
    std::optional<qint64> next;
    const auto consider = [&next, now_us](qint64 at) {
        if (at > now_us)
            next = next ? std::min(*next, at) : at;
    };
    if (!wire.empty())
        consider(wire.front().arrives_us);
    if (waiting)
        consider(wire_free_us);
    for (const Servo& servo : servos) {
        if (servo.at(now_us) == servo.to)
            continue;
        consider(servo.arrives_us());
        // The nearer of arrival and next frame wins: a 225 ms turn is followed every 20 ms, with
        // the last step at its end.
        consider(now_us + qint64{frame_ms} * 1000);
    }
    if (!next) {
        timer->stop();
        return;
    }
    // Rounded up to whole milliseconds: 8328 µs make 9 ms, as waking at 8 would find the line
    // still on its way.
    timer->start(int((*next - now_us + 999) / 1000));
}

std::array<double, servo_count> SimulatedBoard::angles() {
    advance();
    const qint64 now = clock();
    std::array<double, servo_count> out{};
    for (std::size_t num = 0; num < out.size(); ++num)
        out.at(num) = servos.at(num).at(now);
    return out;
}

// Does not call advance, so a line that has arrived but is not yet taken still counts as busy.
bool SimulatedBoard::busy() {
    const qint64 now = clock();
    if (!wire.empty() || waiting)
        return true;
    return std::any_of(servos.begin(), servos.end(),
                       [now](const Servo& servo) { return servo.at(now) != servo.to; });
}

ServoValues SimulatedBoard::shown(qint64 now_us) const {
    ServoValues pose{};
    for (std::size_t num = 0; num < pose.size(); ++num)
        pose.at(num) = int(std::lround(servos.at(num).at(now_us)));
    return pose;
}
