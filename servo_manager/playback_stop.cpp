#include "servo_manager/playback_stop.h"

#include "servo_manager/command_manager.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"

#include <QLabel>
#include <QTimer>

#include <algorithm>

PlaybackStop::PlaybackStop(ServoControllerApp* parent) : parent(parent) {}

void PlaybackStop::note_playback_line() {
    const ServoHandler& servo = *parent->servo_handler;
    if (servo.command_queue.empty())
        return;
    playback_lines.push_back(servo.line_serial(servo.command_queue.size() - 1));
}

void PlaybackStop::forget_sent() {
    const std::uint64_t head = parent->servo_handler->line_serial(0);
    while (!playback_lines.empty() && playback_lines.front() < head)
        playback_lines.pop_front();
}

bool PlaybackStop::is_playback_line(std::uint64_t serial) {
    forget_sent();
    return std::binary_search(playback_lines.begin(), playback_lines.end(), serial);
}

bool PlaybackStop::is_playing() {
    forget_sent();
    return parent->command_manager->auto_play_timer->isActive() || !playback_lines.empty();
}

void PlaybackStop::stop_playback() {
    if (!is_playing())
        return;
    parent->command_manager->auto_play_timer->stop();
    ServoHandler& servo = *parent->servo_handler;
    std::deque<QByteArray> kept;
    for (std::size_t at = 0; at < servo.command_queue.size(); ++at) {
        const bool playback =
            std::binary_search(playback_lines.begin(), playback_lines.end(), servo.line_serial(at));
        // The line with the link stays first until its answer comes: it may be on the wire.
        if (at == 0 && servo.in_flight) {
            servo.drop_in_flight = playback;
            kept.push_back(std::move(servo.command_queue[at]));
        } else if (!playback) {
            kept.push_back(std::move(servo.command_queue[at]));
        }
    }
    servo.command_queue = std::move(kept);
    playback_lines.clear();
    parent->ui->message_label->setText(QStringLiteral("Воспроизведение остановлено"));
}
