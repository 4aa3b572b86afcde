#include "servo_manager/servo_handler.h"

#include "servo_manager/command_manager.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_line.h"
#include "servo_manager/settings_manager.h"

#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

ServoHandler::ServoHandler(ServoControllerApp* parent)
    : parent(parent), calibration(SettingsManager::remembered_calibration()),
      timer(new QTimer(parent)) {
    // A range that leaves out 90° starts its slider at the nearer end.
    for (std::size_t num = 0; num < target_angles.size(); ++num)
        target_angles.at(num) = calibration.at(num).clamp(target_angles.at(num));
    // It ticks only while there is work (wake), so that an idle window costs nothing; precise,
    // as the tick that ends a hold restores the arm.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(1);
    connect(timer, &QTimer::timeout, this, &ServoHandler::process_command_queue);
    connect(parent->serial_handler.get(), &SerialHandler::state_changed, this,
            &ServoHandler::link_changed);
    connect(parent->serial_handler.get(), &SerialHandler::simulated_stood_still, this,
            &ServoHandler::board_stood_still);
}

bool ServoHandler::pose_pending() const {
    if (motion.moving(LineOrigin::playback))
        return true;
    if (!parent->serial_handler->state().simulated)
        return false;
    return awaiting_board || has_waiting(LineOrigin::playback);
}

void ServoHandler::board_stood_still() {
    // Only a board whose last playback line has come: a record still being sent is not there.
    if (!awaiting_board || motion.moving(LineOrigin::playback) || has_waiting(LineOrigin::playback))
        return;
    awaiting_board = false;
    parent->command_manager->pose_reached();
}

void ServoHandler::link_changed() {
    const SerialHandler::State& link = parent->serial_handler->state();
    if (in_flight && link.is_open() && in_flight_attempt != link.attempt &&
        !parent->serial_handler->awaits_answer(in_flight_attempt)) {
        // Handed to a connection since replaced: its answer, if one comes, is dropped, and the
        // line goes again, unless a stop dropped it. An answer still on its way (the switch to
        // the simulated board is at once) says first whether the line went.
        in_flight = false;
        if (std::exchange(drop_in_flight, false) && !command_queue.empty())
            command_queue.pop_front();
    }
    if (!link.is_open() || link.attempt == served_attempt)
        return;
    served_attempt = link.attempt;
    board_rebooted();
    wake();
}

void ServoHandler::wake() {
    if (!timer->isActive())
        timer->start();
}

void ServoHandler::update_servo(int num, int angle_value, int speed_value) {
    target_angles.at(num) = angle_value;
    target_speeds.at(num) = speed_value;
    // While the first open is under way the target is only kept: the arm is put where the
    // sliders stand once the board has booted.
    const SerialHandler::State& link = parent->serial_handler->state();
    if (!link.is_open() && link.opening())
        return;
    send_servo_angle(num + 1, angle_value, speed_value);
}

QString ServoHandler::format_command(int servo_num, int angle, int speed) {
    return ServoLine::format(servo_num, angle, speed);
}

const ServoCalibration& ServoHandler::calibration_of(int servo_num) const {
    static const ServoCalibration none;
    if (servo_num < 1 || servo_num > servo_count)
        return none;
    return calibration.at(std::size_t(servo_num - 1));
}

QByteArray ServoHandler::line_text(int servo_num, int angle, int speed) const {
    return format_command(servo_num, calibration_of(servo_num).to_board(angle), speed).toUtf8();
}

bool ServoHandler::send_servo_angle(int servo_num, int angle, int speed, LineOrigin origin) {
    const SerialHandler::State& link = parent->serial_handler->state();
    if (link.phase == SerialHandler::State::Phase::none) {
        warn(tr("Соединение с портом не установлено."));
        return false;
    }
    if (!link.is_open()) {
        warn(tr("Порт закрыт для передачи сигнала."));
        return false;
    }
    // Held to the range here, so that the queue, the motion and the picture all see the angle
    // that goes; with the defaults every value goes as it is.
    const ServoCalibration& servo = calibration_of(servo_num);
    if (servo_num >= 1 && servo_num <= servo_count) {
        const bool clamped = servo.clamps(angle);
        if (std::exchange(held.at(std::size_t(servo_num - 1)), clamped) != clamped)
            emit board_pose_changed();
    }
    angle = servo.clamp(angle);
    if (smooth_motion && origin != LineOrigin::motion &&
        motion.move_to(servo_num - 1, angle, speed, origin, link.writable(), servo)) {
        wake();
        return true;
    }
    queue_line(servo_num, angle, speed, origin);
    wake();
    return true;
}

