#pragma once
// PlaybackStop: stops playback at once; knows which lines in the servo handler's queue playback
// put there, halts the auto-play timer and drops those lines, leaving slider lines in order.

#include <QObject>

#include <cstdint>
#include <deque>

class ServoControllerApp;

class PlaybackStop : public QObject {
    Q_OBJECT

public:
    explicit PlaybackStop(ServoControllerApp* parent);

    // Marks the line the servo handler queued last as one of playback's.
    void note_playback_line();
    // Whether the queued line numbered `serial` (ServoHandler::line_serial) is playback's.
    bool is_playback_line(std::uint64_t serial);
    // Whether the auto-play timer runs or a line of playback still waits in the queue.
    bool is_playing();
    // Esc and "Остановить воспроизведение": with something playing, stops the timer, drops every
    // waiting playback line and says so; otherwise does nothing.
    void stop_playback();

    ServoControllerApp* parent;

private:
    // Drops the marks of lines that have left the queue since.
    void forget_sent();

    // Serial numbers of the playback lines that may still wait, oldest first.
    std::deque<std::uint64_t> playback_lines;
};
