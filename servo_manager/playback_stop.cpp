/*
 * Ends playback and servo motion, working on state that CommandManager and ServoHandler hold.
 * stop_playback halts the timer, clears the pose wait, drops queued playback lines and then stops
 * the motion. end_motion itself only stops the motion and turns a pose wait into a paused
 * auto-play.
 */
#include "servo_manager/playback_stop.h"

#include "servo_manager/command_manager.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"

#include <QLabel>
#include <QTimer>

PlaybackStop::PlaybackStop(ServoControllerApp* parent) : parent(parent) {}

bool PlaybackStop::is_playing() {
    const CommandManager& commands = *parent->command_manager;
    const ServoHandler& servo = *parent->servo_handler;
    return commands.auto_play_timer->isActive() || commands.waiting_for_pose ||
           servo.has_waiting(LineOrigin::playback) || servo.motion.moving(LineOrigin::playback);
}

void PlaybackStop::stop_playback() {
    // Taken before anything is cleared, because the steps below undo what is_playing looks at, and
    // the label's text depends on it. Motion without playback is stopped too.
    const bool playing = is_playing();
    ServoHandler& servo = *parent->servo_handler;
    if (!playing && !servo.motion.moving())
        return;
    CommandManager& commands = *parent->command_manager;
    commands.auto_play_timer->stop();
    commands.waiting_for_pose = false;
    servo.drop_waiting(LineOrigin::playback);
    servo.stop_motion();
    parent->ui->message_label->setText(playing ? QStringLiteral("Воспроизведение остановлено")
                                               : QStringLiteral("Движение остановлено"));
}

void PlaybackStop::end_motion() {
    CommandManager& commands = *parent->command_manager;
    // Read before stop_motion, so the pause below rests on the state the stop found.
    const bool posing = commands.waiting_for_pose;
    if (!parent->servo_handler->stop_motion())
        return;
    if (posing) {
        commands.waiting_for_pose = false;
        commands.auto_play_paused = true;
    }
    parent->ui->message_label->setText(QStringLiteral("Движение остановлено"));
}