void ServoHandler::queue_line(int servo_num, int angle, int speed, LineOrigin origin) {
    // Formed and encoded here, so a tick only takes and writes.
    command_queue.push_back(
        QueuedLine{line_text(servo_num, angle, speed), origin, servo_num, angle, speed});
}

bool ServoHandler::has_waiting(LineOrigin origin) const {
    return std::any_of(command_queue.begin(), command_queue.end(),
                       [origin](const QueuedLine& line) { return line.origin == origin; });
}

void ServoHandler::drop_waiting(LineOrigin origin) {
    std::deque<QueuedLine> kept;
    for (std::size_t at = 0; at < command_queue.size(); ++at) {
        const bool match = command_queue[at].origin == origin;
        // The line with the link stays first until its answer comes: it may be on the wire.
        if (at == 0 && in_flight) {
            drop_in_flight = drop_in_flight || match;
            kept.push_back(std::move(command_queue[at]));
        } else if (!match) {
            kept.push_back(std::move(command_queue[at]));
        }
    }
    command_queue = std::move(kept);
}

bool ServoHandler::stop_motion() {
    if (!motion.moving() && !has_waiting(LineOrigin::motion))
        return false;
    motion.stop();
    drop_waiting(LineOrigin::motion);
    awaiting_board = false;
    return true;
}

void ServoHandler::board_rebooted() {
    // The sketch's 90° is another angle in the user's terms where a trim or direction is set.
    ServoValues attach_pose{};
    for (int num = 0; num < servo_count; ++num)
        attach_pose.at(std::size_t(num)) =
            calibration.at(std::size_t(num)).from_board(attach_angle);
    motion.board_rebooted(attach_pose);
    awaiting_board = false;
    held = {};
    drop_waiting(LineOrigin::motion);
    emit board_pose_changed();
}

void ServoHandler::warn(const QString& text) {
    if (warnings_held) {
        if (held_warning.isEmpty())
            held_warning = text;
        return;
    }
    QMessageBox::critical(parent, tr("Предупреждение"), text);
}

void ServoHandler::hold_warnings() {
    warnings_held = true;
}

void ServoHandler::release_warnings() {
    warnings_held = false;
    const QString text = std::exchange(held_warning, QString());
    if (!text.isEmpty())
        warn(text);
}

void ServoHandler::restore_arm() {
    for (int num = 0; num < servo_count; ++num) {
        // A trim or a reversal may leave the board elsewhere than the target at 90°.
        if (calibration_of(num + 1).to_board(target_angles.at(num)) == attach_angle)
            continue;
        // With smooth motion the arm comes back from the attach angle at the sliders' speeds.
        if (smooth_motion) {
            send_servo_angle(num + 1, target_angles.at(num), target_speeds.at(num),
                             LineOrigin::restore);
            continue;
        }
        // What still waits reaches the rebooted board too: where the servo's last waiting line
        // already takes it to its target, another would only repeat it. Playback's lines do not
        // count, as a stop may still drop them.
        const QByteArray line = line_text(
            num + 1, calibration_of(num + 1).clamp(target_angles.at(num)), target_speeds.at(num));
        std::size_t at = command_queue.size();
        while (at > 0 && (command_queue[at - 1].servo != num + 1 ||
                          command_queue[at - 1].origin == LineOrigin::playback))
            --at;
        if (at == 0 || command_queue[at - 1].text != line)
            send_servo_angle(num + 1, target_angles.at(num), target_speeds.at(num),
                             LineOrigin::restore);
    }
}

void ServoHandler::process_command_queue() {
    SerialHandler& handler = *parent->serial_handler;
    if (handler.take_restore())
        restore_arm();
    const SerialHandler::State& link = handler.state();
    // Nothing goes out before the hold ends and the arm is put back: one tick at its end.
    if (link.restore_due() && link.hold_left_ms() > 0) {
        timer->start(int(link.hold_left_ms()));
        return;
    }
    if (timer->interval() != 1)
        timer->start(1);
    // One line in flight: the next goes once the link has answered for this one.
    if (in_flight)
        return;
    // A motion's next line is made only when the line is free, so that nothing of it waits and
    // its angle is the clock's at the moment it goes.
    if (command_queue.empty() && link.writable() && motion.moving()) {
        if (std::optional<QueuedLine> line = motion.next_line()) {
            line->text = line_text(line->servo, line->angle, line->speed);
            command_queue.push_back(std::move(*line));
        } else {
            timer->start(int(motion.ms_to_next_step()));
            return;
        }
    }
    if (command_queue.empty() || !link.is_open()) {
        if (!link.restore_due())
            timer->stop();
        return;
    }
    if (!link.writable())
        return;
    in_flight = true;
    in_flight_attempt = link.attempt;
    // One line of playback or of a motion at a time beyond the queue, so that a stop leaves at
    // most the line in flight to reach the board.
    const QueuedLine& line = command_queue.front();
    handler.post_line(link.attempt, line.text,
                      line.origin == LineOrigin::playback || line.origin == LineOrigin::motion);
}

