#include "servo_manager/servo_handler.h"

#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_controller_app.h"

#include <QMessageBox>
#include <QSerialPort>
#include <QTimer>

#include <algorithm>

ServoHandler::ServoHandler(ServoControllerApp* parent) : parent(parent), timer(new QTimer(parent)) {
    connect(timer, &QTimer::timeout, this, &ServoHandler::process_command_queue);
    timer->start(1);
}

void ServoHandler::update_servo(int num, int angle_value, int speed_value) {
    target_angles.at(num) = angle_value;
    target_speeds.at(num) = speed_value;
    send_servo_angle(num + 1, angle_value, speed_value);
}

QString ServoHandler::format_command(int servo_num, int angle, int speed) {
    return QStringLiteral("%1,%2,%3\n").arg(servo_num).arg(angle).arg(speed);
}

void ServoHandler::send_servo_angle(int servo_num, int angle, int speed) {
    const QSerialPort* ser = parent->serial_handler->ser.get();
    if (!ser) {
        QMessageBox::critical(parent, QStringLiteral("Предупреждение"),
                              QStringLiteral("Соединение с портом не установлено."));
        return;
    }
    if (!ser->isOpen()) {
        QMessageBox::critical(parent, QStringLiteral("Предупреждение"),
                              QStringLiteral("Порт закрыт для передачи сигнала."));
        return;
    }
    // Formed and encoded here, so a tick only takes and writes.
    command_queue.push_back(format_command(servo_num, angle, speed).toUtf8());
}

void ServoHandler::restore_arm() {
    for (int num = 0; num < servo_count; ++num) {
        if (target_angles.at(num) == attach_angle)
            continue;
        // What still waits reaches the rebooted board too: where the servo's last waiting line
        // already takes it to its target, another would only repeat it.
        const QByteArray line =
            format_command(num + 1, target_angles.at(num), target_speeds.at(num)).toUtf8();
        const QByteArray prefix = QByteArray::number(num + 1) + ',';
        const auto last =
            std::find_if(command_queue.rbegin(), command_queue.rend(),
                         [&](const QByteArray& queued) { return queued.startsWith(prefix); });
        if (last == command_queue.rend() || *last != line)
            send_servo_angle(num + 1, target_angles.at(num), target_speeds.at(num));
    }
}

void ServoHandler::process_command_queue() {
    SerialHandler& link = *parent->serial_handler;
    if (link.take_restore())
        restore_arm();
    if (!link.ser || !link.ser->isOpen() || command_queue.empty())
        return;
    QString error_text;
    const SerialHandler::WriteOutcome outcome = link.write_line(command_queue.front(), error_text);
    // Not taken yet, or the device is away: the line waits first in the queue.
    if (outcome == SerialHandler::WriteOutcome::busy ||
        outcome == SerialHandler::WriteOutcome::lost)
        return;
    // Written, or failed and dropped: only that command is lost.
    command_queue.pop_front();
    if (outcome == SerialHandler::WriteOutcome::failed) {
        QMessageBox::critical(parent, QStringLiteral("Ошибка"),
                              QStringLiteral("Произошла ошибка при отправке данных: ") +
                                  error_text);
    }
}
