#include "servo_manager/motion_law.h"

#include <cstdlib>

namespace {
qint64 distance(const MotionLaw::Motion& motion) {
    return std::abs(qint64(motion.target) - motion.start);
}

// Whole degrees covered by `elapsed_ms`, in integers so that the last step lands on the
// millisecond the duration names.
qint64 covered(const MotionLaw::Motion& motion, qint64 elapsed_ms) {
    if (motion.speed < 1)
        return distance(motion);
    if (elapsed_ms <= 0)
        return 0;
    // Past the whole distance the product could only grow; stopping there keeps it in range.
    const qint64 whole_ms = MotionLaw::duration_ms(motion);
    if (elapsed_ms >= whole_ms)
        return distance(motion);
    return qint64(motion.speed) * elapsed_ms / 1000;
}
} // namespace

int MotionLaw::angle_at(const Motion& motion, qint64 elapsed_ms) {
    const qint64 step = covered(motion, elapsed_ms);
    return int(motion.target >= motion.start ? motion.start + step : motion.start - step);
}

qint64 MotionLaw::duration_ms(const Motion& motion) {
    if (motion.speed < 1)
        return 0;
    // Rounded up: the target is sent only once the whole distance has been covered.
    return (distance(motion) * 1000 + motion.speed - 1) / motion.speed;
}

qint64 MotionLaw::next_step_ms(const Motion& motion, qint64 elapsed_ms) {
    const qint64 step = covered(motion, elapsed_ms);
    if (step >= distance(motion))
        return duration_ms(motion);
    return ((step + 1) * 1000 + motion.speed - 1) / motion.speed;
}

MotionLaw::Motion MotionLaw::retarget(const Motion& running, qint64 elapsed_ms, int target,
                                      int speed) {
    return Motion{angle_at(running, elapsed_ms), target, speed};
}