void ServoHandler::line_done(quint64 attempt, SerialLink::WriteOutcome outcome,
                             const QString& error_text) {
    if (!in_flight || attempt != in_flight_attempt)
        return;
    in_flight = false;
    const bool dropped = drop_in_flight;
    drop_in_flight = false;
    if (command_queue.empty())
        return;
    const QueuedLine line = command_queue.front();
    // Not taken yet, or the device is away: the line waits first in the queue, unless a stop
    // dropped it meanwhile. A motion's line goes instead, made again from the clock.
    if ((outcome == SerialLink::WriteOutcome::busy || outcome == SerialLink::WriteOutcome::lost) &&
        !dropped && line.origin != LineOrigin::motion)
        return;
    // Written, or failed and dropped: only that command is lost.
    command_queue.pop_front();
    if (outcome != SerialLink::WriteOutcome::written && line.origin == LineOrigin::motion)
        motion.line_dropped(line.servo);
    if (outcome == SerialLink::WriteOutcome::written) {
        const bool posing = motion.moving(LineOrigin::playback) ||
                            (line.origin == LineOrigin::playback && !has_waiting(line.origin));
        motion.line_written(line.servo, line.angle);
        emit board_pose_changed();
        // The record played last stands: auto-play's delay runs from here. The simulated board
        // tells when its servos have got there.
        if (posing && !motion.moving(LineOrigin::playback)) {
            if (parent->serial_handler->state().simulated)
                awaiting_board = true;
            else
                parent->command_manager->pose_reached();
        }
    }
    if (outcome == SerialLink::WriteOutcome::failed) {
        QMessageBox::critical(parent, tr("Ошибка"),
                              tr("Произошла ошибка при отправке данных: ") + error_text);
    }
}

void ServoHandler::set_smooth_motion(bool on) {
    smooth_motion = on;
    SettingsManager::remember_smooth_motion(on);
    if (on)
        return;
    // Switched off on the way: each moving servo's target goes at once, one line each, as it
    // would have without the option.
    const bool posing = motion.moving(LineOrigin::playback);
    for (const MotionDriver::Target& ended : motion.stop())
        queue_line(ended.channel + 1, ended.target, ended.speed, ended.cause);
    if (!command_queue.empty())
        wake();
    if (posing)
        parent->command_manager->pose_reached();
}

std::array<bool, servo_count> ServoHandler::set_calibration(const ServoCalibrations& servos) {
    std::array<bool, servo_count> moved{};
    for (std::size_t num = 0; num < servos.size(); ++num) {
        moved.at(num) = servos.at(num).trim != calibration.at(num).trim ||
                        servos.at(num).reversed != calibration.at(num).reversed;
    }
    calibration = servos;
    SettingsManager::remember_calibration(servos);
    emit board_pose_changed();
    return moved;
}

void ServoHandler::resend_target(int num) {
    const SerialHandler::State& link = parent->serial_handler->state();
    // Without an open link there is nothing to tell; the restore after the next open puts it right.
    if (!link.is_open())
        return;
    const ServoCalibration& servo = calibration.at(std::size_t(num));
    queue_line(num + 1, servo.clamp(target_angles.at(std::size_t(num))),
               target_speeds.at(std::size_t(num)), LineOrigin::slider);
    wake();
}

ServoValues ServoHandler::board_pose() const {
    ServoValues pose{};
    for (std::size_t num = 0; num < pose.size(); ++num) {
        const ServoCalibration& servo = calibration.at(num);
        const int told = motion.pose.at(num);
        // Outside the range only after a reboot, where the pose is the attach angle already.
        pose.at(num) = servo.clamps(told) ? told : servo.from_board(servo.to_board(told));
    }
    return pose;
}

ServoValues ServoHandler::simulated_pose() const {
    ServoValues pose = all_servos(attach_angle);
    SimulatedBoard* board = parent->serial_handler->simulated_board();
    if (!board)
        return pose;
    const std::array<double, servo_count> angles = board->angles();
    for (std::size_t num = 0; num < pose.size(); ++num)
        pose.at(num) = calibration.at(num).from_board(int(std::lround(angles.at(num))));
    return pose;
}
