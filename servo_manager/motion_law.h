#pragma once
// MotionLaw: where a servo moving at its set speed stands, some time into its motion; pure
// functions of the motion and the elapsed time, with no clock and no port.

#include <QtGlobal>

class MotionLaw {
public:
    // One servo going from `start` to `target`, both in degrees, at `speed` degrees per second.
    struct Motion {
        int start = 90;
        int target = 90;
        int speed = 50;
    };

    // The whole-degree angle `elapsed_ms` into the motion: the start plus speed × time, rounded
    // towards the start and never past the target. A speed below 1 reaches the target at once.
    static int angle_at(const Motion& motion, qint64 elapsed_ms);
    // The first whole millisecond at which the motion stands on its target: |Δ| / speed.
    static qint64 duration_ms(const Motion& motion);
    // The first whole millisecond after `elapsed_ms` at which the angle changes; the duration once
    // the motion is over, as nothing changes after it.
    static qint64 next_step_ms(const Motion& motion, qint64 elapsed_ms);
    // A new target for a motion `elapsed_ms` into it: it turns from where the servo stands then.
    static Motion retarget(const Motion& running, qint64 elapsed_ms, int target, int speed);
};
