#include "servo_manager/motion_law.h"

#include <algorithm>
#include <cstdlib>

namespace {
constexpr qint64 per_degree = 1000;

qint64 distance(const MotionLaw::Motion& motion) {
    return std::abs(qint64(motion.target) - motion.start);
}

int direction(qint64 from, qint64 to) {
    return to > from ? 1 : (to < from ? -1 : 0);
}

// Thousandths of a degree covered by `elapsed_ms`, in integers so that the last step lands on the
// millisecond the duration names; the whole distance at most.
qint64 covered_mdeg(const MotionLaw::Motion& motion, qint64 elapsed_ms) {
    const qint64 whole = distance(motion) * per_degree;
    if (motion.speed < 1)
        return whole;
    // Past the whole distance the product could only grow; stopping there keeps it in range.
    if (elapsed_ms >= MotionLaw::duration_ms(motion))
        return whole;
    return std::min(whole, motion.carried + qint64(motion.speed) * std::max<qint64>(elapsed_ms, 0));
}

qint64 covered(const MotionLaw::Motion& motion, qint64 elapsed_ms) {
    return covered_mdeg(motion, elapsed_ms) / per_degree;
}
} // namespace

bool MotionLaw::can_move(int from, int target, int speed) {
    const auto angle = [](int value) {
        return value >= lowest_angle && value <= highest_angle;
    };
    return angle(from) && angle(target) && speed >= slowest && speed <= fastest;
}

int MotionLaw::angle_at(const Motion& motion, qint64 elapsed_ms) {
    const qint64 step = covered(motion, elapsed_ms);
    return int(motion.target >= motion.start ? motion.start + step : motion.start - step);
}

qint64 MotionLaw::duration_ms(const Motion& motion) {
    if (motion.speed < 1)
        return 0;
    const qint64 left = distance(motion) * per_degree - motion.carried;
    if (left <= 0)
        return 0;
    // Rounded up: the target is sent only once the whole distance has been covered.
    return (left + motion.speed - 1) / motion.speed;
}

qint64 MotionLaw::next_step_ms(const Motion& motion, qint64 elapsed_ms) {
    const qint64 step = covered(motion, elapsed_ms);
    if (step >= distance(motion))
        return duration_ms(motion);
    return ((step + 1) * per_degree - motion.carried + motion.speed - 1) / motion.speed;
}

MotionLaw::Motion MotionLaw::retarget(const Motion& running, qint64 elapsed_ms, int told,
                                      int target, int speed) {
    const int way = direction(running.start, running.target);
    // How far the clock has gone beyond the angle told, the way the motion goes.
    const qint64 told_mdeg = (qint64(told) - running.start) * way * per_degree;
    const qint64 lead = std::max<qint64>(0, covered_mdeg(running, elapsed_ms) - told_mdeg);
    Motion turned{told, target, speed, 0};
    if (way != 0 && direction(told, target) == way) {
        turned.carried = lead;
    } else if (running.speed >= 1 && speed >= 1) {
        // The lead as time at the old speed, then as a part of a degree at the new one; split so
        // that no product leaves 64 bits whatever the speeds.
        const qint64 whole_ms = lead / running.speed;
        const qint64 rest = lead % running.speed;
        turned.carried =
            whole_ms >= per_degree
                ? per_degree
                : std::min(per_degree, whole_ms * speed + rest * speed / running.speed);
    }
    return turned;
}
