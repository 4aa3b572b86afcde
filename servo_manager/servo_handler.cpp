#include "servo_manager/servo_handler.h"

#include "servo_manager/playback_stop.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/settings_manager.h"

#include <QMessageBox>
#include <QTimer>

#include <utility>

ServoHandler::ServoHandler(ServoControllerApp* parent) : parent(parent), timer(new QTimer(parent)) {
    // It ticks only while there is work (wake), so that an idle window costs nothing; precise,
    // as the tick that ends a hold restores the arm.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(1);
    connect(timer, &QTimer::timeout, this, &ServoHandler::process_command_queue);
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
    const SerialHandler& link = *parent->serial_handler;
    if (!link.is_open() && !link.opening_port().isEmpty())
        return;
    send_servo_angle(num + 1, angle_value, speed_value);
}

QString ServoHandler::format_command(int servo_num, int angle, int speed) {
    return QStringLiteral("%1,%2,%3\n").arg(servo_num).arg(angle).arg(speed);
}

bool ServoHandler::send_servo_angle(int servo_num, int angle, int speed) {
    const SerialHandler::Connection* ser = parent->serial_handler->ser.get();
    if (!ser) {
        warn(QStringLiteral("Соединение с портом не установлено."));
        return false;
    }
    if (!ser->is_open()) {
        warn(QStringLiteral("Порт закрыт для передачи сигнала."));
        return false;
    }
    // Formed and encoded here, so a tick only takes and writes.
    command_queue.push_back(format_command(servo_num, angle, speed).toUtf8());
    ++queued_total;
    wake();
    return true;
}

void ServoHandler::warn(const QString& text) {
    if (warnings_held) {
        if (held_warning.isEmpty())
            held_warning = text;
        return;
    }
    QMessageBox::critical(parent, QStringLiteral("Предупреждение"), text);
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
        if (target_angles.at(num) == attach_angle)
            continue;
        // What still waits reaches the rebooted board too: where the servo's last waiting line
        // already takes it to its target, another would only repeat it. Playback's lines do not
        // count, as a stop may still drop them.
        const QByteArray line =
            format_command(num + 1, target_angles.at(num), target_speeds.at(num)).toUtf8();
        const QByteArray prefix = QByteArray::number(num + 1) + ',';
        PlaybackStop& playback = *parent->playback_stop;
        std::size_t at = command_queue.size();
        while (at > 0 && (!command_queue[at - 1].startsWith(prefix) ||
                          playback.is_playback_line(line_serial(at - 1))))
            --at;
        if (at == 0 || command_queue[at - 1] != line)
            send_servo_angle(num + 1, target_angles.at(num), target_speeds.at(num));
    }
}

void ServoHandler::process_command_queue() {
    SerialHandler& link = *parent->serial_handler;
    if (link.take_restore())
        restore_arm();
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
    if (command_queue.empty() || !link.is_open()) {
        if (!link.restore_due())
            timer->stop();
        return;
    }
    if (!link.writable())
        return;
    in_flight = true;
    // One line of playback at a time beyond the queue, so that a stop leaves at most the line
    // in flight to reach the board.
    link.post_line(command_queue.front(), parent->playback_stop->is_playback_line(line_serial(0)));
}

void ServoHandler::line_done(SerialLink::WriteOutcome outcome, const QString& error_text) {
    if (!in_flight)
        return;
    in_flight = false;
    const bool dropped = drop_in_flight;
    drop_in_flight = false;
    if (command_queue.empty())
        return;
    // Not taken yet, or the device is away: the line waits first in the queue, unless a stop
    // dropped it meanwhile.
    if ((outcome == SerialLink::WriteOutcome::busy || outcome == SerialLink::WriteOutcome::lost) &&
        !dropped)
        return;
    // Written, or failed and dropped: only that command is lost.
    command_queue.pop_front();
    if (outcome == SerialLink::WriteOutcome::failed) {
        QMessageBox::critical(parent, QStringLiteral("Ошибка"),
                              QStringLiteral("Произошла ошибка при отправке данных: ") +
                                  error_text);
    }
}

void ServoHandler::set_smooth_motion(bool on) {
    smooth_motion = on;
    SettingsManager::remember_smooth_motion(on);
}
