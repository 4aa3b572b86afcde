#pragma once
// ServoHandler: the servo targets and the command stream; queues one line per servo change and
// writes one queued line per tick of the drain timer to the link's connection.

#include <QObject>
#include <QString>

#include <array>
#include <deque>

class QTimer;
class ServoControllerApp;

class ServoHandler : public QObject {
    Q_OBJECT

public:
    explicit ServoHandler(ServoControllerApp* parent);

    // num is the channel 0..3; stores the targets, then sends.
    void update_servo(int num, int angle_value, int speed_value);
    // servo_num is the wire number 1..4; queues "servo,angle,speed\n" while the link is open.
    void send_servo_angle(int servo_num, int angle, int speed);
    // Hands the oldest command to the link when the line can take it; until then it stays first
    // in the queue.
    void process_command_queue();

    static QString format_command(int servo_num, int angle, int speed);

    ServoControllerApp* parent;
    std::array<int, 4> target_angles{{90, 90, 90, 90}};
    std::array<int, 4> target_speeds{{50, 50, 50, 50}};
    std::deque<QByteArray> command_queue;
    QTimer* timer;
};
