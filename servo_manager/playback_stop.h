#pragma once
// PlaybackStop: stops playback at once; halts the auto-play timer and drops the lines playback
// put in the servo handler's queue, leaving slider lines in order, and ends the motions under way.

#include <QObject>

class ServoControllerApp;

class PlaybackStop : public QObject {
    Q_OBJECT

public:
    explicit PlaybackStop(ServoControllerApp* parent);

    // Whether the auto-play timer runs, a line of playback still waits in the queue, or a
    // played record is still on its way to its pose.
    bool is_playing();
    // Esc and "Остановить воспроизведение": with something playing or moving, stops it, drops
    // what of it waits and says so; otherwise does nothing.
    void stop_playback();
    // The port goes to an upload or is closed: the motions end where the servos stand. A record
    // still on its way counts as reached, so that a paused auto-play goes on afterwards.
    void end_motion();

    ServoControllerApp* parent;
};
