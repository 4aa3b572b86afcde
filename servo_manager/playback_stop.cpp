/*
 * Turns a stop request into calls on auto-play and the command stream, then at most one message,
 * and changes nothing when there is nothing to stop.
 */
#include "servo_manager/playback_stop.h"

#include <utility>

PlaybackStop::PlaybackStop(AutoPlay auto_play, Stream stream, std::function<void(Wording)> tell)
    : auto_play(std::move(auto_play)), stream(std::move(stream)), tell(std::move(tell)) {}

bool PlaybackStop::is_playing() {
    return auto_play.ticking() || auto_play.waiting_for_pose() || stream.playback_waiting() ||
           stream.playback_moving();
}

void PlaybackStop::stop_playback() {
    // Read before anything is halted, because it picks the message once the halting is done.
    const bool playing = is_playing();
    if (!playing && !stream.moving())
        return;
    auto_play.halt();
    stream.drop_playback();
    stream.stop_motion();
    if (playing)
        tell([] { return tr("Воспроизведение остановлено"); });
    else
        tell([] { return tr("Движение остановлено"); });
}

void PlaybackStop::end_motion() {
    // Asked before the motions end, while the wait for the pose can still be seen.
    const bool posing = auto_play.waiting_for_pose();
    if (!stream.stop_motion())
        return;
    if (posing)
        auto_play.pause_at_pose();
    tell([] { return tr("Движение остановлено"); });
}
