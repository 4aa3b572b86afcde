#pragma once
// PlaybackStop: stops playback at once; halts auto-play and drops the lines playback put in the
// servo handler's queue, leaving slider lines in order, and ends the motions under way. Reaches
// auto-play, the command stream and the message line through the callbacks it is given.

#include "servo_manager/wording.h"

#include <QObject>

#include <functional>

class PlaybackStop : public QObject {
    Q_OBJECT

public:
    // What auto-play shows and does for a stop.
    struct AutoPlay {
        // The auto-play timer runs.
        std::function<bool()> ticking;
        // A played record is on its way to its pose, the timer held until it stands there.
        std::function<bool()> waiting_for_pose;
        // Stops the timer, and the wait for the pose.
        std::function<void()> halt;
        // The record on its way counts as reached; auto-play goes on when resumed.
        std::function<void()> pause_at_pose;
    };
    // What the command stream shows and does for a stop.
    struct Stream {
        // A line of playback waits in the queue, the one in flight included.
        std::function<bool()> playback_waiting;
        // A motion is under way: any, or one that playback started.
        std::function<bool()> moving;
        std::function<bool()> playback_moving;
        // Drops the waiting lines of playback.
        std::function<void()> drop_playback;
        // Ends every motion where the servos stand; whether any was under way.
        std::function<bool()> stop_motion;
    };

    PlaybackStop(AutoPlay auto_play, Stream stream, std::function<void(Wording)> tell);

    // Whether the auto-play timer runs, a line of playback still waits in the queue, or a
    // played record is still on its way to its pose.
    bool is_playing();
    // Esc and "Остановить воспроизведение": with something playing or moving, stops it, drops
    // what of it waits and says so; otherwise does nothing.
    void stop_playback();
    // The port goes to an upload or is closed: the motions end where the servos stand. A record
    // still on its way counts as reached, so that a paused auto-play goes on afterwards.
    void end_motion();

private:
    AutoPlay auto_play;
    Stream stream;
    // Sets the message line.
    std::function<void(Wording)> tell;
};
