/*
 * Turns each servo's motion into angle lines, paced by a clock and shared out in turn. move_to
 * fills a servo's slot, next_line hands out the angle that slot has reached, and the caller
 * reports back through line_written or line_dropped. pose holds the angles reported as written and
 * sent those last handed out, so the two can differ while a line is on its way.
 */
#include "servo_manager/motion_driver.h"

#include <QElapsedTimer>

#include <algorithm>
#include <memory>

MotionDriver::MotionDriver() {
    // The lambda shares ownership of the timer, which therefore outlives the constructor.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    clock = [started] {
        return started->elapsed();
    };
}

void MotionDriver::board_rebooted(const ServoValues& attach_pose) {
    pose = attach_pose;
    sent = pose;
    motions = {};
}

int MotionDriver::angle_now(const Running& running, qint64 now) const {
    if (!running.started)
        return running.motion.start;
    return MotionLaw::angle_at(running.motion, now - *running.started);
}

bool MotionDriver::move_to(int channel, int target, int speed, LineOrigin cause, bool now,
                           const ServoCalibration& calibration) {
    std::optional<Running>& slot = motions.at(std::size_t(channel));
    // Starts from the angle last handed out, even if it is not yet written, brought into the
    // calibrated range.
    const int told = calibration.clamp(sent.at(std::size_t(channel)));
    // With nothing to travel, an earlier motion of this servo is dropped too, and false says that
    // none is left.
    if (told == target || !MotionLaw::can_move(told, target, speed)) {
        slot.reset();
        return false;
    }
    Running running;
    running.cause = cause;
    // A motion under way is retargeted from its elapsed time; one whose clock has not started is
    // simply replaced.
    if (slot && slot->started) {
        const qint64 at = clock();
        running.motion =
            MotionLaw::retarget(slot->motion, at - *slot->started, told, target, speed);
        running.started = at;
    } else {
        running.motion = MotionLaw::Motion{told, target, speed};
        // With the line free the clock starts now; in a boot hold, at the first line it can send.
        if (now)
            running.started = clock();
    }
    slot = running;
    return true;
}

std::optional<QueuedLine> MotionDriver::next_line() {
    const qint64 now = clock();
    for (int turn = 0; turn < servo_count; ++turn) {
        // The search begins at the servo whose turn it is and wraps: with four servos and
        // next_channel 2 the order is 2, 3, 0, 1.
        const int channel = (next_channel + turn) % servo_count;
        if (!motions.at(std::size_t(channel)))
            continue;
        Running& running = *motions.at(std::size_t(channel));
        if (!running.started)
            running.started = now;
        const int angle = angle_now(running, now);
        // Compared with pose, not sent, so an angle counts as done only once its line is reported
        // written.
        if (angle == pose.at(std::size_t(channel)))
            continue;
        QueuedLine line;
        line.servo = channel + 1;
        line.angle = angle;
        line.origin = LineOrigin::motion;
        line.speed = running.motion.speed;
        sent.at(std::size_t(channel)) = angle;
        return line;
    }
    return std::nullopt;
}

bool MotionDriver::due() const {
    const qint64 now = clock();
    for (int channel = 0; channel < servo_count; ++channel) {
        const std::optional<Running>& slot = motions.at(std::size_t(channel));
        // Not started yet: it starts where the board was told it stands.
        if (slot && slot->started && angle_now(*slot, now) != pose.at(std::size_t(channel)))
            return true;
    }
    return false;
}

qint64 MotionDriver::ms_to_next_step() const {
    const qint64 now = clock();
    // Zero means that no motion exists; each wait is at least 1, so the two can't be confused. A
    // step due at 40 ms with 37 elapsed gives 3, an overdue one gives 1.
    qint64 soonest = 0;
    for (const std::optional<Running>& slot : motions) {
        if (!slot)
            continue;
        qint64 wait = 1;
        if (slot->started) {
            const qint64 elapsed = now - *slot->started;
            wait = std::max<qint64>(1, MotionLaw::next_step_ms(slot->motion, elapsed) - elapsed);
        }
        soonest = soonest == 0 ? wait : std::min(soonest, wait);
    }
    return soonest;
}

// servo counts from 1 and channels from 0, so servo 2 passes the turn to channel 2, which is servo
// 3, and the last servo passes it to channel 0.
void MotionDriver::line_written(int servo, int angle) {
    if (servo < 1 || servo > servo_count)
        return;
    const std::size_t channel = std::size_t(servo - 1);
    pose.at(channel) = angle;
    sent.at(channel) = angle;
    // The next servo's turn; a line that did not go keeps its servo's turn.
    next_channel = servo % servo_count;
    if (motions.at(channel) && motions.at(channel)->motion.target == angle)
        motions.at(channel).reset();
}

// The motion stays in its slot. As pose is unchanged, next_line offers this servo again while its
// angle differs from pose.
void MotionDriver::line_dropped(int servo) {
    if (servo >= 1 && servo <= servo_count)
        sent.at(std::size_t(servo - 1)) = pose.at(std::size_t(servo - 1));
}

bool MotionDriver::moving() const {
    return std::any_of(motions.begin(), motions.end(),
                       [](const std::optional<Running>& slot) { return slot.has_value(); });
}

bool MotionDriver::moving(LineOrigin cause) const {
    return std::any_of(motions.begin(), motions.end(), [cause](const std::optional<Running>& slot) {
        return slot && slot->cause == cause;
    });
}

// Each motion is copied out before its slot is cleared. pose and sent stay, so a later move_to
// begins at the last angle handed out.
std::vector<MotionDriver::Target> MotionDriver::stop() {
    std::vector<Target> ended;
    for (int channel = 0; channel < servo_count; ++channel) {
        std::optional<Running>& slot = motions.at(std::size_t(channel));
        if (!slot)
            continue;
        ended.push_back({channel, slot->motion.target, slot->motion.speed, slot->cause});
        slot.reset();
    }
    return ended;
}
