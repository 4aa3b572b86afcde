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
        // Thousandths of a degree already covered towards the next whole one when the motion's
        // clock starts: what a motion taken over mid-degree has left of its step.
        qint64 carried = 0;
    };

    // The angles and speeds a motion goes between: the sliders'. The sketch reads 544 and above
    // as a pulse width, so no ramp may pass outside them.
    static constexpr int lowest_angle = 0;
    static constexpr int highest_angle = 180;
    static constexpr int slowest = 1;
    static constexpr int fastest = 100;
    // Whether a servo told `from` can move to `target` at `speed` by the angles between.
    static bool can_move(int from, int target, int speed);

    // The whole-degree angle `elapsed_ms` into the motion: the start plus speed × time, rounded
    // towards the start and never past the target. A speed below 1 reaches the target at once.
    static int angle_at(const Motion& motion, qint64 elapsed_ms);
    // The first whole millisecond at which the motion stands on its target: |Δ| / speed.
    static qint64 duration_ms(const Motion& motion);
    // The first whole millisecond after `elapsed_ms` at which the angle changes; the duration once
    // the motion is over, as nothing changes after it.
    static qint64 next_step_ms(const Motion& motion, qint64 elapsed_ms);
    // A new target or speed for a motion `elapsed_ms` into it, whose servo was last told `told`:
    // it goes on from there. Further the same way, what the clock has covered beyond `told` is
    // kept, so that a speed change loses no fraction of a degree and a lagging line no degree;
    // turned back, the time the servo has stood on `told` counts, up to one degree.
    static Motion retarget(const Motion& running, qint64 elapsed_ms, int told, int target,
                           int speed);
};
