#pragma once
// MotionDriver: the servos' motions at their set speeds, for "Плавное движение". Keeps the pose
// the board was last told and one motion per moving servo, and makes the next line of a motion
// when the line is free, its angle read off the clock at that moment.

#include "servo_manager/motion_law.h"
#include "servo_manager/servo_calibration.h"
#include "servo_manager/servo_channels.h"

#include <QByteArray>

#include <array>
#include <functional>
#include <optional>
#include <vector>

// Where a line of the servo handler's queue came from.
enum class LineOrigin { slider, playback, restore, motion };

// One line of the queue, formed and encoded when queued, with the servo, the angle in the user's
// terms (held to the servo's range) and the speed it tells.
struct QueuedLine {
    QByteArray text;
    LineOrigin origin = LineOrigin::slider;
    int servo = 0; // wire number 1..4
    int angle = 0;
    int speed = 0;
};

class MotionDriver {
public:
    // Milliseconds on a monotonic clock; a test may step its own.
    using Clock = std::function<qint64()>;

    MotionDriver();

    // The board has just rebooted: it holds every servo at the attach angle, here in the user's
    // terms (a trim or a direction puts it elsewhere), and nothing moves.
    void board_rebooted(const ServoValues& attach_pose);
    // Moves channel 0..3 to `target` at `speed` °/s, from the angle the board was last sent; a
    // motion under way goes on from there at the new speed (MotionLaw::retarget). False, and
    // the servo's motion ends, when one line with the target is to go instead, as without the
    // option: the servo was last sent the target already, or the target, that angle or the
    // speed is outside the sliders' (MotionLaw::can_move).
    // `now`: the line can take its lines at once, so its clock starts; otherwise (a boot hold) it
    // starts at the first line it can send. A servo told an angle outside `calibration`'s range
    // (a reboot) starts from the range's nearer end, so that no line of the motion leaves it.
    bool move_to(int channel, int target, int speed, LineOrigin cause, bool now,
                 const ServoCalibration& calibration = ServoCalibration{});
    // The next line of a motion, servo after servo in turn: the first whose angle by the clock
    // differs from what the board was told. None when no servo is due yet. Its text is left to
    // the handler, which forms every line.
    std::optional<QueuedLine> next_line();
    // Whether next_line would make a line now.
    bool due() const;
    // Milliseconds until some moving servo's angle next changes (at least 1); 0 with no motion.
    qint64 ms_to_next_step() const;
    // A line reached the board: its servo stands there now, and a motion that got there ends.
    void line_written(int servo, int angle);
    // A line of a motion left the queue without reaching the board.
    void line_dropped(int servo);
    bool moving() const;
    bool moving(LineOrigin cause) const;

    // A motion given up or cut short: its servo, its target, its speed and what started it.
    struct Target {
        int channel;
        int target;
        int speed;
        LineOrigin cause;
    };
    // Ends every motion where the servos stand; says what each was going to.
    std::vector<Target> stop();

    ServoValues pose = all_servos(90);
    Clock clock;

private:
    struct Running {
        MotionLaw::Motion motion;
        // Set at the first chance to send: a motion asked for while the line cannot take it
        // (a boot hold) starts when it can.
        std::optional<qint64> started;
        LineOrigin cause = LineOrigin::slider;
    };
    int angle_now(const Running& running, qint64 now) const;

    std::array<std::optional<Running>, servo_count> motions;
    // The angle of each servo's last line handed to the line, the one in flight included.
    ServoValues sent = all_servos(90);
    int next_channel = 0;
};
